#include "HostedPlugin.h"

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginFormat> f, const juce::String& fileOrIdentifier,
                            juce::String& error)
    : format (std::move (f))
{
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, fileOrIdentifier);

    if (found.isEmpty())
    {
        error = "no " + format->getName() + " plug-in found at " + fileOrIdentifier;
        return;
    }

    description = *found.getFirst();
    instance = format->createInstanceFromDescription (description, 44100.0, 512, error);

    if (instance == nullptr && error.isEmpty())
        error = "the plug-in at " + fileOrIdentifier + " could not be instantiated";
}

HostedPlugin::~HostedPlugin()
{
    release();
    instance.reset();
}

std::unique_ptr<HostedPlugin> HostedPlugin::loadVst (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return {};
    }

    std::unique_ptr<HostedPlugin> plugin (new HostedPlugin (std::make_unique<juce::VSTPluginFormat>(),
                                                            file.getFullPathName(), error));
    return plugin->instance != nullptr ? std::move (plugin) : nullptr;
}

std::unique_ptr<HostedPlugin> HostedPlugin::loadLv2 (const juce::String& uri, juce::String& error)
{
    std::unique_ptr<HostedPlugin> plugin (new HostedPlugin (std::make_unique<juce::LV2PluginFormat>(), uri, error));
    return plugin->instance != nullptr ? std::move (plugin) : nullptr;
}

//==============================================================================
bool HostedPlugin::prepare (double sampleRate, int maximumBlock, int numChannels)
{
    release();

    const auto channels = juce::AudioChannelSet::canonicalChannelSet (numChannels);

    if (instance->getMainBusNumInputChannels() != numChannels
        || instance->getMainBusNumOutputChannels() != numChannels)
    {
        auto layout = instance->getBusesLayout();

        if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
            return false;

        layout.inputBuses.getReference (0) = channels;
        layout.outputBuses.getReference (0) = channels;

        if (! instance->setBusesLayout (layout))
            return false;
    }

    instance->setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    instance->prepareToPlay (sampleRate, maximumBlock);
    midi.ensureSize (256);
    maximumBlockSize = maximumBlock;
    prepared = true;
    return true;
}

void HostedPlugin::release()
{
    if (prepared)
    {
        prepared = false;
        instance->releaseResources();
    }
}

void HostedPlugin::processBlock (juce::AudioBuffer<float>& buffer)
{
    jassert (prepared && buffer.getNumSamples() <= maximumBlockSize);
    midi.clear();
    instance->processBlock (buffer, midi);
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer)
{
    for (int start = 0; start < buffer.getNumSamples(); start += maximumBlockSize)
    {
        const int length = juce::jmin (maximumBlockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processBlock (block);
    }
}

//==============================================================================
juce::AudioProcessorParameter* HostedPlugin::getParameterObject (int index) const
{
    return instance->getParameters()[index];
}

int HostedPlugin::getNumParameters() const
{
    return instance->getParameters().size();
}

juce::String HostedPlugin::getParameterName (int index) const
{
    auto* parameter = getParameterObject (index);
    return parameter != nullptr ? parameter->getName (1024) : juce::String();
}

float HostedPlugin::getParameter (int index) const
{
    auto* parameter = getParameterObject (index);
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

void HostedPlugin::setParameter (int index, float normalisedValue)
{
    if (auto* parameter = getParameterObject (index))
        parameter->setValue (normalisedValue);
}

//==============================================================================
juce::MemoryBlock HostedPlugin::getState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void HostedPlugin::setState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}
