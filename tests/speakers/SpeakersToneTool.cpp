// The test scripts' measuring hand, beside a real PipeWire daemon:
//
//   speakers-tone-tool tone FILE SECONDS [CHANNELS]
//                                              writes a 50 Hz tone at half of full scale,
//                                              48 kHz 32-bit float WAV, stereo or CHANNELS
//                                              channels each carrying the tone
//   speakers-tone-tool reference BASS          what the processor makes of that tone at BASS,
//                                              run through SpeakersProcessing in 1024-frame
//                                              quanta, measured as below
//   speakers-tone-tool measure FILE            a recording's median amplitude at 50 Hz and at
//                                              150 Hz (Murvo's first added harmonic), over
//                                              100 ms windows (5 periods of the tone) from 0.3 s
//                                              after its first sound
//   speakers-tone-tool measure-each FILE       as measure, for every channel of a recording of
//                                              any channel count, one line per channel
//   speakers-tone-tool zero-run FILE           the longest run of frames in which every channel
//                                              is exactly zero, between the recording's first
//                                              and last sound, as "zero-run FRAMES"
//   speakers-tone-tool gaps FILE [FROM]        the longest run of silent frames (every channel
//                                              below 1e-6) after a recording's first sound, or
//                                              from FROM seconds into it if that is later, up
//                                              to its end: "longest N at SECONDS"
//   speakers-tone-tool drag DISPLAY NAME PIXELS
//                                              presses the middle of the knob of the window
//                                              named NAME on DISPLAY and drags it up by PIXELS
//
// measure and reference print "50Hz A 150Hz B".

#include "SpeakersProcessing.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr double rate = 48000.0, twoPi = 6.283185307179586;

    float toneSample (long i)
    {
        return (float) (0.5 * std::sin (twoPi * 50.0 * (double) i / rate));
    }

    void put32 (std::ofstream& out, uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); }
    void put16 (std::ofstream& out, uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); }

    int writeTone (const char* path, double seconds, uint16_t channels)
    {
        const auto frames = (uint32_t) (seconds * rate);
        const uint32_t frameBytes = 4u * channels;
        std::ofstream out (path, std::ios::binary);
        out.write ("RIFF", 4); put32 (out, 36 + frames * frameBytes); out.write ("WAVEfmt ", 8);
        put32 (out, 16); put16 (out, 3); put16 (out, channels); put32 (out, (uint32_t) rate); put32 (out, (uint32_t) rate * frameBytes);
        put16 (out, (uint16_t) frameBytes); put16 (out, 32); out.write ("data", 4); put32 (out, frames * frameBytes);
        for (uint32_t i = 0; i < frames; ++i)
        {
            const float v = toneSample (i);
            for (uint16_t c = 0; c < channels; ++c)
                out.write (reinterpret_cast<const char*> (&v), 4);
        }
        return out ? 0 : 1;
    }

    double amplitudeAt (const std::vector<float>& left, size_t start, size_t length, double hz)
    {
        double re = 0, im = 0;
        for (size_t i = start; i < start + length; ++i)
        {
            const double phase = twoPi * hz * (double) i / rate;
            re += left[i] * std::cos (phase);
            im += left[i] * std::sin (phase);
        }
        return 2.0 * std::sqrt (re * re + im * im) / (double) length;
    }

    int printMedians (const std::vector<float>& left)
    {
        size_t onset = 0;
        while (onset < left.size() && std::abs (left[onset]) <= 0.01f)
            ++onset;

        const size_t window = 4800;
        std::vector<double> tone, harmonic;
        for (size_t w = onset + (size_t) (0.3 * rate); w + window <= left.size(); w += window)
        {
            tone.push_back (amplitudeAt (left, w, window, 50.0));
            harmonic.push_back (amplitudeAt (left, w, window, 150.0));
        }

        if (tone.size() < 5)
        {
            std::cerr << "the recording holds no half second of tone\n";
            return 1;
        }

        std::sort (tone.begin(), tone.end());
        std::sort (harmonic.begin(), harmonic.end());
        std::printf ("50Hz %.6f 150Hz %.6f\n", tone[tone.size() / 2], harmonic[harmonic.size() / 2]);
        return 0;
    }

    /** The longest run of all-zero frames between the first and the last sound. */
    int printZeroRun (const std::vector<std::vector<float>>& samples)
    {
        const size_t frames = samples[0].size();
        auto silent = [&] (size_t i) { return std::all_of (samples.begin(), samples.end(), [i] (auto& c) { return c[i] == 0.0f; }); };
        size_t first = 0, last = frames;
        while (first < frames && silent (first))
            ++first;
        while (last > first && silent (last - 1))
            --last;
        size_t longest = 0, run = 0;
        for (size_t i = first; i < last; ++i)
        {
            run = silent (i) ? run + 1 : 0;
            longest = std::max (longest, run);
        }
        std::printf ("zero-run %zu\n", longest);
        return 0;
    }

    /** The longest run of silent frames (every channel below 1e-6) between the recording's
        first sound and its end. A recording that stops in the middle of a silence counts
        that silence. */
    int printGaps (const std::vector<std::vector<float>>& samples, double fromSeconds)
    {
        const size_t frames = samples[0].size();
        const auto silent = [&] (size_t i)
        {
            return std::all_of (samples.begin(), samples.end(), [i] (auto& c) { return std::abs (c[i]) < 1.0e-6f; });
        };

        size_t frame = 0;
        while (frame < frames && silent (frame))
            ++frame;
        if (frame == frames)
        {
            std::cerr << "the recording is silent throughout\n";
            return 1;
        }
        frame = std::max (frame, (size_t) (fromSeconds * rate));

        size_t longest = 0, longestAt = 0, run = 0;
        for (; frame < frames; ++frame)
        {
            run = silent (frame) ? run + 1 : 0;
            if (run > longest)
            {
                longest = run;
                longestAt = frame + 1 - run;
            }
        }
        std::printf ("longest %zu at %.3f\n", longest, (double) longestAt / rate);
        return 0;
    }

    enum class Measure { stereo, eachChannel, zeroRun, gaps };

    int measure (const char* path, Measure what, double gapsFrom = 0.0)
    {
        const bool eachChannel = what != Measure::stereo;
        std::ifstream in (path, std::ios::binary);
        std::vector<char> wav ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        size_t at = 12;
        uint16_t format = 0, channels = 0;
        std::vector<std::vector<float>> samples;
        while (at + 8 <= wav.size())
        {
            uint32_t size;
            std::memcpy (&size, wav.data() + at + 4, 4);
            const std::string id (wav.data() + at, 4);
            if (id == "fmt " && at + 12 <= wav.size())
            {
                std::memcpy (&format, wav.data() + at + 8, 2);
                std::memcpy (&channels, wav.data() + at + 10, 2);
                // WAVE_FORMAT_EXTENSIBLE (as written for more than two channels): the format
                // is the first two bytes of the sub-format GUID.
                if (format == 0xfffe && size >= 40 && at + 34 <= wav.size())
                    std::memcpy (&format, wav.data() + at + 8 + 24, 2);
            }
            if (id == "data" && format == 3 && (channels == 2 || (eachChannel && channels > 0)))
            {
                const size_t bytes = std::min<size_t> (size, wav.size() - at - 8), frameBytes = 4u * channels;
                samples.resize (channels);
                for (size_t i = 0; i + frameBytes <= bytes; i += frameBytes)
                {
                    for (size_t c = 0; c < channels; ++c)
                    {
                        float v;
                        std::memcpy (&v, wav.data() + at + 8 + i + 4 * c, 4);
                        samples[c].push_back (v);
                    }
                }
            }
            at += 8 + (size_t) size + (size & 1);
        }

        if (samples.empty() || samples[0].empty())
        {
            std::cerr << "no 32-bit float " << (eachChannel ? "" : "stereo ") << "audio in " << path << "\n";
            return 1;
        }
        if (what == Measure::zeroRun)
            return printZeroRun (samples);
        if (what == Measure::gaps)
            return printGaps (samples, gapsFrom);
        for (size_t c = 0; c < (eachChannel ? samples.size() : 1); ++c)
            if (printMedians (samples[c]) != 0)
                return 1;
        return 0;
    }

    int reference (float bass)
    {
        SpeakersProcessing processing;
        processing.prepare (rate);
        processing.setBass (bass);

        const int quantum = 1024, quanta = (int) (3 * rate) / quantum;
        std::vector<float> l (quantum), r (quantum), left;
        long i = 0;
        for (int q = 0; q < quanta; ++q)
        {
            for (int k = 0; k < quantum; ++k, ++i)
                l[(size_t) k] = r[(size_t) k] = toneSample (i);
            const float* in[2] = { l.data(), r.data() };
            float* out[2] = { l.data(), r.data() };
            processing.process (in, out, quantum);
            left.insert (left.end(), l.begin(), l.end());
        }
        return printMedians (left);
    }

    Window findWindow (Display* display, Window parent, const std::string& name)
    {
        // JUCE writes the title as UTF-8, which XFetchName does not return; the bytes of an
        // ASCII title are the same in any encoding.
        XTextProperty title {};
        if (XGetWMName (display, parent, &title) && title.value != nullptr)
        {
            const bool found = name == std::string (reinterpret_cast<const char*> (title.value), title.nitems);
            XFree (title.value);
            if (found)
                return parent;
        }

        Window root, up, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree (display, parent, &root, &up, &children, &count))
        {
            for (unsigned int c = 0; c < count && found == 0; ++c)
                found = findWindow (display, children[c], name);
            if (children != nullptr)
                XFree (children);
        }
        return found;
    }

    int drag (const char* displayName, const std::string& name, int pixels)
    {
        Display* display = XOpenDisplay (displayName);
        if (display == nullptr)
        {
            std::cerr << "cannot open display " << displayName << "\n";
            return 1;
        }

        Window window = 0;
        for (int t = 0; t < 300 && window == 0; ++t)
        {
            window = findWindow (display, DefaultRootWindow (display), name);
            if (window == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        if (window == 0)
        {
            std::cerr << "no window named " << name << "\n";
            return 1;
        }

        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);

        // The knob fills the editor's middle (40..260 of its 300 x 300).
        x += 150;
        y += 150;
        const auto pause = [] (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); };
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XFlush (display);
        pause (300);
        XTestFakeButtonEvent (display, 1, True, 0);
        XFlush (display);
        pause (200);
        for (int step = 1; step <= 10; ++step)
        {
            XTestFakeMotionEvent (display, -1, x, y - pixels * step / 10, 0);
            XFlush (display);
            pause (60);
        }
        XTestFakeButtonEvent (display, 1, False, 0);
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }
}

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "tone" && (argc == 4 || argc == 5))
        return writeTone (argv[2], std::atof (argv[3]), (uint16_t) (argc > 4 ? std::atoi (argv[4]) : 2));
    if (command == "reference" && argc == 3)
        return reference ((float) std::atof (argv[2]));
    if (command == "measure" && argc == 3)
        return measure (argv[2], Measure::stereo);
    if (command == "measure-each" && argc == 3)
        return measure (argv[2], Measure::eachChannel);
    if (command == "zero-run" && argc == 3)
        return measure (argv[2], Measure::zeroRun);
    if (command == "gaps" && (argc == 3 || argc == 4))
        return measure (argv[2], Measure::gaps, argc > 3 ? std::atof (argv[3]) : 0.0);
    if (command == "drag" && argc == 5)
        return drag (argv[2], argv[3], std::atoi (argv[4]));

    std::cerr << "usage: speakers-tone-tool tone FILE SECONDS [CHANNELS] | reference BASS | measure FILE | measure-each FILE | zero-run FILE | gaps FILE [FROM] | drag DISPLAY NAME PIXELS\n";
    return 2;
}
