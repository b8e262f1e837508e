/*
 * Loads the built bundle's shared library and drives its plug-in and UI descriptors the way a host
 * would, without any LV2 host library. Library looks up the entry points, Features assembles the
 * null-terminated feature array that instantiate receives, and Instance instantiates one plug-in,
 * owns its port buffers and connects them, then forwards run, activate and state save and restore.
 * StoredProperty carries a single property from save back into restore. The feature array and
 * UridMap hold pointers into their own objects, so they must stay in place and alive for as long
 * as any instance uses them.
 */
#pragma once

// A bare LV2 host of our own for tests: it loads the built bundle's library, asks it for
// its descriptors and calls them directly, with exactly the features a test chooses (none at
// all, or a URID map and a block-length option, as PipeWire's filter-chain gives).

#include "Lv2Ports.h"
#include "SharedLibrary.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace lv2host
{
    // The directory comes from the MURVO_LV2_BUNDLE_DIR macro; only the binary's file name differs
    // by platform.
    inline std::string bundlePath()  { return MURVO_LV2_BUNDLE_DIR; }
   #if defined (_WIN32)
    inline std::string binaryPath()  { return bundlePath() + "/MurvoLV2.dll"; }
   #else
    inline std::string binaryPath()  { return bundlePath() + "/Murvo.so"; }
   #endif

    //==============================================================================
    /** The bundle's library, loaded for the lifetime of the object. */
    class Library
    {
    public:
        Library() : library (binaryPath()) {}

        bool isLoaded() const              { return library.isLoaded(); }
        const std::string& error() const   { return library.error(); }

        const LV2_Descriptor* plugin (std::uint32_t index) const
        {
            // The symbol is looked up on every call; a library without it yields null rather than
            // failing.
            auto f = library.function<LV2_Descriptor_Function> ("lv2_descriptor");
            return f != nullptr ? f (index) : nullptr;
        }

        const LV2UI_Descriptor* ui (std::uint32_t index) const
        {
            auto f = library.function<LV2UI_DescriptorFunction> ("lv2ui_descriptor");
            return f != nullptr ? f (index) : nullptr;
        }

        // Stereo is descriptor 0; any count other than 2 selects the mono one.
        const LV2_Descriptor* plugin (int numChannels) const  { return plugin ((std::uint32_t) (numChannels == 2 ? 0 : 1)); }

    private:
        testsupport::SharedLibrary library;
    };

    //==============================================================================
    /** urid:map as a host provides it. */
    class UridMap
    {
    public:
        // The feature's handle points back at this object, so a copy would still map through the
        // original.
        UridMap() { feature.handle = this; feature.map = &mapUri; }

        LV2_URID map (const char* uri)
        {
            // The size is read before insertion and emplace keeps the first id for a repeated URI,
            // so ids start at 1 and 0 is never given out: "a" gets 1, "b" 2, and "a" again 1.
            auto [it, inserted] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
            return it->second;
        }

        LV2_URID_Map feature {};

    private:
        static LV2_URID mapUri (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
        std::map<std::string, LV2_URID> ids;
    };

    /** A host's feature list: urid:map and, optionally, options carrying bufsz:maxBlockLength. */
    class Features
    {
    public:
        // A maxBlockLength of zero or less gives urid:map alone, with no options feature.
        explicit Features (int maxBlockLength = 0)
        {
            mapFeature = { LV2_URID__map, &urids.feature };
            list.push_back (&mapFeature);

            if (maxBlockLength > 0)
            {
                blockLength = maxBlockLength;
                // The value points at the blockLength member, so it lives as long as this object;
                // options[1] stays zeroed and ends the list.
                options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                               urids.map (LV2_ATOM__Int), &blockLength };
                optionsFeature = { LV2_OPTIONS__options, options };
                list.push_back (&optionsFeature);
            }

            // LV2 feature arrays end with a null entry.
            list.push_back (nullptr);
        }

        const LV2_Feature* const* get() const { return list.data(); }

        UridMap urids;

    private:
        // list holds addresses of these members, so a copied or moved Features would point into
        // the old object.
        LV2_Feature mapFeature {}, optionsFeature {};
        int32_t blockLength = 0;
        LV2_Options_Option options[2] {};
        std::vector<const LV2_Feature*> list;
    };

    //==============================================================================
    /** One property as the plug-in stored it, or as a test hands it back. */
    struct StoredProperty
    {
        LV2_URID key = 0;
        std::vector<char> value;
        LV2_URID type = 0;
        std::uint32_t flags = 0;
        // Tells a stored empty value apart from nothing stored at all.
        bool present = false;
    };

    /** One plug-in instance with its ports connected to buffers of its own. */
    class Instance
    {
    public:
        // Buffers are allocated even when instantiation fails, so callers check isValid first, and
        // run must never be handed more than maxBlock samples.
        Instance (const Library& library, int channels, double rate, const LV2_Feature* const* features, int maxBlock = 8192)
            : numChannels (channels), descriptor (library.plugin (channels))
        {
            if (descriptor != nullptr)
                handle = descriptor->instantiate (descriptor, rate, bundlePath().c_str(), features);

            inputs.assign ((std::size_t) channels, std::vector<float> ((std::size_t) maxBlock, 0.0f));
            outputs.assign ((std::size_t) channels, std::vector<float> ((std::size_t) maxBlock, 0.0f));

            // The buffers are sized first because connectAll hands out their data pointers;
            // reassigning them later would leave the ports dangling.
            if (handle != nullptr)
                connectAll();
        }

        ~Instance()
        {
            if (handle != nullptr)
                descriptor->cleanup (handle);
        }

        bool isValid() const { return handle != nullptr; }

        void connectAll()
        {
            // The port reads the bass member, so a test sets Instance::bass before calling run.
            connect (lv2ports::bass, &bass);

            for (int c = 0; c < numChannels; ++c)
            {
                connect (lv2ports::firstInput + (std::uint32_t) c, inputs[(std::size_t) c].data());
                // The output ports follow the inputs, so their first index depends on the channel
                // count.
                connect (lv2ports::firstOutput (numChannels) + (std::uint32_t) c, outputs[(std::size_t) c].data());
            }
        }

        void connect (std::uint32_t port, void* data) { descriptor->connect_port (handle, port, data); }
        void activate()                               { descriptor->activate (handle); }
        void deactivate()                             { descriptor->deactivate (handle); }
        void run (std::uint32_t n)                    { descriptor->run (handle, n); }

        const LV2_State_Interface* state() const
        {
            // Null when the plug-in offers no extension_data; save and restore call through this
            // without checking, so both require a state interface.
            return descriptor->extension_data != nullptr
                       ? static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface))
                       : nullptr;
        }

        /** The plug-in's state through its state interface; status in the second member. */
        std::pair<StoredProperty, LV2_State_Status> save()
        {
            StoredProperty stored;
            // stored is the callback handle; if several properties were saved, the last one stored
            // wins.
            const auto status = state()->save (handle, &storeCallback, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
            return { stored, status };
        }

        LV2_State_Status restore (const StoredProperty& property)
        {
            // The const_cast only satisfies the handle type; retrieveCallback reads the property
            // and never changes it.
            return state()->restore (handle, &retrieveCallback, const_cast<StoredProperty*> (&property), 0, nullptr);
        }

        float bass = lv2ports::bassDefault;
        std::vector<std::vector<float>> inputs, outputs;
        const int numChannels;

    private:
        static LV2_State_Status storeCallback (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
        {
            auto& s = *static_cast<StoredProperty*> (h);
            s.key = key;
            s.value.assign (static_cast<const char*> (value), static_cast<const char*> (value) + size);
            s.type = type;
            s.flags = flags;
            s.present = true;
            return LV2_STATE_SUCCESS;
        }

        static const void* retrieveCallback (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            auto& s = *static_cast<StoredProperty*> (h);

            // Only the one stored key is answered; any other key gets null, as a host does for a
            // property it lacks.
            if (! s.present || key != s.key)
                return nullptr;

            *size = s.value.size();
            *type = s.type;
            *flags = s.flags;
            // An empty value still returns a non-null pointer with size 0, so the plug-in sees it
            // as present.
            return s.value.empty() ? static_cast<const void*> ("") : s.value.data();
        }

        // Null when the library lacks the entry point; the handle then stays null and the instance
        // is invalid.
        const LV2_Descriptor* descriptor;
        LV2_Handle handle = nullptr;
    };
}
