// Murvo.so and Murvo.vst3 through the scanners Ardour runs on every plug-in before it lists it
// (ardour-vst-scanner and ardour-vst3-scanner, from Debian's ardour): each loads the plug-in in
// a process of its own, opens it, asks what it is and writes the answers to a cache file, which
// it also prints. A plug-in that crashes, hangs or answers badly there never reaches Ardour.

#include "JucePluginCharacteristics.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

namespace
{
    struct Environment : public ::testing::Environment
    {
        void SetUp() override { testsupport::useNoDisplay(); }
    };

    const auto* environment = ::testing::AddGlobalTestEnvironment (new Environment());

    struct Scan
    {
        std::string output;
        int status = -1;
    };

    /** Runs one of Ardour's scanners on path, with a home folder of its own for the cache.
        The path goes without "." or ".." components: the scanner names a bundle after its
        last one. */
    Scan scan (const std::string& scanner, const std::string& path)
    {
        char home[] = "/tmp/murvo-ardour-scan-XXXXXX";
        char* const canonicalPath = realpath (path.c_str(), nullptr);

        if (canonicalPath == nullptr || mkdtemp (home) == nullptr)
        {
            std::free (canonicalPath);
            return {};
        }

        const std::string plugin (canonicalPath);
        std::free (canonicalPath);

        const auto command = std::string ("HOME=") + home + " LD_LIBRARY_PATH=" MURVO_ARDOUR_LIBRARY_DIR
                           " timeout 120 " MURVO_ARDOUR_LIBRARY_DIR "/" + scanner
                           + " --force --verbose '" + plugin + "' 2>&1";
        Scan result;

        if (auto* pipe = popen (command.c_str(), "r"))
        {
            char buffer[4096];

            while (auto n = fread (buffer, 1, sizeof (buffer), pipe))
                result.output.append (buffer, n);

            const int status = pclose (pipe);
            result.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

        std::system ((std::string ("rm -rf '") + home + "'").c_str());
        return result;
    }

    /** The attributes of the first element of that name in the scanner's printed cache. */
    std::map<std::string, std::string> attributesOf (const std::string& output, const std::string& element)
    {
        std::map<std::string, std::string> attributes;
        std::smatch found;

        if (! std::regex_search (output, found, std::regex ("<" + element + "\\s([^>]*)>")))
            return attributes;

        const std::regex attribute ("([A-Za-z_-]+)=\"([^\"]*)\"");
        const std::string text = found[1];

        for (std::sregex_iterator i (text.begin(), text.end(), attribute), end; i != end; ++i)
            attributes[(*i)[1]] = (*i)[2];

        return attributes;
    }
}

TEST (ArdourScanners, ListMurvoAsAStereoEffectWithItsIdentity)
{
    struct Case
    {
        const char* scanner;
        std::string path;
        const char* element;
        std::map<std::string, std::string> expected;
    };

    const Case cases[] = {
        {"ardour-vst-scanner", MURVO_PLUGIN_PATH, "VST2Info",
         {{"name", JucePlugin_Name}, {"creator", JucePlugin_Manufacturer}, {"id", std::to_string (JucePlugin_VSTUniqueID)},
          {"category", "Effect"}, {"is_instrument", "0"}, {"n_inputs", "2"}, {"n_outputs", "2"},
          {"n_midi_inputs", "0"}, {"n_midi_outputs", "0"}, {"can_process_replace", "1"}, {"has_editor", "1"}}},
        {"ardour-vst3-scanner", MURVO_VST3_BUNDLE, "VST3Info",
         {{"name", JucePlugin_Name}, {"vendor", JucePlugin_Manufacturer}, {"category", "Fx"},
          {"version", JucePlugin_VersionString}, {"n_inputs", "2"}, {"n_outputs", "2"}, {"n_aux_inputs", "0"},
          {"n_aux_outputs", "0"}, {"n_midi_inputs", "0"}, {"n_midi_outputs", "0"}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scanner);
        const auto result = scan (c.scanner, c.path);
        RecordProperty (c.scanner, result.output);

        ASSERT_EQ (result.status, 0) << result.output;
        const auto attributes = attributesOf (result.output, c.element);

        for (const auto& [name, value] : c.expected)
        {
            const auto it = attributes.find (name);
            ASSERT_NE (it, attributes.end()) << name << " missing in\n" << result.output;
            EXPECT_EQ (it->second, value) << name;
        }
    }
}
