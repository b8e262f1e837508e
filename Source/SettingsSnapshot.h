#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    The binary wrapper in which the settings travel to and from the host's project:

        offset 0      4 bytes   magic 0x21324356, little-endian
        offset 4      4 bytes   n, the length of the XML text in bytes, little-endian
        offset 8      n bytes   the XML text, UTF-8, one line, no declaration
        offset 8 + n  1 byte    0, ending the text
        offset 9 + n  1 byte    spare, written as 0, never read back
*/
namespace SettingsSnapshot
{
    constexpr juce::uint32 magic = 0x21324356;

    /** Replaces dest's contents with the wrapped one-line text of xml. */
    void write (const juce::XmlElement& xml, juce::MemoryBlock& dest);

    /** Unwraps and parses a block; empty when it is short, has the wrong magic or no text,
        or the text is not well-formed XML. Never reads outside the block. */
    std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);

    /** "%.9g" of value, independent of the C locale: 0.22f widened prints 0.219999999. */
    juce::String formatNumber (double value);

    /** The number in text, if text is exactly one finite decimal number (surrounding
        blanks allowed); "nan", "inf", "1x" or "" give nothing. */
    std::optional<double> parseNumber (const juce::String& text);
}
