// Audio through the built Murvo.so, called as a bare host calls it, compared sample for
// sample with the processor driven directly in this process: both audio entry points,
// separate, in-place and crossed buffers, mono and stereo, the rate at resume.

#include "DirectHost.h"
#include "PluginProcessor.h"
#include "LegacyProcessorCalls.h"
#include "InProcessProcessor.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace directhost;

namespace
{
    /** Bass-heavy test material: 45 Hz and 90 Hz tones, a 400 Hz tone and a little noise,
        a different phase per channel. */
    std::vector<std::vector<float>> makeSignal (int numChannels, int numSamples, double sampleRate)
    {
        // The signal is indexed [channel][sample], with every channel the same length, which
        // processThroughPlugin relies on when it reads signal[0].size().
        std::vector<std::vector<float>> signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
        // A fixed seed makes every call give the same noise, so the direct render and the hosted
        // run can be compared sample for sample.
        juce::Random random (1234);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const double t = i / sampleRate;
                // The 45 Hz tone is shifted by c radians per channel, so the channels differ and a
                // mixed-up crossed buffer would show. The peak stays below 0.5 + 0.2 + 0.1 + 0.01
                // = 0.81.
                signal[(size_t) c][(size_t) i] = (float) (0.5 * std::sin (2.0 * M_PI * 45.0 * t + c)
                                                        + 0.2 * std::sin (2.0 * M_PI * 90.0 * t)
                                                        + 0.1 * std::sin (2.0 * M_PI * 400.0 * t)
                                                        + 0.02 * (random.nextFloat() - 0.5f));
            }

        return signal;
    }

    /** The processor as the adapter should drive it: channels, rate, prepare, parameter. */
    std::vector<std::vector<float>> processDirectly (std::vector<std::vector<float>> signal, double sampleRate,
                                                     int blockSize, float bass)
    {
        // The signal is taken by value and moved on, so the caller's vector is left untouched.
        return testsupport::renderInProcess (std::move (signal), sampleRate, blockSize, bass);
    }

    // Only accumulating goes through the adding process entry point; the other three use
    // processReplacing.
    enum class Buffers { separate, inPlace, crossed, accumulating };

    const char* nameOf (Buffers b)
    {
        switch (b)
        {
            case Buffers::separate:     return "separate";
            case Buffers::inPlace:      return "in place";
            case Buffers::crossed:      return "crossed";
            case Buffers::accumulating: return "accumulating";
        }

        // Reached only for a value outside the four enumerators.
        return "";
    }

    /** Runs the signal through an instance, block by block, with the given buffer sharing. */
    std::vector<std::vector<float>> processThroughPlugin (const Instance& plugin, const std::vector<std::vector<float>>& signal,
                                                          int blockSize, Buffers buffers)
    {
        const int numChannels = (int) signal.size();
        const int numSamples = (int) signal[0].size();
        std::vector<std::vector<float>> result (signal.size(), std::vector<float> ((size_t) numSamples));

        // The last block is shorter when the length is not a multiple: 8 * 512 + 37 = 4133 samples
        // gives eight full blocks and one of 37.
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int length = juce::jmin (blockSize, numSamples - start);
            std::vector<std::vector<float>> in ((size_t) numChannels), out ((size_t) numChannels);
            // The two slots limit this helper to mono and stereo.
            float* inputs[2] = {};
            float* outputs[2] = {};

            for (int c = 0; c < numChannels; ++c)
            {
                in[(size_t) c].assign (signal[(size_t) c].begin() + start, signal[(size_t) c].begin() + start + length);
                // An accumulating host expects its output buffers to be added to.
                out[(size_t) c].assign ((size_t) length, buffers == Buffers::accumulating ? 0.25f : 9.0f);
            }

            for (int c = 0; c < numChannels; ++c)
            {
                inputs[c] = in[(size_t) c].data();

                switch (buffers)
                {
                    // In place, each output pointer is the same buffer as its input.
                    case Buffers::inPlace:      outputs[c] = in[(size_t) c].data(); break;
                    // Output c is input c + 1's buffer: each input is another channel's output.
                    case Buffers::crossed:      outputs[c] = in[(size_t) ((c + 1) % numChannels)].data(); break;
                    case Buffers::separate:
                    case Buffers::accumulating: outputs[c] = out[(size_t) c].data(); break;
                }
            }

            if (buffers == Buffers::accumulating)
                plugin->process (plugin.get(), inputs, outputs, length);
            else
                plugin->processReplacing (plugin.get(), inputs, outputs, length);

            // Results are read through outputs[c], not out, because in place and crossed write
            // into the input vectors. Adding 0.25 and taking it off again rounds, so accumulating
            // results are only near the expected ones.
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < length; ++i)
                    result[(size_t) c][(size_t) (start + i)] = outputs[c][i] - (buffers == Buffers::accumulating ? 0.25f : 0.0f);
        }

        return result;
    }

    /** Accumulating hosts get the result added to their buffers, which rounds. */
    void expectNear (const std::vector<std::vector<float>>& actual, const std::vector<std::vector<float>>& expected)
    {
        // An ASSERT here returns only from this helper; the calling test keeps running.
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t c = 0; c < actual.size(); ++c)
            for (size_t i = 0; i < actual[c].size(); ++i)
                ASSERT_NEAR (actual[c][i], expected[c][i], 1.0e-6f) << "channel " << c << ", sample " << i;
    }

    void setChannels (const Instance& plugin, int numChannels)
    {
        // The arrangement is zeroed first; only its type and channel count are filled in.
        SpeakerArrangement arrangement {};
        arrangement.type = numChannels == 1 ? kSpeakerArrMono : kSpeakerArrStereo;
        arrangement.numChannels = numChannels;
        // The same arrangement is passed as input and output, and the call must return 1.
        ASSERT_EQ (plugin.dispatch (effSetSpeakerArrangement, 0, (IntPtr) &arrangement, &arrangement), 1);
    }

    class Processing : public ::testing::Test
    {
    protected:
        // One Library serves the whole suite; each test builds fresh Instances from it.
        static void SetUpTestSuite()    { library = new Library(); }
        static void TearDownTestSuite() { delete library; library = nullptr; }

        static Library* library;
    };

    Library* Processing::library = nullptr;
}

//==============================================================================
TEST_F (Processing, EveryBufferSharingGivesTheProcessorsOwnOutput)
{
    ASSERT_TRUE (library->isLoaded());

    struct Case { int numChannels; int blockSize; double sampleRate; float bass; };
    // The cases cover stereo at the initial 0.22, mono with small blocks, and bass 0 at 96 kHz
    // with 1000-sample blocks.
    const Case cases[] = { { 2, 512, 44100.0, 0.22f }, { 1, 64, 48000.0, 0.8f }, { 2, 1000, 96000.0, 0.0f } };

    for (auto& c : cases)
    {
        // The extra 37 samples force a short final block.
        const auto signal = makeSignal (c.numChannels, 8 * c.blockSize + 37, c.sampleRate);
        const auto expected = processDirectly (signal, c.sampleRate, c.blockSize, c.bass);

        for (auto buffers : { Buffers::separate, Buffers::inPlace, Buffers::crossed, Buffers::accumulating })
        {
            if (buffers == Buffers::crossed && c.numChannels == 1)
                continue;

            // A fresh instance per buffer mode keeps filter state from one run out of the next.
            Instance plugin (*library);
            setChannels (plugin, c.numChannels);
            // Layout first, then resume, then the parameter; the direct render is driven in the
            // same order.
            plugin.resume ((float) c.sampleRate, c.blockSize);
            plugin->setParameter (plugin.get(), 0, c.bass);

            const auto actual = processThroughPlugin (plugin, signal, c.blockSize, buffers);

            for (int ch = 0; ch < c.numChannels; ++ch)
                for (size_t i = 0; i < signal[0].size(); ++i)
                    if (buffers == Buffers::accumulating)
                        ASSERT_NEAR (actual[(size_t) ch][i], expected[(size_t) ch][i], 1.0e-6f)
                            << nameOf (buffers) << ", " << c.numChannels << " channels, sample " << i;
                    else
                        ASSERT_EQ (actual[(size_t) ch][i], expected[(size_t) ch][i])
                            << nameOf (buffers) << ", " << c.numChannels << " channels, sample " << i;
        }
    }
}

// The expected output is rendered as one 20000-sample block, the same as the single call the
// plug-in receives.
TEST_F (Processing, BlocksLongerThanAnnouncedAreProcessedWhole)
{
    // The host announces 256 samples and then sends 20000 at once.
    const auto signal = makeSignal (2, 20000, 44100.0);
    const auto expected = processDirectly (signal, 44100.0, 20000, 0.5f);

    // In place is not among the modes here.
    for (auto buffers : { Buffers::separate, Buffers::crossed, Buffers::accumulating })
    {
        Instance plugin (*library);
        // Resume announces 256 samples, but processThroughPlugin is given a 20000-sample block and
        // so makes one call.
        plugin.resume (44100.0f, 256);
        plugin->setParameter (plugin.get(), 0, 0.5f);

        const auto actual = processThroughPlugin (plugin, signal, 20000, buffers);

        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < signal[0].size(); ++i)
                ASSERT_NEAR (actual[(size_t) ch][i], expected[(size_t) ch][i], 1.0e-6f) << nameOf (buffers) << ", sample " << i;
    }
}

TEST_F (Processing, ResumeWithoutARateRunsAt44100)
{
    const auto signal = makeSignal (2, 4096, 44100.0);
    const auto at44100 = processDirectly (signal, 44100.0, 512, 0.6f);
    const auto at8000 = processDirectly (signal, 8000.0, 512, 0.6f);

    // If the two rates gave equal output, the checks below could not tell the rates apart.
    ASSERT_NE (at44100, at8000) << "the chain does not depend on the rate: this test proves nothing";

    // Zero, a negative rate and NaN must each be taken as no rate, giving exactly the 44100 Hz
    // output.
    for (float reportedRate : { 0.0f, -48000.0f, std::nanf ("") })
    {
        Instance plugin (*library);
        plugin.resume (reportedRate, 512);
        plugin->setParameter (plugin.get(), 0, 0.6f);

        // The vectors are compared exactly, so every sample must match.
        EXPECT_EQ (processThroughPlugin (plugin, signal, 512, Buffers::separate), at44100) << reportedRate;
    }
}

TEST_F (Processing, BeforeResumeAndAfterSuspendTheInputPassesUnchanged)
{
    const auto signal = makeSignal (2, 1024, 44100.0);
    // The instance is never resumed here, so every call reaches an instance that is off.
    Instance plugin (*library);

    EXPECT_EQ (processThroughPlugin (plugin, signal, 256, Buffers::separate), signal);
    EXPECT_EQ (processThroughPlugin (plugin, signal, 256, Buffers::crossed), signal);
    // Accumulating gives 0.25 + input - 0.25, which rounds, hence the tolerance.
    expectNear (processThroughPlugin (plugin, signal, 256, Buffers::accumulating), signal);

    plugin.resume (44100.0f, 256);
    // effMainsChanged with value 0 is the suspend, after which the input must pass unchanged
    // again.
    plugin.dispatch (effMainsChanged, 0, 0);
    EXPECT_EQ (processThroughPlugin (plugin, signal, 256, Buffers::separate), signal);
}

TEST_F (Processing, ChangingTheLayoutWhileOnRebuildsTheChain)
{
    // Stereo on, then mono without a suspend: the chain must be rebuilt for one channel.
    const auto mono = makeSignal (1, 2048, 44100.0);
    const auto expected = processDirectly (mono, 44100.0, 512, 0.22f);

    Instance plugin (*library);
    // Resume starts with the default layout, stereo, and the switch to one channel comes while the
    // instance is on.
    plugin.resume (44100.0f, 512);
    setChannels (plugin, 1);
    plugin->setParameter (plugin.get(), 0, 0.22f);

    EXPECT_EQ (processThroughPlugin (plugin, mono, 512, Buffers::separate), expected);
}

TEST_F (Processing, EmptyAndNullBuffersAreIgnored)
{
    Instance plugin (*library);
    plugin.resume (44100.0f, 512);

    float left[4] = { 1, 2, 3, 4 }, right[4] = { 5, 6, 7, 8 };
    float* channels[2] = { left, right };
    float* withNull[2] = { left, nullptr };

    // Zero and negative lengths, null channel arrays and a null channel pointer are each sent, and
    // none may write into the buffers.
    plugin->processReplacing (plugin.get(), channels, channels, 0);
    plugin->processReplacing (plugin.get(), channels, channels, -5);
    plugin->processReplacing (plugin.get(), nullptr, channels, 4);
    plugin->processReplacing (plugin.get(), channels, nullptr, 4);
    plugin->processReplacing (plugin.get(), withNull, channels, 4);
    plugin->process (plugin.get(), channels, withNull, 4);

    // Only the first left sample and the last right sample are checked.
    EXPECT_EQ (left[0], 1.0f);
    EXPECT_EQ (right[3], 8.0f);
}

TEST_F (Processing, AbsurdBlockSizesAreSurvived)
{
    // The announced block size sizes nothing the audio depends on.
    const auto signal = makeSignal (2, 3000, 44100.0);
    const auto expected = processDirectly (signal, 44100.0, 1000, 0.4f);

    // The announced sizes run from -1, 0 and 1 to the int maximum and 2^40, which is beyond int
    // range.
    for (IntPtr announced : { IntPtr (-1), IntPtr (0), IntPtr (1), IntPtr (std::numeric_limits<int>::max()), IntPtr (1) << 40 })
    {
        Instance plugin (*library);
        plugin.resume (44100.0f, announced);
        plugin->setParameter (plugin.get(), 0, 0.4f);

        // Accumulating is used, so the result is compared within the tolerance.
        expectNear (processThroughPlugin (plugin, signal, 1000, Buffers::accumulating), expected);
        // The suspend after each absurd size must still return 0.
        EXPECT_EQ (plugin.dispatch (effMainsChanged, 0, 0), 0);
    }
}
