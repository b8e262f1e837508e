// Murvo against its peers, through one host harness (HostedPlugin, JUCE's hosting) and in
// one interleaved run: Murvo.so as a VST 2 plug-in, Murvo.vst3 through JUCE's VST3 wrapper,
// Calf Bass Enhancer and MDA SubSynth as LV2 plug-ins, all fed the same bass-heavy stereo signal at 44.1 kHz in 512-sample blocks.
//
// Each round gives every contestant the same amount of audio, one after the other, in an
// order that rotates from round to round; the cost is the thread's CPU time per sample and
// channel, including the copy of each block into the buffer (the "empty host loop" row
// measures that copy alone). Medians over the rounds and their ratios are printed, then
// Murvo at 96 and 192 kHz, on silence, as 100 instances at once, and the heap memory of
// one instance.
//
//     murvo-bench-peers [--plugin path/to/Murvo.so] [--vst3 path/to/Murvo.vst3] [--rounds n] [--seconds s]

#include "HostedPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

namespace
{
    constexpr int numChannels = 2;
    constexpr int blockSize = 512;
    constexpr float murvoBass = 0.22f; // the parameter as a new instance has it, applied once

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
        juce::AudioBuffer<float> block { numChannels, blockSize };
        int position = 0;
        std::vector<double> nsPerSampleChannel; // one per round

        /** Plays `seconds` of audio through every plug-in; returns CPU ns per sample,
            channel and instance. */
        double play (double seconds)
        {
            const int numBlocks = juce::jmax (1, (int) (seconds * sampleRate / blockSize));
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

                position = (position + blockSize) % (signal.getNumSamples() - blockSize);
            }

            const double elapsed = threadSeconds() - start;
            const double units = (double) numBlocks * blockSize * numChannels * (double) juce::jmax<size_t> (1, plugins.size());
            return 1.0e9 * elapsed / units;
        }

        void copyBlock()
        {
            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, signal, c, position, blockSize);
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
        juce::File plugin;
        juce::File vst3;
        int rounds = 15;
        double seconds = 1.0;
    };

    bool parse (int argc, char** argv, Options& options)
    {
        options.plugin = juce::File (MURVO_DEFAULT_PLUGIN);
        options.vst3 = juce::File (MURVO_DEFAULT_VST3);

        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            const bool hasValue = i + 1 < argc;

            if (arg == "--plugin" && hasValue)
                options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            else if (arg == "--vst3" && hasValue)
                options.vst3 = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            else if (arg == "--rounds" && hasValue)
                options.rounds = juce::String (argv[++i]).getIntValue();
            else if (arg == "--seconds" && hasValue)
                options.seconds = juce::String (argv[++i]).getDoubleValue();
            else
                return false;
        }

        return options.rounds > 0 && options.seconds > 0.0 && options.seconds < 60.0;
    }

    std::unique_ptr<HostedPlugin> openMurvo (const juce::File& file, double sampleRate)
    {
        juce::String error;
        auto plugin = HostedPlugin::load (file, error);

        if (plugin == nullptr || ! plugin->prepare (sampleRate, blockSize, numChannels))
        {
            std::fprintf (stderr, "murvo-bench-peers: cannot open %s: %s\n", file.getFullPathName().toRawUTF8(),
                          error.toRawUTF8());
            return {};
        }

        plugin->setParameter (0, murvoBass);
        return plugin;
    }

    std::unique_ptr<HostedPlugin> openPeer (const char* uri)
    {
        juce::String error;
        auto plugin = HostedPlugin::loadLv2 (uri, error);

        if (plugin == nullptr || ! plugin->prepare (44100.0, blockSize, numChannels))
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
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: murvo-bench-peers [--plugin path/to/Murvo.so] [--vst3 path/to/Murvo.vst3] [--rounds n] [--seconds s]\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    // Memory first, on a fresh heap: the first instance includes loading the library.
    const long long heapBefore = heapBytesInUse();
    auto murvo = openMurvo (options.plugin, 44100.0);
    const long long heapAfterFirst = heapBytesInUse();
    auto murvoSecond = openMurvo (options.plugin, 44100.0);
    const long long heapAfterSecond = heapBytesInUse();

    if (murvo == nullptr || murvoSecond == nullptr)
        return 1;

    // The same processor through JUCE's VST3 wrapper and JUCE's VST3 host.
    auto murvoVst3 = openMurvo (options.vst3, 44100.0);
    auto murvoSilent = openMurvo (options.plugin, 44100.0);
    auto murvo96 = openMurvo (options.plugin, 96000.0);
    auto murvo192 = openMurvo (options.plugin, 192000.0);
    auto calf = openPeer (calfUri);
    auto calfSilent = openPeer (calfUri);
    auto mda = openPeer (mdaUri);

    std::vector<std::unique_ptr<HostedPlugin>> hundred;
    const long long heapBeforeHundred = heapBytesInUse();

    for (int i = 0; i < 100; ++i)
    {
        hundred.push_back (openMurvo (options.plugin, 44100.0));

        if (hundred.back() == nullptr)
            return 1;
    }

    const long long heapAfterHundred = heapBytesInUse();

    if (murvoVst3 == nullptr || murvoSilent == nullptr || murvo96 == nullptr || murvo192 == nullptr)
        return 1;

    const auto signal44 = makeSignal (44100.0, false);
    const auto silence44 = makeSignal (44100.0, true);

    const auto contestant = [] (const juce::String& name, double rate, std::vector<HostedPlugin*> plugins,
                                const juce::AudioBuffer<float>& signal)
    {
        auto c = std::make_unique<Contestant>();
        c->name = name;
        c->sampleRate = rate;
        c->plugins = std::move (plugins);
        c->signal = signal;
        return c;
    };

    std::vector<HostedPlugin*> hundredPointers;
    for (auto& p : hundred)
        hundredPointers.push_back (p.get());

    auto cMurvo = contestant ("Murvo", 44100.0, { murvo.get() }, signal44);
    auto cMurvoVst3 = contestant ("Murvo.vst3", 44100.0, { murvoVst3.get() }, signal44);
    auto cCalf = contestant ("Calf Bass Enhancer", 44100.0, { calf.get() }, signal44);
    auto cMda = contestant ("MDA SubSynth", 44100.0, { mda.get() }, signal44);
    auto cEmpty = contestant ("empty host loop (block copy)", 44100.0, {}, signal44);
    auto cMurvoSilence = contestant ("Murvo, silence", 44100.0, { murvoSilent.get() }, silence44);
    auto cCalfSilence = contestant ("Calf Bass Enhancer, silence", 44100.0, { calfSilent.get() }, silence44);
    auto cMurvo96 = contestant ("Murvo, 96 kHz", 96000.0, { murvo96.get() }, makeSignal (96000.0, false));
    auto cMurvo192 = contestant ("Murvo, 192 kHz", 192000.0, { murvo192.get() }, makeSignal (192000.0, false));
    auto cHundred = contestant ("Murvo, 100 instances (each)", 44100.0, hundredPointers, signal44);

    std::vector<Contestant*> all { cMurvo.get(), cMurvoVst3.get(), cEmpty.get(), cMurvoSilence.get(), cMurvo96.get(),
                                   cMurvo192.get(), cHundred.get() };
    std::vector<Contestant*> peers { cMurvo.get(), cMurvoVst3.get() };

    if (calf != nullptr)
    {
        all.push_back (cCalf.get());
        peers.push_back (cCalf.get());
    }

    if (mda != nullptr)
    {
        all.push_back (cMda.get());
        peers.push_back (cMda.get());
    }

    if (calfSilent != nullptr)
        all.push_back (cCalfSilence.get());

    std::printf ("murvo-bench-peers: %s, %d rounds of %.2f s of audio each, stereo, %d-sample blocks,"
                 " CPU time per sample and channel\n",
                 options.plugin.getFullPathName().toRawUTF8(), options.rounds, options.seconds, blockSize);

    runInterleaved (all, options);

    peers.push_back (cEmpty.get());
    printTable ("44.1 kHz, bass-heavy signal (reference: Murvo)", peers, *cMurvo);

    std::printf ("  Murvo.vst3 costs %.2f x Murvo.so (VST 2)\n", cMurvoVst3->median() / cMurvo->median());

    if (calf != nullptr)
        std::printf ("  Murvo costs 1/%.1f of Calf Bass Enhancer\n", cCalf->median() / cMurvo->median());

    if (mda != nullptr)
        std::printf ("  Murvo costs %.2f x MDA SubSynth\n", cMurvo->median() / cMda->median());

    std::vector<Contestant*> murvoRows { cMurvo.get(), cMurvo96.get(), cMurvo192.get(), cMurvoSilence.get(), cHundred.get() };
    if (calfSilent != nullptr)
        murvoRows.push_back (cCalfSilence.get());
    printTable ("Murvo: rates, silence, 100 instances (reference: Murvo at 44.1 kHz)", murvoRows, *cMurvo);

    std::printf ("\nHeap memory (malloc bytes in use after open + prepare + setParameter)\n");
    std::printf ("  first instance, library loading included  %10lld bytes\n", heapAfterFirst - heapBefore);
    std::printf ("  one more instance                         %10lld bytes\n", heapAfterSecond - heapAfterFirst);
    std::printf ("  100 more instances, each                  %10lld bytes\n", (heapAfterHundred - heapBeforeHundred) / 100);
    return 0;
}
