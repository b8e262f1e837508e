#include "Vst3StateTrailer.h"

#include <cstdint>
#include <cstring>

namespace Vst3StateTrailer
{
    namespace
    {
        constexpr char identifier[] = "JUCEPrivateData";
        constexpr std::size_t identifierSize = sizeof (identifier) - 1;
        constexpr std::size_t sizeFieldSize = sizeof (std::uint64_t);
        constexpr std::size_t leadingZeroesSize = sizeof (std::int64_t);

        /** The tree's type, zero-terminated, as OutputStream::writeString writes it. */
        constexpr std::size_t typeSize = identifierSize + 1;

        /** After the type, a tree without properties: no property (compressed 0), no child
            (compressed 0). */
        constexpr unsigned char noProperty[] = { 0x00, 0x00 };

        /** After the type, the tree JUCE writes: one property (compressed 1: a length byte,
            then the value), its name "Bypass" zero-terminated, its value as a var writes a
            bool (compressed size 1, then a marker, 2 for true or 3 for false), no child. The
            marker is at bypassMarkerOffset; the rest never changes. */
        constexpr unsigned char bypassOnly[] = { 0x01, 0x01, 'B', 'y', 'p', 'a', 's', 's', 0x00,
                                                 0x01, 0x01, 0x02, 0x00 };
        constexpr std::size_t bypassMarkerOffset = 11;
        constexpr unsigned char markerTrue = 0x02, markerFalse = 0x03;

        bool isRecordJuceWrites (const unsigned char* record, std::uint64_t recordSize) noexcept
        {
            // JUCE does not read an empty record at all.
            if (recordSize == 0)
                return true;

            if (recordSize < typeSize || std::memcmp (record, identifier, typeSize) != 0)
                return false;

            const auto* tree = record + typeSize;
            const auto treeSize = recordSize - typeSize;

            if (treeSize == sizeof (noProperty))
                return std::memcmp (tree, noProperty, sizeof (noProperty)) == 0;

            if (treeSize != sizeof (bypassOnly))
                return false;

            const auto marker = tree[bypassMarkerOffset];

            return (marker == markerTrue || marker == markerFalse)
                && std::memcmp (tree, bypassOnly, bypassMarkerOffset) == 0
                && std::memcmp (tree + bypassMarkerOffset + 1, bypassOnly + bypassMarkerOffset + 1,
                                sizeof (bypassOnly) - bypassMarkerOffset - 1) == 0;
        }
    }

    bool isSound (const void* data, std::size_t size) noexcept
    {
        const auto* bytes = static_cast<const unsigned char*> (data);

        if (bytes == nullptr
            || size < identifierSize + sizeFieldSize
            || std::memcmp (bytes + size - identifierSize, identifier, identifierSize) != 0)
            return true;

        // The size field as JUCE reads it: a little-endian 64-bit number.
        const auto* sizeField = bytes + size - identifierSize - sizeFieldSize;
        std::uint64_t recordSize = 0;

        for (std::size_t i = sizeFieldSize; i-- > 0;)
            recordSize = (recordSize << 8) | sizeField[i];

        // What JUCE takes away from the size in turn: the trailer, the record, the zeroes.
        const auto beforeTrailer = size - identifierSize - sizeFieldSize;

        if (beforeTrailer < leadingZeroesSize || recordSize > beforeTrailer - leadingZeroesSize)
            return false;

        return isRecordJuceWrites (sizeField - recordSize, recordSize);
    }
}
