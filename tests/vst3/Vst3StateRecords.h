#pragma once

// Component states with JUCE's record of its Bypass switch after the snapshot, sound and
// damaged, for every VST3 host the tests drive (JUCE's and our bare one), and a watchdog
// that turns a restore that never returns into a failure instead of a stalled suite.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vst3test
{
    /** A component state as JUCE's VST3 wrapper writes it: the snapshot, eight zero bytes,
        the record, the record's size as a little-endian 64-bit number and "JUCEPrivateData". */
    inline juce::MemoryBlock stateWithRecord (const juce::MemoryBlock& snapshot, const juce::MemoryBlock& record)
    {
        juce::MemoryOutputStream out;
        out.write (snapshot.getData(), snapshot.getSize());
        out.writeInt64 (0);
        out.write (record.getData(), record.getSize());
        out.writeInt64 ((juce::int64) record.getSize());
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    }

    /** A record written by JUCE's own ValueTree, as JUCE's wrapper writes it: the tree of type
        "JUCEPrivateData" with the Bypass switch, or with no property at all. */
    inline juce::MemoryBlock recordJuceWrites (std::optional<bool> bypass)
    {
        juce::ValueTree tree ("JUCEPrivateData");

        if (bypass.has_value())
            tree.setProperty ("Bypass", juce::var (*bypass), nullptr);

        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    struct StateRecord
    {
        std::string what;
        juce::MemoryBlock record;
    };

    /** Records that are not the one JUCE writes. The first ones make JUCE's ValueTree reader,
        which trusts the counts inside, loop 2^31 times or ask for gigabytes; the others are
        merely something else. Each must be refused whole, the snapshot before it included. */
    inline std::vector<StateRecord> damagedRecords()
    {
        constexpr int huge = 0x7fffffff;

        // The parts of a tree as ValueTree::writeToStream writes them.
        struct Tree
        {
            juce::MemoryOutputStream out;

            Tree& text (const char* s)   { out.writeString (s); return *this; }
            Tree& count (int n)          { out.writeCompressedInt (n); return *this; }
            Tree& boolean (bool on)      { out.writeCompressedInt (1); out.writeByte (on ? 2 : 3); return *this; }
            Tree& integer (int n)        { out.writeCompressedInt (5); out.writeByte (1); out.writeInt (n); return *this; }
            Tree& byte (char b)          { out.writeByte (b); return *this; }
            juce::MemoryBlock bytes()    { return out.getMemoryBlock(); }
        };

        Tree nested;
        nested.text ("JUCEPrivateData").count (0).count (1);

        for (int depth = 0; depth < 10000; ++depth)
            nested.text ("c").count (0).count (1);

        nested.text ("c").count (0).count (0);

        auto cutShort = recordJuceWrites (false);
        cutShort.setSize (cutShort.getSize() - 1);

        auto withByteAfter = recordJuceWrites (false);
        withByteAfter.append ("x", 1);

        return {
            { "property count 2^31 - 1",                Tree().text ("JUCEPrivateData").count (huge).bytes() },
            { "property count 2^31 - 1 before Bypass",  Tree().text ("JUCEPrivateData").count (huge).text ("Bypass").boolean (true).count (0).bytes() },
            { "child count 2^31 - 1",                   Tree().text ("JUCEPrivateData").count (0).count (huge).bytes() },
            { "Bypass, then child count 2^31 - 1",      Tree().text ("JUCEPrivateData").count (1).text ("Bypass").boolean (false).count (huge).bytes() },
            { "Bypass as 2 GB of binary",               Tree().text ("JUCEPrivateData").count (1).text ("Bypass").count (huge).byte (8).bytes() },
            { "negative property count",                Tree().text ("JUCEPrivateData").count (-1).count (0).bytes() },
            { "children 10000 deep",                    nested.bytes() },
            { "a child",                                Tree().text ("JUCEPrivateData").count (0).count (1).text ("c").count (0).count (0).bytes() },
            { "a property besides Bypass",              Tree().text ("JUCEPrivateData").count (2).text ("Bypass").boolean (true).text ("Other").boolean (true).count (0).bytes() },
            { "another property instead of Bypass",     Tree().text ("JUCEPrivateData").count (1).text ("Other").boolean (true).count (0).bytes() },
            { "Bypass as a number",                     Tree().text ("JUCEPrivateData").count (1).text ("Bypass").integer (1).count (0).bytes() },
            { "Bypass with an unknown marker",          Tree().text ("JUCEPrivateData").count (1).text ("Bypass").count (1).byte (0x7f).count (0).bytes() },
            { "another tree type",                      Tree().text ("OtherPrivateData").count (1).text ("Bypass").boolean (false).count (0).bytes() },
            { "no tree type",                           Tree().text ("").count (0).count (0).bytes() },
            { "JUCE's record cut short",                cutShort },
            { "JUCE's record and a byte more",          withByteAfter },
            { "one zero byte",                          juce::MemoryBlock (1, true) },
        };
    }

    /** The records JUCE's wrapper writes (and an empty one, which JUCE does not read): each is
        taken with the snapshot before it. */
    inline std::vector<StateRecord> recordsJuceWrites()
    {
        return {
            { "Bypass off",     recordJuceWrites (false) },
            { "Bypass on",      recordJuceWrites (true) },
            { "no property",    recordJuceWrites (std::nullopt) },
            { "empty record",   {} },
        };
    }

    /** Runs call, and ends the whole program with a message if it has not returned within
        10 s: a restore that hangs fails the test rather than stalling the suite. A refusal
        takes microseconds; the margin is for sanitised builds on a loaded machine. */
    inline void answeredPromptly (const std::string& what, const std::function<void()>& call)
    {
        std::promise<void> answered;
        std::thread watchdog ([&what, finished = answered.get_future()]
        {
            if (finished.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
            {
                std::fprintf (stderr, "no answer within 10 s to the state with %s\n", what.c_str());
                std::fflush (stderr);
                std::_Exit (1);
            }
        });

        call();
        answered.set_value();
        watchdog.join();
    }
}
