/*
 * Helpers shared by the chain tests. makePrepared sets the channel layout before prepareToPlay and
 * returns the prepared processor. bassHeavy computes each sample from its absolute index, so
 * blocks filled at consecutive start positions join into one continuous signal. allFinite reports
 * whether a buffer holds no NaN or infinity.
 */
#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <memory>

namespace chaintest
{
    inline std::unique_ptr<MurvoAudioProcessor> makePrepared (int numIns, int numOuts,
                                                              double sampleRate, int blockSize)
    {
        auto p = std::make_unique<MurvoAudioProcessor>();
        p->setPlayConfigDetails (numIns, numOuts, sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        return p;
    }

    /** A bass-heavy signal: 40 Hz, 110 Hz and 1 kHz, phase-shifted per channel. */
    inline float bassHeavy (int channel, long long sampleIndex, double sampleRate)
    {
        /* Time comes from the absolute index. For example, the block starting at 512 continues
           exactly where samples 0 to 511 ended. */
        const double t = (double) sampleIndex / sampleRate;
        const double twoPi = 2.0 * 3.141592653589793;
        /* A 0.7 rad offset per channel keeps channels different. The peak stays within 0.5 + 0.2 +
           0.1 = 0.8. */
        const double phase = 0.7 * channel;
        return (float) (0.5 * std::sin (twoPi * 40.0 * t + phase)
                        + 0.2 * std::sin (twoPi * 110.0 * t + phase)
                        + 0.1 * std::sin (twoPi * 1000.0 * t + phase));
    }

    /** Fills every channel of a buffer with the signal from position start on. */
    inline void fillBassHeavy (juce::AudioBuffer<float>& buffer, long long start, double sampleRate)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int k = 0; k < buffer.getNumSamples(); ++k)
                buffer.setSample (c, k, bassHeavy (c, start + k, sampleRate));
    }

    inline bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int k = 0; k < buffer.getNumSamples(); ++k)
                if (! std::isfinite (buffer.getSample (c, k)))
                    return false;
        /* An empty buffer, with no channels or no samples, counts as finite. */
        return true;
    }
}
