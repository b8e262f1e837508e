#pragma once

#include "ChainFormulas.h"

//==============================================================================
/**
    A second-order filter section in direct form I, single precision, working in place:
    the reference form of ChainFormulas::biquadStep, one sample after another.

    Coefficients are computed in double precision and kept in single precision. Every
    output within ±1e-8 is snapped to exactly 0 as it is produced, so a decaying tail ends
    in true silence (and never in denormals) at any point of a block, not only at its end.

    A new filter passes its input through unchanged until makeLowPass or makeHighPass
    gives it coefficients; its history starts at zero.

    Threads: one thread at a time (the chain sets it up in prepareToPlay and runs it on the
    audio thread; the host serialises the two).
*/
class BiquadFilter
{
public:
    /** The five coefficients, normalised so that a0 is 1. */
    using Coefficients = ChainFormulas::BiquadCoefficients<float>;

    /** The last two inputs and outputs. */
    using History = ChainFormulas::BiquadHistory<float>;

    BiquadFilter() = default;

    /** Second-order Butterworth low-pass (bilinear transform) at frequency Hz. */
    void makeLowPass (double sampleRate, double frequency) noexcept;

    /** Second-order Butterworth high-pass (bilinear transform) at frequency Hz. */
    void makeHighPass (double sampleRate, double frequency) noexcept;

    /** Filters numSamples samples in place, carrying the history over from the last call. */
    void processSamples (float* samples, int numSamples) noexcept;

    /** Clears the history, as in a new filter; the coefficients stay. */
    void reset() noexcept;

    /** Clears the history if any part of it is NaN or infinite, which would otherwise feed
        back into every later output. Returns true if it did. */
    bool resetIfNotFinite() noexcept;

    Coefficients getCoefficients() const noexcept { return coefficients; }

    /** The running history, for a fast path that runs the same section elsewhere
        (BassChainKernel) and hands the history back with setHistory. Same thread as
        processSamples. */
    History getHistory() const noexcept { return history; }
    void setHistory (const History& newHistory) noexcept { history = newHistory; }

private:
    Coefficients coefficients{1.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // passes through
    History history{0.0f, 0.0f, 0.0f, 0.0f};
};
