#pragma once

//==============================================================================
/**
    A second-order filter section in direct form I, single precision, working in place.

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
    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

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

private:
    friend class BassChainKernel; // runs the same section on two channels at once

    void setCoefficients (double b0, double b1, double b2, double a1, double a2) noexcept;

    Coefficients coefficients;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};
