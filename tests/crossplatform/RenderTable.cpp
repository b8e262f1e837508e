/*
    murvo-render-table: renders a fixed table of signals and Bass values through Murvo's VST 2
    plug-in, and saves and restores its state, the same way on Linux and on Windows, so that
    the two builds can be compared byte for byte (compare-builds.sh).

      murvo-render-table render PLUGIN SIMD OUT     one line per case: signal, Bass, the
                                                    output's hash and its peak; SIMD (scalar,
                                                    avx2, avx512) is the path the plug-in is
                                                    told to take (MURVO_SIMD, read at load)
      murvo-render-table render-lv2 LIBRARY SIMD OUT  the same through the LV2 bundle's library
      murvo-render-table render-vst3 LIBRARY SIMD OUT the same through the VST3 bundle's library
      murvo-render-table bench PLUGIN SIMD          the VST 2 plug-in's cost on a bass-heavy
                                                    signal, nanoseconds per sample and channel
                                                    (best of 5 runs of 20 s of audio); for
                                                    bench/windows-under-wine.sh, not a test
      murvo-render-table save PLUGIN BASS OUT       the state after Bass is set to BASS
      murvo-render-table restore PLUGIN IN OUT      restores IN, then saves the state to OUT and
                                                    prints Bass as restored

    A bare host on the plug-in's ABI declarations (VstAbi.h, LV2's C header and the VST3 SDK's
    interfaces through our bare VST3 host): it links nothing of the product, so each build
    checks the other's plug-in exactly as a host would load it.
*/
#include "BareVst3Audio.h"
#include "SharedLibrary.h"
#include "Lv2Ports.h"
#include "VstAbi.h"
#include "RenderTableCases.h"

#include <lv2/core/lv2.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    using namespace vst2;
    using namespace rendertable;

    IntPtr hostCallback (Effect*, Int32 opcode, Int32, IntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? vstVersion : 0;
    }

    [[noreturn]] void fail (const std::string& why)
    {
        std::fprintf (stderr, "murvo-render-table: %s\n", why.c_str());
        std::exit (1);
    }

    void setEnvironment (const char* name, const char* value)
    {
       #if defined (_WIN32)
        _putenv_s (name, value);
       #else
        setenv (name, value, 1);
       #endif
    }

    /** A function of the library at path (kept loaded until the process ends). */
    void* findFunction (const char* path, const char* name)
    {
        auto* entry = (new testsupport::SharedLibrary (path))->function<void*> (name);
        if (entry == nullptr)
            fail (std::string ("cannot load ") + name + " from " + path);
        return entry;
    }

    /** The plug-in's VST 2 effect, opened and set to the table's rate and block size. */
    Effect* openPlugin (const char* path)
    {
        auto* entry = findFunction (path, "VSTPluginMain");

        auto* effect = reinterpret_cast<Effect* (*) (HostCallback)> (entry) (hostCallback);

        if (effect == nullptr || effect->magic != effectMagic || effect->numInputs != 2 || effect->numOutputs != 2)
            fail ("the plug-in did not open as a stereo effect");

        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
        effect->dispatcher (effect, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
        return effect;
    }

    void closePlugin (Effect* effect)
    {
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
    }

    struct Vst2Format final : Format
    {
        explicit Vst2Format (const char* path) : effect (openPlugin (path)) {}
        ~Vst2Format() override { closePlugin (effect); }

        void restart (float bass) override
        {
            effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
            effect->setParameter (effect, 0, bass);
            effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        }

        void process (float** ins, float** outs, int numFrames) override
        {
            effect->processReplacing (effect, ins, outs, numFrames);
        }

        Effect* effect;
    };

    struct Lv2Format final : Format
    {
        explicit Lv2Format (const char* path)
        {
            auto entry = reinterpret_cast<LV2_Descriptor_Function> (findFunction (path, "lv2_descriptor"));
            descriptor = entry (0);
            const LV2_Feature* const features[] = { nullptr };

            if (descriptor == nullptr || std::strcmp (descriptor->URI, lv2ports::stereoUri) != 0
                || (instance = descriptor->instantiate (descriptor, sampleRate, "", features)) == nullptr)
                fail ("the LV2 plug-in did not open as Murvo's stereo plug-in");

            descriptor->connect_port (instance, lv2ports::bass, &bass);
        }

        ~Lv2Format() override
        {
            descriptor->deactivate (instance);
            descriptor->cleanup (instance);
        }

        void restart (float newBass) override
        {
            if (active)
                descriptor->deactivate (instance);
            bass = newBass;
            descriptor->activate (instance);
            active = true;
        }

        void process (float** ins, float** outs, int numFrames) override
        {
            for (std::uint32_t c = 0; c < 2; ++c)
            {
                descriptor->connect_port (instance, lv2ports::firstInput + c, ins[c]);
                descriptor->connect_port (instance, lv2ports::firstOutput (2) + c, outs[c]);
            }
            descriptor->run (instance, (std::uint32_t) numFrames);
        }

        const LV2_Descriptor* descriptor = nullptr;
        LV2_Handle instance = nullptr;
        float bass = 0.0f;
        bool active = false;
    };

    /** The VST3 component driven as a DAW drives it: stereo buses, switched off and on around
        each change of Bass, so that each case starts from a freshly prepared chain. */
    struct Vst3Format final : Format
    {
        explicit Vst3Format (const char* path) : vst3 (path)
        {
            Steinberg::Vst::ParameterInfo bass {};

            if (! audio.isReady() || ! vst3.findParameter (u"Bass", bass))
                fail ("the VST3 plug-in did not open: " + vst3.whatFailed());

            bassId = bass.id;
            const auto stereo = Steinberg::Vst::SpeakerArr::kStereo;

            if (! audio.configure (sampleRate, blockSize, stereo, stereo))
                fail ("the VST3 plug-in refused stereo at the table's rate");
        }

        void restart (float bass) override
        {
            audio.switchOff();
            // Switched off, the controller hands the value to the processor at once.
            vst3.getController().setParamNormalized (bassId, bass);

            if (! audio.switchOn())
                fail ("the VST3 plug-in did not switch on");
        }

        void process (float** ins, float** outs, int numFrames) override
        {
            if (audio.process (ins, outs, 2, numFrames) != Steinberg::kResultTrue)
                fail ("the VST3 plug-in did not process a block");
        }

        vst3test::BareVst3Instance vst3;
        vst3test::BareVst3Audio audio { vst3 };
        Steinberg::Vst::ParamID bassId = 0;
    };

    void bench (const char* path)
    {
        Vst2Format format (path);
        constexpr int seconds = 20, total = seconds * (int) sampleRate;   // a whole number of blocks
        static_assert (total % blockSize == 0);
        // The signal is made before the clock runs: only the plug-in is timed.
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize ((size_t) total);
            out[c].resize ((size_t) blockSize);
            for (int i = 0; i < total; ++i)
                in[c][(size_t) i] = 0.4f * sine (45.0, i) + 0.1f * noise (i, c);
        }

        double best = 1.0e9;
        for (int run = 0; run < 5; ++run)
        {
            format.restart (0.5f);
            const auto start = std::chrono::steady_clock::now();

            for (int done = 0; done < total; done += blockSize)
            {
                float* ins[] = { in[0].data() + done, in[1].data() + done };
                float* outs[] = { out[0].data(), out[1].data() };
                format.process (ins, outs, blockSize);
            }

            const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
            best = std::min (best, elapsed.count() / (2.0 * total));
        }

        std::printf ("%.2f\n", best);
    }

    std::vector<char> getState (Effect* effect)
    {
        void* data = nullptr;
        const auto size = effect->dispatcher (effect, effGetChunk, 0, 0, &data, 0.0f);
        if (size <= 0 || data == nullptr)
            fail ("the plug-in gave no state");
        auto* bytes = static_cast<const char*> (data);
        return { bytes, bytes + size };
    }

    void writeFile (const char* path, const std::vector<char>& bytes)
    {
        std::ofstream (path, std::ios::binary).write (bytes.data(), (std::streamsize) bytes.size());
    }

    void save (const char* path, float bass, const char* outPath)
    {
        auto* effect = openPlugin (path);
        effect->setParameter (effect, 0, bass);
        writeFile (outPath, getState (effect));
        closePlugin (effect);
    }

    void restore (const char* path, const char* inPath, const char* outPath)
    {
        std::ifstream file (inPath, std::ios::binary);
        std::vector<char> state { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
        if (state.empty())
            fail (std::string ("cannot read ") + inPath);

        auto* effect = openPlugin (path);
        effect->setParameter (effect, 0, 0.0f);
        effect->dispatcher (effect, effSetChunk, 0, (IntPtr) state.size(), state.data(), 0.0f);
        std::printf ("bass %.6f\n", (double) effect->getParameter (effect, 0));
        writeFile (outPath, getState (effect));
        closePlugin (effect);
    }
}

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";

    if ((mode == "render" || mode == "render-lv2" || mode == "render-vst3") && argc == 5)
    {
        // Before the library loads: the plug-in reads it once, at load.
        setEnvironment ("MURVO_SIMD", argv[3]);

        if (mode == "render")
        {
            Vst2Format format (argv[2]);
            render (format, argv[4]);
        }
        else if (mode == "render-lv2")
        {
            Lv2Format format (argv[2]);
            render (format, argv[4]);
        }
        else
        {
            Vst3Format format (argv[2]);
            render (format, argv[4]);
        }
    }
    else if (mode == "bench" && argc == 4)
    {
        setEnvironment ("MURVO_SIMD", argv[3]);
        bench (argv[2]);
    }
    else if (mode == "save" && argc == 5)
        save (argv[2], std::strtof (argv[3], nullptr), argv[4]);
    else if (mode == "restore" && argc == 5)
        restore (argv[2], argv[3], argv[4]);
    else
        fail ("usage: render PLUGIN SIMD OUT | render-lv2 LIBRARY SIMD OUT | render-vst3 LIBRARY SIMD OUT | bench PLUGIN SIMD | save PLUGIN BASS OUT | restore PLUGIN IN OUT");

    return 0;
}
