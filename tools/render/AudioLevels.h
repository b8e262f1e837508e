#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Peak and RMS of a whole buffer over all channels, in dBFS (-100 for silence). */
struct AudioLevels
{
    float peakDb = -100.0f;
    float rmsDb = -100.0f;

    static AudioLevels of (const juce::AudioBuffer<float>& buffer);
};

/** The RMS in dBFS of what the plug-in added above 150 Hz: the difference between output
    and input, high-passed at 150 Hz. */
float addedHarmonicsDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                        double sampleRate);
