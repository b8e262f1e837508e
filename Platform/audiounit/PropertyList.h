#pragma once

#include "CoreFoundationStandIn.h"

#include <string>
#include <vector>

/**
    Apple's XML property list format, version 1.0: how a host writes a unit's class
    information to a .aupreset file and reads it back (CoreFoundation's job on a Mac).

    Objects: dictionaries (string keys), arrays, strings, data (base64), integers (64-bit),
    reals and booleans.

    Reading is for untrusted files: anything that is not a complete, well-formed property list
    of those objects gives null and a reason, never a partial object. Refused in particular:
    documents over largestDocument bytes or nested deeper than largestDepth elements, invalid
    UTF-8, a DOCTYPE with an internal subset, entity declarations and any entity reference
    other than the five predefined ones and numeric character references, integers outside
    the 64-bit range, malformed base64, unknown elements, duplicate keys.
*/
namespace PropertyList
{
    constexpr std::size_t largestDocument = 4u << 20;
    constexpr int largestDepth = 32;

    /** The property list text of object (a new document with the standard declaration and
        DOCTYPE). Objects of other kinds are written as empty strings. */
    std::string toXml (CFPropertyListRef object);

    /** The object in a property list document, retained for the caller; null with a reason
        in error when the document is refused. A string of white space alone, written as
        plain text, reads as the empty string (toXml writes such strings so that they keep
        their content). */
    CFPropertyListRef fromXml (const void* data, std::size_t size, std::string& error);

    /** Standard base64 (RFC 4648), with padding. */
    std::string toBase64 (const void* data, std::size_t size);

    /** Decodes standard base64, ignoring ASCII white space; false on any other character,
        misplaced padding or a length that is not a whole number of groups. */
    bool fromBase64 (const std::string& text, std::vector<std::uint8_t>& out);
}
