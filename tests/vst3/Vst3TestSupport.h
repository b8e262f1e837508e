#pragma once

// What the VST3 tests share: loading the built Murvo.vst3 through JUCE's own VST3 host, test
// signals, the processor driven directly as the reference, and the component state inside
// the state JUCE's host keeps (an XML record holding each VST3 object's state in base64).

#include "HostedPlugin.h"
#include "PluginProcessor.h"
#include "InProcessProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vst3test
{
    /** The bundle folder, Murvo.vst3, as hosts are given it. */
    inline juce::File bundle()  { return juce::File (MURVO_VST3_BUNDLE); }

    inline std::unique_ptr<HostedPlugin> loadMurvo()
    {
        juce::String error;
        auto plugin = HostedPlugin::loadVst3 (bundle(), error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    /** A 50 Hz bass tone, a 1 kHz tone and a little noise, slightly different per channel. */
    inline juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::Random random (99);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const double t = i / sampleRate;
                buffer.setSample (c, i, (float) (0.6 * std::sin (2.0 * M_PI * 50.0 * t + 0.5 * c)
                                                 + 0.15 * std::sin (2.0 * M_PI * 1000.0 * t)
                                                 + 0.01 * (random.nextFloat() - 0.5f)));
            }

        return buffer;
    }

    /** The processor of this process, prepared as a host prepares it, run over signal in
        blocks of blockSize: what every format must reproduce sample for sample. */
    inline juce::AudioBuffer<float> renderDirectly (const juce::AudioBuffer<float>& signal, double sampleRate,
                                                    int blockSize, float bass)
    {
        auto output = signal;
        testsupport::renderInProcess (output, sampleRate, blockSize, bass);
        return output;
    }

    /** The processor's own snapshot at the given Bass value. */
    inline juce::MemoryBlock snapshotAt (float bass)
    {
        MurvoAudioProcessor direct;
        direct.setParameter (0, bass);
        juce::MemoryBlock snapshot;
        direct.getStateInformation (snapshot);
        return snapshot;
    }

    /** The plug-in component's own state (IComponent::getState) out of a state that JUCE's
        VST3 host saved. */
    inline juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());

        return component;
    }

    /** A state for JUCE's VST3 host that hands the plug-in component exactly these bytes. */
    inline juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& component)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (xml, state);
        return state;
    }

}
