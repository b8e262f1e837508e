#pragma once

// The one host interface the shared conformance cases are written against: a plug-in instance
// of some format, opened when constructed and closed when destroyed, driven the way every host
// drives Murvo (prepare, process in place, the Bass parameter, the settings state).

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace conformance
{
    /** The plug-in's state as its host stores it: the settings snapshot, however the format
        wraps it (a VST 2 chunk, a VST3 component state, an LV2 property, the Audio Unit's
        "jucePluginState" entry). */
    using StateBytes = std::vector<char>;

    //==============================================================================
    /**
        One open instance of the built plug-in, as one format's host sees it.

        Every call comes from the test's thread, except process(), which may come from one
        other thread at a time between prepare() and the next prepare() or the destructor;
        setState() may run beside it where the Format says restoresStateWhileProcessing.
    */
    class PluginUnderTest
    {
    public:
        virtual ~PluginUnderTest() = default;

        /** Gives the plug-in a channel layout, a rate (Hz) and the largest block it will get
            (samples), and switches it on. False when the plug-in refuses; it then stays fit
            for another prepare(). The state and the Bass value carry over. */
        virtual bool prepareLayout (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) = 0;

        bool prepare (double sampleRate, int maximumBlockSize, int numChannels)
        {
            return prepareLayout (sampleRate, maximumBlockSize, numChannels, numChannels);
        }

        /** Processes one block of at most the prepared maximum, in place: numChannels is the
            prepared channel count. */
        virtual void process (float* const* channels, int numChannels, int numSamples) = 0;

        /** Bass, normalised 0 to 1, set as host automation sets it. */
        virtual void setBass (float normalisedValue) = 0;

        /** Bass, normalised 0 to 1, as the plug-in reports it to its host. */
        virtual float getBass() = 0;

        virtual StateBytes getState() = 0;

        /** Hands the plug-in a state. True when the plug-in says it took it (a format whose
            host hears no answer returns true: see Format::answersRefusedState). */
        virtual bool setState (const StateBytes& state) = 0;
    };

    //==============================================================================
    /** A plug-in format: how to open an instance, and which cases it can express. */
    struct Format
    {
        std::string name;
        std::function<std::unique_ptr<PluginUnderTest>()> open;

        /** The shared library every instance loads for itself and unloads with its last
            instance; empty when the format's host keeps its own library cache. */
        std::string libraryUnloadedWithLastInstance;

        /** The host hears whether a state was taken (setState's answer means something). */
        bool answersRefusedState = false;

        /** The host may restore a state on one thread while another processes. */
        bool restoresStateWhileProcessing = false;

        /** The host can offer layouts other than mono and stereo. */
        bool canOfferOtherChannelCounts = false;

        /** ... and inputs and outputs of different counts. */
        bool canOfferUnequalLayouts = false;

        /** ... and a layout of no channels at all. */
        bool canOfferZeroChannels = true;

        /** The most channels on a side the host can offer. */
        int mostChannelsOffered = 1 << 16;

        /** ... and a negative channel count (a VST 2 speaker arrangement's count is signed). */
        bool canOfferNegativeChannelCounts = false;
    };

    /** Opens an instance, or gives null when it did not open (the reason already reported). */
    template <typename Instance>
    std::unique_ptr<PluginUnderTest> openIfOpened()
    {
        auto instance = std::make_unique<Instance>();
        return instance->isOpen() ? std::move (instance) : nullptr;
    }

    Format vst2Format();
    Format vst3Format();
    Format bareVst3Format();
    Format lv2Format();
    Format audioUnitFormat();

    /** Every format, for the cases all of them can express. */
    std::vector<Format> allFormats();

    /** The formats for which keep (format) holds. */
    std::vector<Format> formatsWhere (bool (*keep) (const Format&));

    /** How GoogleTest prints a format in a failure message. */
    inline void PrintTo (const Format& format, std::ostream* out)  { *out << format.name; }

    /** For INSTANTIATE_TEST_SUITE_P: the format's name as the test's name. */
    struct FormatName
    {
        template <typename Info>
        std::string operator() (const Info& info) const { return info.param.name; }
    };
}
