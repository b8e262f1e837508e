#pragma once

#include "SoundFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Peak and RMS over all channels, in dBFS (-100 for silence), gathered block by block. */
class LevelMeter
{
public:
    /** Adds the first numSamples samples of every channel. */
    void add (const juce::AudioBuffer<float>& buffer, int numSamples);

    float peakDb() const;
    float rmsDb() const;

private:
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    double count = 0.0;
};

/** Peak and RMS of a whole buffer over all channels, in dBFS (-100 for silence). */
struct AudioLevels
{
    float peakDb = -100.0f;
    float rmsDb = -100.0f;

    static AudioLevels of (const juce::AudioBuffer<float>& buffer);
};

/** How many of the first numSamples samples of every channel the encoding cannot hold
    (SampleEncoding::holds): the samples a file of that encoding clips. */
juce::int64 countSamplesNotHeld (const juce::AudioBuffer<float>& buffer, int numSamples, const SampleEncoding& encoding);

/** The level, in dBFS RMS, of what a plug-in added above 150 Hz: the difference between
    output and input, high-passed at 150 Hz (two second-order sections), block by block. */
class HarmonicsMeter
{
public:
    HarmonicsMeter (int numChannels, double sampleRate);

    void add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples);

    float rmsDb() const;

private:
    std::vector<juce::IIRFilter> filters; // two per channel
    juce::AudioBuffer<float> difference;
    double sumOfSquares = 0.0;
    double count = 0.0;
};
