#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

#include <juce_dsp/juce_dsp.h>

/** The average magnitude spectrum of a signal (all channels mixed), in dBFS per bin. */
struct Spectrum
{
    double sampleRate = 44100.0;
    int fftSize = 0;
    std::vector<float> decibels; // fftSize / 2 + 1 bins

    static Spectrum of (const juce::AudioBuffer<float>& buffer, double sampleRate);
};

/** Builds a Spectrum block by block: Hann-windowed frames of 16384 samples, half overlapping,
    their power averaged. A signal shorter than one frame is measured as one frame padded with
    silence. Memory: one frame, whatever the length. */
class SpectrumAccumulator
{
public:
    explicit SpectrumAccumulator (double sampleRate);

    /** Adds the first numSamples samples of every channel (mixed to one). */
    void add (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** The average so far. */
    Spectrum finish();

private:
    void transformFrame();

    double sampleRate;
    juce::dsp::FFT fft;
    juce::dsp::WindowingFunction<float> window;
    std::vector<float> pending;   // the current frame's samples, filled up to `filled`
    std::vector<float> frame;     // FFT working space
    std::vector<double> power;
    int filled = 0;
    int frames = 0;
};

/** Draws the input's and the output's spectra, log frequency from 20 Hz to 20 kHz against dB,
    with the 60 Hz split and the 150 Hz harmonics band marked. */
juce::Image drawSpectrumPlot (const Spectrum& input, const Spectrum& output, const juce::String& title);

/** An image encoded as PNG; empty if encoding fails. */
juce::MemoryBlock encodePng (const juce::Image& image);
