#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The average magnitude spectrum of a buffer (all channels mixed), in dBFS per bin. */
struct Spectrum
{
    double sampleRate = 44100.0;
    int fftSize = 0;
    std::vector<float> decibels; // fftSize / 2 + 1 bins

    static Spectrum of (const juce::AudioBuffer<float>& buffer, double sampleRate);
};

/** Draws the input's and the output's spectra, log frequency from 20 Hz to 20 kHz against dB,
    with the 60 Hz split and the 150 Hz harmonics band marked. */
juce::Image drawSpectrumPlot (const Spectrum& input, const Spectrum& output, const juce::String& title);

/** Writes an image as PNG; false if the file cannot be written. */
bool writePng (const juce::Image& image, const juce::File& file);
