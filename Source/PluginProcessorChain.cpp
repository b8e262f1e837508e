#include "PluginProcessor.h"

// The bass-enhancement chain: replaced by the real chain with the dynamics units.
void MurvoAudioProcessor::prepareToPlay (double, int) {}
void MurvoAudioProcessor::releaseResources() {}
void MurvoAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
