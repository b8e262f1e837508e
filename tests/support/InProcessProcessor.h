#pragma once

// The product's processor in the test's own process, driven exactly as every host drives it:
// channels and rate, prepareToPlay, then Bass, then the signal in blocks, in place. It is what
// each format's build (VST 2, VST3, LV2, the Audio Unit) and each tool must reproduce sample for
// sample.

#include "LegacyProcessorCalls.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <vector>

namespace testsupport
{
    /** Processes signal in place, in blocks of blockSize samples (the last one shorter). */
    inline void renderInProcess (juce::AudioBuffer<float>& signal, double sampleRate, int blockSize, float bass)
    {
        MurvoAudioProcessor processor;
        const int numChannels = signal.getNumChannels();
        processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        legacy::setParameter (processor, 0, bass);

        juce::MidiBuffer midi;

        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), numChannels, start,
                                            std::min (blockSize, signal.getNumSamples() - start));
            processor.processBlock (block, midi);
        }

        processor.releaseResources();
    }

    /** The same for channels held as vectors of equal length: returns the processed copy. */
    inline std::vector<std::vector<float>> renderInProcess (std::vector<std::vector<float>> channels, double sampleRate,
                                                            int blockSize, float bass)
    {
        std::vector<float*> pointers;

        for (auto& channel : channels)
            pointers.push_back (channel.data());

        juce::AudioBuffer<float> buffer (pointers.data(), (int) pointers.size(),
                                         channels.empty() ? 0 : (int) channels[0].size());
        renderInProcess (buffer, sampleRate, blockSize, bass);
        return channels;
    }
}
