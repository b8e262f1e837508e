// VST 2: the built Murvo.so through our bare dispatcher host, each instance with its own
// handle on the library (so the library unloads with the last instance).

#include "PluginUnderTest.h"
#include "DirectHost.h"

namespace conformance
{
    namespace
    {
        class Vst2PluginUnderTest final : public PluginUnderTest
        {
        public:
            // The library member is declared before the instance, so it is loaded before the
            // instance is built from it and unloaded only after the instance is gone.
            Vst2PluginUnderTest() : instance (library)
            {
                // EXPECT rather than ASSERT: a failed load is recorded, the object is still built,
                // and isOpen then answers false.
                EXPECT_TRUE (library.isLoaded()) << library.error();
                EXPECT_NE (instance.get(), nullptr);
            }

            bool isOpen() const  { return instance.get() != nullptr; }

            bool prepareLayout (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) override
            {
                // Value 0 switches the plug-in off, so the arrangement changes while it is stopped
                // and resume switches it on again.
                instance.dispatch (vst2::effMainsChanged, 0, 0);

                auto in = arrangement (numInputs), out = arrangement (numOutputs);

                // Only an answer of 1 counts as accepted; on a refusal the plug-in is left
                // switched off.
                if (instance.dispatch (vst2::effSetSpeakerArrangement, 0, (vst2::IntPtr) &in, &out) != 1)
                    return false;

                instance.resume ((float) sampleRate, maximumBlockSize);
                return true;
            }

            void process (float* const* channels, int, int numSamples) override
            {
                // Input and output are the same pointers, so the block is processed in place; the
                // channel count argument is not passed on.
                instance->processReplacing (instance.get(), const_cast<float**> (channels), const_cast<float**> (channels), numSamples);
            }

            // Parameter index 0 is Bass.
            void setBass (float value) override  { instance->setParameter (instance.get(), 0, value); }
            float getBass() override             { return instance->getParameter (instance.get(), 0); }

            StateBytes getState() override
            {
                void* data = nullptr;
                // effGetChunk answers the size and points data at bytes the plug-in holds; they
                // are copied before anything else is asked of it.
                const auto size = instance.dispatch (vst2::effGetChunk, 0, 0, &data);

                // No chunk yields an empty state.
                if (data == nullptr || size <= 0)
                    return {};

                return { static_cast<const char*> (data), static_cast<const char*> (data) + size };
            }

            bool setState (const StateBytes& state) override
            {
                // The dispatcher answers 0 whether the chunk was taken or not: a VST 2 host
                // never hears a refusal.
                EXPECT_EQ (instance.dispatch (vst2::effSetChunk, 0, (vst2::IntPtr) state.size(), const_cast<char*> (state.data())), 0)
                    << "effSetChunk answers 0";
                // Always true, so the tests can judge a refusal only by reading the state back.
                return true;
            }

        private:
            // For example 1 gives mono, 2 stereo, and 6 (or a negative count) user-defined with
            // that count.
            static vst2::SpeakerArrangement arrangement (int numChannels)
            {
                vst2::SpeakerArrangement a {};
                a.type = numChannels == 1 ? vst2::kSpeakerArrMono
                       : numChannels == 2 ? vst2::kSpeakerArrStereo
                                          : vst2::kSpeakerArrUserDefined;
                a.numChannels = numChannels;
                return a;
            }

            directhost::Library library;
            directhost::Instance instance;
        };
    }

    Format vst2Format()
    {
        Format format;
        format.name = "Vst2";
        format.open = [] { return openIfOpened<Vst2PluginUnderTest>(); };
        format.libraryUnloadedWithLastInstance = MURVO_PLUGIN_PATH;
        format.restoresStateWhileProcessing = true;
        format.canOfferOtherChannelCounts = true;
        format.canOfferUnequalLayouts = true;
        format.canOfferNegativeChannelCounts = true;
        return format;
    }
}
