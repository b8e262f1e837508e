// Murvo.lv2 through hosts that are not ours: lilv's command-line tools (lv2info, lv2apply from
// lilv-utils) and the lilv library itself, which is what PipeWire, jalv and many other hosts
// load plug-ins and keep their state with. LV2_PATH points lilv at the build's bundle folder.

#include "Lv2Reference.h"
#include "Lv2TestHost.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <lilv/lilv.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

using lv2reference::Channels;

namespace
{
    struct Environment : public ::testing::Environment
    {
        void SetUp() override
        {
            testsupport::useNoDisplay();
            // Overwriting any LV2_PATH already set points lilv in this process, and the commands
            // started through popen (which inherit the environment), at the build's bundle folder.
            setenv ("LV2_PATH", MURVO_LV2_PATH, 1);
        }
    };

    // gtest takes ownership of the environment and runs its SetUp once before any test; the
    // pointer is kept only so the registration runs during static initialisation.
    const auto* environment = ::testing::AddGlobalTestEnvironment (new Environment());

    /** A command's standard output and exit status. The command runs with the environment a
        program that is not ours needs to load this build's Murvo.so (sanitizer runtimes). */
    std::pair<std::string, int> runCommand (const std::string& command)
    {
        std::string output;
        // Merging standard error into the captured text lets a failing command's complaints appear
        // in the assertion messages that print it.
        const auto line = std::string (MURVO_EXTERNAL_HOST_ENVIRONMENT) + " " + command + " 2>&1";

        if (auto* pipe = popen (line.c_str(), "r"))
        {
            char buffer[4096];

            // fread returns 0 at end of file or on error, so the loop reads until the child closes
            // its output.
            while (auto n = fread (buffer, 1, sizeof (buffer), pipe))
                output.append (buffer, n);

            // pclose waits for the child and returns its wait status; a command ended by a signal
            // reports -1, the same as a pipe that could not be opened.
            const int status = pclose (pipe);
            return { output, WIFEXITED (status) ? WEXITSTATUS (status) : -1 };
        }

        return { {}, -1 };
    }

    //==============================================================================
    /** One port as lv2info prints it. */
    struct PrintedPort
    {
        // A set, because lv2info can list a port's types over several lines and the test compares
        // them without regard to order.
        std::set<std::string> types;
        // A key seen twice in one port keeps its last value.
        std::map<std::string, std::string> fields;
    };

    /** lv2info's port sections ("Port N:", then "Key: value" lines; a "Type:" continues on
        lines that hold only a URI). */
    std::map<int, PrintedPort> parsePorts (const std::string& text)
    {
        std::map<int, PrintedPort> ports;
        std::istringstream lines (text);
        std::string line, lastKey;
        // Stays -1 until the first "Port N:" header, so the plugin-level lines printed before the
        // ports are skipped.
        int current = -1;

        const auto trim = [] (std::string s)
        {
            const auto first = s.find_first_not_of (" \t");
            const auto last = s.find_last_not_of (" \t");
            return first == std::string::npos ? std::string() : s.substr (first, last - first + 1);
        };

        while (std::getline (lines, line))
        {
            const auto t = trim (line);

            // rfind at position 0 is a starts-with test, and it fails on an empty line before
            // back() is reached; for "Port 3:", atoi reads "3:" and stops at the colon, giving 3.
            if (t.rfind ("Port ", 0) == 0 && t.back() == ':')
            {
                current = std::atoi (t.c_str() + 5);
                continue;
            }

            if (current < 0 || t.empty())
                continue;

            const auto colon = t.find (": ");

            if (colon != std::string::npos && t.find ("://") > colon)
            {
                lastKey = t.substr (0, colon);
                const auto value = trim (t.substr (colon + 2));

                if (lastKey == "Type")
                    ports[current].types.insert (value);
                else
                    ports[current].fields[lastKey] = value;
            }
            else if (lastKey == "Type")
            {
                // Continuation lines count only under "Type"; a bare line after any other key is
                // dropped.
                ports[current].types.insert (t);
            }
        }

        return ports;
    }

    // Prefix joined to the expected direction and type names when port types are compared.
    const std::string lv2 = "http://lv2plug.in/ns/lv2core#";

    //==============================================================================
    /** A 32-bit float WAV file of the given channels. */
    void writeWav (const juce::File& file, const Channels& channels, double rate)
    {
        // JUCE's FileOutputStream writes after existing content, so the old file is removed first;
        // otherwise a second case would append to the first's WAV.
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate,
                                                                              (unsigned int) channels.size(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        std::vector<const float*> pointers;

        for (auto& c : channels)
            pointers.push_back (c.data());

        // The buffer refers to the vectors' samples without copying them; it takes its length from
        // the first channel, so every channel must be at least that long.
        juce::AudioBuffer<float> buffer (const_cast<float* const*> (pointers.data()), (int) channels.size(), (int) channels[0].size());
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    Channels readWav (const juce::File& file, double& rate)
    {
        juce::WavAudioFormat wav;
        // Ownership of the stream passes to the reader; the true flag makes the format delete it
        // if no reader is made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        // A missing or unreadable file gives no channels, which the callers' channel-count
        // assertions then report.
        if (reader == nullptr)
            return {};

        rate = reader->sampleRate;
        // Float data is what makes the later sample-for-sample comparison meaningful; integer
        // samples would come back rounded.
        EXPECT_TRUE (reader->usesFloatingPointData);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        Channels channels;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());

        return channels;
    }

    //==============================================================================
    /** A lilv world holding everything on LV2_PATH, with the host features lilv's users give:
        urid:map and urid:unmap. */
    class LilvHost
    {
    public:
        LilvHost()
        {
            world = lilv_world_new();
            // Loads every bundle found on LV2_PATH, which the global environment set before any
            // test runs.
            lilv_world_load_all (world);
            unmap.handle = this;
            // The lambdas capture nothing so they convert to the C function pointers LV2 expects;
            // the host object reaches them through the handle.
            unmap.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID id) -> const char*
            {
                auto& self = *static_cast<LilvHost*> (h);

                // A linear search over the map; an id never handed out unmaps to null.
                for (auto& [uri, known] : self.ids)
                    if (known == id)
                        return uri.c_str();

                return nullptr;
            };
            map.handle = this;
            map.map = [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID
            {
                auto& self = *static_cast<LilvHost*> (h);
                // The size is read before the insertion, so ids start at 1 and leave 0, which LV2
                // reserves as no URID; emplace keeps an existing entry, so a URI mapped twice
                // keeps its first id.
                return self.ids.emplace (uri, (LV2_URID) self.ids.size() + 1).first->second;
            };
        }

        ~LilvHost() { lilv_world_free (world); }

        // Null when no loaded bundle has the URI; the plugin belongs to the world and lives until
        // the destructor frees it.
        const LilvPlugin* plugin (const char* uri)
        {
            auto* node = lilv_new_uri (world, uri);
            auto* p = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
            lilv_node_free (node);
            return p;
        }

        LilvWorld* world = nullptr;
        LV2_URID_Map map {};
        LV2_URID_Unmap unmap {};
        std::map<std::string, LV2_URID> ids;
        // The features and the map handles point into this object, so it must stay where it was
        // built while lilv or an instance uses them.
        const LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap };
        // LV2 feature lists end with a null entry.
        const LV2_Feature* features[3] = { &mapFeature, &unmapFeature, nullptr };
    };

    /** One instance through lilv with its stereo ports on buffers of its own. */
    struct PluginThroughLilv
    {
        // Ports follow the stereo layout: 0 is Bass, 1 and 2 the inputs, 3 and 4 the outputs; the
        // vectors are sized first so the connected pointers stay valid.
        PluginThroughLilv (LilvHost& host, const LilvPlugin* plugin, double rate, int n)
            : instance (lilv_plugin_instantiate (plugin, rate, host.features)),
              inputs (2, std::vector<float> ((std::size_t) n)), outputs (2, std::vector<float> ((std::size_t) n))
        {
            // A failed instantiation leaves the instance null, connects nothing, and the
            // destructor skips it; callers assert on the pointer.
            if (instance == nullptr)
                return;

            lilv_instance_connect_port (instance, 0, &bass);

            for (std::uint32_t c = 0; c < 2; ++c)
            {
                lilv_instance_connect_port (instance, 1 + c, inputs[c].data());
                lilv_instance_connect_port (instance, 3 + c, outputs[c].data());
            }

            // Activated here so a test can run the instance right after constructing it.
            lilv_instance_activate (instance);
        }

        ~PluginThroughLilv()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        /** The settings snapshot through the plug-in's state interface. */
        std::string snapshot()
        {
            // Calls the plugin's own save with a store callback; each stored property overwrites
            // the string, so the last one stored is returned, and its key, type and flags are
            // ignored.
            auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
            std::string bytes;
            state->save (lilv_instance_get_handle (instance),
                         [] (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
                         {
                             static_cast<std::string*> (h)->assign (static_cast<const char*> (value), size);
                             return LV2_STATE_SUCCESS;
                         },
                         &bytes, 0, nullptr);
            return bytes;
        }

        // Copies are refused because the instance is freed in the destructor and its ports point
        // into this object's members.
        PluginThroughLilv (const PluginThroughLilv&) = delete;
        PluginThroughLilv& operator= (const PluginThroughLilv&) = delete;

        LilvInstance* instance;
        // The plugin reads Bass through this connected field whenever the instance runs.
        float bass = lv2ports::bassDefault;
        Channels inputs, outputs;
    };

    /** lilv's callbacks for the port values it saves and restores ("bass", a float). */
    struct PortValues
    {
        float* bass;
        LV2_URID floatType;
        int restoredPorts = 0;

        static const void* get (const char* symbol, void* self, uint32_t* size, uint32_t* type)
        {
            auto& v = *static_cast<PortValues*> (self);

            // Returning null for any other symbol leaves those ports out of the saved state.
            if (std::string (symbol) != "bass")
                return nullptr;

            *size = sizeof (float);
            *type = v.floatType;
            return v.bass;
        }

        static void set (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
        {
            auto& v = *static_cast<PortValues*> (self);

            // A value is taken only when its symbol, size and type all match; restoredPorts counts
            // how many were.
            if (std::string (symbol) == "bass" && size == sizeof (float) && type == v.floatType)
            {
                *v.bass = *static_cast<const float*> (value);
                ++v.restoredPorts;
            }
        }
    };
}

//==============================================================================
TEST (Lv2Info, ListsThePortsWithTheirNamesAndRanges)
{
    struct Expected { int index; const char* direction; const char* type; const char* symbol; const char* name; };

    const std::vector<Expected> stereo {
        { 0, "InputPort",  "ControlPort", "bass",  "Bass" },
        { 1, "InputPort",  "AudioPort",   "in_l",  "Left in" },
        { 2, "InputPort",  "AudioPort",   "in_r",  "Right in" },
        { 3, "OutputPort", "AudioPort",   "out_l", "Left out" },
        { 4, "OutputPort", "AudioPort",   "out_r", "Right out" },
    };
    const std::vector<Expected> mono {
        { 0, "InputPort",  "ControlPort", "bass", "Bass" },
        { 1, "InputPort",  "AudioPort",   "in",   "In" },
        { 2, "OutputPort", "AudioPort",   "out",  "Out" },
    };

    // Each URI is paired with the port list lv2info should print for it.
    for (auto& [uri, expected] : { std::pair { lv2ports::stereoUri, stereo }, std::pair { lv2ports::monoUri, mono } })
    {
        SCOPED_TRACE (uri);
        const auto [text, status] = runCommand (std::string ("lv2info ") + uri);
        ASSERT_EQ (status, 0) << text;
        // Keeps lv2info's full output in the test report.
        RecordProperty (std::string ("lv2info ") + uri, text);

        // The exact spacing matches lv2info's column layout.
        EXPECT_NE (text.find ("Has latency:       no"), std::string::npos) << text;
        EXPECT_NE (text.find ("http://lv2plug.in/ns/lv2core#hardRTCapable"), std::string::npos);
        EXPECT_NE (text.find ("http://lv2plug.in/ns/ext/state#interface"), std::string::npos);
        EXPECT_NE (text.find (lv2ports::uiUri), std::string::npos);
        EXPECT_NE (text.find ("http://lv2plug.in/ns/extensions/ui#X11UI"), std::string::npos);

        const auto ports = parsePorts (text);
        // Equal counts mean no port is missing and none is extra.
        ASSERT_EQ (ports.size(), expected.size()) << text;

        for (auto& e : expected)
        {
            SCOPED_TRACE ("port " + std::to_string (e.index));
            // at() throws for a missing index, which fails the test.
            const auto& port = ports.at (e.index);
            EXPECT_EQ (port.types, (std::set<std::string> { lv2 + e.direction, lv2 + e.type }));
            EXPECT_EQ (port.fields.at ("Symbol"), e.symbol);
            EXPECT_EQ (port.fields.at ("Name"), e.name);
        }

        const auto& bass = ports.at (0).fields;
        // lv2info prints the range and default with six decimals.
        EXPECT_EQ (bass.at ("Minimum"), "0.000000");
        EXPECT_EQ (bass.at ("Maximum"), "1.000000");
        EXPECT_EQ (bass.at ("Default"), "0.220000");
    }
}

TEST (Lv2Info, BassIsShownAsACoefficientThroughItsUnit)
{
    // units:coef: a value from 0 to 1 that hosts show as it is (Ardour: "* 0.220" at the default).
    LilvHost host;

    for (auto* uri : { lv2ports::stereoUri, lv2ports::monoUri })
    {
        auto* plugin = host.plugin (uri);
        ASSERT_NE (plugin, nullptr) << uri;

        auto* symbol = lilv_new_string (host.world, "bass");
        auto* unitProperty = lilv_new_uri (host.world, LV2_UNITS__unit);
        auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        ASSERT_NE (port, nullptr);
        auto* units = lilv_port_get_value (plugin, port, unitProperty);
        // Exactly one unit, so a host cannot pick a different one.
        ASSERT_EQ (lilv_nodes_size (units), 1u);
        EXPECT_STREQ (lilv_node_as_uri (lilv_nodes_get_first (units)), LV2_UNITS__coef);
        lilv_nodes_free (units);
        lilv_node_free (unitProperty);
        lilv_node_free (symbol);
    }
}

//==============================================================================
TEST (Lv2Apply, RendersAFileEqualToTheProcessorSampleForSample)
{
    // bass is the text given to lv2apply's -c, or null for none; value is the Bass the processor
    // should hear for it.
    struct Case { const char* uri; int channels; double rate; const char* bass; float value; };
    const Case cases[] = {
        { lv2ports::stereoUri, 2, 44100.0, "0.5",  0.5f },
        { lv2ports::stereoUri, 2, 96000.0, "0.9",  0.9f },
        { lv2ports::monoUri,   1, 48000.0, nullptr, lv2ports::bassDefault },  // the default, no -c
        { lv2ports::monoUri,   1, 22050.0, "1.7",  1.0f },                    // held to the range
    };

    // The two files are reused by every case and deleted when the test ends.
    const juce::TemporaryFile in (".wav"), out (".wav");

    for (auto& k : cases)
    {
        SCOPED_TRACE (std::string (k.uri) + " at " + std::to_string ((int) k.rate) + " Hz");
        // Half a second of audio: 22050 samples at 44100 Hz.
        const auto input = lv2reference::bassHeavy (k.channels, (int) k.rate / 2, k.rate);
        writeWav (in.getFile(), input, k.rate);

        std::string command = "lv2apply -i '" + in.getFile().getFullPathName().toStdString() + "' -o '"
                              + out.getFile().getFullPathName().toStdString() + "'";

        if (k.bass != nullptr)
            command += std::string (" -c bass ") + k.bass;

        const auto [text, status] = runCommand (command + " " + k.uri);
        ASSERT_EQ (status, 0) << command << "\n" << text;

        double rate = 0.0;
        const auto rendered = readWav (out.getFile(), rate);
        EXPECT_EQ (rate, k.rate);
        ASSERT_EQ (rendered.size(), (std::size_t) k.channels);

        const auto expected = lv2reference::process (input, k.rate, k.value, 512);

        for (int c = 0; c < k.channels; ++c)
        {
            EXPECT_EQ (lv2reference::firstDifference (rendered[(std::size_t) c], expected[(std::size_t) c]), -1) << "channel " << c;
            // Guards against a render that passes the input through untouched.
            EXPECT_NE (lv2reference::firstDifference (rendered[(std::size_t) c], input[(std::size_t) c]), -1) << "nothing happened";
        }
    }
}

//==============================================================================
TEST (Lv2LilvState, SavedAndRestoredInAFreshInstanceGivesTheSameBass)
{
    LilvHost host;
    auto* plugin = host.plugin (lv2ports::stereoUri);
    ASSERT_NE (plugin, nullptr);
    constexpr double rate = 44100.0;
    constexpr int n = 1024;
    // Mapped through the host's own map, so the types compared in PortValues::set come from the
    // same table as lilv's.
    const auto floatType = host.map.map (host.map.handle, LV2_ATOM__Float);

    // Save: Bass at 0.63, through lilv's state, written as Turtle as a host saves a project.
    std::string turtle;
    std::string savedSnapshot;
    {
        // The original is destroyed before any restore, so the fresh instance can get Bass only
        // from the saved text.
        PluginThroughLilv original (host, plugin, rate, n);
        ASSERT_NE (original.instance, nullptr);
        original.bass = 0.63f;
        // One run so the instance has read Bass 0.63 from its port before its state is taken.
        lilv_instance_run (original.instance, n);

        PortValues values { &original.bass, floatType };
        // PortValues::get supplies the port value; the plugin's own properties come through its
        // state interface.
        auto* state = lilv_state_new_from_instance (plugin, original.instance, &host.map, nullptr, nullptr, nullptr, nullptr,
                                                    PortValues::get, &values, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features);
        ASSERT_NE (state, nullptr);
        // Turtle text, as a host would write into a project, parsed back at the next step.
        char* text = lilv_state_to_string (host.world, &host.map, &host.unmap, state, "urn:razudozo:murvo:test-state", nullptr);
        ASSERT_NE (text, nullptr);
        turtle = text;
        lilv_free (text);
        lilv_state_free (state);
        savedSnapshot = original.snapshot();
    }

    RecordProperty ("state", turtle);
    EXPECT_NE (turtle.find (lv2ports::settingsKeyUri), std::string::npos) << turtle;
    // 0.63f held as a float and printed to nine significant digits.
    EXPECT_NE (savedSnapshot.find ("Bass=\"0.629999995\""), std::string::npos);

    auto* loaded = lilv_state_new_from_string (host.world, &host.map, turtle.c_str());
    ASSERT_NE (loaded, nullptr) << turtle;

    const auto input = lv2reference::bassHeavy (2, n, rate);
    const auto expected = lv2reference::process (input, rate, 0.63f, n);

    // Restore as hosts do (port values and the plug-in's state), and with the state alone.
    for (const bool withPortValues : { true, false })
    {
        SCOPED_TRACE (withPortValues ? "port values and state" : "state only");
        PluginThroughLilv fresh (host, plugin, rate, n);
        ASSERT_NE (fresh.instance, nullptr);
        PortValues values { &fresh.bass, floatType };
        // With no set callback lilv restores no port values, so the fresh port keeps the default
        // and only the plugin's state carries Bass.
        lilv_state_restore (loaded, fresh.instance, withPortValues ? PortValues::set : nullptr, &values, 0, host.features);

        EXPECT_EQ (values.restoredPorts, withPortValues ? 1 : 0);
        EXPECT_EQ (fresh.bass, withPortValues ? 0.63f : lv2ports::bassDefault);
        // Whichever way it was restored, the plugin's snapshot is byte for byte the saved one.
        EXPECT_EQ (fresh.snapshot(), savedSnapshot);

        // Assigning may reallocate the input vectors, so the input ports are connected again to
        // the new samples; the outputs stay as connected.
        fresh.inputs = input;
        lilv_instance_connect_port (fresh.instance, 1, fresh.inputs[0].data());
        lilv_instance_connect_port (fresh.instance, 2, fresh.inputs[1].data());
        lilv_instance_run (fresh.instance, n);

        // In both modes the output is that of Bass 0.63: the restored state holds even while the
        // port stays at its default.
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (lv2reference::firstDifference (fresh.outputs[(std::size_t) c], expected[(std::size_t) c]), -1) << "channel " << c;
    }

    lilv_state_free (loaded);
}

//==============================================================================
namespace
{
    /** The amplitude of the hz component of x over [start, start + length). */
    double amplitudeAt (const std::vector<float>& x, double hz, double rate, std::size_t start, std::size_t length)
    {
        double re = 0.0, im = 0.0;

        // Stops at the end of x but divides by the full length, so a window running past the end
        // reads lower.
        for (std::size_t i = start; i < start + length && i < x.size(); ++i)
        {
            const double phase = 6.283185307179586 * hz * (double) i / rate;
            re += x[i] * std::cos (phase);
            im += x[i] * std::sin (phase);
        }

        // A sine of amplitude 1 at hz sums to about length / 2 over whole periods, and 2 / length
        // scales that back to 1.
        return 2.0 * std::sqrt (re * re + im * im) / (double) length;
    }
}

TEST (Lv2PipeWire, FilterChainWithTheSpeakersConfigurationAddsTheHarmonics)
{
    // A private PipeWire daemon (null sink, no session manager) loads the repository's
    // docs/pipewire/murvo-speakers.conf as a drop-in fragment; Bass is set on the running
    // filter as the README says; a 50 Hz tone is played through it and recorded at the sink.
    constexpr double rate = 48000.0;
    constexpr float bass = 0.9f;
    // Only a name is made; the directory is created next and deleted after the recording is read.
    const auto work = juce::File::createTempFile ("murvo-pipewire");
    ASSERT_TRUE (work.createDirectory());

    // Three seconds of a 50 Hz tone at amplitude 0.5, the same in both channels.
    Channels tone (2, std::vector<float> ((std::size_t) (3 * rate)));

    for (std::size_t i = 0; i < tone[0].size(); ++i)
        tone[0][i] = tone[1][i] = (float) (0.5 * std::sin (6.283185307179586 * 50.0 * (double) i / rate));

    writeWav (work.getChildFile ("in.wav"), tone, rate);

    // The script gets the work folder, the configuration file and the Bass value; it leaves
    // pipewire.log, props.txt and out.wav there.
    const auto [text, status] = runCommand ("bash '" MURVO_PIPEWIRE_SCRIPT "' '" + work.getFullPathName().toStdString()
                                            + "' '" MURVO_PIPEWIRE_SPEAKERS_CONF "' " + std::to_string (bass));
    ASSERT_EQ (status, 0) << text << work.getChildFile ("pipewire.log").loadFileAsString();
    // Shows that Bass was set on the running filter, as props.txt records.
    EXPECT_NE (work.getChildFile ("props.txt").loadFileAsString().indexOf ("murvo:bass"), -1);

    double recordedRate = 0.0;
    const auto recorded = readWav (work.getChildFile ("out.wav"), recordedRate);
    work.deleteRecursively();
    ASSERT_EQ (recorded.size(), 2u);
    EXPECT_EQ (recordedRate, rate);

    // Where the tone starts in the recording (the graph adds some silence first). From half a
    // second in, the steady state is measured in 100 ms windows (5 periods of the tone, so the
    // tone itself falls out of the 150 Hz measure) and the median taken: a busy machine can make
    // the daemon miss a cycle now and then, which spoils a window or two, not the median.
    const auto onset = (std::size_t) std::distance (recorded[0].begin(),
                                                    std::find_if (recorded[0].begin(), recorded[0].end(),
                                                                  [] (float v) { return std::abs (v) > 0.01f; }));
    // 4800 samples per window hold 5 periods of 50 Hz and 15 of 150 Hz; the measure starts 24000
    // samples after the onset.
    const auto window = (std::size_t) (rate / 10), start = onset + (std::size_t) (rate / 2);
    // The range ends where the tone would end in the recording, less one window, so the last
    // window stays inside it.
    const auto end = std::min (recorded[0].size(), onset + tone[0].size()) - window;
    // At least ten windows are required so the median has something to outvote.
    ASSERT_LT (start + 10 * window, end) << "the recording holds no full tone";

    const auto medianAt150 = [&] (const std::vector<float>& x, std::size_t from, std::size_t to)
    {
        std::vector<double> amplitudes;

        for (auto at = from; at + window <= to; at += window)
            amplitudes.push_back (amplitudeAt (x, 150.0, rate, at, window));

        // nth_element puts the middle value in place without a full sort; with an even count the
        // upper of the two middle values is taken.
        std::nth_element (amplitudes.begin(), amplitudes.begin() + (long) amplitudes.size() / 2, amplitudes.end());
        return amplitudes[amplitudes.size() / 2];
    };

    // The same steady state straight from the processor, at the Bass that was set and at the
    // default, so the recording shows both that Murvo ran and with which setting.
    const auto direct = lv2reference::process (tone, rate, bass, 1024);
    const auto directDefault = lv2reference::process (tone, rate, lv2ports::bassDefault, 1024);
    // The reference runs from 24000 to 144000 samples: 25 windows.
    const auto steady = (std::size_t) (rate / 2), steadyEnd = tone[0].size();
    const double expected = medianAt150 (direct[0], steady, steadyEnd);
    const double atDefault = medianAt150 (directDefault[0], steady, steadyEnd);

    for (std::size_t c = 0; c < 2; ++c)
    {
        const double heard = medianAt150 (recorded[c], start, end);
        RecordProperty ("harmonic150HzChannel" + std::to_string (c), std::to_string (heard));
        // The input holds no 150 Hz, so what is heard there comes from the effect.
        EXPECT_LT (medianAt150 (tone[c], steady, steadyEnd), 1.0e-4);
        // The recording must match the processor at the set Bass to within 3 percent.
        EXPECT_NEAR (heard, expected, 0.03 * expected) << "channel " << c << "; at the default Bass it would be " << atDefault;
    }

    // The two settings differ by more than 10 percent, so the 3 percent match shows which Bass was
    // applied.
    ASSERT_GT (std::abs (expected - atDefault), 0.1 * expected) << "the two settings are too close to tell apart";
}
