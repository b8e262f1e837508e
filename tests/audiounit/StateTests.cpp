/*
 * Tests the unit's saved state, the ClassInfo dictionary, and its round trip through XML property
 * list files. saveState and restoreState get and set kAudioUnitProperty_ClassInfo, bassOf reads
 * parameter 0, and copyWith builds a dictionary that differs in one entry. The tests check the
 * entries and bytes of a saved dictionary and exact parameter restoration through .aupreset files
 * written with toXml and read with fromXml. They also check the present preset name and snapshots
 * that are missing or ignored. Wrong dictionaries and damaged or randomly mutated files must be
 * refused, with the unit left unchanged.
 */
#include "AudioUnitHost.h"
#include "PropertyList.h"

#include "PluginProcessor.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

using namespace AUTest;

namespace
{
    // Expected integer values of the type, subtype and manufacturer entries in a saved dictionary.
    constexpr std::int64_t aufx = 0x61756678, Mrvo = 0x4D72766F, Razu = 0x52617A75;

    // The caller owns the returned dictionary and wraps it in CFReference; a non-dictionary result
    // fails the expectation and comes back as null.
    CFDictionaryRef saveState (Unit& unit)
    {
        CFPropertyListRef plist = nullptr;
        EXPECT_EQ (unit.get (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, plist), noErr);
        EXPECT_NE (CFAsDictionary (plist), nullptr);
        return CFAsDictionary (plist);
    }

    OSStatus restoreState (Unit& unit, CFPropertyListRef plist)
    {
        return unit.set (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, plist);
    }

    float bassOf (Unit& unit)
    {
        // The starting value lies outside the 0 to 1 range the tests set, so a failed read cannot
        // pass as a match.
        Float32 value = -1;
        EXPECT_EQ (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }

    std::int64_t integerAt (CFDictionaryRef dict, const char* key)
    {
        auto* n = CFAsNumber (CFDictionaryGetValue (dict, key));
        // Missing, non-number and real values all give -1, which no valid entry here equals.
        return n != nullptr && n->isInteger ? n->integer : -1;
    }

    /** A copy of dict with one entry changed (value null: removed). */
    CFMutableDictionaryRef copyWith (CFDictionaryRef dict, const std::string& key, CFTypeRef value)
    {
        // Copies every entry except key, then adds the new value if there is one, so a null value
        // removes the key.
        auto copy = CFDictionaryCreateMutable();

        for (auto& [k, v] : dict->entries)
            if (k != key)
                CFDictionarySetValue (copy, k, v);

        if (value != nullptr)
            CFDictionarySetValue (copy, key, value);

        // copyWith takes over the caller's reference to value; callers that keep using value
        // retain it first, as the case factories below do.
        CFRelease (value);
        return copy;
    }

    std::string readFile (const std::filesystem::path& path)
    {
        // A file that cannot be opened yields an empty string, which then fails the prefix check.
        std::ifstream in (path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
}

TEST (AudioUnitState, ClassInfoHoldsTheStandardEntriesAndTheSettingsSnapshot)
{
    Unit unit;
    // A new unit with no parameter changed, so the state holds its defaults.
    CFReference state (saveState (unit));
    auto* dict = CFAsDictionary (state.get());
    ASSERT_NE (dict, nullptr);

    EXPECT_EQ (integerAt (dict, "version"), 0);
    EXPECT_EQ (integerAt (dict, "type"), aufx);
    EXPECT_EQ (integerAt (dict, "subtype"), Mrvo);
    EXPECT_EQ (integerAt (dict, "manufacturer"), Razu);
    ASSERT_NE (CFAsString (CFDictionaryGetValue (dict, "name")), nullptr);
    // "Untitled" is the name while no preset has been applied.
    EXPECT_EQ (CFAsString (CFDictionaryGetValue (dict, "name"))->text, "Untitled");

    // "data": the global element's parameters, big-endian: scope 0, element 0, 1 parameter,
    // ID 0 with the bits of 0.22f.
    auto* data = CFAsData (CFDictionaryGetValue (dict, "data"));
    ASSERT_NE (data, nullptr);
    const std::vector<std::uint8_t> expectedData { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x3E, 0x61, 0x47, 0xAE };
    EXPECT_EQ (data->data, expectedData);

    // "jucePluginState": exactly the processor's settings snapshot at the same value.
    auto* snapshot = CFAsData (CFDictionaryGetValue (dict, "jucePluginState"));
    ASSERT_NE (snapshot, nullptr);
    std::unique_ptr<juce::AudioProcessor> direct (createPluginFilter());
    juce::MemoryBlock expected;
    direct->getStateInformation (expected);
    // The unit's snapshot must equal the state of a freshly created processor, since neither has
    // had a parameter changed.
    ASSERT_EQ (snapshot->data.size(), 48u);
    EXPECT_EQ (std::memcmp (snapshot->data.data(), expected.getData(), expected.getSize()), 0);
    // Seven entries: version, type, subtype, manufacturer, name, data and jucePluginState, and
    // nothing else.
    EXPECT_EQ (dict->entries.size(), 7u);
}

TEST (AudioUnitState, AupresetFileRoundTripRestoresTheParameterExactly)
{
    // The process id in the directory name keeps concurrent runs from writing the same file.
    const auto dir = std::filesystem::temp_directory_path() / ("murvo-au-" + std::to_string (getpid()));
    std::filesystem::create_directories (dir);
    const auto file = dir / "Thick.aupreset";

    // The values include both ends of the range and values not exact in binary; the later
    // comparison is exact, so any rounding on the way fails.
    for (float value : { 0.37f, 0.0f, 1.0f, 0.53f, 0.999f })
    {
        {
            // The inner scope destroys the source unit, and the temporary stream is flushed and
            // closed at the end of its statement before the file is read back.
            Unit source;
            ASSERT_EQ (AudioUnitSetParameter (source, 0, kAudioUnitScope_Global, 0, value, 0), noErr);
            CFReference state (saveState (source));
            std::ofstream (file, std::ios::binary) << PropertyList::toXml (state.get());
        }

        const auto text = readFile (file);
        // rfind from position 0 only matches at the start, so this is a prefix test.
        EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist", 0), 0u);
        EXPECT_NE (text.find ("<key>jucePluginState</key>"), std::string::npos);

        std::string error;
        CFReference loaded (PropertyList::fromXml (text.data(), text.size(), error));
        ASSERT_NE (loaded.get(), nullptr) << error;

        Unit target;
        ASSERT_EQ (restoreState (target, loaded.get()), noErr);
        EXPECT_EQ (bassOf (target), value);

        // Saved again, the same file comes out.
        CFReference again (saveState (target));
        // Byte-identical output means the writer is deterministic and the restore lost nothing
        // that is saved.
        EXPECT_EQ (PropertyList::toXml (again.get()), text);
    }

    std::filesystem::remove_all (dir);
}

TEST (AudioUnitState, RestoringSetsThePresentPresetName)
{
    Unit source, target;
    CFReference state (saveState (source));
    auto name = CFStringCreateWithUTF8 ("Warm & <round>");
    // copyWith takes the reference returned for name, so it is not released separately.
    CFReference renamed (copyWith (CFAsDictionary (state.get()), "name", name));

    ASSERT_EQ (restoreState (target, renamed.get()), noErr);
    AUPreset preset {};
    ASSERT_EQ (target.get (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr);
    CFReference holdName (preset.presetName);
    // -1 marks the present preset as not one of the unit's numbered factory presets.
    EXPECT_EQ (preset.presetNumber, -1);
    // The name carries XML special characters and must come back unchanged.
    EXPECT_EQ (preset.presetName->text, "Warm & <round>");
}

TEST (AudioUnitState, ADictionaryWithoutTheSnapshotLeavesTheProcessorAsItWas)
{
    Unit source, target;
    ASSERT_EQ (AudioUnitSetParameter (source, 0, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    // Different values in source and target make any restored snapshot visible in the target's
    // parameter.
    ASSERT_EQ (AudioUnitSetParameter (target, 0, kAudioUnitScope_Global, 0, 0.6f, 0), noErr);

    CFReference state (saveState (source));
    CFReference withoutKey (copyWith (CFAsDictionary (state.get()), "jucePluginState", nullptr));
    EXPECT_EQ (restoreState (target, withoutKey.get()), noErr);
    EXPECT_EQ (bassOf (target), 0.6f);

    // An empty snapshot is no snapshot either.
    CFReference emptyKey (copyWith (CFAsDictionary (state.get()), "jucePluginState", CFDataCreate ("", 0)));
    EXPECT_EQ (restoreState (target, emptyKey.get()), noErr);
    EXPECT_EQ (bassOf (target), 0.6f);

    // A snapshot the processor does not recognise is handed over and ignored by it.
    const char junk[] = "not a settings snapshot";
    // sizeof includes the terminating NUL, so 24 bytes are handed over.
    CFReference junkKey (copyWith (CFAsDictionary (state.get()), "jucePluginState", CFDataCreate (junk, sizeof (junk))));
    EXPECT_EQ (restoreState (target, junkKey.get()), noErr);
    EXPECT_EQ (bassOf (target), 0.6f);
}

TEST (AudioUnitState, DictionariesOfAnotherUnitOrWithWrongEntriesAreRefused)
{
    Unit source;
    ASSERT_EQ (AudioUnitSetParameter (source, 0, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    CFReference state (saveState (source));
    auto* good = CFAsDictionary (state.get());

    struct Case
    {
        const char* what;
        std::function<CFTypeRef()> make;
    };

    // Each factory builds a fresh modified copy per call; the retain offsets the release inside
    // copyWith, so the values array keeps its own reference across cases.
    const auto with = [good] (const char* key, CFTypeRef value) { return [good, key, value] { CFRetain (value); return (CFTypeRef) copyWith (good, key, value); }; };
    const auto number = [] (std::int64_t v) { return CFNumberCreateInteger (v); };

    // The replacement values live here for the whole test, because the factories capture only raw
    // pointers to them.
    CFReference values[] = {
        CFReference (number (1)), CFReference (number (0x61756D75)), CFReference (number (0x4D727670)), CFReference (number (0x52617A76)),
        CFReference (CFStringCreateWithUTF8 ("0")), CFReference (CFNumberCreateReal (0.0)), CFReference (CFStringCreateWithUTF8 ("snapshot")),
        CFReference (number (7)), CFReference (CFDataCreate ("\0\0\0\0\0\0\0\0\0\0\0\x09", 12)), CFReference (number (5)),
        CFReference (number (Mrvo + (1ll << 32))), CFReference (CFStringCreateWithUTF8 ("Bad \xC3\x28 name")),
        CFReference (CFDataCreate (std::vector<char> ((1u << 24) + 1).data(), (1u << 24) + 1))
    };

    // Each case changes exactly one entry of an accepted dictionary, or replaces it with something
    // that is not a dictionary.
    const Case cases[] = {
        { "version 1", with ("version", values[0].get()) },
        { "another type", with ("type", values[1].get()) },
        { "another subtype", with ("subtype", values[2].get()) },
        { "another manufacturer", with ("manufacturer", values[3].get()) },
        { "subtype beyond 32 bits", with ("subtype", values[10].get()) },
        { "version as a string", with ("version", values[4].get()) },
        { "version as a real", with ("version", values[5].get()) },
        { "no version", with ("version", nullptr) },
        { "no subtype", with ("subtype", nullptr) },
        { "no data", with ("data", nullptr) },
        { "data as a string", with ("data", values[6].get()) },
        { "data claiming more parameters than it holds", with ("data", values[8].get()) },
        { "snapshot as an integer", with ("jucePluginState", values[7].get()) },
        { "snapshot over 16 MiB", with ("jucePluginState", values[12].get()) },
        { "name as an integer", with ("name", values[9].get()) },
        { "name that is not UTF-8", with ("name", values[11].get()) },
        { "an array", [] { return (CFTypeRef) CFArrayCreateMutable(); } },
        { "a string", [] { return (CFTypeRef) CFStringCreateWithUTF8 ("preset"); } },
        { "nothing", [] { return (CFTypeRef) nullptr; } },
    };

    for (auto& c : cases)
    {
        Unit target;
        // 0.4 differs from the source's 0.9, so a partial restore would show.
        ASSERT_EQ (AudioUnitSetParameter (target, 0, kAudioUnitScope_Global, 0, 0.4f, 0), noErr);
        CFReference plist (c.make());

        EXPECT_EQ (restoreState (target, plist.get()), kAudioUnitErr_InvalidPropertyValue) << c.what;
        // A refused dictionary must leave the parameter as it was.
        EXPECT_EQ (bassOf (target), 0.4f) << c.what;

        AUPreset preset {};
        ASSERT_EQ (target.get (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr);
        CFReference holdName (preset.presetName);
        // The preset name must stay unchanged as well, so a refusal changes nothing.
        EXPECT_EQ (preset.presetName->text, "Untitled") << c.what;
    }

    // The unchanged dictionary is accepted, so the refusals above are about their one change.
    Unit target;
    EXPECT_EQ (restoreState (target, good), noErr);
    // A restore that works brings the source's 0.9 across.
    EXPECT_EQ (bassOf (target), 0.9f);
}

TEST (AudioUnitState, DamagedPresetFilesAreRefusedAndChangeNothing)
{
    Unit source;
    ASSERT_EQ (AudioUnitSetParameter (source, 0, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    CFReference state (saveState (source));
    const auto good = PropertyList::toXml (state.get());

    // Replaces the first occurrence only; if the pattern is missing, the expectation fails and
    // replace then throws out_of_range, ending the test.
    const auto replaced = [&good] (const std::string& from, const std::string& to)
    {
        auto text = good;
        const auto at = text.find (from);
        EXPECT_NE (at, std::string::npos) << from;
        return text.replace (at, from.size(), to);
    };

    // 100000 opening array tags with none closed test the nesting limit.
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<array>";

    // Three levels of entities, each ten references to the one before: c expands to 10 times 10
    // times 10, or 1000 characters.
    const std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n <!ENTITY a \"aaaaaaaaaa\">\n"
                               " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
                               "<plist version=\"1.0\"><dict><key>name</key><string>&c;</string></dict></plist>\n";

    // The DOCTYPE names an external subset and the string uses an entity that is never declared
    // internally.
    const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"file:///etc/passwd\">\n"
                                 "<plist version=\"1.0\"><dict><key>name</key><string>&passwd;</string></dict></plist>\n";

    struct Case
    {
        const char* what;
        std::string text;
    };

    const Case cases[] = {
        { "empty", "" },
        { "truncated in the middle", good.substr (0, good.size() / 2) },
        { "truncated before the end tag", good.substr (0, good.size() - 9) },
        { "not XML", "version=0 type=aufx" },
        { "another root", replaced ("<plist version=\"1.0\">", "<list version=\"1.0\">") },
        { "tag name starting with a digit", replaced ("<key>name</key>", "<1key>name</1key>") },
        { "attribute without a value", replaced ("<plist version=\"1.0\">", "<plist version>") },
        { "attribute value with markup", replaced ("<plist version=\"1.0\">", "<plist version=\"<1.0>\">") },
        { "another property list version", replaced ("<plist version=\"1.0\">", "<plist version=\"2.0\">") },
        { "bad base64", replaced ("<data>\n", "<data>\n!!!!") },
        { "base64 cut short", replaced ("</data>", "A</data>") },
        { "integer too large", replaced ("<integer>0</integer>", "<integer>123456789012345678901234567890</integer>") },
        { "integer with text", replaced ("<integer>0</integer>", "<integer>0x0</integer>") },
        { "unknown element", replaced ("<string>Untitled</string>", "<date>2020-01-01T00:00:00Z</date>") },
        { "key without value", replaced ("</dict>", "<key>orphan</key>\n</dict>") },
        { "duplicate key", replaced ("</dict>", "<key>version</key><integer>0</integer>\n</dict>") },
        { "element inside a string", replaced ("<string>Untitled</string>", "<string>Un<b>tit</b>led</string>") },
        { "two roots in plist", replaced ("</plist>", "<string>extra</string></plist>") },
        { "entity expansion in an internal subset", laughs },
        { "external entity", external },
        { "undefined entity", replaced ("Untitled", "&nbsp;") },
        { "character reference to NUL", replaced ("Untitled", "&#0;") },
        { "DOCTYPE inside an element", replaced ("<string>Untitled</string>", "<string><!DOCTYPE plist>Untitled</string>") },
        { "entity declaration outside a DOCTYPE", replaced ("<plist version=\"1.0\">", "<!ENTITY x \"y\"><plist version=\"1.0\">") },
        { "deep nesting", deep },
        { "invalid UTF-8", replaced ("Untitled", "Unti\xC3\x28tled") },
        { "overlong UTF-8", replaced ("Untitled", "Unti\xC1\xB4led") },
        { "UTF-8 surrogate", replaced ("Untitled", "Unti\xED\xB0\x80led") },
        { "NUL byte", replaced ("Untitled", std::string ("Unti\0tled", 9)) },
        { "huge document", replaced ("Untitled", std::string (PropertyList::largestDocument, 'x')) },
    };

    for (auto& c : cases)
    {
        std::string error;
        CFReference loaded (PropertyList::fromXml (c.text.data(), c.text.size(), error));

        Unit target;
        ASSERT_EQ (AudioUnitSetParameter (target, 0, kAudioUnitScope_Global, 0, 0.4f, 0), noErr);

        // A host gives the unit what it could read; a refused file gives it nothing.
        if (loaded.get() != nullptr)
            restoreState (target, loaded.get());

        EXPECT_EQ (loaded.get(), nullptr) << c.what;
        // Every refusal must come with a message.
        EXPECT_FALSE (error.empty()) << c.what;
        EXPECT_EQ (bassOf (target), 0.4f) << c.what;
    }

    // The undamaged file loads, so each refusal above is about its damage.
    std::string error;
    // The undamaged text must load and restore 0.9.
    CFReference loaded (PropertyList::fromXml (good.data(), good.size(), error));
    ASSERT_NE (loaded.get(), nullptr) << error;
    Unit target;
    EXPECT_EQ (restoreState (target, loaded.get()), noErr);
    EXPECT_EQ (bassOf (target), 0.9f);
}

TEST (AudioUnitState, RandomlyDamagedPresetsAreReadWholeOrNotAtAll)
{
    Unit source;
    ASSERT_EQ (AudioUnitSetParameter (source, 0, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    CFReference state (saveState (source));
    const auto good = PropertyList::toXml (state.get());

    const std::string fragments[] = { "<", ">", "&", "</dict>", "<dict>", "<array>", "<key>x</key>", "<data>", "=",
                                      "<!DOCTYPE plist [", "<!--", "]]>", "&#0;", "&amp", "\xC3", "<integer>", "\"" };

    // A fixed seed makes every round repeatable, and a failing round prints its text.
    std::mt19937 random (20261213);
    Unit target;
    int accepted = 0, restored = 0;

    for (int round = 0; round < 3000; ++round)
    {
        auto text = good;
        // Each round applies between 1 and 3 edits.
        const int edits = 1 + (int) (random() % 3);

        // The empty check guards the modulo by text.size() below.
        for (int e = 0; e < edits && ! text.empty(); ++e)
        {
            const auto at = random() % text.size();

            switch (random() % 4)
            {
                // The four edits are: overwrite a byte, erase up to 40 bytes, insert a fragment,
                // or copy up to 60 bytes from elsewhere; erase and substr stop at the end of the
                // text.
                case 0: text[at] = (char) (random() % 256); break;
                case 1: text.erase (at, 1 + random() % 40); break;
                case 2: text.insert (at, fragments[random() % std::size (fragments)]); break;
                default: text.insert (at, text.substr (random() % text.size(), random() % 60)); break;
            }
        }

        // target is reused across rounds, and a successful restore changes its parameter, so it is
        // reset to 0.4 each time.
        ASSERT_EQ (AudioUnitSetParameter (target, 0, kAudioUnitScope_Global, 0, 0.4f, 0), noErr);

        std::string error;
        CFReference loaded (PropertyList::fromXml (text.data(), text.size(), error));

        if (loaded.get() == nullptr)
        {
            EXPECT_FALSE (error.empty());
            continue;
        }

        ++accepted;
        const auto err = restoreState (target, loaded.get());

        // A file that parses may still be refused by the unit; then its parameter must be
        // unchanged.
        if (err == noErr)
            ++restored;
        else
            EXPECT_EQ (bassOf (target), 0.4f) << text;
    }

    // The damage mostly breaks the file, but not always: both paths were taken.
    EXPECT_GT (accepted, 0);
    // Both bounds show that some rounds parsed and some did not, so each branch was exercised.
    EXPECT_LT (accepted, 3000);
    // At least one mutated file must still restore, showing harmless damage is not rejected.
    EXPECT_GT (restored, 0);
}
