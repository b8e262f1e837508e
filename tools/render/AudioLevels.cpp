#include "AudioLevels.h"

namespace
{
    float toDb (double gain)
    {
        return juce::Decibels::gainToDecibels ((float) gain, -100.0f);
    }

    //==============================================================================
    /** The 4x interpolator of the true-peak meter: a Kaiser-windowed sinc over 2 * halfTaps
        input samples for each of the three phases between samples (the phase on a sample is
        the sample itself). Each phase is scaled to unit gain at DC. */
    class FourTimesInterpolator
    {
    public:
        static constexpr int halfTaps = 12;
        static constexpr int phases = 4;

        FourTimesInterpolator()
        {
            constexpr double beta = 8.0;
            const auto besselI0 = [] (double x)
            {
                double sum = 1.0, term = 1.0;
                for (int k = 1; k < 30; ++k)
                {
                    term *= (x / (2.0 * k)) * (x / (2.0 * k));
                    sum += term;
                }
                return sum;
            };

            for (int phase = 1; phase < phases; ++phase)
            {
                double sum = 0.0;
                for (int tap = 0; tap < 2 * halfTaps; ++tap)
                {
                    // Distance in input samples from the interpolated point to input sample
                    // n - halfTaps + 1 + tap, for the point at n + phase / 4.
                    const double t = (double) phase / phases + (double) (halfTaps - 1 - tap);
                    const double u = t / (double) halfTaps;
                    const double window = std::abs (u) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - u * u)) / besselI0 (beta) : 0.0;
                    const double sinc = std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
                    coefficients[phase][tap] = sinc * window;
                    sum += coefficients[phase][tap];
                }

                for (auto& c : coefficients[phase])
                    c /= sum;
            }
        }

        /** The largest magnitude over the samples and the three points between each pair. */
        double peakOf (const float* samples, int length) const
        {
            double peak = 0.0;
            const auto at = [&] (int i) { return i >= 0 && i < length ? (double) samples[i] : 0.0; };

            // The interpolated points run on past the last sample, into the silence after it.
            for (int n = -1; n < length; ++n)
            {
                peak = std::max (peak, std::abs (at (n)));

                for (int phase = 1; phase < phases; ++phase)
                {
                    double sum = 0.0;
                    for (int tap = 0; tap < 2 * halfTaps; ++tap)
                        sum += coefficients[phase][tap] * at (n - halfTaps + 1 + tap);
                    peak = std::max (peak, std::abs (sum));
                }
            }

            return peak;
        }

    private:
        double coefficients[phases][2 * halfTaps] {};
    };

    double rmsOf (const juce::AudioBuffer<float>& buffer)
    {
        double sum = 0.0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);

        const auto count = (double) buffer.getNumChannels() * buffer.getNumSamples();
        return count > 0 ? std::sqrt (sum / count) : 0.0;
    }
}

AudioLevels AudioLevels::of (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

    return { toDb (peak), toDb (rmsOf (buffer)) };
}

juce::int64 countSamplesAtOrOverFullScale (const juce::AudioBuffer<float>& buffer)
{
    juce::int64 count = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            count += std::abs (samples[i]) >= 1.0f ? 1 : 0;
    }
    return count;
}

float truePeakDb (const juce::AudioBuffer<float>& buffer)
{
    static const FourTimesInterpolator interpolator;

    double peak = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, interpolator.peakOf (buffer.getReadPointer (c), buffer.getNumSamples()));

    return toDb (peak);
}

float addedHarmonicsDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                        double sampleRate)
{
    juce::AudioBuffer<float> difference;
    difference.makeCopyOf (output);

    for (int c = 0; c < difference.getNumChannels(); ++c)
    {
        difference.addFrom (c, 0, input, c, 0, difference.getNumSamples(), -1.0f);

        // Two second-order sections: a steep 150 Hz high-pass keeps the harmonics only.
        for (int pass = 0; pass < 2; ++pass)
        {
            juce::IIRFilter highPass;
            highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 150.0));
            highPass.processSamples (difference.getWritePointer (c), difference.getNumSamples());
        }
    }

    return toDb (rmsOf (difference));
}
