#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Puts float samples on the grid of an integer file before it is written (AudioFileWriter
    then stores each step exactly).

    Each sample becomes q / 2^(bits - 1) for a whole number q, rounded to the nearest step and
    clamped to the integer range. With dither, triangular (TPDF) noise of +-1 step is added
    before rounding: the rounding error becomes noise independent of the signal with no DC,
    and every sample lies within one step of the undithered rounding.

    The noise comes from a seed: the render tool seeds each block from the block's input and
    the render's settings (seedFor), so a render is repeatable, while files with different
    content (stems of one mix) get noise that does not add up coherently. */
class SampleQuantiser
{
public:
    /** bits from 8 to 24: the grids that a float holds exactly. */
    SampleQuantiser (int bits, bool dither, juce::int64 seed = 0x4d7276);

    /** Quantises the first numSamples samples of every channel in place. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples);
    void process (juce::AudioBuffer<float>& buffer)  { process (buffer, buffer.getNumSamples()); }

    /** Starts the noise again from a seed. */
    void reseed (juce::int64 seed)  { random.setSeed (seed); }

    /** A seed from the settings (any number that stands for them) and the content of a block
        of input: the first numSamples samples of every channel, bit for bit. */
    static juce::int64 seedFor (juce::uint64 settings, juce::int64 blockIndex,
                                const juce::AudioBuffer<float>& input, int numSamples);

    /** Whether this depth is one the quantiser handles (8 to 24 bits). */
    static bool handles (int bits)  { return bits >= 8 && bits <= 24; }

private:
    double steps;      // 2^(bits - 1): steps per unit of full scale
    bool dither;
    juce::Random random;
};
