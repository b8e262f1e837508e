// murvo-render: renders audio files through the built Murvo plug-in, loaded through its VST 2
// entry point as a host loads it. With no files it renders a built-in bass line.
#include "AudioFiles.h"
#include "AudioLevels.h"
#include "DemoSignal.h"
#include "HostedPlugin.h"
#include "RenderOptions.h"
#include "SampleQuantiser.h"
#include "SpectrumPlot.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace
{
    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "murvo-render: error: %s\n", message.toRawUTF8());
        return 1;
    }

    /** A bar on stderr, only when stderr is a terminal and the file is long enough to wait for. */
    class ProgressBar
    {
    public:
        explicit ProgressBar (double seconds) : enabled (isatty (STDERR_FILENO) && seconds > 20.0) {}

        void show (double fraction)
        {
            if (! enabled)
                return;

            const int filled = (int) (fraction * width);
            if (filled == lastFilled)
                return;

            lastFilled = filled;
            std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                          std::string ((size_t) (width - filled), ' ').c_str(), (int) (fraction * 100.0));
            if (filled == width)
                std::fprintf (stderr, "\n");
        }

    private:
        static constexpr int width = 40;
        bool enabled;
        int lastFilled = -1;
    };

    /** Keeps the hosting layer's progress chatter ("Attempting to load VST: ...") off the
        terminal; the tool reports what matters itself. */
    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        std::error_code ec;
        return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), ec);
    }

    /** Runs the whole buffer through the plug-in in place, block by block. */
    bool render (HostedPlugin& plugin, juce::AudioBuffer<float>& audio, double sampleRate,
                 const RenderOptions& options, float& bassUsed, juce::String& error)
    {
        if (! plugin.prepare (sampleRate, options.blockSize, audio.getNumChannels()))
        {
            error = "the plug-in refuses " + juce::String (audio.getNumChannels()) + " channels";
            return false;
        }

        // Setting the parameter after preparing applies its mapping to the fresh chain, as a
        // host does when it restores a project; with no --bass the plug-in's own value is used.
        bassUsed = options.bass.value_or (plugin.getParameter (0));
        plugin.setParameter (0, bassUsed);

        ProgressBar progress (audio.getNumSamples() / sampleRate);
        juce::AudioBuffer<float> block (audio.getNumChannels(), options.blockSize);

        for (int start = 0; start < audio.getNumSamples(); start += options.blockSize)
        {
            const int n = std::min (options.blockSize, audio.getNumSamples() - start);
            block.setSize (audio.getNumChannels(), n, false, false, true);

            for (int c = 0; c < audio.getNumChannels(); ++c)
                block.copyFrom (c, 0, audio, c, start, n);

            plugin.processBlock (block);

            for (int c = 0; c < audio.getNumChannels(); ++c)
                audio.copyFrom (c, start, block, c, 0, n);

            progress.show ((double) (start + n) / audio.getNumSamples());
        }

        plugin.release();
        return true;
    }

    /** How a file is written: its bit depth, whether it holds floats, whether it is dithered. */
    struct Encoding
    {
        int bits = 0;
        bool floatingPoint = false;
        bool dithered = false;

        juce::String describe() const
        {
            return juce::String (bits) + "-bit " + (floatingPoint ? "float" : "integer")
                 + (dithered ? ", TPDF dither" : "");
        }
    };

    Encoding encodingFor (const AudioFiles& files, const juce::File& file, const LoadedAudio& input,
                          const RenderOptions& options)
    {
        Encoding e;
        const int requested = options.floatOutput ? 32 : input.bitsPerSample;
        e.bits = files.bitDepthFor (file, input.formatName, requested);
        e.floatingPoint = files.writesFloat (file, input.formatName, requested);
        e.dithered = ! e.floatingPoint && options.dither && e.bits <= 16;
        return e;
    }

    /** Writes samples as `encoding` says; a dithered encoding is dithered and rounded here,
        on a copy, and the file stores exactly those steps. */
    bool writeEncoded (AudioFiles& files, const juce::File& file, const juce::AudioBuffer<float>& samples,
                       double sampleRate, const Encoding& encoding, const juce::String& formatName, juce::String& error)
    {
        if (! encoding.dithered || ! SampleQuantiser::handles (encoding.bits))
            return files.write (file, samples, sampleRate, encoding.bits, formatName, error);

        juce::AudioBuffer<float> quantised;
        quantised.makeCopyOf (samples);
        SampleQuantiser (encoding.bits, encoding.dithered).process (quantised);
        return files.write (file, quantised, sampleRate, encoding.bits, formatName, error);
    }

    void printSummary (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out,
                       double sampleRate, float bass, const Encoding& encoding)
    {
        const auto levelsIn = AudioLevels::of (in), levelsOut = AudioLevels::of (out);
        const auto overs = countSamplesAtOrOverFullScale (out);
        const auto truePeak = truePeakDb (out);

        std::printf ("%.2f s at %g Hz, %d channel%s, Bass %d %% | in: peak %.1f dBFS, RMS %.1f dBFS"
                     " | out: peak %.1f dBFS, true peak %.1f dBTP, RMS %.1f dBFS | added harmonics above 150 Hz: %.1f dBFS RMS"
                     " | written %s",
                     in.getNumSamples() / sampleRate, sampleRate, in.getNumChannels(),
                     in.getNumChannels() == 1 ? "" : "s", (int) (bass * 100.0f),
                     levelsIn.peakDb, levelsIn.rmsDb, levelsOut.peakDb, truePeak, levelsOut.rmsDb,
                     addedHarmonicsDb (in, out, sampleRate), encoding.describe().toRawUTF8());

        if (overs == 0)
            std::printf (", nothing at or over full scale\n");
        else if (encoding.floatingPoint)
            std::printf (", %lld samples over full scale kept\n", (long long) overs);
        else
            std::printf (", %lld samples clipped at full scale\n", (long long) overs);

        // An integer file cannot hold them: say so where it cannot be missed.
        if (overs > 0 && ! encoding.floatingPoint)
            std::fprintf (stderr, "murvo-render: warning: %lld samples reach or exceed full scale and are clipped in the"
                                  " %d-bit output (true peak %+.1f dBTP); --float keeps them\n",
                          (long long) overs, encoding.bits, truePeak);
    }

    int run (const RenderOptions& options)
    {
        AudioFiles files;
        juce::String error;

        // Everything is checked and rendered before anything is written.
        LoadedAudio input;
        if (options.isDemo())
        {
            input.sampleRate = 44100.0;
            input.bitsPerSample = 24;
            input.formatName = "WAV file";
            input.samples = makeDemoBassLine (input.sampleRate);
        }
        else
        {
            if (sameFile (options.input, options.output))
                return fail ("OUT must not be IN: '" + options.output.getFullPathName() + "'");

            auto loaded = files.read (options.input, error);
            if (! loaded)
                return fail (error);
            input = std::move (*loaded);

            if (! files.canWrite (options.output) && options.output.getFileExtension().isNotEmpty())
                return fail ("cannot write '" + options.output.getFullPathName()
                             + "': unknown format (use .wav, .aif, .aiff or .flac)");
        }

        const auto outputFile = options.isDemo() ? options.demoFolder.getChildFile ("demo-out.wav") : options.output;
        const auto encoding = encodingFor (files, outputFile, input, options);

        if (options.floatOutput && ! encoding.floatingPoint)
            return fail ("--float needs a .wav output: '" + outputFile.getFullPathName()
                         + "' would hold " + juce::String (encoding.bits) + "-bit integers");

        if (options.plot != juce::File() && ! options.plot.hasFileExtension ("png"))
            return fail ("the plot must be a .png file: '" + options.plot.getFullPathName() + "'");

        auto plugin = HostedPlugin::load (options.plugin, error);
        if (plugin == nullptr)
            return fail ("cannot load the plug-in '" + options.plugin.getFullPathName() + "': " + error);

        juce::AudioBuffer<float> output;
        output.makeCopyOf (input.samples);
        float bass = 0.0f;
        if (! render (*plugin, output, input.sampleRate, options, bass, error))
            return fail (error);
        plugin.reset();

        auto plotFile = options.plot;

        if (options.isDemo())
        {
            if (! options.demoFolder.createDirectory())
                return fail ("cannot create the folder '" + options.demoFolder.getFullPathName() + "'");

            if (! files.write (options.demoFolder.getChildFile ("demo-in.wav"), input.samples, input.sampleRate,
                               input.bitsPerSample, input.formatName, error))
                return fail (error);

            if (plotFile == juce::File())
                plotFile = options.demoFolder.getChildFile ("demo-spectrum.png");
        }

        if (! writeEncoded (files, outputFile, output, input.sampleRate, encoding, input.formatName, error))
            return fail (error);

        if (plotFile != juce::File())
        {
            const auto title = "Murvo at Bass " + juce::String ((int) (bass * 100.0f)) + " %: "
                             + (options.isDemo() ? juce::String ("demo bass line") : options.input.getFileName());
            const auto image = drawSpectrumPlot (Spectrum::of (input.samples, input.sampleRate),
                                                 Spectrum::of (output, input.sampleRate), title);
            if (! writePng (image, plotFile))
                return fail ("cannot write the plot '" + plotFile.getFullPathName() + "'");
        }

        printSummary (input.samples, output, input.sampleRate, bass, encoding);
        std::printf ("wrote %s%s%s\n", outputFile.getFullPathName().toRawUTF8(),
                     plotFile != juce::File() ? " and " : "",
                     plotFile != juce::File() ? plotFile.getFullPathName().toRawUTF8() : "");
        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = parseRenderOptions (args, juce::File (MURVO_DEFAULT_PLUGIN), error);
    if (! options)
    {
        std::fprintf (stderr, "murvo-render: error: %s\n%s", error.toRawUTF8(), renderUsage);
        return 2;
    }

    if (options->showHelp)
    {
        std::printf ("%s", renderUsage);
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    const int result = run (*options);
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
