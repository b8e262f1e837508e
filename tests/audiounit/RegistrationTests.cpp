/*
 * Checks that the effect's bundle property list and the running unit agree on how the plug-in is
 * registered. The test reads the file named by MURVO_AU_INFO_PLIST and parses it with
 * PropertyList::fromXml. It compares the bundle keys and the single AudioComponents entry with
 * fixed strings and with the JucePlugin_ macros. It then creates a Unit and checks that entry
 * against three things: the codes in the unit's class information, the bundle location its Cocoa
 * view property reports, and the factory symbol the loaded plug-in exports.
 */
#include "AudioUnitHost.h"
#include "PropertyList.h"

#include "JucePluginCharacteristics.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace AUTest;

namespace
{
    // Unpacks a 32-bit code most significant byte first, so the top byte becomes the first
    // character; each cast to char keeps only the low eight bits of its shift.
    std::string fourCharacters (std::uint32_t code)
    {
        return { (char) (code >> 24), (char) (code >> 16), (char) (code >> 8), (char) code };
    }

    std::string stringAt (CFDictionaryRef dict, const char* key)
    {
        auto* s = CFAsString (CFDictionaryGetValue (dict, key));
        // A missing or non-string value yields a marker naming the key instead of dereferencing
        // null, so the comparison that uses it fails with a readable message.
        return s != nullptr ? s->text : "<missing " + std::string (key) + ">";
    }
}

TEST (AudioUnitRegistration, TheBundlePropertyListRegistersTheEffect)
{
    // Binary mode hands the bytes to the parser exactly as stored.
    std::ifstream in (MURVO_AU_INFO_PLIST, std::ios::binary);
    ASSERT_TRUE (in.good()) << MURVO_AU_INFO_PLIST;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto text = buffer.str();

    std::string error;
    // CFReference owns the parsed root so it is released when the test ends; on failure the
    // parser's message in error is printed by the assertion below.
    CFReference plist (PropertyList::fromXml (text.data(), text.size(), error));
    auto* info = CFAsDictionary (plist.get());
    ASSERT_NE (info, nullptr) << error;

    EXPECT_EQ (stringAt (info, "CFBundleIdentifier"), JucePlugin_CFBundleIdentifier);
    EXPECT_EQ (stringAt (info, "CFBundleName"), "Murvo");
    EXPECT_EQ (stringAt (info, "CFBundlePackageType"), "BNDL");
    EXPECT_EQ (stringAt (info, "CFBundleShortVersionString"), "1.1.1");
    EXPECT_EQ (stringAt (info, "CFBundleVersion"), "1.1.1");
    EXPECT_EQ (stringAt (info, "NSPrincipalClass"), "Murvo_V1");

    auto* components = CFAsArray (CFDictionaryGetValue (info, "AudioComponents"));
    ASSERT_NE (components, nullptr);
    // Exactly one component is registered, so element 0 is the only one to inspect.
    ASSERT_EQ (components->elements.size(), 1u);
    auto* unit = CFAsDictionary (components->elements[0]);
    ASSERT_NE (unit, nullptr);

    EXPECT_EQ (stringAt (unit, "type"), "aufx");
    EXPECT_EQ (stringAt (unit, "subtype"), "Mrvo");
    EXPECT_EQ (stringAt (unit, "manufacturer"), "Razu");
    EXPECT_EQ (stringAt (unit, "name"), "RAZudozo: Murvo");
    EXPECT_EQ (stringAt (unit, "description"), JucePlugin_Desc);
    EXPECT_EQ (stringAt (unit, "factoryFunction"), "MurvoEntry");

    auto* version = CFAsNumber (CFDictionaryGetValue (unit, "version"));
    ASSERT_NE (version, nullptr);
    EXPECT_EQ (version->integer, 65793);
    // Checking against both a literal and JucePlugin_VersionCode makes a change on either side
    // show here.
    EXPECT_EQ (version->integer, JucePlugin_VersionCode);

    // The codes agree with what the unit itself reports in its class information.
    Unit running;
    CFPropertyListRef state = nullptr;
    // The class information stores type, subtype and manufacturer as integers; fourCharacters
    // turns them back into text to compare with the property list strings.
    ASSERT_EQ (running.get (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
    CFReference holdState (state);
    auto* dict = CFAsDictionary (state);
    EXPECT_EQ (fourCharacters ((std::uint32_t) CFAsNumber (CFDictionaryGetValue (dict, "type"))->integer), "aufx");
    EXPECT_EQ (fourCharacters ((std::uint32_t) CFAsNumber (CFDictionaryGetValue (dict, "subtype"))->integer), "Mrvo");
    EXPECT_EQ (fourCharacters ((std::uint32_t) CFAsNumber (CFDictionaryGetValue (dict, "manufacturer"))->integer), "Razu");

    // Apple reserves manufacturer codes in lower case only: ours has a capital.
    const auto manufacturer = stringAt (unit, "manufacturer");
    EXPECT_TRUE (std::any_of (manufacturer.begin(), manufacturer.end(), [] (char c) { return c >= 'A' && c <= 'Z'; }));

    // The property list is where the unit's own bundle location says it is.
    AudioUnitCocoaViewInfo view {};
    ASSERT_EQ (running.get (kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, view), noErr);
    // Wrapping both returned objects in CFReference releases them when the test ends.
    CFReference url (view.mCocoaAUViewBundleLocation), viewClass (view.mCocoaAUViewClass[0]);
    // Strips the scheme to get a filesystem path; appending "Contents/Info.plist" directly relies
    // on that path ending with a separator.
    const auto bundle = CFAsURL (url.get())->text.substr (std::string ("file://").size());
    // canonical resolves links and relative parts on both sides, and throws if either file does
    // not exist.
    EXPECT_EQ (std::filesystem::canonical (bundle + "Contents/Info.plist"), std::filesystem::canonical (MURVO_AU_INFO_PLIST));

    // The entry named there is what the plug-in exports.
    EXPECT_NE (dlsym (dlopen (MURVO_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), stringAt (unit, "factoryFunction").c_str()), nullptr);
}
