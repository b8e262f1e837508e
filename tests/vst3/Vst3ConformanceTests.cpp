// Murvo.vst3 driven the way hosts and plug-in validators drive it, through JUCE's VST3 host:
// every sample rate and block size a host may use, mono and stereo, full-scale noise and then
// silence, and no output sample that is NaN, infinite or subnormal.

#include "ConformanceSupport.h"
#include "JuceHostEnvironment.h"
#include "Vst3TestSupport.h"

using namespace vst3test;

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment());
}

TEST (Vst3Conformance, EveryRateBlockSizeAndLayoutGivesOnlyNormalNumbers)
{
    for (const int numChannels : { 1, 2 })
    {
        auto plugin = loadMurvo();
        ASSERT_NE (plugin, nullptr);
        int configuration = 0;

        for (const double rate : conformance::sampleRates)
            for (const int blockSize : conformance::blockSizes)
            {
                const auto what = conformance::describe ("VST3", rate, blockSize, numChannels);
                SCOPED_TRACE (what);
                ASSERT_TRUE (plugin->prepare (rate, blockSize, numChannels));

                // The extremes of the knob and the initial value in turn.
                const float bassValues[] = { 0.0f, 0.22f, 1.0f };
                plugin->setParameter (0, bassValues[configuration % 3]);

                const int numSamples = conformance::samplesPerConfiguration (blockSize);
                juce::AudioBuffer<float> buffer (numChannels, numSamples);

                for (int c = 0; c < numChannels; ++c)
                {
                    const auto material = conformance::noiseThenSilence (numSamples, (unsigned) (configuration * 2 + c));
                    buffer.copyFrom (c, 0, material.data(), numSamples);
                }

                plugin->process (buffer);

                for (int c = 0; c < numChannels; ++c)
                    ASSERT_EQ (conformance::firstBadSample (buffer.getReadPointer (c), numSamples), "") << "channel " << c;

                ++configuration;
            }

        plugin->release();
    }
}
