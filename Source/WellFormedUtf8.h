#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/**
    Text that arrives from outside (a host's call, a saved project, a preset file) as UTF-8 bytes.

    The framework's own check lets overlong forms through (two bytes for an ASCII letter), and a
    string built from them keeps the bytes as they came: later copies count the decoded
    characters' bytes and then copy the raw ones, writing past the end of their buffer. So text
    from outside is checked against the standard's definition first, and refused when it fails.
*/
namespace WellFormedUtf8
{
    /** True when the n bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing
        past U+10FFFF, no character cut short. A zero byte is a character like any other here. */
    bool check (const char* bytes, size_t n) noexcept;

    /** The n bytes, up to the first zero byte if there is one, as a string when they are
        well-formed UTF-8; otherwise nothing. Any thread (it allocates). */
    std::optional<juce::String> toString (const char* bytes, size_t n);
}
