#pragma once

#include "PluginProcessor.h"

#include <atomic>

//==============================================================================
/**
    The processor as the sound system's process callback runs it: planar stereo float in,
    planar stereo float out, any number of frames, at a rate chosen by the graph.

    Threads: prepare runs on the PipeWire main-loop thread when the graph's format is known
    (it allocates). process runs on PipeWire's real-time data thread and never allocates,
    locks or waits: before prepare changes anything it withdraws the processor from process
    and waits (on its own, non-real-time thread) until no process call is using it; process
    passes sound through unchanged meanwhile. setBass and setOn are callable from any thread
    (atomics).
*/
class SpeakersProcessing
{
public:
    SpeakersProcessing();

    /** Prepares for the graph's rate; blocks of any length are fine (longer ones than the
        processor's block are run in pieces by the processor itself). */
    void prepare (double sampleRate);

    /** Runs Murvo (or copies, when off or not prepared) from in to out, numFrames frames of
        two channels. in and out may be the same buffers. Real-time safe. */
    void process (const float* const* in, float* const* out, int numFrames) noexcept;

    /** Bass, which the editor's knob sets on the processor directly. */
    void setBass (float newBass) noexcept               { processor.setParameter (0, newBass); }
    float getBass() noexcept                            { return processor.getParameter (0); }
    void setOn (bool shouldBeOn) noexcept               { on.store (shouldBeOn); }
    bool isOn() const noexcept                          { return on.load(); }

    /** The processor, for the editor (message thread only; its parameter is atomic). */
    MurvoAudioProcessor& getProcessor() noexcept        { return processor; }

    static constexpr int numChannels = 2;
    /** The largest quantum PipeWire schedules; prepare sizes the processor for it. */
    static constexpr int maxFrames = 8192;

private:
    MurvoAudioProcessor processor;
    juce::MidiBuffer noMidi;
    std::atomic<bool> on { true };
    std::atomic<bool> prepared { false };
    std::atomic<int> processCallsRunning { 0 };
};
