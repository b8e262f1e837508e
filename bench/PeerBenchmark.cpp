// Murvo against its peers, through one host harness (HostedPlugin, JUCE's hosting) and in
// one interleaved run: Murvo.so as a VST 2 plug-in, Calf Bass Enhancer and MDA SubSynth as
// LV2 plug-ins, all fed the same bass-heavy stereo signal at 44.1 kHz.
//
// The matrix: Murvo's implementation (AVX-512, AVX2, plain SSE2; each one this processor has,
// chosen with MURVO_SIMD in a copy of the plug-in file of its own, since the plug-in reads the
// variable when it is loaded) x Bass (0, 22, 50, 100 %) x block size (32, 64, 512 frames),
// with the two peers and the empty host loop at every block size. Each round gives every
// contestant the same amount of audio, one after the other, in an order that rotates from
// round to round; the cost is the thread's CPU time per sample and channel, including the
// copy of each block into the buffer (the "empty host loop" rows measure that copy alone).
// Medians over the rounds and their ratios to Calf Bass Enhancer are printed, with the fixed
// cost of a call (what a 32-frame block costs beyond 32 frames at the 512-frame rate).
// Then, unless --quick, Murvo at 96 and 192 kHz, on silence, as 100 instances at once, the
// same processor as Murvo.vst3 (JUCE's VST3 wrapper) and Murvo.lv2 (our LV2 layer), and the
// heap memory of one instance.
//
// With --baseline, a second build of the plug-in runs the same matrix in the same rounds, and
// the cost of each cell relative to the baseline's is printed: a before-and-after comparison
// that the machine's load affects alike.
//
//     murvo-bench-peers [--plugin path/to/Murvo.so] [--baseline path/to/other/Murvo.so]
//                       [--vst3 path/to/Murvo.vst3] [--lv2 path/to/Murvo.lv2]
//                       [--rounds n] [--seconds s] [--quick]

#include "HostedPlugin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{
    constexpr int numChannels = 2;
    constexpr int blockSize = 512; // the rows beyond the matrix
    constexpr float murvoBass = 0.22f; // the parameter as a new instance has it, applied once

    constexpr std::array<int, 3> matrixBlockSizes { 32, 64, 512 };
    constexpr std::array<float, 4> matrixBass { 0.0f, 0.22f, 0.5f, 1.0f };

    /** Murvo's implementations, from the richest down: MURVO_SIMD's value, a name, whether
        this processor runs it. */
    struct InstructionSet
    {
        const char* variable;
        const char* name;
        bool available;
    };

    std::vector<InstructionSet> instructionSets()
    {
       #if defined(__aarch64__)
        // NEON is part of every AArch64 processor.
        return { { "neon", "NEON", true }, { "scalar", "plain (C++)", true } };
       #else
        __builtin_cpu_init();
        const bool avx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        const bool avx512 = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq");
        return { { "avx512", "AVX-512", avx512 }, { "avx2", "AVX2", avx2 }, { "scalar", "plain (SSE2)", true } };
       #endif
    }

    const char* const calfUri = "http://calf.sourceforge.net/plugins/BassEnhancer";
    const char* const mdaUri = "http://drobilla.net/plugins/mda/SubSynth";

    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    /** Bytes in use on the heap (small blocks and mapped ones). */
    long long heapBytesInUse()
    {
        const auto info = mallinfo2();
        return (long long) (info.uordblks + info.hblkhd);
    }

    /** One second of 40 Hz and 80 Hz at -8 and -14 dBFS with some 110 Hz and 1 kHz on top
        (or silence), played in a loop. */
    juce::AudioBuffer<float> makeSignal (double sampleRate, bool silent)
    {
        const int length = (int) sampleRate;
        juce::AudioBuffer<float> signal (numChannels, length);
        signal.clear();

        if (! silent)
        {
            const double twoPi = 2.0 * 3.141592653589793;

            for (int c = 0; c < numChannels; ++c)
                for (int k = 0; k < length; ++k)
                {
                    const double t = k / sampleRate;
                    signal.setSample (c, k, (float) (0.4 * std::sin (twoPi * 40.0 * t + c) + 0.2 * std::sin (twoPi * 80.0 * t)
                                                     + 0.1 * std::sin (twoPi * 110.0 * t) + 0.05 * std::sin (twoPi * 1000.0 * t)));
                }
        }

        return signal;
    }

    /** Something measured: plays its signal through its plug-ins (or through none). */
    struct Contestant
    {
        juce::String name;
        double sampleRate = 44100.0;
        std::vector<HostedPlugin*> plugins; // empty: the host loop alone
        juce::AudioBuffer<float> signal;
        int frames = blockSize;
        juce::AudioBuffer<float> block { numChannels, blockSize };
        int position = 0;
        std::vector<double> nsPerSampleChannel; // one per round

        /** Plays `seconds` of audio through every plug-in; returns CPU ns per sample,
            channel and instance. */
        double play (double seconds)
        {
            const int numBlocks = juce::jmax (1, (int) (seconds * sampleRate / frames));
            const double start = threadSeconds();

            for (int b = 0; b < numBlocks; ++b)
            {
                if (plugins.empty())
                {
                    copyBlock();
                    juce::ignoreUnused (block.getReadPointer (0)[0]);
                }

                for (auto* plugin : plugins)
                {
                    copyBlock();
                    plugin->processBlock (block);
                }

                position = (position + frames) % (signal.getNumSamples() - frames);
            }

            const double elapsed = threadSeconds() - start;
            const double units = (double) numBlocks * frames * numChannels * (double) juce::jmax<size_t> (1, plugins.size());
            return 1.0e9 * elapsed / units;
        }

        void copyBlock()
        {
            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, signal, c, position, frames);
        }

        double median() const
        {
            auto sorted = nsPerSampleChannel;
            std::sort (sorted.begin(), sorted.end());
            const size_t n = sorted.size();
            return n == 0 ? 0.0 : (n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]));
        }
    };

    struct Options
    {
        juce::File plugin, baseline, vst3, lv2;
        int rounds = 15;
        double seconds = 1.0;
        bool quick = false;
    };

    bool parse (int argc, char** argv, Options& options)
    {
        options.plugin = juce::File (MURVO_DEFAULT_PLUGIN);
        options.vst3 = juce::File (MURVO_DEFAULT_VST3);
        options.lv2 = juce::File (MURVO_DEFAULT_LV2);
        bool givenRounds = false, givenSeconds = false;

        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            const bool hasValue = i + 1 < argc;

            if (arg == "--plugin" && hasValue)
                options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            else if (arg == "--baseline" && hasValue)
                options.baseline = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            else if (arg == "--vst3" && hasValue)
                options.vst3 = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            else if (arg == "--lv2" && hasValue)
                options.lv2 = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            else if (arg == "--rounds" && hasValue)
            {
                options.rounds = juce::String (argv[++i]).getIntValue();
                givenRounds = true;
            }
            else if (arg == "--seconds" && hasValue)
            {
                options.seconds = juce::String (argv[++i]).getDoubleValue();
                givenSeconds = true;
            }
            else if (arg == "--quick")
                options.quick = true;
            else
                return false;
        }

        // --quick: fewer and shorter rounds, unless given.
        if (options.quick && ! givenRounds)
            options.rounds = 7;
        if (options.quick && ! givenSeconds)
            options.seconds = 0.3;

        return options.rounds > 0 && options.seconds > 0.0 && options.seconds < 60.0;
    }

    std::unique_ptr<HostedPlugin> openMurvo (const juce::File& file, double sampleRate, int frames = blockSize,
                                             float bass = murvoBass)
    {
        juce::String error;
        auto plugin = HostedPlugin::load (file, error);

        if (plugin == nullptr || ! plugin->prepare (sampleRate, frames, numChannels))
        {
            std::fprintf (stderr, "murvo-bench-peers: cannot open %s: %s\n", file.getFullPathName().toRawUTF8(),
                          error.toRawUTF8());
            return {};
        }

        // Set twice: a host (JUCE's among them) may skip a change to the value the parameter
        // already has, and the compressors take their settings from the Bass only when it
        // is set; without the first change, Bass 22 % (a new instance's value) would be
        // measured with the compressors' construction settings.
        plugin->setParameter (0, bass < 0.5f ? bass + 0.25f : bass - 0.25f);
        plugin->setParameter (0, bass);
        return plugin;
    }

    std::unique_ptr<HostedPlugin> openPeer (const char* uri, int frames = blockSize)
    {
        juce::String error;
        auto plugin = HostedPlugin::loadLv2 (uri, error);

        if (plugin == nullptr || ! plugin->prepare (44100.0, frames, numChannels))
        {
            std::fprintf (stderr, "murvo-bench-peers: %s is not available (%s); install it with scripts/bench.sh\n", uri,
                          error.toRawUTF8());
            return {};
        }

        return plugin;
    }

    /** Runs every contestant once per round, the order rotating, and records its cost. */
    void runInterleaved (std::vector<Contestant*>& contestants, const Options& options)
    {
        for (auto* c : contestants) // warm-up: caches, lazy initialisation, the follower settling
            c->play (0.25);

        for (int round = 0; round < options.rounds; ++round)
            for (size_t i = 0; i < contestants.size(); ++i)
            {
                auto* c = contestants[(i + (size_t) round) % contestants.size()];
                c->nsPerSampleChannel.push_back (c->play (options.seconds));
            }
    }

    void printTable (const char* title, const std::vector<Contestant*>& contestants, const Contestant& reference)
    {
        std::printf ("\n%s\n", title);
        std::printf ("  %-34s %12s %12s %14s\n", "", "median ns", "min ns", "x reference");

        for (auto* c : contestants)
        {
            const double best = *std::min_element (c->nsPerSampleChannel.begin(), c->nsPerSampleChannel.end());
            std::printf ("  %-34s %12.3f %12.3f %14.2f\n", c->name.toRawUTF8(), c->median(), best,
                         reference.median() > 0.0 ? c->median() / reference.median() : 0.0);
        }
    }

    /** One cell's contestant and where it sits in the matrix. */
    struct Cell
    {
        size_t set, bass, block;
        Contestant* contestant;
        bool baseline;
    };

    std::unique_ptr<Contestant> makeContestant (const juce::String& name, double rate, int frames,
                                                std::vector<HostedPlugin*> plugins, const juce::AudioBuffer<float>& signal)
    {
        auto c = std::make_unique<Contestant>();
        c->name = name;
        c->sampleRate = rate;
        c->frames = frames;
        c->block.setSize (numChannels, frames);
        c->plugins = std::move (plugins);
        c->signal = signal;
        return c;
    }

    /** Loads its own copy of the plug-in file with MURVO_SIMD set to the set's name, so the
        copy runs that implementation for as long as it stays loaded. */
    std::unique_ptr<HostedPlugin> openMurvoWith (const InstructionSet& set, const juce::File& original, const juce::String& copyName,
                                                 const juce::File& folder, int frames, float bass)
    {
        const auto copy = folder.getChildFile (copyName + "-" + set.variable + ".so");

        if (! copy.existsAsFile() && ! original.copyFileTo (copy))
        {
            std::fprintf (stderr, "murvo-bench-peers: cannot copy %s\n", original.getFullPathName().toRawUTF8());
            return {};
        }

        const char* before = std::getenv ("MURVO_SIMD");
        const std::string saved = before != nullptr ? before : "";
        setenv ("MURVO_SIMD", set.variable, 1);
        auto plugin = openMurvo (copy, 44100.0, frames, bass);

        if (before != nullptr)
            setenv ("MURVO_SIMD", saved.c_str(), 1);
        else
            unsetenv ("MURVO_SIMD");

        return plugin;
    }
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: murvo-bench-peers [--plugin path/to/Murvo.so] [--baseline path/to/other/Murvo.so]"
                              " [--vst3 path/to/Murvo.vst3] [--lv2 path/to/Murvo.lv2] [--rounds n] [--seconds s] [--quick]\n");
        return 2;
    }

    // The benchmark opens no window: a display name that cannot exist keeps JUCE off every
    // X server. With DISPLAY unset it would try :0, which on a shared machine may be another
    // program's private server, and its going away would end the run.
    setenv ("DISPLAY", ":-1", 1);

    const juce::ScopedJuceInitialiser_GUI juce;

    // Memory first, on a fresh heap: the first instance includes loading the library.
    const long long heapBefore = heapBytesInUse();
    auto murvo = openMurvo (options.plugin, 44100.0);
    const long long heapAfterFirst = heapBytesInUse();
    auto murvoSecond = openMurvo (options.plugin, 44100.0);
    const long long heapAfterSecond = heapBytesInUse();

    if (murvo == nullptr || murvoSecond == nullptr)
        return 1;

    const auto signal44 = makeSignal (44100.0, false);
    const auto sets = instructionSets();

    //==============================================================================
    // The matrix.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("murvo-bench-peers-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();

    std::vector<std::unique_ptr<HostedPlugin>> matrixPlugins;
    std::vector<std::unique_ptr<Contestant>> matrixContestants;
    std::vector<Cell> cells;
    std::array<Contestant*, matrixBlockSizes.size()> calfAt {}, mdaAt {}, emptyAt {};

    const auto keep = [&] (std::unique_ptr<HostedPlugin> plugin) -> HostedPlugin*
    {
        matrixPlugins.push_back (std::move (plugin));
        return matrixPlugins.back().get();
    };

    const auto add = [&] (std::unique_ptr<Contestant> c)
    {
        matrixContestants.push_back (std::move (c));
        return matrixContestants.back().get();
    };

    for (size_t b = 0; b < matrixBlockSizes.size(); ++b)
    {
        const int frames = matrixBlockSizes[b];

        if (auto calf = openPeer (calfUri, frames))
            calfAt[b] = add (makeContestant ("Calf Bass Enhancer", 44100.0, frames, { keep (std::move (calf)) }, signal44));

        if (auto mda = openPeer (mdaUri, frames))
            mdaAt[b] = add (makeContestant ("MDA SubSynth", 44100.0, frames, { keep (std::move (mda)) }, signal44));

        emptyAt[b] = add (makeContestant ("empty host loop", 44100.0, frames, {}, signal44));

        for (size_t s = 0; s < sets.size(); ++s)
        {
            if (! sets[s].available)
                continue;

            for (size_t v = 0; v < matrixBass.size(); ++v)
                for (bool baseline : { false, true })
                {
                    if (baseline && options.baseline == juce::File())
                        continue;

                    auto plugin = openMurvoWith (sets[s], baseline ? options.baseline : options.plugin,
                                                 baseline ? "Baseline" : "Murvo", folder, frames, matrixBass[v]);

                    if (plugin == nullptr)
                        return 1;

                    cells.push_back ({ s, v, b, add (makeContestant ("Murvo", 44100.0, frames, { keep (std::move (plugin)) }, signal44)),
                                       baseline });
                }
        }
    }

    std::vector<Contestant*> matrix;
    for (auto& c : matrixContestants)
        matrix.push_back (c.get());

    std::printf ("murvo-bench-peers: %s, %d rounds of %.2f s of audio each per contestant, 44.1 kHz stereo,"
                 " CPU time per sample and channel\n",
                 options.plugin.getFullPathName().toRawUTF8(), options.rounds, options.seconds);

    runInterleaved (matrix, options);

    const auto cellOf = [&] (size_t s, size_t v, size_t b, bool baseline = false) -> Contestant*
    {
        for (const auto& cell : cells)
            if (cell.set == s && cell.bass == v && cell.block == b && cell.baseline == baseline)
                return cell.contestant;
        return nullptr;
    };

    const auto ratioToCalf = [&] (const Contestant& c, size_t b)
    {
        return calfAt[b] != nullptr && c.median() > 0.0 ? calfAt[b]->median() / c.median() : 0.0;
    };

    std::printf ("\nMedian ns per sample and channel; after Murvo's, Calf Bass Enhancer's cost divided by Murvo's\n");
    std::printf ("  %-22s", "");
    for (int frames : matrixBlockSizes)
        std::printf ("   %5d frames     ", frames);
    std::printf ("\n");

    const auto peerRow = [&] (const char* name, const std::array<Contestant*, matrixBlockSizes.size()>& at)
    {
        std::printf ("  %-22s", name);
        for (auto* c : at)
        {
            if (c != nullptr)
                std::printf ("   %8.2f         ", c->median());
            else
                std::printf ("   %8s         ", "-");
        }
        std::printf ("\n");
    };

    peerRow ("Calf Bass Enhancer", calfAt);
    peerRow ("MDA SubSynth", mdaAt);
    peerRow ("empty host loop", emptyAt);

    for (size_t s = 0; s < sets.size(); ++s)
    {
        if (! sets[s].available)
        {
            std::printf ("  Murvo %-16s   (not on this processor)\n", sets[s].name);
            continue;
        }

        for (size_t v = 0; v < matrixBass.size(); ++v)
        {
            std::printf ("  Murvo %-9s %3d %%  ", sets[s].name, (int) std::lround (matrixBass[v] * 100.0f));

            for (size_t b = 0; b < matrixBlockSizes.size(); ++b)
            {
                const auto* c = cellOf (s, v, b);
                std::printf ("   %8.2f  1/%-5.1f", c->median(), ratioToCalf (*c, b));
            }

            std::printf ("\n");
        }
    }

    // The fixed cost of a call: a stereo 32-frame call beyond 32 frames at the 512-frame rate.
    const size_t b32 = 0, b512 = matrixBlockSizes.size() - 1;
    std::printf ("\nFixed cost of a call (ns per stereo 32-frame call beyond 32 frames at the 512-frame rate)\n");

    for (size_t s = 0; s < sets.size(); ++s)
    {
        if (! sets[s].available)
            continue;

        std::printf ("  Murvo %-9s", sets[s].name);
        for (size_t v = 0; v < matrixBass.size(); ++v)
            std::printf ("   Bass %3d %%: %6.0f", (int) std::lround (matrixBass[v] * 100.0f),
                         (cellOf (s, v, b32)->median() - cellOf (s, v, b512)->median()) * 32.0 * numChannels);
        std::printf ("\n");
    }

    if (calfAt[0] != nullptr)
    {
        double worst = 1.0e300;
        juce::String worstCell;

        for (const auto& cell : cells)
        {
            if (cell.baseline || std::string (sets[cell.set].variable) == "scalar")
                continue;

            const double ratio = ratioToCalf (*cell.contestant, cell.block);
            if (ratio < worst)
            {
                worst = ratio;
                worstCell = juce::String (sets[cell.set].name) + ", Bass " + juce::String (std::lround (matrixBass[cell.bass] * 100.0f))
                          + " %, " + juce::String (matrixBlockSizes[cell.block]) + " frames";
            }
        }

        if (! cells.empty() && worst < 1.0e300)
            std::printf ("\n  Worst vector cell: 1/%.1f of Calf Bass Enhancer (%s)\n", worst, worstCell.toRawUTF8());

        for (size_t s = 0; s < sets.size(); ++s)
            if (sets[s].available && (std::string (sets[s].variable) == "avx2" || std::string (sets[s].variable) == "neon"))
                std::printf ("  Typical (%s, Bass 22 %%, 512 frames): 1/%.1f of Calf Bass Enhancer\n",
                             sets[s].name, ratioToCalf (*cellOf (s, 1, b512), b512));
    }

    if (options.baseline != juce::File())
    {
        std::printf ("\nBaseline %s in the same rounds: its median ns, then this build's cost divided by the baseline's\n",
                     options.baseline.getFullPathName().toRawUTF8());

        for (size_t s = 0; s < sets.size(); ++s)
        {
            if (! sets[s].available)
                continue;

            for (size_t v = 0; v < matrixBass.size(); ++v)
            {
                std::printf ("  Baseline %-9s %3d %%", sets[s].name, (int) std::lround (matrixBass[v] * 100.0f));

                for (size_t b = 0; b < matrixBlockSizes.size(); ++b)
                {
                    const auto* before = cellOf (s, v, b, true);
                    std::printf ("   %8.2f  x%-5.2f", before->median(), cellOf (s, v, b)->median() / before->median());
                }

                std::printf ("\n");
            }

            std::printf ("  Baseline %-9s fixed cost of a call, ns:", sets[s].name);
            for (size_t v = 0; v < matrixBass.size(); ++v)
                std::printf (" %6.0f", (cellOf (s, v, b32, true)->median() - cellOf (s, v, b512, true)->median()) * 32.0 * numChannels);
            std::printf ("\n");
        }
    }

    matrix.clear();
    matrixContestants.clear();
    matrixPlugins.clear();
    folder.deleteRecursively();

    if (options.quick)
        return 0;

    //==============================================================================
    // Beyond the matrix: Murvo as loaded, at other rates, on silence, as 100 instances.
    auto murvoSilent = openMurvo (options.plugin, 44100.0);
    auto murvo96 = openMurvo (options.plugin, 96000.0);
    auto murvo192 = openMurvo (options.plugin, 192000.0);
    auto calfSilent = openPeer (calfUri);
    auto murvoVst3 = openMurvo (options.vst3, 44100.0);
    auto murvoLv2 = openMurvo (options.lv2, 44100.0);

    std::vector<std::unique_ptr<HostedPlugin>> hundred;
    const long long heapBeforeHundred = heapBytesInUse();

    for (int i = 0; i < 100; ++i)
    {
        hundred.push_back (openMurvo (options.plugin, 44100.0));

        if (hundred.back() == nullptr)
            return 1;
    }

    const long long heapAfterHundred = heapBytesInUse();

    if (murvoSilent == nullptr || murvo96 == nullptr || murvo192 == nullptr || murvoVst3 == nullptr || murvoLv2 == nullptr)
        return 1;

    const auto silence44 = makeSignal (44100.0, true);

    std::vector<HostedPlugin*> hundredPointers;
    for (auto& p : hundred)
        hundredPointers.push_back (p.get());

    auto cMurvo = makeContestant ("Murvo", 44100.0, blockSize, { murvo.get() }, signal44);
    auto cMurvoSilence = makeContestant ("Murvo, silence", 44100.0, blockSize, { murvoSilent.get() }, silence44);
    auto cCalfSilence = makeContestant ("Calf Bass Enhancer, silence", 44100.0, blockSize, { calfSilent.get() }, silence44);
    auto cMurvo96 = makeContestant ("Murvo, 96 kHz", 96000.0, blockSize, { murvo96.get() }, makeSignal (96000.0, false));
    auto cMurvo192 = makeContestant ("Murvo, 192 kHz", 192000.0, blockSize, { murvo192.get() }, makeSignal (192000.0, false));
    auto cMurvoVst3 = makeContestant ("Murvo.vst3", 44100.0, blockSize, { murvoVst3.get() }, signal44);
    auto cMurvoLv2 = makeContestant ("Murvo.lv2", 44100.0, blockSize, { murvoLv2.get() }, signal44);
    auto cHundred = makeContestant ("Murvo, 100 instances (each)", 44100.0, blockSize, hundredPointers, signal44);

    std::vector<Contestant*> murvoRows { cMurvo.get(), cMurvo96.get(), cMurvo192.get(), cMurvoSilence.get(), cHundred.get(),
                                       cMurvoVst3.get(), cMurvoLv2.get() };
    if (calfSilent != nullptr)
        murvoRows.push_back (cCalfSilence.get());

    runInterleaved (murvoRows, options);
    printTable ("Murvo as loaded, 512-frame blocks: rates, silence, 100 instances, VST3, LV2 (reference: Murvo at 44.1 kHz)",
                murvoRows, *cMurvo);

    std::printf ("\nHeap memory (malloc bytes in use after open + prepare + setParameter)\n");
    std::printf ("  first instance, library loading included  %10lld bytes\n", heapAfterFirst - heapBefore);
    std::printf ("  one more instance                         %10lld bytes\n", heapAfterSecond - heapAfterFirst);
    std::printf ("  100 more instances, each                  %10lld bytes\n", (heapAfterHundred - heapBeforeHundred) / 100);
    return 0;
}
