/*
 * Checks how the processor saves and restores its settings as a binary block. The block holds four
 * fixed header bytes, a 32-bit little-endian text length, XML text with one Bass attribute written
 * to nine significant digits, and two zero bytes. The wrap helper builds such blocks by hand, with
 * any declared length and with or without the trailing zeros. snapshotOf and restore pass blocks
 * through getStateInformation and setStateInformation. The tests pin the exact bytes written, an
 * exact round trip of any float, and that every damaged block leaves the stored value untouched.
 */
#include "PluginProcessor.h"
#include "SettingsSnapshot.h"
#include "LegacyProcessorCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<unsigned char>;

    // Byte i of the length is bits 8i to 8i+7, so a declared length of 38 gives the bytes 38, 0,
    // 0, 0. With terminate false the block ends right after the text.
    Bytes wrap (const std::string& text, juce::uint32 declaredLength, bool terminate = true)
    {
        Bytes b = { 0x56, 0x43, 0x32, 0x21 };
        for (int i = 0; i < 4; ++i)
            b.push_back ((unsigned char) (declaredLength >> (8 * i)));
        b.insert (b.end(), text.begin(), text.end());
        if (terminate)
        {
            b.push_back (0);
            b.push_back (0);
        }
        return b;
    }

    Bytes wrap (const std::string& text)
    {
        // The declared length counts only the text, not the two zero bytes that follow it.
        return wrap (text, (juce::uint32) text.size());
    }

    Bytes snapshotOf (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        const auto* data = static_cast<const unsigned char*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    void restore (juce::AudioProcessor& p, const Bytes& b)
    {
        p.setStateInformation (b.data(), (int) b.size());
    }

    std::unique_ptr<juce::AudioProcessor> makeProcessor()
    {
        return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
    }
}

TEST (SettingsSnapshot, NewProcessorGivesThe48ByteBlock)
{
    auto p = makeProcessor();
    const auto bytes = snapshotOf (*p);

    // 48 bytes is 8 header bytes, 38 characters of text and 2 zero bytes, and byte 4 is the low
    // byte of that length of 38.
    ASSERT_EQ (bytes.size(), 48u);
    EXPECT_EQ (bytes, wrap ("<ZKVMURVOSETTINGS Bass=\"0.219999999\"/>"));
    EXPECT_EQ (bytes[4], 38);
}

TEST (SettingsSnapshot, ExactBytesForKnownValues)
{
    struct Case { float value; const char* text; };
    // Nine significant digits show the float's exact value as a double: 0.22f becomes 0.219999999
    // and 1e-12f becomes 9.99999996e-13. Whole values lose their point.
    const Case cases[] = { { 0.0f, "0" }, { 1.0f, "1" }, { 0.5f, "0.5" }, { 0.1f, "0.100000001" },
                           { 0.22f, "0.219999999" }, { 1e-12f, "9.99999996e-13" } };

    for (auto c : cases)
    {
        auto p = makeProcessor();
        legacy::setParameter (*p, 0, c.value);
        const auto expected = wrap (std::string ("<ZKVMURVOSETTINGS Bass=\"") + c.text + "\"/>");
        EXPECT_EQ (snapshotOf (*p), expected) << "value " << c.value;
    }
}

TEST (SettingsSnapshot, SnapshotDoesNotDependOnTheCLocale)
{
    // The name returned can be overwritten by the next setlocale call, so it is copied before the
    // locale changes.
    const char* previous = std::setlocale (LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";

    // Tries comma-decimal locales first. If neither is installed, the test still runs under
    // C.UTF-8.
    if (std::setlocale (LC_NUMERIC, "de_DE.UTF-8") == nullptr
        && std::setlocale (LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
        std::setlocale (LC_NUMERIC, "C.UTF-8");

    auto p = makeProcessor();
    const auto bytes = snapshotOf (*p);
    std::setlocale (LC_NUMERIC, saved.c_str());

    EXPECT_EQ (bytes, wrap ("<ZKVMURVOSETTINGS Bass=\"0.219999999\"/>"));
}

TEST (SettingsSnapshot, RoundTripRestoresEveryValueExactly)
{
    // Covers out-of-range values, the smallest denormal, the largest float and the float just
    // below 1. Each must read back bit-exact and produce the same bytes again.
    const float values[] = { 0.0f, 1.0f, 0.22f, 0.53f, 1e-7f, 0.33333334f, -0.25f, 3.5f,
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::max(), std::nextafter (1.0f, 0.0f) };

    for (float v : values)
    {
        auto source = makeProcessor();
        legacy::setParameter (*source, 0, v);
        const auto bytes = snapshotOf (*source);

        auto target = makeProcessor();
        restore (*target, bytes);
        EXPECT_EQ (legacy::parameter (*target, 0), v) << "value " << v;
        EXPECT_EQ (snapshotOf (*target), bytes);
    }
}

TEST (SettingsSnapshot, RestoreAcceptsWhatTheFrameworkWrapperWrites)
{
    // JUCE 7 writes a shortest round-trip number and no spare byte; the block is still ours.
    juce::XmlElement xml ("ZKVMURVOSETTINGS");
    xml.setAttribute ("Bass", 0.75);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);

    auto p = makeProcessor();
    p->setStateInformation (block.getData(), (int) block.getSize());
    // A block from the framework's own writer restores the value too, not only blocks this
    // processor writes.
    EXPECT_EQ (legacy::parameter (*p, 0), 0.75f);
}

TEST (SettingsSnapshot, DamagedBlocksLeaveTheProcessorAsItWas)
{
    const std::string good = "<ZKVMURVOSETTINGS Bass=\"0.75\"/>";
    const auto goodBlock = wrap (good);

    struct Case { const char* what; Bytes bytes; };
    // The cases are damaged headers, declared lengths that disagree with the text, bad XML, a
    // wrong tag or attribute, numbers that are not finite floats, and malformed UTF-8.
    std::vector<Case> cases = {
        { "empty", {} },
        { "header only", Bytes (goodBlock.begin(), goodBlock.begin() + 8) },
        { "magic only and one byte", Bytes (goodBlock.begin(), goodBlock.begin() + 9) },
        { "truncated text", Bytes (goodBlock.begin(), goodBlock.begin() + 20) },
        { "wrong magic", [&] { auto b = goodBlock; b[0] = 0x57; return b; }() },
        { "zero length", wrap (good, 0) },
        { "length far beyond a cut block", wrap (good.substr (0, 26), 0xFFFFFFF0u, false) },
        { "value cut short", wrap ("<ZKVMURVOSETTINGS Bass=\"0.7") },
        { "length cuts the element", wrap (good, 12) },
        { "wrong tag", wrap ("<OTHERSETTINGS Bass=\"0.75\"/>") },
        { "missing attribute", wrap ("<ZKVMURVOSETTINGS Treble=\"0.75\"/>") },
        { "non-numeric attribute", wrap ("<ZKVMURVOSETTINGS Bass=\"loud\"/>") },
        { "trailing garbage", wrap ("<ZKVMURVOSETTINGS Bass=\"0.75x\"/>") },
        { "empty attribute", wrap ("<ZKVMURVOSETTINGS Bass=\"\"/>") },
        { "nan", wrap ("<ZKVMURVOSETTINGS Bass=\"nan\"/>") },
        { "inf", wrap ("<ZKVMURVOSETTINGS Bass=\"inf\"/>") },
        { "-inf", wrap ("<ZKVMURVOSETTINGS Bass=\"-inf\"/>") },
        { "beyond float range", wrap ("<ZKVMURVOSETTINGS Bass=\"1e300\"/>") },
        { "not xml", wrap ("Bass=0.75") },
        { "unclosed element", wrap ("<ZKVMURVOSETTINGS Bass=\"0.75\"") },
        { "garbage bytes", Bytes (64, 0xFF) },
        { "invalid UTF-8 in the text", wrap ("<ZKVMURVOSETTINGS Bass=\"0.75\" x=\"\xC3\x28\xFF\"/>") },
        // Decoded forms the framework's strings would size and copy differently.
        { "overlong UTF-8", wrap ("  \xC1\x81<ZKVMURVOSETTINGS Bass=\"0.75\"/>") },
        { "overlong 3-byte UTF-8", wrap ("<ZKVMURVOSETTINGS Bass=\"0.75\" x=\"\xE0\x81\x81\"/>") },
        { "UTF-8 surrogate", wrap ("<ZKVMURVOSETTINGS Bass=\"0.75\" x=\"\xED\xA0\x80\"/>") },
        { "UTF-8 beyond U+10FFFF", wrap ("<ZKVMURVOSETTINGS Bass=\"0.75\" x=\"\xF4\x90\x80\x80\"/>") },
        { "UTF-8 cut inside a character", wrap ("<ZKVMURVOSETTINGS Bass=\"0.75\"/>\xE2\x82") },
    };

    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        // Setting 0.4 first, away from the 0.22 default, makes a rejected block show as an
        // unchanged value rather than one reset to the default.
        legacy::setParameter (*p, 0, 0.4f);
        restore (*p, c.bytes);
        EXPECT_EQ (legacy::parameter (*p, 0), 0.4f) << c.what;
    }

    auto p = makeProcessor();
    // A null pointer with a nonzero size must be refused without reading.
    p->setStateInformation (nullptr, 48);
    EXPECT_EQ (legacy::parameter (*p, 0), 0.22f) << "null data";

    // The good block itself is accepted, so the cases above fail for their damage alone.
    restore (*p, goodBlock);
    EXPECT_EQ (legacy::parameter (*p, 0), 0.75f);

    // Well-formed characters of two, three and four bytes are text like any other.
    restore (*p, wrap ("<ZKVMURVOSETTINGS Bass=\"0.5\" note=\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\"/>"));
    EXPECT_EQ (legacy::parameter (*p, 0), 0.5f);
}

TEST (SettingsSnapshot, LengthFieldLongerThanTheBlockReadsOnlyTheBlock)
{
    // The text is whole, but the length claims more than the block holds.
    auto block = wrap ("<ZKVMURVOSETTINGS Bass=\"0.6\"/>", 4096, false);
    auto p = makeProcessor();
    restore (*p, block);
    // A declared length larger than the block is cut to the block's end. A whole element is then
    // still accepted, unlike the cut one in the damaged cases.
    EXPECT_EQ (legacy::parameter (*p, 0), 0.6f);
}

TEST (SettingsSnapshotNumbers, FormatIsPercentPoint9g)
{
    // Formatting matches printf %.9g: no trailing zeros, an exponent with sign for large values,
    // and a plain minus.
    EXPECT_EQ (SettingsSnapshot::formatNumber (0.0), "0");
    EXPECT_EQ (SettingsSnapshot::formatNumber ((double) 0.1f), "0.100000001");
    EXPECT_EQ (SettingsSnapshot::formatNumber (1.0e20), "1e+20");
    EXPECT_EQ (SettingsSnapshot::formatNumber (-2.5), "-2.5");
}

TEST (SettingsSnapshotNumbers, ParseIsStrict)
{
    // Parsing allows surrounding spaces and a leading plus. It rejects empty or blank text,
    // trailing characters, NaN, infinity, hex floats and comma decimals.
    EXPECT_EQ (SettingsSnapshot::parseNumber (" 0.5 "), 0.5);
    EXPECT_EQ (SettingsSnapshot::parseNumber ("+1e-3"), 1e-3);
    for (auto* bad : { "", " ", "x", "0.5.5", "nan", "infinity", "0x1p3", "1,5" })
        EXPECT_FALSE (SettingsSnapshot::parseNumber (bad).has_value()) << bad;
}
