#include "SettingsSnapshot.h"

#include <charconv>
#include <cmath>

namespace
{
    /** True when the n bytes are well-formed UTF-8 as the standard defines it: no overlong
        forms, no surrogates, nothing past U+10FFFF. The framework's own check lets overlong
        forms through, and its strings then count a character's bytes one way and copy them
        another, writing past their buffer. */
    bool isWellFormedUtf8 (const unsigned char* bytes, size_t n)
    {
        size_t i = 0;

        while (i < n)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // The allowed range of the first continuation byte depends on the lead byte.
            size_t extra = 0;
            unsigned char low = 0x80, high = 0xBF;

            if (lead >= 0xC2 && lead <= 0xDF)       extra = 1;
            else if (lead == 0xE0)                  { extra = 2; low = 0xA0; }
            else if (lead == 0xED)                  { extra = 2; high = 0x9F; }
            else if (lead >= 0xE1 && lead <= 0xEF)  extra = 2;
            else if (lead == 0xF0)                  { extra = 3; low = 0x90; }
            else if (lead == 0xF4)                  { extra = 3; high = 0x8F; }
            else if (lead >= 0xF1 && lead <= 0xF3)  extra = 3;
            else                                    return false;

            if (n - i <= extra || bytes[i + 1] < low || bytes[i + 1] > high)
                return false;

            for (size_t k = 2; k <= extra; ++k)
                if ((bytes[i + k] & 0xC0) != 0x80)
                    return false;

            i += extra + 1;
        }

        return true;
    }
}

namespace SettingsSnapshot
{
    void write (const juce::XmlElement& xml, juce::MemoryBlock& dest)
    {
        const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        const auto textBytes = (juce::uint32) text.getNumBytesAsUTF8();

        dest.setSize (textBytes + 10, true);
        auto* bytes = static_cast<char*> (dest.getData());

        const juce::uint32 header[] = { juce::ByteOrder::swapIfBigEndian (magic),
                                        juce::ByteOrder::swapIfBigEndian (textBytes) };
        std::memcpy (bytes, header, sizeof (header));
        std::memcpy (bytes + 8, text.toRawUTF8(), textBytes);
        // The terminating zero and the spare byte are already 0.
    }

    std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != magic)
            return {};

        const auto declaredLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        const auto available = (size_t) sizeInBytes - 8;
        auto textLength = std::min (declaredLength, available);

        // The text ends at its terminating zero, whatever the length field says.
        if (const auto* end = static_cast<const char*> (std::memchr (bytes + 8, 0, textLength)))
            textLength = (size_t) (end - (bytes + 8));

        // The text must be valid UTF-8; damaged bytes are refused, not guessed at.
        if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (bytes + 8), textLength))
            return {};

        const auto text = juce::String::fromUTF8 (bytes + 8, (int) textLength).trimEnd();

        // The framework's parser forgives a missing end; a snapshot cut short is refused.
        if (! text.endsWithChar ('>'))
            return {};

        // A snapshot is one element with no children, after at most an XML declaration (the
        // framework's own writer adds one), so its text opens exactly one tag. Any other markup
        // (child elements, a document type with its entities, stray tags) is refused before
        // parsing: some malformed nestings keep the framework's parser busy for good, which
        // would hang the host loading a damaged project.
        auto element = text.trimStart();

        if (element.startsWith ("<?xml"))
            element = element.fromFirstOccurrenceOf ("?>", false, false);

        const auto firstTag = element.indexOfChar ('<');

        if (firstTag < 0 || element.indexOfChar (firstTag + 1, '<') >= 0)
            return {};

        return juce::parseXML (text);
    }

    juce::String formatNumber (double value)
    {
        char text[32];
        const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 9);
        return juce::String (text, (size_t) (result.ptr - text));
    }

    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim().toStdString();

        if (trimmed.empty())
            return {};

        // from_chars takes no leading '+'; a saved value never has one, but a hand-edited may.
        const auto* first = trimmed.data() + (trimmed.front() == '+' ? 1 : 0);
        const auto* last = trimmed.data() + trimmed.size();

        double value = 0.0;
        const auto result = std::from_chars (first, last, value, std::chars_format::general);

        if (result.ec != std::errc() || result.ptr != last || ! std::isfinite (value))
            return {};

        return value;
    }
}
