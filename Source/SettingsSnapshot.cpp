#include "SettingsSnapshot.h"
#include "WellFormedUtf8.h"

#include <charconv>
#include <cmath>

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
        const auto textLength = std::min (declaredLength, available);

        // The text ends at its terminating zero, whatever the length field says, and must be
        // well-formed UTF-8: damaged bytes are refused, not guessed at.
        const auto decoded = WellFormedUtf8::toString (bytes + 8, textLength);

        if (! decoded.has_value())
            return {};

        const auto text = decoded->trimEnd();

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
