// murvo-render: renders audio files through the built Murvo plug-in, loaded through its VST 2
// entry point as a host loads it. With --demo it renders a built-in bass line.
#include "BatchRunner.h"
#include "DefaultPlugin.h"
#include "DemoSignal.h"
#include "Interruption.h"
#include "OutputCommit.h"
#include "RenderOptions.h"
#include "SoundFiles.h"

#include "MurvoVersion.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>

namespace
{
    enum ExitCode
    {
        allRendered = 0,
        renderFailed = 1,
        badCommandLine = 2
    };

    int fail (const std::string& message, int code = renderFailed)
    {
        std::fprintf (stderr, "murvo-render: error: %s\n", message.c_str());
        return code;
    }

    /** Keeps the hosting layer's progress chatter ("Attempting to load VST: ...") off the
        terminal; the tool reports what matters itself. */
    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    std::string absolute (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName().toStdString();
    }

    /** Writes the demo's input, a 24-bit WAV, the way every output is written. */
    bool writeDemoInput (const std::string& path, std::string& error)
    {
        const double sampleRate = 44100.0;
        const auto samples = makeDemoBassLine (sampleRate);

        auto target = OutputTarget::resolve (path, error);
        if (! target)
            return false;
        auto temporary = TemporaryOutput::create (*target, error);
        if (temporary == nullptr)
            return false;

        const auto encoding = SampleEncoding::fromFormat (SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        auto writer = AudioFileWriter::open (temporary->getDescriptor(), encoding, sampleRate, samples.getNumChannels(), error);
        if (writer == nullptr)
            return false;

        // On the 24-bit grid, so that the file holds exactly these samples.
        juce::AudioBuffer<float> onGrid;
        onGrid.makeCopyOf (samples);
        for (int c = 0; c < onGrid.getNumChannels(); ++c)
            for (int i = 0; i < onGrid.getNumSamples(); ++i)
                onGrid.setSample (c, i, std::round (onGrid.getSample (c, i) * 8388608.0f) / 8388608.0f);

        return writer->write (onGrid, onGrid.getNumSamples(), error) && writer->close (error)
            && temporary->finish (error) && temporary->commit (error);
    }

    int run (const RenderOptions& options)
    {
        RenderSettings settings;
        settings.plugin = juce::File (absolute (options.plugin));
        settings.bass = options.bass;
        settings.blockSize = options.blockSize;
        settings.floatOutput = options.floatOutput;
        settings.dither = options.dither;

        std::vector<RenderRequest> requests;

        if (options.isDemo())
        {
            const auto folder = juce::File (absolute (options.demoFolder));
            if (! folder.createDirectory())
                return fail ("cannot create the folder '" + folder.getFullPathName().toStdString() + "'");

            std::string error;
            const auto input = folder.getChildFile ("demo-in.wav").getFullPathName().toStdString();
            if (! writeDemoInput (input, error))
                return fail (error);

            RenderRequest request;
            request.input = input;
            request.output = folder.getChildFile ("demo-out.wav").getFullPathName().toStdString();
            request.plot = options.plot.isNotEmpty() ? absolute (options.plot)
                                                     : folder.getChildFile ("demo-spectrum.png").getFullPathName().toStdString();
            request.plotTitle = "demo bass line";
            requests.push_back (request);
        }
        else if (options.isBatch())
        {
            namespace fs = std::filesystem;
            std::error_code ec;
            const auto folder = absolute (options.outputFolder);
            if (! fs::is_directory (folder, ec))
                return fail ("-o: '" + options.outputFolder.toStdString() + "' is not a folder");

            // Two inputs with one name would overwrite each other's output.
            std::set<std::string> names;
            for (const auto& input : options.inputs)
            {
                RenderRequest request;
                request.input = input.toStdString();
                request.output = (fs::path (folder) / fs::path (request.input).filename()).string();
                if (! names.insert (request.output).second)
                    return fail ("two inputs would both be written to '" + request.output + "'", badCommandLine);
                requests.push_back (request);
            }
        }
        else
        {
            RenderRequest request;
            request.input = options.inputs.front().toStdString();
            request.output = options.output.toStdString();
            request.plot = options.plot.isNotEmpty() ? options.plot.toStdString() : std::string();
            requests.push_back (request);
        }

        for (const auto& request : requests)
        {
            settings.inputs.push_back (request.input);
            settings.outputs.push_back (request.output);
        }

        const int jobs = options.jobs > 0 ? options.jobs : (int) std::max (1u, std::thread::hardware_concurrency());
        BatchRunner runner (std::move (requests), settings, jobs);
        return runner.run() == 0 ? allRendered : renderFailed;
    }
}

/** The running program's real path, found through the kernel: argv[0] may be a bare name
    looked up on PATH, or a link. */
static juce::File runningProgram()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink ("/proc/self/exe", error);
    return error ? juce::File() : juce::File (juce::String (path.string()));
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Nothing asked: how to ask, as a usage error (nothing is rendered unasked).
    if (args.isEmpty())
    {
        std::fprintf (stderr, "%s", renderUsage);
        return badCommandLine;
    }

    juce::String error;
    const auto options = parseRenderOptions (args,
                                             findDefaultPlugin (runningProgram(),
                                                                juce::File (MURVO_BUILD_TOOL_FOLDER),
                                                                juce::File (MURVO_BUILT_PLUGIN),
                                                                juce::File (MURVO_USER_PLUGIN)).getFullPathName(),
                                             error);
    if (! options)
    {
        std::fprintf (stderr, "murvo-render: error: %s\n(murvo-render --help shows how to use it)\n", error.toRawUTF8());
        return badCommandLine;
    }

    if (options->showHelp)
    {
        std::printf ("%s", renderUsage);
        return allRendered;
    }

    if (options->showVersion)
    {
        std::printf ("murvo-render %s (%s)\n", MURVO_VERSION_STRING, sf_version_string());
        return allRendered;
    }

    // A file-size limit makes a write fail with EFBIG, reported like any other write error,
    // instead of ending the process with a temporary file left behind.
    std::signal (SIGXFSZ, SIG_IGN);
    permissionsForNewFiles(); // read the umask once, before any thread starts
    interruption::watchSignals();

    const juce::ScopedJuceInitialiser_GUI juce;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    const int result = run (*options);
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
