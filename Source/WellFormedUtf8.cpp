#include "WellFormedUtf8.h"

#include <cstring>
#include <limits>

namespace WellFormedUtf8
{
    bool check (const char* text, size_t n) noexcept
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (text);
        size_t i = 0;

        while (i < n)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // How many continuation bytes the lead byte announces, and the range the first of
            // them may take: narrower after E0, ED, F0 and F4, which is what rules out the
            // overlong forms, the surrogates and the values past U+10FFFF.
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

    std::optional<juce::String> toString (const char* bytes, size_t n)
    {
        if (bytes == nullptr || n == 0)
            return juce::String();

        if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, n)))
            n = (size_t) (zero - bytes);

        if (n > (size_t) std::numeric_limits<int>::max() || ! check (bytes, n))
            return {};

        return juce::String::fromUTF8 (bytes, (int) n);
    }
}
