#pragma once

// One table of damaged settings snapshots, made from a sound one, for every format's state
// restore: each format wraps the bytes as its host would (a chunk, a component state, an LV2
// property, an Audio Unit's class information).

#include "PluginUnderTest.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace conformance
{
    /** One damaged snapshot. mustBeRefused: no reading of these bytes is a usable snapshot
        (the others might still be one, such as a changed digit of the value). */
    struct DamagedSnapshot
    {
        std::string what;
        StateBytes bytes;
        bool mustBeRefused;
    };

    /** A snapshot's binary wrapping around text: the magic number, the text's length, the
        text and two zero bytes, as the processor writes it. */
    inline StateBytes snapshotAround (const std::string& text)
    {
        StateBytes bytes (8 + text.size() + 2, 0);
        const std::uint32_t header[] = { 0x21324356u, (std::uint32_t) text.size() };
        std::memcpy (bytes.data(), header, 8);
        std::memcpy (bytes.data() + 8, text.data(), text.size());
        return bytes;
    }

    /** Every truncation of the sound snapshot, every byte of it damaged three ways, texts that
        are well wrapped but no usable snapshot, and a length field that promises more than
        the block holds (a sound text behind it may be taken). The sound snapshot's text ends two bytes before its end: a truncation
        that keeps the whole text might still be taken. */
    inline std::vector<DamagedSnapshot> damagedSnapshotsOf (const StateBytes& sound)
    {
        std::vector<DamagedSnapshot> damaged;

        for (std::size_t length = 0; length < sound.size(); ++length)
            damaged.push_back ({ "first " + std::to_string (length) + " bytes",
                                 { sound.begin(), sound.begin() + (long) length }, length + 2 < sound.size() });

        for (std::size_t at = 0; at < sound.size(); ++at)
            for (const int mask : { 0x01, 0x80, 0xff })
            {
                auto bytes = sound;
                bytes[at] = (char) (bytes[at] ^ mask);
                damaged.push_back ({ "byte " + std::to_string (at) + " ^ " + std::to_string (mask), bytes, false });
            }

        const char* texts[] = {
            "<ZKVMURVOSETTINGS Bass=\"nan\"/>", "<ZKVMURVOSETTINGS Bass=\"inf\"/>",
            "<ZKVMURVOSETTINGS Bass=\"-inf\"/>", "<ZKVMURVOSETTINGS Bass=\"1e999\"/>",
            "<ZKVMURVOSETTINGS Bass=\"\"/>", "<ZKVMURVOSETTINGS Bass=\"0.5x\"/>",
            "<ZKVMURVOSETTINGS/>", "<OTHERSETTINGS Bass=\"0.5\"/>", "<ZKVMURVOSETTINGS Bass=\"0.5\">",
            "<!DOCTYPE a [<!ENTITY e \"0.5\">]><ZKVMURVOSETTINGS Bass=\"&e;\"/>", "",
        };

        for (const char* text : texts)
            damaged.push_back ({ std::string ("text ") + text, snapshotAround (text), true });

        // The text itself is sound here: a restore that reads it to the end of the block may
        // take it, but must read nothing beyond.
        auto lying = sound;
        const std::uint32_t huge = 0x7fffffffu;
        std::memcpy (lying.data() + 4, &huge, 4);
        damaged.push_back ({ "length field 0x7fffffff", lying, false });

        return damaged;
    }

    /** Small texts that send an XML parser round in circles; the first, 85 bytes that never
        came back, was found by fuzzing the settings restore. */
    inline std::vector<std::string> hostileSnapshotTexts()
    {
        return {
            "<Z >s 8888:88888888$8z<Z >9z<Z >s 8<Zz<Z >s 8<??????" ">?????????4G\"&Q#48;.5\" >",
            "<ZKVMURVOSETTINGS Bass=\"0.5\"><a><b><c><d></d>",
            "<ZKVMURVOSETTINGS<ZKVMURVOSETTINGS Bass=\"0.5\"/>",
            "<!DOCTYPE a [<!ENTITY e \"<q/>\">]><ZKVMURVOSETTINGS Bass=\"0.5\">&e;&e;</ZKVMURVOSETTINGS>",
        };
    }
}
