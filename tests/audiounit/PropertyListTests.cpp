/*
 * Checks the PropertyList codec on its own. Base64 is tested against fixed vectors and malformed
 * input, and XML is tested by a round trip of every object kind, by documents laid out as other
 * writers lay them out, by the nesting limit, and by fuzzer-found files that must be refused
 * quickly. Objects come from the CF-style creators, are read back through the CFAs casts and are
 * owned by CFReference, so each test releases what it reads.
 */
#include "AudioUnitHost.h"
#include "PropertyList.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

using namespace AUTest;

TEST (PropertyList, Base64MatchesTheStandardVectors)
{
    // Each pair is plain bytes and their encoding; the length constructor keeps the embedded zero
    // byte of the last vector, whose encoding uses both '+' and '/'.
    const std::pair<std::string, std::string> vectors[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
        { std::string ("\xFB\xFF\x00", 3), "+/8A" },
    };

    for (auto& [plain, encoded] : vectors)
    {
        // Encoding must match exactly and decoding must give the plain bytes back, down to the
        // empty string and the empty encoding.
        EXPECT_EQ (PropertyList::toBase64 (plain.data(), plain.size()), encoded);

        std::vector<std::uint8_t> decoded;
        ASSERT_TRUE (PropertyList::fromBase64 (encoded, decoded)) << encoded;
        EXPECT_EQ (std::string (decoded.begin(), decoded.end()), plain);
    }

    std::vector<std::uint8_t> decoded;
    // Tabs, spaces and line breaks between groups are skipped when decoding.
    EXPECT_TRUE (PropertyList::fromBase64 ("\tZm9v\n  YmFy\r\n", decoded));
    EXPECT_EQ (std::string (decoded.begin(), decoded.end()), "foobar");

    // Refused here: a length that is not a multiple of four ("Zm9", "Zm9v="), too much padding
    // ("Z===", "===="), data after or inside padding ("Zg=a", "Zm=v") and a character outside the
    // alphabet ('-').
    for (const char* bad : { "Zm9", "Zm9v=", "Z===", "Zg=a", "Zm=v", "Zm9v-A==", "====" })
        EXPECT_FALSE (PropertyList::fromBase64 (bad, decoded)) << bad;
}

TEST (PropertyList, EveryObjectKindSurvivesARoundTrip)
{
    // The dictionary is held by hold for the whole test; the loop below drops the test's own
    // reference to each value once it is set.
    auto dict = CFDictionaryCreateMutable();
    CFReference hold (dict);
    auto inner = CFArrayCreateMutable();
    // The text holds XML-special characters and UTF-8. The smallest 64-bit integer is spelled
    // -9223372036854775807 - 1 because 9223372036854775808 does not fit a long long literal before
    // the minus applies.
    const std::pair<const char*, CFTypeRef> entries[] = {
        { "text", CFStringCreateWithUTF8 ("a < b & c > d, \"quoted\", caf\xC3\xA9") },
        { "bytes", CFDataCreate ("\x00\x01\xFE\xFF", 4) },
        { "big", CFNumberCreateInteger (-9223372036854775807ll - 1) },
        { "real", CFNumberCreateReal (0.1) },
        { "yes", CFBooleanCreate (true) },
        { "no", CFBooleanCreate (false) },
        { "list", inner },
        { "empty", CFStringCreateWithUTF8 ("") },
        { "blank", CFStringCreateWithUTF8 ("   ") },
    };

    auto nested = CFDictionaryCreateMutable();
    auto one = CFNumberCreateInteger (1);
    CFDictionarySetValue (nested, "one", one);
    CFArrayAppendValue (inner, nested);
    CFRelease (one);
    CFRelease (nested);

    for (auto& [key, value] : entries)
    {
        CFDictionarySetValue (dict, key, value);
        CFRelease (value);
    }

    const auto text = PropertyList::toXml (dict);
    std::string error;
    CFReference back (PropertyList::fromXml (text.data(), text.size(), error));
    auto* d = CFAsDictionary (back.get());
    ASSERT_NE (d, nullptr) << error;
    ASSERT_EQ (d->entries.size(), std::size (entries));

    EXPECT_EQ (CFAsString (CFDictionaryGetValue (d, "text"))->text, "a < b & c > d, \"quoted\", caf\xC3\xA9");
    EXPECT_EQ (CFAsData (CFDictionaryGetValue (d, "bytes"))->data, (std::vector<std::uint8_t> { 0, 1, 0xFE, 0xFF }));
    EXPECT_EQ (CFAsNumber (CFDictionaryGetValue (d, "big"))->integer, -9223372036854775807ll - 1);
    // Exact equality for 0.1 holds only if the writer emits enough digits to read back the same
    // double.
    EXPECT_EQ (CFAsNumber (CFDictionaryGetValue (d, "real"))->real, 0.1);
    EXPECT_FALSE (CFAsNumber (CFDictionaryGetValue (d, "real"))->isInteger);
    EXPECT_TRUE (static_cast<CFBooleanRef> (CFDictionaryGetValue (d, "yes"))->value);
    EXPECT_FALSE (static_cast<CFBooleanRef> (CFDictionaryGetValue (d, "no"))->value);
    // Empty and all-space strings come back unchanged, so whitespace inside a string element is
    // kept.
    EXPECT_EQ (CFAsString (CFDictionaryGetValue (d, "empty"))->text, "");
    EXPECT_EQ (CFAsString (CFDictionaryGetValue (d, "blank"))->text, "   ");

    auto* list = CFAsArray (CFDictionaryGetValue (d, "list"));
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->elements.size(), 1u);
    EXPECT_EQ (CFAsNumber (CFDictionaryGetValue (CFAsDictionary (list->elements[0]), "one"))->integer, 1);

    // Writing what was read gives the same text.
    EXPECT_EQ (PropertyList::toXml (back.get()), text);
}

TEST (PropertyList, ReadsWhatOtherWritersProduce)
{
    // Comments, a CDATA section, character references, other indentation, an integer with a
    // sign, a real in exponent form, data on one line.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
                             "<plist version=\"1.0\"><!-- written elsewhere -->\r\n"
                             "<dict><key>a</key><string><![CDATA[<raw & text>]]></string>"
                             "<key>b</key><string>&#x41;&#66;&amp;&apos;</string>"
                             "<key>c</key><integer> +42 </integer>"
                             "<key>d</key><real>-1.5e3</real>"
                             "<key>e</key><data>Zm9vYmFy</data></dict></plist>";

    std::string error;
    CFReference back (PropertyList::fromXml (text.data(), text.size(), error));
    auto* d = CFAsDictionary (back.get());
    ASSERT_NE (d, nullptr) << error;
    // CDATA content is taken literally, and character references are decoded in both hexadecimal
    // (&#x41;) and decimal (&#66;) form.
    EXPECT_EQ (CFAsString (CFDictionaryGetValue (d, "a"))->text, "<raw & text>");
    EXPECT_EQ (CFAsString (CFDictionaryGetValue (d, "b"))->text, "AB&'");
    // Spaces around the integer and a leading plus sign are accepted.
    EXPECT_EQ (CFAsNumber (CFDictionaryGetValue (d, "c"))->integer, 42);
    EXPECT_EQ (CFAsNumber (CFDictionaryGetValue (d, "d"))->real, -1500.0);
    // "Zm9vYmFy" is the six-byte "foobar" from the Base64 vectors.
    EXPECT_EQ (CFAsData (CFDictionaryGetValue (d, "e"))->data.size(), 6u);
}

TEST (PropertyList, NestingUpToTheLimitIsReadAndBeyondItRefused)
{
    // Builds a plist element that holds the given number of empty arrays, each inside the previous
    // one.
    const auto nested = [] (int arrays)
    {
        std::string text = "<plist version=\"1.0\">";
        for (int i = 0; i < arrays; ++i) text += "<array>";
        for (int i = 0; i < arrays; ++i) text += "</array>";
        return text + "</plist>";
    };

    std::string error;
    // largestDepth - 1 arrays inside the plist are still read; largestDepth arrays make fromXml
    // return null and set the exact error text checked below.
    const auto fits = nested (PropertyList::largestDepth - 1);
    CFReference ok (PropertyList::fromXml (fits.data(), fits.size(), error));
    EXPECT_NE (ok.get(), nullptr) << error;

    const auto tooDeep = nested (PropertyList::largestDepth);
    CFReference refused (PropertyList::fromXml (tooDeep.data(), tooDeep.size(), error));
    EXPECT_EQ (refused.get(), nullptr);
    EXPECT_EQ (error, "nested too deeply");
}

TEST (PropertyList, FilesTheFuzzerFoundAreRefusedPromptly)
{
    // Each kept the XML parser busy for minutes and gigabytes: the parser read another
    // document than the one the screening checked, with a processing instruction inside an
    // element. They are seeds of the fuzzer as well.
    const char* const found[] = {
        "doctype-with-markup-inside.plist",     // the parser ends a DOCTYPE where '<' and '>' balance
        "reference-past-attribute-quote.plist", // it reads a reference up to the next ';', past the quote
    };

    for (const char* name : found)
    {
        SCOPED_TRACE (name);
        std::ifstream file (std::string (MURVO_AU_FUZZ_SEEDS) + "/" + name, std::ios::binary);
        ASSERT_TRUE (file.good());
        const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

        // Watched by a thread of its own, so that a parse that never returns fails the test
        // instead of stalling the suite.
        std::promise<void> answered;
        // The future is moved into the watchdog, which waits at most 10 s. std::_Exit ends the
        // process at once, without destructors, because a parse that is still running cannot be
        // stopped or joined.
        std::thread watchdog ([name, finished = answered.get_future()]
        {
            if (finished.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
            {
                std::fprintf (stderr, "%s: no answer within 10 s\n", name);
                std::fflush (stderr);
                std::_Exit (1);
            }
        });

        std::string error;
        CFReference loaded (PropertyList::fromXml (text.data(), text.size(), error));
        // Answering right after the parse returns lets the watchdog finish at once, so the join
        // does not wait out the 10 s.
        answered.set_value();
        watchdog.join();

        // A refused file gives a null object together with a non-empty error.
        EXPECT_EQ (loaded.get(), nullptr);
        EXPECT_FALSE (error.empty());
    }
}
