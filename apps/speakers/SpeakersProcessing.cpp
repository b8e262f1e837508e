#include "SpeakersProcessing.h"

#include <algorithm>
#include <cstring>
#include <thread>

SpeakersProcessing::SpeakersProcessing() : dry ((size_t) maxChannels * (size_t) maxFrames) {}

void SpeakersProcessing::prepare (double sampleRate, int channels)
{
    // Withdraw the processor from the real-time thread first, then wait for a call that took
    // it before the withdrawal to finish (sequentially consistent: a process call either sees
    // prepared false, or is counted before we look at the count).
    prepared.store (false);
    while (processCallsRunning.load() != 0)
        std::this_thread::yield();

    preparedChannels = std::clamp (channels, 1, maxChannels);
    processor.setPlayConfigDetails (preparedChannels, preparedChannels, sampleRate, maxFrames);
    processor.prepareToPlay (sampleRate, maxFrames);
    // The processor's new chain starts from its construction values until Bass is set again
    // (as a host sets it after preparing); the listener hears the saved Bass at once.
    processor.setParameter (0, processor.getParameter (0));
    prepared.store (true);
}

void SpeakersProcessing::process (const float* const* in, float* const* out, int numFrames, int channels) noexcept
{
    channels = std::clamp (channels, 0, maxChannels);
    for (int c = 0; c < channels; ++c)
        if (in[c] != out[c])
            std::memmove (out[c], in[c], (size_t) numFrames * sizeof (float));

    processCallsRunning.fetch_add (1);
    // preparedChannels is read only after prepared is seen true (prepare writes it before).
    if (channels > 0 && prepared.load() && on.load())
    {
        const bool speakers = onSpeakers.load();
        const int processed = std::min (channels, preparedChannels);
        const bool fading = speakers != lastCallOnSpeakers && numFrames <= maxFrames;
        lastCallOnSpeakers = speakers;

        if (fading)
            for (int c = 0; c < processed; ++c)
                std::memcpy (dry.data() + (size_t) c * maxFrames, out[c], (size_t) numFrames * sizeof (float));

        if (speakers || fading)
        {
            // A buffer that refers to out: for up to 32 channels JUCE keeps the channel list
            // inside the buffer object, so this allocates nothing.
            juce::AudioBuffer<float> block (out, processed, numFrames);
            processor.processBlock (block, noMidi);
        }

        // The route changed: this call fades linearly from the old sound to the new one.
        for (int c = 0; fading && c < processed; ++c)
        {
            const float* untouched = dry.data() + (size_t) c * maxFrames;
            for (int i = 0; i < numFrames; ++i)
            {
                const float toNew = (float) (i + 1) / (float) numFrames;
                const float murvoGain = speakers ? toNew : 1.0f - toNew;
                out[c][i] = untouched[i] + murvoGain * (out[c][i] - untouched[i]);
            }
        }
    }
    processCallsRunning.fetch_sub (1);
}
