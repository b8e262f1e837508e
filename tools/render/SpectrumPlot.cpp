/*
 * Measures the average magnitude spectrum of audio, draws an input and an output spectrum as a
 * log-frequency plot, and encodes images as PNG. SpectrumAccumulator averages the channels into
 * `pending`. Each time 16384 samples are buffered, it windows and transforms them, adds each bin's
 * squared magnitude to `power`, and keeps the newer half as the start of the next frame. finish
 * averages that power over the frame count and converts it to dB with a -120 dB floor.
 * drawSpectrumPlot maps hertz logarithmically and dB linearly into one fixed plot area.
 */
#include "SpectrumPlot.h"

namespace
{
    constexpr int fftOrder = 14; // 16384 points: 2.7 Hz bins at 44.1 kHz, enough for 40 Hz notes
    constexpr float minDb = -120.0f, maxDb = 0.0f;
    constexpr double minHz = 20.0, maxHz = 20000.0;
}

SpectrumAccumulator::SpectrumAccumulator (double rate)
    : sampleRate (rate),
      fft (fftOrder),
      window ((size_t) 1 << fftOrder, juce::dsp::WindowingFunction<float>::hann, false),
      pending ((size_t) 1 << fftOrder, 0.0f),
      frame ((size_t) 2 << fftOrder, 0.0f),
      power (((size_t) 1 << (fftOrder - 1)) + 1, 0.0)
{
}

void SpectrumAccumulator::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int size = 1 << fftOrder;
    const int channels = buffer.getNumChannels();

    for (int i = 0; i < numSamples; ++i)
    {
        float mixed = 0.0f;
        for (int c = 0; c < channels; ++c)
            mixed += buffer.getSample (c, i) / (float) channels;
        pending[(size_t) filled++] = mixed;

        if (filled == size)
        {
            transformFrame();

            // Half of each frame is the first half of the next.
            std::copy (pending.begin() + size / 2, pending.end(), pending.begin());
            // After the first frame, a frame completes every 8192 new samples.
            filled = size / 2;
        }
    }
}

void SpectrumAccumulator::transformFrame()
{
    const int size = 1 << fftOrder;
    // Clearing first means a partial frame (only possible from finish) is padded with zeros after
    // `filled`.
    std::fill (frame.begin(), frame.end(), 0.0f);
    std::copy (pending.begin(), pending.begin() + filled, frame.begin());

    window.multiplyWithWindowingTable (frame.data(), (size_t) size);
    // Only the first N/2 + 1 outputs are used; they hold the non-negative frequencies.
    fft.performFrequencyOnlyForwardTransform (frame.data(), true);

    for (size_t k = 0; k < power.size(); ++k)
        power[k] += (double) frame[k] * frame[k];

    ++frames;
}

Spectrum SpectrumAccumulator::finish()
{
    const int size = 1 << fftOrder;
    // Once any frame exists, samples left in `pending` that never filled a frame are not counted.
    if (frames == 0)
        transformFrame(); // shorter than one frame: what there is, padded with silence

    Spectrum spectrum;
    spectrum.sampleRate = sampleRate;
    spectrum.fftSize = size;
    spectrum.decibels.resize (power.size());

    // A full-scale sine reads about 0 dB: the Hann window's coherent gain is one half.
    const double scale = 2.0 / (0.5 * size);
    for (size_t k = 0; k < power.size(); ++k)
    {
        // A full-scale sine centred on a bin gives a windowed magnitude of about N/2 * 0.5 = N/4,
        // and scale is 4/N, so it reads 1, or 0 dB. max(1, frames) guards the division.
        const double magnitude = std::sqrt (power[k] / std::max (1, frames)) * scale;
        spectrum.decibels[k] = juce::Decibels::gainToDecibels ((float) magnitude, minDb);
    }

    return spectrum;
}

Spectrum Spectrum::of (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    SpectrumAccumulator accumulator (sampleRate);
    accumulator.add (buffer, buffer.getNumSamples());
    return accumulator.finish();
}

juce::Image drawSpectrumPlot (const Spectrum& input, const Spectrum& output, const juce::String& title)
{
    const int width = 1000, height = 520;
    const juce::Rectangle<float> area (70.0f, 50.0f, width - 100.0f, height - 110.0f);

    // The plot area spans x 70 to 970 and y 50 to 460.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff16181c));

    auto xOf = [&] (double hz)
    {
        // 20 Hz maps to the left edge and 20 kHz to the right edge; about 632 Hz, their geometric
        // mean, lands in the middle.
        return area.getX() + (float) (std::log (hz / minHz) / std::log (maxHz / minHz)) * area.getWidth();
    };
    auto yOf = [&] (float db)
    {
        // 0 dB is the top and -120 dB the bottom, so -60 dB is the middle row; values outside that
        // range are clamped to an edge.
        return area.getY() + (maxDb - juce::jlimit (minDb, maxDb, db)) / (maxDb - minDb) * area.getHeight();
    };

    // The band whose harmonics come back, and the split point.
    g.setColour (juce::Colour (0x18ffb020));
    // Shades everything from 150 Hz up to the right edge of the plot.
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (xOf (150.0), area.getY(), area.getRight(), area.getBottom()));

    g.setFont (13.0f);
    for (double hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        g.setColour (juce::Colour (0xff30343a));
        g.drawVerticalLine ((int) xOf (hz), area.getY(), area.getBottom());
        g.setColour (juce::Colour (0xff9aa0a8));
        const auto label = hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String ((int) hz);
        g.drawText (label, juce::Rectangle<float> (xOf (hz) - 30.0f, area.getBottom() + 6.0f, 60.0f, 16.0f),
                    juce::Justification::centred);
    }

    // Steps of 20 give seven grid lines, from -120 to 0 dB.
    for (float db = minDb; db <= maxDb; db += 20.0f)
    {
        g.setColour (juce::Colour (0xff30343a));
        g.drawHorizontalLine ((int) yOf (db), area.getX(), area.getRight());
        g.setColour (juce::Colour (0xff9aa0a8));
        g.drawText (juce::String ((int) db) + " dB", juce::Rectangle<float> (4.0f, yOf (db) - 8.0f, 60.0f, 16.0f),
                    juce::Justification::centredRight);
    }

    for (auto [hz, text] : { std::pair { 60.0, "60 Hz split" }, std::pair { 150.0, "150 Hz: harmonics above" } })
    {
        g.setColour (juce::Colour (0xffffb020).withAlpha (0.7f));
        const float x = xOf (hz);
        for (float y = area.getY(); y < area.getBottom(); y += 8.0f)
            g.drawLine (x, y, x, std::min (y + 4.0f, area.getBottom()), 1.0f);
        g.drawText (text, juce::Rectangle<float> (x + 4.0f, area.getY() + 4.0f, 180.0f, 16.0f),
                    juce::Justification::centredLeft);
    }

    auto drawCurve = [&] (const Spectrum& s, juce::Colour colour, float thickness)
    {
        // Above a few hundred hertz many bins share a pixel column: draw each column's loudest.
        std::vector<float> columnDb ((size_t) width, minDb - 1.0f);
        const double binHz = s.sampleRate / s.fftSize;

        // Starting at k = 1 skips the 0 Hz bin, where the log is undefined. At 44.1 kHz, bins are
        // about 2.7 Hz apart, so bins 1 to 7 still fall below 20 Hz and are filtered out.
        for (size_t k = 1; k < s.decibels.size(); ++k)
        {
            const double hz = (double) k * binHz;
            if (hz >= minHz && hz <= maxHz)
            {
                auto& column = columnDb[(size_t) juce::jlimit (0, width - 1, (int) xOf (hz))];
                column = std::max (column, s.decibels[k]);
            }
        }

        juce::Path path;
        bool started = false;
        for (int x = 0; x < width; ++x)
        {
            // Skipping empty columns makes the line bridge straight to the next column with data.
            if (columnDb[(size_t) x] < minDb)
                continue;

            const juce::Point<float> p ((float) x, yOf (columnDb[(size_t) x]));
            if (started)
                path.lineTo (p);
            else
                path.startNewSubPath (p);
            started = true;
        }

        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved));
    };

    // The output is drawn first so the thinner input curve stays visible on top of it.
    drawCurve (output, juce::Colour (0xffffb020), 2.0f);
    drawCurve (input, juce::Colour (0xff6f9fd8), 1.4f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (70, 12, width - 100, 26), juce::Justification::centredLeft);

    g.setFont (14.0f);
    g.setColour (juce::Colour (0xff6f9fd8));
    g.drawText ("input", juce::Rectangle<int> (width - 230, 14, 80, 22), juce::Justification::centredRight);
    g.setColour (juce::Colour (0xffffb020));
    g.drawText ("output", juce::Rectangle<int> (width - 140, 14, 80, 22), juce::Justification::centredRight);

    g.setColour (juce::Colour (0xff9aa0a8));
    g.drawText ("frequency (Hz)", juce::Rectangle<float> (area.getX(), area.getBottom() + 26.0f, area.getWidth(), 18.0f),
                juce::Justification::centred);

    return image;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    // On failure, an empty block is returned instead of a partial stream.
    if (! png.writeImageToStream (image, stream))
        return {};
    return stream.getMemoryBlock();
}
