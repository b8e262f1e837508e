#pragma once

#include "CoreFoundationStandIn.h"

#include <cstddef>
#include <utility>

/**
    Owns one reference to a CoreFoundation stand-in object and gives it up when it goes.

    CoreFoundation's rule: whoever creates or copies an object owns a reference and must
    release it. Wrapping the result of a Create call at once keeps every path, early returns
    included, from leaking it or releasing it twice. Any thread; one owner at a time.
*/
class CFReference
{
public:
    CFReference() noexcept = default;

    /** Takes over a reference the caller owns (from a Create or Copy call, or CFRetain). */
    explicit CFReference (CFTypeRef owned) noexcept : object (owned) {}

    ~CFReference() { reset(); }

    CFReference (CFReference&& other) noexcept : object (std::exchange (other.object, nullptr)) {}

    CFReference& operator= (CFReference&& other) noexcept
    {
        if (this != &other)
            reset (std::exchange (other.object, nullptr));

        return *this;
    }

    CFReference (const CFReference&) = delete;
    CFReference& operator= (const CFReference&) = delete;

    /** The object, still owned here. */
    CFTypeRef get() const noexcept { return object; }

    /** Hands the reference to the caller, who must release it. */
    CFTypeRef release() noexcept { return std::exchange (object, nullptr); }

    /** Releases the object held, if any, and takes over `owned`. */
    void reset (CFTypeRef owned = nullptr) noexcept
    {
        CFRelease (std::exchange (object, owned));
    }

    explicit operator bool() const noexcept { return object != nullptr; }
    bool operator== (std::nullptr_t) const noexcept { return object == nullptr; }
    bool operator!= (std::nullptr_t) const noexcept { return object != nullptr; }

private:
    CFTypeRef object = nullptr;
};
