#pragma once

/*  A small stand-in for the CoreFoundation objects that cross the Audio Unit interface: strings,
    data, numbers, booleans, arrays, dictionaries and file URLs, reference counted, with the
    CoreFoundation names a host and a unit use. Header only and free of JUCE, so a host and the
    plug-in each compile it and can hand objects to each other.

    An object is freed by the code of the module that made it: CFRelease reaches the object's
    virtual destructor. Objects are immutable once handed over, except a dictionary or array
    that its creator is still filling. Retain and release are safe from any thread.
*/

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class CFTypeKind
{
    string,
    data,
    number,
    boolean,
    array,
    dictionary,
    url
};

class CFObjectStandIn
{
public:
    explicit CFObjectStandIn (CFTypeKind k) noexcept : kind (k) {}
    virtual ~CFObjectStandIn() = default;

    void retain() const noexcept { refCount.fetch_add (1, std::memory_order_relaxed); }

    void release() const noexcept
    {
        if (refCount.fetch_sub (1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    const CFTypeKind kind;

private:
    mutable std::atomic<int> refCount { 1 };
};

/** Text, UTF-8. */
struct CFStringStandIn final : CFObjectStandIn
{
    explicit CFStringStandIn (std::string s) : CFObjectStandIn (CFTypeKind::string), text (std::move (s)) {}
    const std::string text;
};

struct CFDataStandIn final : CFObjectStandIn
{
    CFDataStandIn (const void* bytes, std::size_t size)
        : CFObjectStandIn (CFTypeKind::data),
          data (static_cast<const std::uint8_t*> (bytes), static_cast<const std::uint8_t*> (bytes) + size) {}
    const std::vector<std::uint8_t> data;
};

/** An integer or a floating-point number, as a property list holds them. */
struct CFNumberStandIn final : CFObjectStandIn
{
    explicit CFNumberStandIn (std::int64_t v) : CFObjectStandIn (CFTypeKind::number), isInteger (true), integer (v), real ((double) v) {}
    explicit CFNumberStandIn (double v) : CFObjectStandIn (CFTypeKind::number), isInteger (false), integer ((std::int64_t) 0), real (v) {}
    const bool isInteger;
    const std::int64_t integer;
    const double real;
};

struct CFBooleanStandIn final : CFObjectStandIn
{
    explicit CFBooleanStandIn (bool v) : CFObjectStandIn (CFTypeKind::boolean), value (v) {}
    const bool value;
};

/** A file URL, kept as its text ("file:///path/"). */
struct CFURLStandIn final : CFObjectStandIn
{
    explicit CFURLStandIn (std::string s) : CFObjectStandIn (CFTypeKind::url), text (std::move (s)) {}
    const std::string text;
};

/** Holds a reference to each element. */
struct CFArrayStandIn final : CFObjectStandIn
{
    CFArrayStandIn() : CFObjectStandIn (CFTypeKind::array) {}
    ~CFArrayStandIn() override
    {
        for (auto* e : elements)
            e->release();
    }
    std::vector<const CFObjectStandIn*> elements;
};

/** String keys, kept in order (as a property list writes them); holds a reference to each value. */
struct CFDictionaryStandIn final : CFObjectStandIn
{
    CFDictionaryStandIn() : CFObjectStandIn (CFTypeKind::dictionary) {}
    ~CFDictionaryStandIn() override
    {
        for (auto& entry : entries)
            entry.second->release();
    }
    std::map<std::string, const CFObjectStandIn*> entries;
};

using CFTypeRef = const CFObjectStandIn*;
using CFPropertyListRef = CFTypeRef;
using CFStringRef = const CFStringStandIn*;
using CFDataRef = const CFDataStandIn*;
using CFNumberRef = const CFNumberStandIn*;
using CFBooleanRef = const CFBooleanStandIn*;
using CFURLRef = const CFURLStandIn*;
using CFArrayRef = const CFArrayStandIn*;
using CFDictionaryRef = const CFDictionaryStandIn*;
using CFMutableArrayRef = CFArrayStandIn*;
using CFMutableDictionaryRef = CFDictionaryStandIn*;

//==============================================================================
inline CFTypeRef CFRetain (CFTypeRef object) noexcept
{
    if (object != nullptr)
        object->retain();
    return object;
}

inline void CFRelease (CFTypeRef object) noexcept
{
    if (object != nullptr)
        object->release();
}

inline CFStringRef CFStringCreateWithUTF8 (const std::string& text) { return new CFStringStandIn (text); }
inline CFDataRef CFDataCreate (const void* bytes, std::size_t size) { return new CFDataStandIn (bytes, size); }
inline CFNumberRef CFNumberCreateInteger (std::int64_t value) { return new CFNumberStandIn (value); }
inline CFNumberRef CFNumberCreateReal (double value) { return new CFNumberStandIn (value); }
inline CFBooleanRef CFBooleanCreate (bool value) { return new CFBooleanStandIn (value); }
inline CFURLRef CFURLCreateWithText (const std::string& text) { return new CFURLStandIn (text); }
inline CFMutableArrayRef CFArrayCreateMutable() { return new CFArrayStandIn(); }
inline CFMutableDictionaryRef CFDictionaryCreateMutable() { return new CFDictionaryStandIn(); }

/** Adds value (retaining it) to the end of the array. */
inline void CFArrayAppendValue (CFMutableArrayRef array, CFTypeRef value)
{
    CFRetain (value);
    array->elements.push_back (value);
}

/** Sets key to value (retaining it), replacing and releasing any earlier value. */
inline void CFDictionarySetValue (CFMutableDictionaryRef dict, const std::string& key, CFTypeRef value)
{
    CFRetain (value);
    auto [it, inserted] = dict->entries.emplace (key, value);

    if (! inserted)
    {
        CFRelease (it->second);
        it->second = value;
    }
}

/** The value for key, not retained, or null. */
inline CFTypeRef CFDictionaryGetValue (CFDictionaryRef dict, const std::string& key)
{
    auto it = dict->entries.find (key);
    return it != dict->entries.end() ? it->second : nullptr;
}

/** The object as the given type, or null when it is null or of another type. */
template <typename Ref>
Ref CFCastTo (CFTypeRef object, CFTypeKind kind) noexcept
{
    return object != nullptr && object->kind == kind ? static_cast<Ref> (object) : nullptr;
}

inline CFStringRef CFAsString (CFTypeRef o) noexcept { return CFCastTo<CFStringRef> (o, CFTypeKind::string); }
inline CFDataRef CFAsData (CFTypeRef o) noexcept { return CFCastTo<CFDataRef> (o, CFTypeKind::data); }
inline CFNumberRef CFAsNumber (CFTypeRef o) noexcept { return CFCastTo<CFNumberRef> (o, CFTypeKind::number); }
inline CFArrayRef CFAsArray (CFTypeRef o) noexcept { return CFCastTo<CFArrayRef> (o, CFTypeKind::array); }
inline CFDictionaryRef CFAsDictionary (CFTypeRef o) noexcept { return CFCastTo<CFDictionaryRef> (o, CFTypeKind::dictionary); }
inline CFURLRef CFAsURL (CFTypeRef o) noexcept { return CFCastTo<CFURLRef> (o, CFTypeKind::url); }
