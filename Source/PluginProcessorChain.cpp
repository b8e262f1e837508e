// The bass-enhancement chain of MurvoAudioProcessor. For every input channel:
//
//     output = (x - LP60 (x)) + HP150 (sigmoid (compress (LP60 (x))))
//
// The band under 60 Hz is taken out, compressed, driven through a saturating curve, and
// only what the curve adds above 150 Hz (its harmonics) comes back on top of the rest.

#include "PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    constexpr double lowPassFrequency = 60.0;   // Hz
    constexpr double highPassFrequency = 150.0; // Hz

    /** The working copies hold at least this many samples, whatever block size is announced,
        so that a host announcing tiny blocks does not make us work in tiny pieces ... */
    constexpr int minimumPieceLength = 256;

    /** ... and at most this many, so that an absurd announcement cannot exhaust memory.
        Longer blocks are processed in pieces with the same result. */
    constexpr int maximumPieceLength = 8192;

    /** The filters are only stable with both corners below the Nyquist frequency; at any
        other rate (or a rate that is no number at all) the chain is not built and blocks
        pass through unchanged. */
    bool isUsableSampleRate (double sampleRate)
    {
        return std::isfinite (sampleRate) && sampleRate > 2.0 * highPassFrequency;
    }

    /** The compressor settings for a value of Bass: threshold, fixed attack, release, ratio
        and knee. Each call lands whole; the audio thread may run a sample between any two. */
    void mapBassOnto (ZKVCompression& compressor, float amount)
    {
        compressor.setAttack (ChainFormulas::mappedAttack);
        compressor.setRelease (ChainFormulas::mappedRelease);
        compressor.setTreshold (ChainFormulas::thresholdFor (amount));
        compressor.setRatio (ChainFormulas::mappedRatio);
        compressor.setSoftKnee (ChainFormulas::mappedSoftKnee);
    }

    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }
} // namespace

//==============================================================================
void MurvoAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int numChannels = juce::jmax (0, getTotalNumInputChannels());

    // Built before the swap, so that the swap itself is short.
    juce::OwnedArray<BiquadFilter> newLowPassFilters, newHighPassFilters;
    juce::OwnedArray<ZKVCompression> newCompressors;
    const float mappedBass = bass.load();

    if (isUsableSampleRate (sampleRate))
    {
        for (int c = 0; c < numChannels; ++c)
            newLowPassFilters.add (new BiquadFilter())->makeLowPass (sampleRate, lowPassFrequency);

        for (int c = 0; c < numChannels; ++c)
            newHighPassFilters.add (new BiquadFilter())->makeHighPass (sampleRate, highPassFrequency);

        // The current Bass maps onto the new compressors before the first block, as a
        // setParameter would: a host restores a project's state (and a new instance holds
        // its default) before it switches the plug-in on, and that is what must sound.
        for (int c = 0; c < numChannels; ++c)
        {
            auto* compressor = newCompressors.add (new ZKVCompression());
            compressor->Init ((float) sampleRate);
            mapBassOnto (*compressor, mappedBass);
        }
    }

    if (newCompressors.isEmpty())
        kernel.release();
    else
        kernel.prepare (juce::jlimit (minimumPieceLength, maximumPieceLength, samplesPerBlock));

    swapChainLists (newLowPassFilters, newHighPassFilters, newCompressors);

    // A setParameter on another thread while the chain was built may have set the old list.
    if (! sameBits (bass.load(), mappedBass))
        setupComp();

    // The previous chain goes with the local lists.
}

void MurvoAudioProcessor::releaseResources()
{
    juce::OwnedArray<BiquadFilter> oldLowPassFilters, oldHighPassFilters;
    juce::OwnedArray<ZKVCompression> oldCompressors;

    swapChainLists (oldLowPassFilters, oldHighPassFilters, oldCompressors);

    oldLowPassFilters.clear();
    oldHighPassFilters.clear();
    oldCompressors.clear();

    kernel.release();
}

void MurvoAudioProcessor::swapChainLists (juce::OwnedArray<BiquadFilter>& otherLowPassFilters,
                                          juce::OwnedArray<BiquadFilter>& otherHighPassFilters,
                                          juce::OwnedArray<ZKVCompression>& otherCompressors)
{
    // Announce the swap, then wait until no setupComp is still walking the lists. Every
    // setupComp that starts from here on sees the announcement and leaves the lists alone.
    // Both steps are sequentially consistent: either the swap sees a running setupComp and
    // waits for it, or that setupComp sees the swap announced (never neither).
    while (chainListsBeingSwapped.exchange (true))
        std::this_thread::yield();  // another preparation on another thread: hosts do not, but it stays whole

    while (setupCompsRunning.load() != 0)
        std::this_thread::yield();

    lowPassFilters.swapWith (otherLowPassFilters);
    highPassFilters.swapWith (otherHighPassFilters);
    compressors.swapWith (otherCompressors);

    chainListsBeingSwapped.store (false);
}

//==============================================================================
void MurvoAudioProcessor::setupComp()
{
    // Never waits, whichever thread the host sets parameters on (its audio thread included).
    // While the lists are being replaced there is nothing to set: prepareToPlay maps Bass
    // onto a new chain itself (and again if it changed meanwhile), and a released one is gone.
    setupCompsRunning.fetch_add (1);

    if (! chainListsBeingSwapped.load())
    {
        const float amount = bass.load (relaxed);

        for (auto* compressor : compressors)
            mapBassOnto (*compressor, amount);
    }

    setupCompsRunning.fetch_sub (1);
}

float MurvoAudioProcessor::sigmoid (float x, float amount, float gain)
{
    return ChainFormulas::sigmoid (x, amount, gain);
}

//==============================================================================
void MurvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();
    const int numBufferChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // Channels without a prepared filter pair and compressor (none prepared yet, or more
    // inputs than were prepared) pass through unchanged.
    const int numChained = juce::jmin (juce::jmin (numInputs, numBufferChannels),
                                       juce::jmin (lowPassFilters.size(), highPassFilters.size()),
                                       kernel.getMaxPieceLength() > 0 ? compressors.size() : 0);

    if (numChained > 0)
    {
        // Once for the whole host block, however many pieces it takes.
        const float normalisation = kernel.normalisationFor (bass.load (relaxed));
        const int pieceLength = kernel.getMaxPieceLength();

        for (int start = 0; start < numSamples; start += pieceLength)
            processPiece (buffer, start, juce::jmin (pieceLength, numSamples - start),
                          numChained, normalisation);

        // Non-finite input never gets this far (the kernel reads it as silence), but a
        // finite sample near the float's limit can still overflow the follower's square or
        // a filter's sum, and a non-finite Bass the curve: such state would stay non-finite
        // for good, so the next block starts it clean. Finite state is untouched.
        for (int c = 0; c < numChained; ++c)
        {
            lowPassFilters.getUnchecked (c)->resetIfNotFinite();
            highPassFilters.getUnchecked (c)->resetIfNotFinite();
            compressors.getUnchecked (c)->getInRMS()->restartIfNotFinite();
        }
    }

    for (int c = juce::jmax (0, numInputs); c < juce::jmin (numOutputs, numBufferChannels); ++c)
        buffer.clear (c, 0, numSamples);
}

void MurvoAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, int startSample,
                                        int numSamples, int numChannels, float normalisation) noexcept
{
    // bass is read once per piece: a new value lands at the next piece (at most 8192 samples,
    // and usually the next block).
    const float amount = bass.load (relaxed);
    const BassChainKernel::Curve curve{amount, ChainFormulas::curveGain (amount, normalisation)};

    const auto unitsOf = [this] (int c)
    {
        return BassChainKernel::Units{lowPassFilters.getUnchecked (c), highPassFilters.getUnchecked (c),
                                      compressors.getUnchecked (c)};
    };

    // The channels are independent: two at a time share the kernel's SIMD lanes.
    for (int c = 0; c < numChannels; c += 2)
    {
        const auto first = unitsOf (c);

        if (c + 1 < numChannels)
        {
            const auto second = unitsOf (c + 1);
            kernel.process (buffer.getWritePointer (c, startSample), first,
                            buffer.getWritePointer (c + 1, startSample), &second, numSamples, curve);
        }
        else
        {
            kernel.process (buffer.getWritePointer (c, startSample), first, nullptr, nullptr, numSamples, curve);
        }
    }
}
