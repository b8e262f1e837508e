/*
 * Synthesizes a stereo demo bass line into one buffer: sixteen notes half a second apart, each a
 * decaying sine, with a pitch-swept kick added on every fourth note. Because each note rings for
 * longer than a beat, notes overlap, so every sample is summed into a cleared buffer with
 * addSample rather than written over.
 */
#include "DemoSignal.h"

#include <cmath>

juce::AudioBuffer<float> makeDemoBassLine (double sampleRate)
{
    constexpr double beatSeconds = 0.5;                    // 120 beats per minute
    constexpr double notes[] = { 41.20, 41.20, 55.00, 49.00, 43.65, 43.65, 58.27, 49.00,
                                 41.20, 41.20, 55.00, 49.00, 36.71, 43.65, 55.00, 61.74 };
    constexpr int numNotes = (int) std::size (notes);

    // The buffer holds every note start plus half a second: at 48 kHz, (16 × 0.5 + 0.5) × 48000 =
    // 408000 frames, which leaves room for the last note's ring (7.5 s + 0.8 s = 8.3 s).
    const int length = (int) std::ceil ((numNotes * beatSeconds + 0.5) * sampleRate);
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();

    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int note = 0; note < numNotes; ++note)
    {
        const int start = (int) (note * beatSeconds * sampleRate);
        const double frequency = notes[note];
        const bool kick = note % 4 == 0;
        // Each note rings 1.6 beats (0.8 s), so it overlaps the next note's start; the inner loop
        // also stops at the buffer's end.
        const int noteLength = (int) (beatSeconds * 1.6 * sampleRate);

        // The phases are accumulated sample by sample rather than computed from t, so the kick's
        // falling frequency sweeps without jumps in phase.
        double bassPhase = 0.0, kickPhase = 0.0;

        for (int i = 0; i < noteLength && start + i < length; ++i)
        {
            const double t = i / sampleRate;

            // The bass: a sine with a soft attack and an exponential decay.
            const double attack = std::min (1.0, t / 0.004);
            const double bassEnvelope = attack * std::exp (-t / 0.45);
            bassPhase += twoPi * frequency / sampleRate;
            double sample = 0.45 * bassEnvelope * std::sin (bassPhase);

            // The kick: a sine swept from 110 Hz down to 45 Hz, gone in a quarter of a second.
            if (kick)
            {
                // At t = 0 this is 45 + 65 = 110 Hz, falling towards 45 Hz with a 30 ms time
                // constant.
                const double kickFrequency = 45.0 + 65.0 * std::exp (-t / 0.03);
                kickPhase += twoPi * kickFrequency / sampleRate;
                sample += 0.5 * std::exp (-t / 0.09) * std::sin (kickPhase);
            }

            buffer.addSample (0, start + i, (float) sample);
            // Even notes are 0.96 as loud on the right channel, so the two channels differ
            // slightly.
            buffer.addSample (1, start + i, (float) (sample * (note % 2 == 0 ? 0.96 : 1.0)));
        }
    }

    return buffer;
}
