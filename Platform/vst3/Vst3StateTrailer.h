#pragma once

#include <cstddef>

/**
    The record JUCE's VST3 wrapper appends to the processor's snapshot in every component
    state, and the check that keeps a damaged one away from JUCE's restore.

    JUCE 7.0.5's wrapper writes, after the snapshot:

        8 bytes     zero
        n bytes     its record of the Bypass switch: a ValueTree as ValueTree::writeToStream
                    writes it, of type "JUCEPrivateData" with the one property "Bypass" (a bool)
                    and no children
        8 bytes     n, little-endian
        15 bytes    "JUCEPrivateData"

    On restore it subtracts n from the state's size without checking it, and hands the record
    to ValueTree::readFromData, which trusts the counts inside it: a damaged property count
    loops up to 2^31 times, a damaged child count asks for a huge allocation.
*/
namespace Vst3StateTrailer
{
    /** True when a state may go to JUCE's restore: it does not end with the trailer at all
        (a bare snapshot, which the processor checks itself), or the trailer's record, with
        the zeroes before it, fits in the block and is empty or exactly a record JUCE writes
        (the private-data tree with no property or with the Bypass switch alone). Reads
        nothing outside the block. Pure; callable from any thread. */
    bool isSound (const void* data, std::size_t size) noexcept;
}
