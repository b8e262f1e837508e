#pragma once

#include "PluginProcessor.h"

#include <atomic>
#include <vector>

//==============================================================================
/**
    The processor as the sound system's process callback runs it: planar float in, planar
    float out, at the output device's own channel count (one to maxChannels: mono, 2.0, 2.1,
    4.0 speakers; the processor works per channel), any number of frames, at a rate chosen by
    the graph.

    Threads: prepare runs on the PipeWire main-loop thread when the graph's format is known
    (it allocates). process runs on PipeWire's real-time data thread and never allocates,
    locks or waits: before prepare changes anything it withdraws the processor from process
    and waits (on its own, non-real-time thread) until no process call is using it; process
    passes sound through unchanged meanwhile. setBass, setOn and setOnSpeakers are callable
    from any thread (atomics).
*/
class SpeakersProcessing
{
public:
    SpeakersProcessing();

    /** Prepares for the graph's rate and the device's channel count (clamped to 1 to
        maxChannels); blocks of any length are fine (longer ones than the processor's block
        are run in pieces by the processor itself). */
    void prepare (double sampleRate, int channels = 2);

    /** Runs Murvo (or copies, when off, not on the speakers or not prepared) from in to out,
        numFrames frames of channels channels (at most maxChannels). in and out may be the same
        buffers. Channels beyond those prepared pass through. Real-time safe. */
    void process (const float* const* in, float* const* out, int numFrames, int channels = 2) noexcept;

    /** Bass, which the editor's knob sets on the processor directly. */
    void setBass (float newBass) noexcept               { processor.setParameter (0, newBass); }
    float getBass() noexcept                            { return processor.getParameter (0); }
    void setOn (bool shouldBeOn) noexcept               { on.store (shouldBeOn); }
    bool isOn() const noexcept                          { return on.load(); }
    /** Whether the device plays through its speakers now (false while the headphone jack or
        another route of the same device is active: the sound then passes through). Takes
        effect at the next process call, which fades from one sound to the other over its
        frames (no click at the switch); the call after it is wholly the new sound. */
    void setOnSpeakers (bool speakers) noexcept         { onSpeakers.store (speakers); }

    /** The processor, for the editor (message thread only; its parameter is atomic). */
    MurvoAudioProcessor& getProcessor() noexcept        { return processor; }

    static constexpr int maxChannels = 8;
    /** The largest quantum PipeWire schedules; prepare sizes the processor for it. */
    static constexpr int maxFrames = 8192;

private:
    MurvoAudioProcessor processor;
    juce::MidiBuffer noMidi;
    std::atomic<bool> on { true }, onSpeakers { true };
    int preparedChannels = 2;
    /** Data thread only: whether the last call ran for the speakers route, and room for the
        untouched sound of a call that fades between the two (maxChannels × maxFrames). */
    bool lastCallOnSpeakers = true;
    std::vector<float> dry;
    std::atomic<bool> prepared { false };
    std::atomic<int> processCallsRunning { 0 };
};
