#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A few seconds of a synthesized bass line for the demo: low notes between about 40 and
    60 Hz that decay, each bar opened by a kick-like thump, in stereo. Deterministic. */
juce::AudioBuffer<float> makeDemoBassLine (double sampleRate);
