// Audio Unit: the unit behind MurvoEntry in the built Murvo.so, through our small Component
// Manager host. The state is the class information (what a .aupreset file holds); the
// settings snapshot in it is the "jucePluginState" entry, which is what the shared cases
// read and hand back.

#include "PluginUnderTest.h"
#include "AudioUnitHost.h"

namespace conformance
{
    namespace
    {
        using namespace AUTest;

        class AudioUnitPluginUnderTest final : public PluginUnderTest
        {
        public:
            // Opening happens in the unit member's constructor; a failed open is only recorded
            // through openStatus, and isOpen reports the same status.
            AudioUnitPluginUnderTest()
            {
                EXPECT_EQ (unit.openStatus, noErr);
            }

            bool isOpen() const  { return unit.openStatus == noErr; }

            bool prepareLayout (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) override
            {
                // The unit refuses format changes while initialised, so it is uninitialised first;
                // this must also succeed on a unit that was never initialised.
                EXPECT_EQ (AudioUnitUninitialize (unit), noErr);

                // Negative counts are refused before the casts to UInt32, which would turn them
                // into huge channel counts; a failure at any step returns false with the unit left
                // uninitialised.
                if (numInputs < 0 || numOutputs < 0
                    || unit.setFormats (sampleRate, (UInt32) numInputs, (UInt32) numOutputs) != noErr
                    || unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, (UInt32) maximumBlockSize) != noErr
                    || AudioUnitInitialize (unit) != noErr)
                    return false;

                // Input buffers are sized once for the largest block, because process copies each
                // block to their start.
                source.channels.assign ((std::size_t) numInputs, std::vector<float> ((std::size_t) maximumBlockSize));
                rendered.assign ((std::size_t) numOutputs, {});
                return unit.connect (source) == noErr;
            }

            void process (float* const* channels, int numChannels, int numSamples) override
            {
                for (int c = 0; c < numChannels; ++c)
                    std::copy (channels[c], channels[c] + numSamples, source.channels[(std::size_t) c].begin());

                // Every block sits at the start of the source, so the read position is reset each
                // time; otherwise the unit would pull from where the previous render stopped.
                source.position = 0;
                ASSERT_EQ (unit.render ((UInt32) numSamples, rendered, sampleTime), noErr);
                // Timestamps run on across blocks: blocks of 256 render at sample times 0, 256,
                // 512 and so on.
                sampleTime += numSamples;

                // Processing is in place: the rendered output overwrites the caller's channels,
                // using numChannels for both input and output.
                for (int c = 0; c < numChannels; ++c)
                    std::copy (rendered[(std::size_t) c].begin(), rendered[(std::size_t) c].begin() + numSamples, channels[c]);
            }

            void setBass (float value) override
            {
                // Parameter 0 in global scope is the one getBass reads back.
                EXPECT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, value, 0), noErr);
            }

            float getBass() override
            {
                // Left at -1 if the read fails, so the failure also shows in the returned value.
                Float32 value = -1.0f;
                EXPECT_EQ (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
                return value;
            }

            StateBytes getState() override
            {
                // CFReference releases the class information when getState returns, so the
                // snapshot bytes are copied out before then.
                CFReference info (classInfo());
                auto* dict = CFAsDictionary (info.get());
                auto* snapshot = dict != nullptr ? CFAsData (CFDictionaryGetValue (dict, "jucePluginState")) : nullptr;
                EXPECT_NE (snapshot, nullptr) << "no jucePluginState in the class information";
                return snapshot != nullptr ? StateBytes (snapshot->data.begin(), snapshot->data.end()) : StateBytes {};
            }

            bool setState (const StateBytes& state) override
            {
                // The unit's own class information with the snapshot replaced, as a preset
                // saved by another instance would arrive. The unit answers an error for a
                // damaged dictionary; a damaged snapshot inside a sound one it refuses
                // silently, as JUCE's processors do.
                CFReference info (classInfo());
                auto* dict = CFAsDictionary (info.get());

                if (dict == nullptr)
                    return false;

                // Copies every entry except the snapshot into a new dictionary owned by copy, then
                // adds the new snapshot, so the unit sees its own keys around foreign bytes.
                auto* replaced = CFDictionaryCreateMutable();
                CFReference copy (replaced);

                for (auto& [key, value] : dict->entries)
                    if (key != "jucePluginState")
                        CFDictionarySetValue (replaced, key, value);

                CFReference snapshot (CFDataCreate (state.data(), state.size()));
                CFDictionarySetValue (replaced, "jucePluginState", snapshot.get());
                return unit.set (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, (CFPropertyListRef) copy.get()) == noErr;
            }

        private:
            // The caller owns the returned property list and releases it; it stays null if the
            // unit refuses.
            CFPropertyListRef classInfo()
            {
                CFPropertyListRef plist = nullptr;
                EXPECT_EQ (unit.get (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, plist), noErr);
                return plist;
            }

            Unit unit;
            InputSource source;
            std::vector<std::vector<float>> rendered;
            double sampleTime = 0.0;
        };
    }

    Format audioUnitFormat()
    {
        Format format;
        format.name = "AudioUnit";
        format.open = [] { return openIfOpened<AudioUnitPluginUnderTest>(); };
        // Setting this flag puts the Audio Unit into the ConcurrentStateConformance cases.
        format.restoresStateWhileProcessing = true;
        format.canOfferOtherChannelCounts = true;
        format.canOfferUnequalLayouts = true;
        return format;
    }
}
