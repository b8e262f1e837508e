/*
 * Loads a plug-in through one of several hosts and puts it behind one small interface. load
 * chooses by path. Folders ending .vst3 go to JUCE's VST3 format. Folders ending .lv2 are read
 * with lilv to pick a plug-in URI by audio input count, and are refused when an installed copy of
 * that URI would be loaded instead. Anything else goes to Vst2PluginInstance. prepare fixes the
 * main bus layout and starts the plug-in, process cuts long buffers into prepared-size blocks, and
 * release undoes prepare, which the destructor calls before the instance goes.
 */
#include "HostedPlugin.h"
#include "Vst2PluginInstance.h"

// The copy of lilv that JUCE's LV2 host is built on, used here only to read which plug-ins
// a bundle describes.
#include <lilv/lilv.h>

#include <algorithm>
#include <vector>

namespace
{
    /** Owns a lilv world that has read only what it is told to. */
    struct LilvWorldHandle
    {
        LilvWorldHandle() : world (lilv_world_new()) {}
        ~LilvWorldHandle() { lilv_world_free (world); }

        // Not copyable, so each world is freed exactly once.
        LilvWorldHandle (const LilvWorldHandle&) = delete;
        LilvWorldHandle& operator= (const LilvWorldHandle&) = delete;

        LilvWorld* world;
    };

    juce::File fileForUri (const LilvNode* uri)
    {
        // A URI that is not a file URI gives a null path and so an empty File; a parsed path is
        // copied into the juce::String before lilv_free releases it.
        char* path = lilv_file_uri_parse (lilv_node_as_uri (uri), nullptr);
        const juce::File file (path != nullptr ? juce::String::fromUTF8 (path) : juce::String());
        lilv_free (path);
        return file;
    }

    struct BundlePlugin
    {
        juce::String uri;
        // Ports that are both audio and input; loadLv2Bundle matches this against the requested
        // channel count.
        int audioInputs = 0;
    };

    /** The plug-ins a bundle folder describes, in lilv's (URI) order. */
    std::vector<BundlePlugin> pluginsInBundle (const juce::File& bundle)
    {
        LilvWorldHandle handle;
        // The trailing separator makes the URI name the folder itself rather than a file called
        // like it.
        const auto path = juce::File::addTrailingSeparator (bundle.getFullPathName());
        LilvNode* bundleUri = lilv_new_file_uri (handle.world, nullptr, path.toRawUTF8());
        lilv_world_load_bundle (handle.world, bundleUri);
        lilv_node_free (bundleUri);

        LilvNode* audioPort = lilv_new_uri (handle.world, LILV_URI_AUDIO_PORT);
        LilvNode* inputPort = lilv_new_uri (handle.world, LILV_URI_INPUT_PORT);

        std::vector<BundlePlugin> found;
        const LilvPlugins* plugins = lilv_world_get_all_plugins (handle.world);

        LILV_FOREACH (plugins, i, plugins)
        {
            const LilvPlugin* plugin = lilv_plugins_get (plugins, i);
            found.push_back ({ juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin))),
                               (int) lilv_plugin_get_num_ports_of_class (plugin, audioPort, inputPort, nullptr) });
        }

        lilv_node_free (audioPort);
        lilv_node_free (inputPort);
        return found;
    }

    /** The bundle in which the given folders define a plug-in URI, or an empty File. */
    juce::File bundleDefining (const juce::String& uri, const juce::FileSearchPath& folders)
    {
        LilvWorldHandle handle;
        // The folders become one colon-separated LV2 path, so load_all reads only bundles under
        // them.
        LilvNode* path = lilv_new_string (handle.world, folders.toStringWithSeparator (":").toRawUTF8());
        lilv_world_set_option (handle.world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (handle.world);

        LilvNode* uriNode = lilv_new_uri (handle.world, uri.toRawUTF8());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (handle.world), uriNode);
        lilv_node_free (uriNode);

        // The folder of the bundle that defines the URI, converted from its file URI.
        return plugin != nullptr ? fileForUri (lilv_plugin_get_bundle_uri (plugin)) : juce::File();
    }
}

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginFormat> f, const juce::String& fileOrIdentifier,
                            juce::String& error)
    : format (std::move (f))
{
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, fileOrIdentifier);

    // On this path instance stays null; loadWith and loadLv2Bundle test that and drop the object.
    if (found.isEmpty())
    {
        error = "no " + format->getName() + " plug-in found at " + fileOrIdentifier;
        return;
    }

    // Only the first type found is used. prepare later sets the rate and block size it actually
    // runs at.
    description = *found.getFirst();
    instance = format->createInstanceFromDescription (description, 44100.0, 512, error);

    // Keeps error non-empty whenever the instance is null, even if the format said nothing.
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in at " + fileOrIdentifier + " could not be instantiated";
}

// format stays null here: the instance came from Vst2PluginInstance, not a JUCE format.
HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> loaded)
    : instance (std::move (loaded))
{
    instance->fillInPluginDescription (description);
}

HostedPlugin::~HostedPlugin()
{
    // The plug-in is switched off while it still exists, then destroyed before format, which made
    // it.
    release();
    instance.reset();
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& path, juce::String& error, int numChannels)
{
    // Only folders are bundles: a file named x.vst3 falls through to the VST 2 loader.
    if (path.isDirectory() && path.hasFileExtension ("vst3"))
        return loadVst3 (path, error);

    if (path.isDirectory() && path.hasFileExtension ("lv2"))
        return loadLv2Bundle (path, error, numChannels);

    return loadVst (path, error);
}

std::unique_ptr<HostedPlugin> HostedPlugin::loadVst (const juce::File& file, juce::String& error)
{
    auto instance = Vst2PluginInstance::load (file, error);
    return instance != nullptr ? std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (instance))) : nullptr;
}

std::unique_ptr<HostedPlugin> HostedPlugin::loadWith (std::unique_ptr<juce::AudioPluginFormat> format,
                                                      const juce::String& fileOrIdentifier, juce::String& error)
{
    std::unique_ptr<HostedPlugin> plugin (new HostedPlugin (std::move (format), fileOrIdentifier, error));
    // A failed load is destroyed here; prepared is still false, so release does nothing.
    return plugin->instance != nullptr ? std::move (plugin) : nullptr;
}

std::unique_ptr<HostedPlugin> HostedPlugin::loadVst3 (const juce::File& bundle, juce::String& error)
{
    if (! bundle.isDirectory())
    {
        error = "no such VST3 bundle: " + bundle.getFullPathName();
        return {};
    }

    return loadWith (std::make_unique<juce::VST3PluginFormat>(), bundle.getFullPathName(), error);
}

std::unique_ptr<HostedPlugin> HostedPlugin::loadLv2Bundle (const juce::File& bundle, juce::String& error, int numChannels)
{
    const auto plugins = pluginsInBundle (bundle);

    if (plugins.empty())
    {
        error = "no LV2 plug-in described in " + bundle.getFullPathName();
        return {};
    }

    // An LV2 plug-in's ports are fixed: a bundle offers one plug-in per channel count.
    auto chosen = std::find_if (plugins.begin(), plugins.end(),
                                [numChannels] (const BundlePlugin& p) { return p.audioInputs == numChannels; });
    // For example, with mono (1 input) and stereo (2 inputs) plug-ins, numChannels 2 picks stereo,
    // while 0 or 6 picks the first in URI order.
    const auto& uri = (numChannels > 0 && chosen != plugins.end() ? *chosen : plugins.front()).uri;
    auto format = std::make_unique<juce::LV2PluginFormat>();

    // JUCE's host has read the standard folders already; a plug-in it found there under the
    // same URI would be the one it runs.
    const auto installed = bundleDefining (uri, format->getDefaultLocationsToSearch());

    // installed equal to bundle means the bundle already sits in a standard folder, so it is the
    // copy JUCE loads.
    if (installed != juce::File() && installed != bundle)
    {
        error = "the plug-in " + uri + " of " + bundle.getFullPathName() + " is also installed in "
              + installed.getFullPathName() + ", which an LV2 host would load instead";
        return {};
    }

    // A bundle outside the standard folders is read from its own folder (lilv reads the
    // bundles in a folder, not one bundle alone).
    if (installed == juce::File())
        format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);

    // Built directly rather than through loadWith because format already carries the bundle's
    // search path.
    std::unique_ptr<HostedPlugin> plugin (new HostedPlugin (std::move (format), uri, error));
    return plugin->instance != nullptr ? std::move (plugin) : nullptr;
}

std::unique_ptr<HostedPlugin> HostedPlugin::loadLv2 (const juce::String& uri, juce::String& error)
{
    return loadWith (std::make_unique<juce::LV2PluginFormat>(), uri, error);
}

//==============================================================================
bool HostedPlugin::prepare (double sampleRate, int maximumBlock, int numChannels)
{
    // A second prepare switches the plug-in off before its layout changes.
    release();

    const auto channels = juce::AudioChannelSet::canonicalChannelSet (numChannels);

    // The layout is touched only when a count differs. For example, a stereo plug-in prepared with
    // 1 channel has bus 0 set to mono on both sides, and its other buses are left as they are.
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

    // Stored before prepareToPlay so the instance's getSampleRate already returns the new rate
    // inside it.
    instance->setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    instance->prepareToPlay (sampleRate, maximumBlock);
    // Space is reserved here. processBlock only clears this buffer, so each block gets empty MIDI.
    midi.ensureSize (256);
    // The limit processBlock asserts and process splits by.
    maximumBlockSize = maximumBlock;
    prepared = true;
    return true;
}

void HostedPlugin::release()
{
    if (prepared)
    {
        // The flag makes release idempotent: repeated calls and the destructor switch the plug-in
        // off once.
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
    // For example, 1000 samples with a maximum of 512 are processed as blocks of 512 and 488.
    for (int start = 0; start < buffer.getNumSamples(); start += maximumBlockSize)
    {
        const int length = juce::jmin (maximumBlockSize, buffer.getNumSamples() - start);
        // The block refers to the caller's channel memory from start on, so processing stays in
        // place without copying.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processBlock (block);
    }
}

//==============================================================================
juce::AudioProcessorParameter* HostedPlugin::getParameterObject (int index) const
{
    // JUCE's Array operator[] yields null for an out-of-range index, so the getters below return
    // empty or 0 and setParameter does nothing.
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
    // The bytes are whatever the instance writes: a VST 2 bank chunk or its parameter values, or
    // the format's own state.
    instance->getStateInformation (state);
    return state;
}

void HostedPlugin::setState (const juce::MemoryBlock& state)
{
    // The whole block is handed over; its size is narrowed to int as the JUCE call takes it.
    instance->setStateInformation (state.getData(), (int) state.getSize());
}
