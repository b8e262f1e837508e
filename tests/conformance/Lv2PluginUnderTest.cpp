// LV2: the built Murvo.lv2 through our bare host. An LV2 plug-in's rate and channel count are
// fixed when it is instantiated, so prepare() instantiates afresh (the stereo or the mono
// plug-in of the bundle) and hands the new instance the old one's state. Bass is the control
// port: a new value reaches the plug-in at its next run, so setBass() runs an empty block.

#include "PluginUnderTest.h"
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace conformance
{
    namespace
    {
        class Lv2PluginUnderTest final : public PluginUnderTest
        {
        public:
            Lv2PluginUnderTest()
            {
                EXPECT_TRUE (library.isLoaded()) << library.error();
                instantiate (44100.0, 512, 2);
            }

            bool isOpen() const  { return instance->isValid(); }

            bool prepareLayout (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) override
            {
                // The bundle's two plug-ins are mono and stereo, in and out alike.
                if (numInputs != numOutputs || (numInputs != 1 && numInputs != 2))
                    return false;

                const auto state = getState();
                const float bass = instance->bass;
                instance.reset();
                instantiate (sampleRate, maximumBlockSize, numInputs);

                if (! instance->isValid())
                    return false;

                instance->bass = bass;
                instance->activate();
                return setState (state);
            }

            void process (float* const* channels, int numChannels, int numSamples) override
            {
                for (int c = 0; c < numChannels; ++c)
                    std::copy (channels[c], channels[c] + numSamples, instance->inputs[(std::size_t) c].begin());

                instance->run ((std::uint32_t) numSamples);

                for (int c = 0; c < numChannels; ++c)
                    std::copy (instance->outputs[(std::size_t) c].begin(), instance->outputs[(std::size_t) c].begin() + numSamples, channels[c]);
            }

            void setBass (float value) override
            {
                instance->bass = value;
                instance->run (0);
            }

            float getBass() override
            {
                // The value the plug-in itself holds: the Bass attribute of its snapshot.
                const auto state = getState();
                const std::string text (state.begin(), state.end());
                const auto at = text.find ("Bass=\"");
                EXPECT_NE (at, std::string::npos) << "no Bass in the snapshot";
                return at != std::string::npos ? std::strtof (text.c_str() + at + 6, nullptr) : -1.0f;
            }

            StateBytes getState() override
            {
                auto [stored, status] = instance->save();
                EXPECT_EQ (status, LV2_STATE_SUCCESS);
                return stored.value;
            }

            bool setState (const StateBytes& state) override
            {
                lv2host::StoredProperty property;
                property.key = features->urids.map (lv2ports::settingsKeyUri);
                property.type = features->urids.map (LV2_ATOM__Chunk);
                property.flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                property.value = state;
                property.present = true;
                return instance->restore (property) == LV2_STATE_SUCCESS;
            }

        private:
            void instantiate (double sampleRate, int maximumBlockSize, int numChannels)
            {
                features = std::make_unique<lv2host::Features> (maximumBlockSize);
                instance = std::make_unique<lv2host::Instance> (library, numChannels, sampleRate, features->get(), maximumBlockSize);
                EXPECT_TRUE (instance->isValid());
            }

            lv2host::Library library;
            std::unique_ptr<lv2host::Features> features;
            std::unique_ptr<lv2host::Instance> instance;
        };
    }

    Format lv2Format()
    {
        Format format;
        format.name = "Lv2";
        format.open = [] { return openIfOpened<Lv2PluginUnderTest>(); };
        format.libraryUnloadedWithLastInstance = lv2host::binaryPath();
        format.answersRefusedState = true;
        return format;
    }
}
