/*
 * Plans and runs one render. plan checks every name and opens the input before any work; run loads
 * the plug-in, streams the input through it block by block into a temporary file, reads that file
 * back, and only then commits the outputs. Plug-in loading, preparing, releasing and deletion go
 * through the JUCE message thread, while processBlock runs on the calling thread. Meters watch the
 * signal at three points: the input, the processed blocks and the decoded file. Failures return a
 * report with its error set, and temporary files not committed are removed when their
 * TemporaryOutput is destroyed.
 */
#include "RenderJob.h"

#include "AudioLevels.h"
#include "HostedPlugin.h"
#include "Loudness.h"
#include "SampleQuantiser.h"
#include "SpectrumPlot.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
    /** Runs f on JUCE's message thread and waits for it. */
    template <typename Function>
    void onMessageThread (Function&& f)
    {
        auto* messageManager = juce::MessageManager::getInstance();
        // On the message thread f runs at once.
        if (messageManager->isThisTheMessageThread())
        {
            f();
            return;
        }

        // The captureless lambda converts to the plain function pointer the call takes; f travels
        // through the void* context and is cast back to its own type. The call waits for f, so f's
        // captures by reference stay valid.
        messageManager->callFunctionOnMessageThread ([] (void* context) -> void*
        {
            (*static_cast<std::remove_reference_t<Function>*> (context))();
            return nullptr;
        }, &f);
    }

    /** A plug-in loaded, prepared, released and deleted on the message thread, as a host does;
        processBlock runs on the caller's thread. */
    class PluginOnMessageThread
    {
    public:
        ~PluginOnMessageThread()
        {
            // Release and deletion both happen on the message thread, so the unique_ptr's own
            // destructor later finds it already null.
            if (plugin != nullptr)
                onMessageThread ([this] { plugin->release(); plugin.reset(); });
        }

        bool load (const juce::File& file, int channels, std::string& error)
        {
            juce::String reason;
            // reason is filled in on the message thread and read here only after onMessageThread
            // has returned.
            onMessageThread ([&] { plugin = HostedPlugin::load (file, reason, channels); });
            if (plugin == nullptr)
                error = "cannot load the plug-in '" + file.getFullPathName().toStdString() + "': " + reason.toStdString();
            return plugin != nullptr;
        }

        bool prepare (double sampleRate, int blockSize, int channels)
        {
            bool ok = false;
            // Requires a successful load: plugin is dereferenced without a check.
            onMessageThread ([&] { ok = plugin->prepare (sampleRate, blockSize, channels); });
            return ok;
        }

        HostedPlugin& operator*() const  { return *plugin; }
        HostedPlugin* operator->() const { return plugin.get(); }

    private:
        std::unique_ptr<HostedPlugin> plugin;
    };

    std::string format (const char* pattern, ...)
    {
        char text[1024];
        va_list args;
        va_start (args, pattern);
        // vsnprintf cuts messages longer than 1023 characters and always terminates the text.
        std::vsnprintf (text, sizeof (text), pattern, args);
        va_end (args);
        return text;
    }

    /** What a finished file holds, as a player decodes it. */
    struct WrittenAudio
    {
        LevelMeter levels;
        juce::int64 beyondFullScale = 0;   // decoded samples beyond +-1.0
    };

    /** Reads a finished temporary file back: libsndfile must open it and find every frame,
        and what it holds is measured (after rounding, clipping and lossy encoding). */
    bool readBackWrittenAudio (const std::string& path, const std::string& shownName, juce::int64 frames,
                               const SampleEncoding& encoding, int blockSize, WrittenAudio& written,
                               LoudnessMeter& loudness, std::string& error)
    {
        std::string reason;
        auto reader = AudioFileReader::open (path, reason);
        if (reader == nullptr)
        {
            // libsndfile does not always report a write that fails while a file is completed
            // (a FLAC file's last frames): the file read back is the proof.
            const auto why = reason.find ("': ");
            // Only the part of the reader's reason after its first "': " is kept; a reason without
            // that sequence is kept whole.
            error = "cannot write '" + shownName + "': the finished file is incomplete when read back ("
                  + (why == std::string::npos ? reason : reason.substr (why + 3)) + ")";
            return false;
        }

        // A lossy file may decode to another frame count, so only other encodings must match
        // exactly.
        if (reader->getLengthInFrames() != frames && encoding.kind != SampleEncoding::Kind::lossy)
        {
            error = "cannot write '" + shownName + "': the written file holds " + std::to_string (reader->getLengthInFrames())
                  + " frames, not " + std::to_string (frames);
            return false;
        }

        SampleEncoding beyondFullScale;
        beyondFullScale.kind = SampleEncoding::Kind::lossy;   // holds: within +-1.0
        juce::AudioBuffer<float> block (reader->getNumChannels(), blockSize);
        for (;;)
        {
            // Negative is a read error, zero the end of the file.
            const int n = reader->read (block, blockSize, reason);
            if (n < 0)
            {
                error = "cannot write '" + shownName + "': the finished file does not read back (" + reason + ")";
                return false;
            }
            if (n == 0)
                return true;

            written.levels.add (block, n);
            loudness.add (block, n);
            // Counting with a lossy rule flags only samples beyond ±1.0, whatever the file's own
            // encoding.
            written.beyondFullScale += countSamplesNotHeld (block, n, beyondFullScale);
        }
    }

    /** Where the first sample that is not a finite number lies, and how many there are. */
    struct NonFiniteSamples
    {
        juce::int64 count = 0, firstFrame = 0;
        int firstChannel = 0;

        void add (const juce::AudioBuffer<float>& block, int numSamples, juce::int64 blockStart)
        {
            // Frames are scanned in order with channels inside each frame, so the first recorded
            // is the earliest frame and, within it, the lowest channel; count++ == 0 holds only
            // for that one.
            for (int i = 0; i < numSamples; ++i)
                for (int c = 0; c < block.getNumChannels(); ++c)
                    if (! std::isfinite (block.getSample (c, i)) && count++ == 0)
                    {
                        firstFrame = blockStart + i;
                        firstChannel = c;
                    }
        }
    };

    std::string baseName (const std::string& path)
    {
        // Splits only at '/', so a name without one is returned whole.
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }
}

//==============================================================================
RenderJob::~RenderJob() = default;

juce::int64 RenderJob::getLengthInFrames() const
{
    // reader is set by plan, so this needs a job that plan returned.
    return reader->getLengthInFrames();
}

std::unique_ptr<RenderJob> RenderJob::plan (const RenderRequest& request, const RenderSettings& settings,
                                            std::string& error)
{
    std::unique_ptr<RenderJob> job (new RenderJob());
    job->request = request;
    job->settings = settings;

    // The output is resolved first, so the comparisons below use the file its links lead to.
    auto output = OutputTarget::resolve (request.output, error);
    if (! output)
        return {};
    job->output = *output;

    // isSameFile on the resolved path also catches the input reached through a link or under
    // another name.
    if (isSameFile (request.input, output->path))
    {
        error = "OUT must not be IN: '" + request.output + "'";
        return {};
    }

    // Through links, under another name: in a batch, no output may replace another input.
    for (const auto& input : settings.inputs)
        if (isSameFile (input, output->path))
        {
            error = "cannot write '" + request.output + "': it is the input '" + input + "' of this run";
            return {};
        }

    // Two outputs of a batch that are one file through links: the later one would silently
    // replace the earlier one's render, so the earlier one keeps the file.
    for (const auto& other : settings.outputs)
    {
        // The scan stops at the first entry equal to this output's name, so only outputs listed
        // before it are compared and the earlier of two colliding outputs keeps the file.
        if (other == request.output)
            break;
        if (isSameFile (other, output->path))
        {
            error = "cannot write '" + request.output + "': it is the same file as '" + other + "', another output of this run";
            return {};
        }
    }

    // Either the given name or the link's destination may carry a known extension.
    if (! isWritableExtension (output->given) && ! isWritableExtension (output->path))
    {
        error = "cannot write '" + request.output + "': unknown format (use " + writableExtensions() + ")";
        return {};
    }

    if (! request.plot.empty())
    {
        auto plot = OutputTarget::resolve (request.plot, error);
        if (! plot)
            return {};
        const auto isAnInput = [&]
        {
            for (const auto& input : settings.inputs)
                if (isSameFile (plot->path, input))
                    return true;
            return isSameFile (plot->path, request.input);
        };
        // A plot that is the output or any input of the run is refused.
        if (isSameFile (plot->path, output->path) || isAnInput())
        {
            error = "the plot must be a file of its own: '" + request.plot + "'";
            return {};
        }
        job->plot = *plot;
    }

    // The input is opened only after every name check has passed.
    job->reader = AudioFileReader::open (request.input, error);
    if (job->reader == nullptr)
        return {};

    const auto rate = job->reader->getSampleRate();
    // Checked here because every LoudnessMeter built in run requires a rate that works().
    if (! LoudnessMeter::works (rate))
    {
        error = format ("cannot render '%s': its sample rate, %.0f Hz, is outside the %.0f to %.0f Hz murvo-render works at",
                        request.input.c_str(), rate, LoudnessMeter::lowestSampleRate, LoudnessMeter::highestSampleRate);
        return {};
    }

    // The given name's extension decides the format when it is known, over the destination's.
    auto encoding = chooseOutputEncoding (isWritableExtension (output->given) ? output->given : output->path,
                                          job->reader->getEncoding(), settings.floatOutput,
                                          job->reader->getNumChannels(), job->reader->getLengthInFrames(), error);
    if (! encoding)
    {
        error = "cannot write '" + request.output + "': " + error;
        return {};
    }
    job->encoding = *encoding;
    return job;
}

RenderReport RenderJob::run (std::atomic<juce::int64>& framesDone)
{
    RenderReport report;
    // failed stores the message and returns the report by value, so each failure is a single
    // return.
    const auto failed = [&report] (std::string message)
    {
        report.error = std::move (message);
        return report;
    };

    const int channels = reader->getNumChannels();
    const double sampleRate = reader->getSampleRate();
    const int blockSize = settings.blockSize;

    PluginOnMessageThread plugin;
    if (! plugin.load (settings.plugin, channels, report.error))
        return report;

    if (! plugin.prepare (sampleRate, blockSize, channels))
        return failed ("the plug-in refuses " + std::to_string (channels) + " channels");

    // Setting the parameter after preparing applies its mapping to the fresh chain, as a host
    // does when it restores a project; with no --bass the plug-in's own value is used.
    const float bass = settings.bass.value_or (plugin->getParameter (0));
    plugin->setParameter (0, bass);

    auto temporary = TemporaryOutput::create (output, report.error);
    if (temporary == nullptr)
        return report;

    std::string error;
    auto writer = AudioFileWriter::open (temporary->getDescriptor(), encoding, sampleRate, channels, error);
    if (writer == nullptr)
        return failed ("cannot write '" + request.output + "': " + error);

    const auto tags = reader->getTags();
    // The tags the output container cannot hold come back here and are listed in the warning at
    // the end.
    const auto droppedTags = writer->setTags (tags);

    // Only integer encodings SampleQuantiser handles are quantised here, and dither applies only
    // at 16 bits or fewer; otherwise the writer receives the float samples as they are.
    const bool quantise = encoding.kind == SampleEncoding::Kind::integer && SampleQuantiser::handles (encoding.bits);
    const bool dithered = quantise && settings.dither && encoding.bits <= 16;
    // When nothing is quantised, the quantiser is built at 16 bits and never used.
    SampleQuantiser quantiser (quantise ? encoding.bits : 16, dithered);

    // The dither's seed stands for the settings; each block's noise also depends on that
    // block's input, so files with other content get other noise.
    juce::uint32 bassBits = 0;
    // The float's bit pattern, not a rounded value, goes into the seed, so distinct bass values
    // give distinct high bits; memcpy copies it without type punning.
    std::memcpy (&bassBits, &bass, sizeof (bassBits));
    const auto settingsSeed = ((juce::uint64) bassBits << 32) ^ ((juce::uint64) blockSize << 8)
                            ^ ((juce::uint64) encoding.format * 0x9e3779b97f4a7c15ull) ^ (juce::uint64) sampleRate;

    LevelMeter levelsIn, levelsRendered;   // the input; the plug-in's output before it is written
    // loudnessOut is fed later, from the decoded file rather than from the processed blocks.
    LoudnessMeter loudnessIn (channels, sampleRate), loudnessOut (channels, sampleRate);
    NonFiniteSamples nonFinite;
    HarmonicsMeter harmonics (channels, sampleRate);
    std::optional<SpectrumAccumulator> spectrumIn, spectrumOut;
    if (! plot.path.empty())
    {
        spectrumIn.emplace (sampleRate);
        spectrumOut.emplace (sampleRate);
    }

    // Overs: samples the file cannot hold; in a float file, those beyond full scale, which
    // it keeps.
    SampleEncoding overRule = encoding;
    // For a float file, overs counts only samples beyond ±1.0, which the file keeps; for other
    // encodings, samples the encoding cannot hold.
    if (encoding.kind == SampleEncoding::Kind::floating)
        overRule.kind = SampleEncoding::Kind::lossy;
    juce::int64 overs = 0;
    juce::AudioBuffer<float> input (channels, blockSize), processed (channels, blockSize);

    for (juce::int64 blockIndex = 0;; ++blockIndex)
    {
        // With avoidReallocating true, restoring the full block size keeps the allocation that a
        // short last block shrank.
        input.setSize (channels, blockSize, false, false, true);
        const int n = reader->read (input, blockSize, error);
        if (n < 0)
            return failed (error);
        if (n == 0)
            break;

        // keepExistingContent true keeps the n samples just read while the size shrinks to n.
        input.setSize (channels, n, true, false, true);

        // Once one is found, the rest is only counted: nothing will be written.
        nonFinite.add (input, n, reader->getFramesRead() - n);
        if (nonFinite.count > 0)
            continue;

        // processed is a copy, so input stays unprocessed for the meters and the dither seed.
        processed.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            processed.copyFrom (c, 0, input, c, 0, n);

        plugin->processBlock (processed);

        levelsIn.add (input, n);
        levelsRendered.add (processed, n);
        loudnessIn.add (input, n);
        harmonics.add (input, processed, n);
        // Counted on the plug-in's float output, before quantising.
        overs += countSamplesNotHeld (processed, n, overRule);
        if (spectrumIn)
        {
            spectrumIn->add (input, n);
            spectrumOut->add (processed, n);
        }

        if (quantise)
        {
            if (dithered)
                quantiser.reseed (SampleQuantiser::seedFor (settingsSeed, blockIndex, input, n));
            quantiser.process (processed, n);
        }

        if (! writer->write (processed, n, error))
            return failed ("cannot write '" + request.output + "': " + error);

        // framesDone is atomic, so another thread can read the progress while this loop runs.
        framesDone += n;
    }

    if (nonFinite.count > 0)
        return failed (format ("cannot render '%s': it holds %" PRId64 " sample%s that %s not a finite number (NaN or"
                               " infinity), the first at frame %" PRId64 " (%.3f s) on channel %d; nothing was written",
                               request.input.c_str(), (int64_t) nonFinite.count, nonFinite.count == 1 ? "" : "s",
                               nonFinite.count == 1 ? "is" : "are", (int64_t) nonFinite.firstFrame,
                               (double) nonFinite.firstFrame / sampleRate, nonFinite.firstChannel + 1));

    // The writer is closed and released before finish closes the descriptor it wrote to.
    if (! writer->close (error))
        return failed ("cannot write '" + request.output + "': " + error);
    writer.reset();

    if (! temporary->finish (report.error))
        return report;
    WrittenAudio written;
    // The expected frame count is what was read from the input; loudnessOut receives its samples
    // here, from the decoded file.
    if (! readBackWrittenAudio (temporary->getPath(), request.output, reader->getFramesRead(), encoding, blockSize,
                                written, loudnessOut, report.error))
        return report;

    // A lossy encoder's output can go beyond full scale where its input did not: the decoded
    // file is what players clip.
    if (encoding.kind == SampleEncoding::Kind::lossy)
        overs = written.beyondFullScale;

    // Finished after every block, read-back included, so the true peaks count the last samples.
    loudnessIn.finish();
    loudnessOut.finish();

    std::unique_ptr<TemporaryOutput> plotTemporary;
    if (spectrumIn)
    {
        // A bass of 0.75 gives "Bass 75 %" in the title.
        const auto title = "Murvo at Bass " + juce::String (juce::roundToInt (bass * 100.0f)) + " %: "
                         + (request.plotTitle.empty() ? baseName (request.input) : request.plotTitle);
        const auto png = encodePng (drawSpectrumPlot (spectrumIn->finish(), spectrumOut->finish(), title));
        if (png.isEmpty())
            return failed ("cannot write the plot '" + request.plot + "': PNG encoding failed");

        plotTemporary = TemporaryOutput::create (plot, report.error);
        if (plotTemporary == nullptr
            || ! plotTemporary->write (png.getData(), png.getSize(), report.error)
            || ! plotTemporary->finish (report.error))
            return report;

        // The PNG is decoded from the temporary file before anything is committed.
        if (! juce::ImageFileFormat::loadFrom (juce::File (plotTemporary->getPath())).isValid())
            return failed ("cannot write the plot '" + request.plot + "': the written file does not read back");
    }

    // Everything is written and checked: now the targets are replaced, each in one step.
    if (plotTemporary != nullptr && ! plotTemporary->commit (report.error))
        return report;
    // The plot is committed before the audio file.
    if (! temporary->commit (report.error))
        return report;

    // 96000 frames at 48000 Hz gives 2.00 s.
    const double seconds = (double) reader->getFramesRead() / sampleRate;
    const auto truePeakOut = loudnessOut.truePeakDb();

    // Output peak and RMS come from the decoded file and the output true peak from loudnessOut;
    // the input figures come from the input blocks.
    report.summary = format ("%.2f s at %g Hz, %d channel%s, Bass %d %%"
                             " | in: peak %.1f dBFS, true peak %.1f dBTP, RMS %.1f dBFS, %s"
                             " | out: peak %.1f dBFS, true peak %.1f dBTP, RMS %.1f dBFS, %s"
                             " | added harmonics above 150 Hz: %.1f dBFS RMS | written %s%s",
                             seconds, sampleRate, channels, channels == 1 ? "" : "s", juce::roundToInt (bass * 100.0f),
                             levelsIn.peakDb(), loudnessIn.truePeakDb(), levelsIn.rmsDb(),
                             describeLoudness (loudnessIn.integratedLufs()).toRawUTF8(),
                             written.levels.peakDb(), truePeakOut, written.levels.rmsDb(),
                             describeLoudness (loudnessOut.integratedLufs()).toRawUTF8(),
                             harmonics.rmsDb(), encoding.describe().c_str(), dithered ? ", TPDF dither" : "");

    // The warnings below quote the decoded peak for a lossy file and, for an integer file, the
    // rendered peak before quantising; a float file gets no overs warning.
    if (overs == 0)
        report.summary += encoding.kind == SampleEncoding::Kind::floating ? ", nothing over full scale" : ", nothing clipped";
    else if (encoding.kind == SampleEncoding::Kind::floating)
        report.summary += format (", %" PRId64 " samples over full scale kept", (int64_t) overs);
    else
        report.summary += format (", %" PRId64 " samples clipped at full scale", (int64_t) overs);

    // A file that cannot hold them: say so where it cannot be missed.
    if (overs > 0 && encoding.kind == SampleEncoding::Kind::lossy)
        report.warning = format ("%" PRId64 " samples of the decoded %s output lie beyond full scale (peak %+.1f dBFS),"
                                 " which players clip; a float .wav (--float) keeps them",
                                 (int64_t) overs, encoding.describe().c_str(), written.levels.peakDb());
    else if (overs > 0 && encoding.kind != SampleEncoding::Kind::floating)
        report.warning = format ("%" PRId64 " samples reach or exceed full scale and are clipped in the %s output"
                                 " (the render peaks at %+.1f dBFS); --float keeps them",
                                 (int64_t) overs,
                                 encoding.kind == SampleEncoding::Kind::integer ? (std::to_string (encoding.bits) + "-bit").c_str()
                                                                                : encoding.describe().c_str(),
                                 levelsRendered.peakDb());

    // The kept count is all tags less the dropped ones: 5 tags with 2 dropped gives "3 of 5 tags
    // kept".
    if (! tags.empty())
        report.summary += format (", %d of %d tags kept", (int) (tags.size() - droppedTags.size()), (int) tags.size());

    if (! droppedTags.empty())
    {
        std::string names;
        for (const auto& name : droppedTags)
            names += (names.empty() ? "" : ", ") + name;
        // Joined to an overs warning with "; ", so a single warning line carries both.
        report.warning += (report.warning.empty() ? "" : "; ") + ("the " + encoding.containerName()
                        + " output cannot hold these tags of the input, which are dropped: " + names);
    }

    // Names the output, its container and, when one was written, the plot.
    report.written = request.output + " (" + encoding.containerName() + ")" + (plotTemporary != nullptr ? " and " + request.plot : "");
    report.succeeded = true;
    return report;
}
