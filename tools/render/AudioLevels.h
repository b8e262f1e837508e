#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Peak and RMS of a whole buffer over all channels, in dBFS (-100 for silence). */
struct AudioLevels
{
    float peakDb = -100.0f;
    float rmsDb = -100.0f;

    static AudioLevels of (const juce::AudioBuffer<float>& buffer);
};

/** How many samples, over all channels, reach or exceed full scale (magnitude 1 or more):
    the samples that an integer file cannot hold and clips. */
juce::int64 countSamplesAtOrOverFullScale (const juce::AudioBuffer<float>& buffer);

/** The true peak in dBTP (-100 for silence): the highest magnitude of the signal interpolated
    at four times its sample rate, as ITU-R BS.1770 measures it, so that peaks falling between
    samples count. Each channel is measured on its own, with silence before and after it. */
float truePeakDb (const juce::AudioBuffer<float>& buffer);

/** The RMS in dBFS of what the plug-in added above 150 Hz: the difference between output
    and input, high-passed at 150 Hz. */
float addedHarmonicsDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                        double sampleRate);
