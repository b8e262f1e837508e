// What a hostile or merely unlucky user does to the tool: input that is not numbers, outputs
// that are other inputs or protected files, rates the meters cannot take, signals in the
// middle of a batch. Each either works, checked by what it wrote, or fails with a clear
// message, a non-zero exit and nothing on disk changed.

#include "RenderTestSupport.h"

#include <csignal>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rendertest;

// Declared so that posix_spawn in BackgroundRender can hand this process's environment to the
// child.
extern char** environ;

namespace
{
    // Also the base for the seconds in the tool's messages: frame 22050 at 44100 Hz is 0.500 s.
    constexpr double rate = 44100.0;

    // By default writes a stereo 16-bit WAV of 10000 frames, the frame count later tests expect to
    // find in a replaced output.
    void writeInput (const juce::File& file, int frames = 10000, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
    {
        writeSoundFile (file, format, testSignal (2, frames, rate), rate);
    }

    /** Hidden files in a folder: temporary files left behind. */
    juce::StringArray hiddenFilesIn (const juce::File& folder)
    {
        // Looks at the folder's own files only, not subfolders. Any name starting with "." counts,
        // so the checks expect no dot-files of their own in these folders.
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (f.getFileName().startsWith ("."))
                names.add (f.getFileName());
        return names;
    }

    struct stat statusOf (const juce::File& file)
    {
        // Zero-initialised, so a file that cannot be stat'ed comes back with every field zero.
        struct stat s {};
        ::stat (file.getFullPathName().toRawUTF8(), &s);
        return s;
    }
}

//==============================================================================
TEST_F (RenderTool, InputWithSamplesThatAreNotNumbersIsRefusedWithTheirCountAndPlace)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        // The channel here counts from 0, while the tool's messages count from 1: channel 0 is
        // reported as "channel 1".
        std::vector<std::tuple<int, int, float>> samples;   // channel, frame, value
        const char* message;
    };
    // In the first case, two NaNs share frame 22050, and the count of 5 includes both. The first
    // by frame is on channel 0, reported as "channel 1" at 22050 / 44100 = 0.500 s. Frame 44099 is
    // 0.99998 s, shown as 1.000 s at three decimals.
    const Case cases[] = {
        { "five NaNs", { { 0, 22050, nan }, { 1, 22050, nan }, { 0, 30000, nan }, { 1, 40000, nan }, { 0, 40001, nan } },
          "it holds 5 samples that are not a finite number (NaN or infinity), the first at frame 22050 (0.500 s) on channel 1" },
        { "one infinity on the right", { { 1, 4410, inf } },
          "it holds 1 sample that is not a finite number (NaN or infinity), the first at frame 4410 (0.100 s) on channel 2" },
        { "minus infinity in the last frame", { { 0, 44099, -inf } }, "the first at frame 44099 (1.000 s) on channel 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // 44100 frames at 44100 Hz is one second, so every frame set below lies inside the signal.
        auto signal = testSignal (2, 44100, rate, 0.35);
        for (const auto& [channel, frame, value] : c.samples)
            signal.setSample (channel, frame, value);
        // A float WAV keeps NaN and infinity as written; integer PCM has no code for either.
        writeSoundFile (folder.getChildFile ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, signal, rate);
        // out.wav exists beforehand, so a refusal must also leave an existing output unchanged.
        writeInput (folder.getChildFile ("out.wav"), 100);

        // The same refusal must happen for an existing output, for another container and for a new
        // name. The folder snapshot must match before and after each run.
        for (const auto* out : { "out.wav", "out.flac", "new.aiff" })
        {
            const auto before = snapshotOf (folder);
            const auto r = runTool (folder, juce::String ("in.wav ") + out);
            EXPECT_EQ (r.exitCode, 1) << out << ": " << r.out;
            EXPECT_TRUE (r.err.contains (c.message)) << r.err;
            EXPECT_TRUE (r.err.contains ("nothing was written")) << r.err;
            EXPECT_EQ (snapshotOf (folder), before) << out;
        }
    }

    // The control: the same file with finite samples only renders.
    writeSoundFile (folder.getChildFile ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal (2, 44100, rate, 0.35), rate);
    const auto r = runTool (folder, "in.wav out.wav");
    EXPECT_EQ (r.exitCode, 0) << r.err;
}

//==============================================================================
TEST_F (RenderTool, NoOutputOfABatchReplacesAnotherInput)
{
    struct Case
    {
        const char* what;
        // Each link function gives out/b.wav, the batch's output for src/b.wav, a path that
        // reaches src/a.wav. Writing it would replace an input.
        std::function<void (const juce::File& src, const juce::File& out)> link;   // makes out/b.wav an input
    };
    const Case cases[] = {
        { "a symbolic link to another input", [] (auto& src, auto& out)
          { ASSERT_TRUE (src.getChildFile ("a.wav").createSymbolicLink (out.getChildFile ("b.wav"), true)); } },
        { "a hard link to another input", [] (auto& src, auto& out)
          { ASSERT_EQ (::link (src.getChildFile ("a.wav").getFullPathName().toRawUTF8(),
                               out.getChildFile ("b.wav").getFullPathName().toRawUTF8()), 0); } },
        { "a link to a link to another input", [] (auto& src, auto& out)
          {
              // out/b.wav points to out/hop.wav, which points to src/a.wav, so the input is
              // reached only after two hops.
              ASSERT_TRUE (src.getChildFile ("a.wav").createSymbolicLink (out.getChildFile ("hop.wav"), true));
              ASSERT_TRUE (out.getChildFile ("hop.wav").createSymbolicLink (out.getChildFile ("b.wav"), true));
          } },
    };

    // Each case gets its own folder, so links made by one case do not carry over into the next.
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto caseFolder = folder.getChildFile ("case" + juce::String (index++));
        const auto src = caseFolder.getChildFile ("src"), out = caseFolder.getChildFile ("out");
        ASSERT_TRUE (src.createDirectory() && out.createDirectory());
        writeInput (src.getChildFile ("a.wav"), 8000);
        writeInput (src.getChildFile ("b.wav"), 9000);
        c.link (src, out);

        const auto inputBefore = contentOf (src.getChildFile ("a.wav"));
        // Run from the case folder with relative paths. The messages quote those paths as given,
        // which the checks below match.
        const auto r = runTool (caseFolder, "src/a.wav src/b.wav -o out");

        EXPECT_EQ (r.exitCode, 1) << r.out;
        // The error is reported under src/b.wav, the input whose output is refused, and names
        // src/a.wav as the input that output leads to.
        EXPECT_TRUE (r.err.contains ("src/b.wav: cannot write")) << r.err;
        EXPECT_TRUE (r.err.contains ("it is the input 'src/a.wav' of this run")) << r.err;
        EXPECT_TRUE (contentOf (src.getChildFile ("a.wav")) == inputBefore) << "an input was replaced";
        // The other file is still rendered.
        EXPECT_EQ (readSoundFile (out.getChildFile ("a.wav")).samples.getNumSamples(), 8000);
        EXPECT_TRUE (hiddenFilesIn (out).isEmpty());
        EXPECT_TRUE (hiddenFilesIn (src).isEmpty());
    }
}

TEST_F (RenderTool, TwoOutputsOfABatchThatAreOneFileThroughLinksAreNotBothWritten)
{
    // out/b.wav leads to out/a.wav: b's render would replace a's, and both report success.
    const auto src = folder.getChildFile ("src"), out = folder.getChildFile ("out");
    ASSERT_TRUE (src.createDirectory() && out.createDirectory());
    writeInput (src.getChildFile ("a.wav"), 8000);
    writeInput (src.getChildFile ("b.wav"), 9000);
    // A 100-frame out/a.wav gives the symbolic link a target before the run starts.
    writeInput (out.getChildFile ("a.wav"), 100);
    ASSERT_TRUE (out.getChildFile ("a.wav").createSymbolicLink (out.getChildFile ("b.wav"), true));

    const auto r = runTool (folder, "src/a.wav src/b.wav -o out");

    EXPECT_EQ (r.exitCode, 1) << r.out;
    EXPECT_TRUE (r.err.contains ("src/b.wav: cannot write")) << r.err;
    EXPECT_TRUE (r.err.contains ("another output of this run")) << r.err;
    // 8000 frames is src/a.wav's length. src/b.wav has 9000, so a different count would mean b's
    // render went through the link.
    EXPECT_EQ (readSoundFile (out.getChildFile ("a.wav")).samples.getNumSamples(), 8000) << "a's render was replaced";
    EXPECT_TRUE (out.getChildFile ("b.wav").isSymbolicLink());
    EXPECT_TRUE (hiddenFilesIn (out).isEmpty());
}

//==============================================================================
TEST_F (RenderTool, AnExistingOutputIsReplacedOnlyWhereItsUserCouldWriteItAndKeepsOwnerAndLinks)
{
    writeInput (folder.getChildFile ("in.wav"));

    // Write-protected: refused, the file untouched.
    for (int mode : { 0444, 0400, 0555 })
    {
        SCOPED_TRACE (mode);
        const auto out = folder.getChildFile ("protected.wav");
        writeInput (out, 100);
        ASSERT_EQ (::chmod (out.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
        const auto before = snapshotOf (folder);

        const auto r = runTool (folder, "in.wav protected.wav");
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.err.contains ("cannot write 'protected.wav': the file is write-protected")) << r.err;
        EXPECT_EQ (snapshotOf (folder), before);
        ::chmod (out.getFullPathName().toRawUTF8(), 0644);
        out.deleteFile();
    }

    // Another owner and group: kept (where the process may, as root here may).
    const auto owned = folder.getChildFile ("owned.wav");
    writeInput (owned, 100);
    // Changing owner needs privilege. canChown records whether it worked, and the ownership checks
    // below run only then.
    const bool canChown = ::chown (owned.getFullPathName().toRawUTF8(), 4321, 4322) == 0;
    ASSERT_EQ (runTool (folder, "in.wav owned.wav").exitCode, 0);
    // 10000 frames is in.wav's length, so the 100-frame file was replaced by the render.
    EXPECT_EQ (readSoundFile (owned).samples.getNumSamples(), 10000);
    if (canChown)
    {
        EXPECT_EQ (statusOf (owned).st_uid, 4321u);
        EXPECT_EQ (statusOf (owned).st_gid, 4322u);
    }

    // A hard link: both names still share the file, which holds the render.
    const auto linked = folder.getChildFile ("linked.wav"), other = folder.getChildFile ("other-name.wav");
    writeInput (linked, 100);
    ASSERT_EQ (::link (linked.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (runTool (folder, "in.wav linked.wav").exitCode, 0);
    // The same inode under both names, a link count of 2 and the render readable through the other
    // name together show that the file kept its hard link.
    EXPECT_EQ (statusOf (linked).st_ino, statusOf (other).st_ino);
    EXPECT_EQ (statusOf (linked).st_nlink, 2u);
    EXPECT_EQ (readSoundFile (other).samples.getNumSamples(), 10000);
    EXPECT_TRUE (hiddenFilesIn (folder).isEmpty());
}

//==============================================================================
TEST_F (RenderTool, RatesTheMetersCannotTakeAreRefusedBeforeAnyWorkAndTheBatchGoesOn)
{
    // Headers written by hand: libsndfile would write any rate, but not all read back alike.
    const auto wavAt = [&] (const char* name, juce::uint32 sampleRate, int frames)
    {
        WavBytes wav;
        // The data size is frames * 2 bytes, two bytes for each mono 16-bit frame.
        wav.pcmHeader (1, (int) sampleRate, 16, 2, (juce::uint32) frames * 2);
        for (int i = 0; i < frames; ++i)
            wav.u16 ((int) (8000.0 * std::sin (i * 0.3)));
        wav.saveTo (folder.getChildFile (name));
    };

    // Every rate lies outside 20 to 2822400 Hz: three below, and two above, 2822401 being one past
    // the top.
    for (juce::uint32 sampleRate : { 1u, 10u, 17u, 2822401u, 3000000u })
    {
        SCOPED_TRACE (sampleRate);
        wavAt ("odd.wav", sampleRate, 200);
        writeInput (folder.getChildFile ("good.wav"), 3000);
        // The folder is created before the snapshot so both runs start from the same state. It is
        // removed at the end of each rate so the next one starts empty.
        ASSERT_TRUE (folder.getChildFile ("out").createDirectory());
        const auto before = snapshotOf (folder);

        // A single render must refuse with the rate in the message and leave the folder exactly as
        // the snapshot found it.
        const auto single = runTool (folder, "odd.wav out.wav");
        EXPECT_EQ (single.exitCode, 1);
        EXPECT_TRUE (single.err.contains ("cannot render 'odd.wav': its sample rate, " + juce::String (sampleRate)
                                          + " Hz, is outside the 20 to 2822400 Hz murvo-render works at")) << single.err;
        EXPECT_EQ (snapshotOf (folder), before);

        // In a batch the odd file is refused, but good.wav is still rendered in full (3000 frames)
        // with no temporary files left.
        const auto batch = runTool (folder, "odd.wav good.wav -o out");
        EXPECT_EQ (batch.exitCode, 1);
        EXPECT_TRUE (batch.err.contains ("odd.wav: cannot render")) << batch.err;
        EXPECT_EQ (readSoundFile (folder.getChildFile ("out/good.wav")).samples.getNumSamples(), 3000);
        EXPECT_FALSE (folder.getChildFile ("out/odd.wav").exists());
        EXPECT_TRUE (hiddenFilesIn (folder.getChildFile ("out")).isEmpty());
        folder.getChildFile ("out").deleteRecursively();
    }

    // At the ends of the range it renders; loudness only where BS.1770 can be measured.
    struct Good { juce::uint32 sampleRate; int frames; bool loudnessMeasured; };
    // 20 and 2822400 are the ends of the accepted range. Loudness is measured from 8000 Hz up, so
    // 7999 and below report that it was not measured.
    for (auto g : { Good { 20, 100, false }, Good { 3000, 9000, false }, Good { 7999, 16000, false },
                    Good { 8000, 16000, true }, Good { 2822400, 30000, true } })
    {
        SCOPED_TRACE (g.sampleRate);
        wavAt ("ok.wav", g.sampleRate, g.frames);
        const auto r = runTool (folder, "ok.wav ok-out.wav");
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (readSoundFile (folder.getChildFile ("ok-out.wav")).samples.getNumSamples(), g.frames);
        // Exactly one of the two texts must appear: the not-measured note, or a LUFS figure.
        EXPECT_EQ (r.out.contains ("LUFS not measured (BS.1770 weighting needs 8000 Hz or more)"), ! g.loudnessMeasured) << r.out;
        EXPECT_EQ (r.out.contains (" LUFS |"), g.loudnessMeasured) << r.out;
    }
}

//==============================================================================
namespace
{
    /** murvo-render started in the background with its output in files; the caller signals it. */
    struct BackgroundRender
    {
        // -1 until posix_spawn succeeds; the test asserts a positive pid before signalling.
        pid_t pid = -1;

        BackgroundRender (const std::vector<std::string>& args, const juce::File& out, const juce::File& err)
        {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            // In the child, descriptors 1 and 2 are opened onto the two files and truncated, so
            // each run's logs start empty.
            posix_spawn_file_actions_addopen (&actions, 1, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen (&actions, 2, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

            // argv is the tool path followed by the arguments, ending in nullptr as exec requires.
            // posix_spawn takes non-const char*, hence the mutable copies. tool and copies live
            // until the constructor returns, after the spawn has used them.
            std::vector<char*> argv;
            std::string tool (MURVO_RENDER_TOOL);
            argv.push_back (tool.data());
            auto copies = args;
            for (auto& a : copies)
                argv.push_back (a.data());
            argv.push_back (nullptr);

            // Passes environ so the child sees this process's environment. A failed spawn leaves
            // pid at -1.
            if (posix_spawn (&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;
            posix_spawn_file_actions_destroy (&actions);
        }

        /** The raw wait status. */
        int wait()
        {
            // Blocks until the child ends. The raw status is returned for WIFEXITED and
            // WEXITSTATUS to take apart.
            int status = 0;
            ::waitpid (pid, &status, 0);
            return status;
        }
    };
}

TEST_F (RenderTool, EachInterruptingSignalRemovesTheTemporaryFilesSaysWhatAndExits128PlusTheSignal)
{
    // Long enough, at one frame per block, to be caught in the middle.
    writeInput (folder.getChildFile ("a.wav"), 44100 * 30);
    writeInput (folder.getChildFile ("b.wav"), 44100 * 30);

    struct Case { int signal; const char* name; };
    for (auto c : { Case { SIGINT, "SIGINT" }, Case { SIGTERM, "SIGTERM" }, Case { SIGHUP, "SIGHUP" }, Case { SIGQUIT, "SIGQUIT" } })
    {
        SCOPED_TRACE (c.name);
        const auto out = folder.getChildFile ("out");
        ASSERT_TRUE (out.createDirectory());
        const auto outLog = folder.getChildFile ("stdout.txt"), errLog = folder.getChildFile ("stderr.txt");

        BackgroundRender render ({ folder.getChildFile ("a.wav").getFullPathName().toStdString(),
                                   folder.getChildFile ("b.wav").getFullPathName().toStdString(),
                                   "-o", out.getFullPathName().toStdString(), "-j", "2", "--block", "1" },
                                 outLog, errLog);
        ASSERT_GT (render.pid, 0);

        // Both jobs are writing their temporary files.
        for (int waited = 0; hiddenFilesIn (out).size() < 2 && waited < 3000; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_EQ (hiddenFilesIn (out).size(), 2) << "the render did not start writing";
        // Waits a further 100 ms so the signal arrives while the writing is under way, not just as
        // it starts.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

        ASSERT_EQ (::kill (render.pid, c.signal), 0);
        const int status = render.wait();

        // The tool must handle the signal and exit normally, not be killed by it. The exit code is
        // 128 plus the signal number, e.g. 130 for SIGINT, whose number is 2.
        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        EXPECT_EQ (WEXITSTATUS (status), 128 + c.signal);
        EXPECT_TRUE (hiddenFilesIn (out).isEmpty()) << hiddenFilesIn (out).joinIntoString (" ");
        // No output is left half-written under its final name.
        EXPECT_FALSE (out.getChildFile ("a.wav").exists());

        const auto err = errLog.loadFileAsString();
        EXPECT_TRUE (err.contains ("murvo-render: interrupted by " + juce::String (c.name) + ": ")) << err;
        // The outputs were given as full paths, so the message names them by paths ending in
        // /out/a.wav' and /out/b.wav'.
        EXPECT_TRUE (err.contains ("/out/a.wav'") && err.contains ("/out/b.wav'") && err.contains ("not written")) << err;
        out.deleteRecursively();
    }
}

//==============================================================================
namespace
{
    bool hasCommand (const char* name)
    {
        // `command -v` exits 0 only when the shell finds the named command.
        return std::system ((juce::String ("command -v ") + name + " >/dev/null 2>&1").toRawUTF8()) == 0;
    }

    int shell (const juce::File& folder, const juce::String& command)
    {
        // Runs the command in the folder with all its output discarded. It returns the raw
        // std::system status, 0 on success.
        return std::system (("cd " + folder.getFullPathName().quoted ('\'') + " && (" + command + ") >/dev/null 2>&1").toRawUTF8());
    }

    /** Frames libsndfile decodes reading a file to its end. */
    juce::int64 framesDecoded (const juce::File& file)
    {
        // The frames are counted as sf_readf_float returns them, not taken from info.frames. The
        // result is what libsndfile can actually decode, whatever a header claims. It returns -1
        // if the file cannot be opened.
        SF_INFO info {};
        SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (f == nullptr)
            return -1;
        // One interleaved block: 4096 frames times the channel count, in floats.
        std::vector<float> block (4096 * (size_t) info.channels);
        juce::int64 frames = 0;
        for (sf_count_t n; (n = sf_readf_float (f, block.data(), 4096)) > 0;)
            frames += n;
        sf_close (f);
        return frames;
    }
}

TEST_F (RenderTool, CompressedAndStreamedFilesAreReadToTheirEnd)
{
    // These encoders are required; a missing one fails the test rather than skipping cases.
    for (const auto* tool : { "sox", "ffmpeg", "lame" })
        ASSERT_TRUE (hasCommand (tool)) << tool << " is missing: scripts/setup.sh installs it";

    // Three seconds of stereo 16-bit source at 44100 Hz for every encoder below.
    writeInput (folder.getChildFile ("source.wav"), 3 * 44100);
    const char* ffmpeg = "ffmpeg -nostdin -loglevel error -y";

    struct Case { const char* what; juce::String command; const char* file; };
    const Case cases[] = {
        { "sox (LAME), CBR 128 kbit/s", "sox source.wav -C 128 in.mp3", "in.mp3" },
        { "sox (LAME), VBR", "sox source.wav -C -4.2 in.mp3", "in.mp3" },
        { "ffmpeg, CBR with a Xing/LAME header", juce::String (ffmpeg) + " -i source.wav -b:a 128k in.mp3", "in.mp3" },
        { "ffmpeg, VBR", juce::String (ffmpeg) + " -i source.wav -q:a 4 in.mp3", "in.mp3" },
        { "ffmpeg, CBR without a Xing/LAME header", juce::String (ffmpeg) + " -i source.wav -b:a 96k -write_xing 0 in.mp3", "in.mp3" },
        { "lame, VBR", "lame --quiet -V 2 source.wav in.mp3", "in.mp3" },
        { "lame, CBR at 32 kHz", "sox source.wav -r 32000 mid.wav && lame --quiet -b 64 mid.wav in.mp3", "in.mp3" },
        { "an MP3 cut off in the middle", juce::String (ffmpeg) + " -i source.wav -b:a 128k whole.mp3 && head -c 20000 whole.mp3 > in.mp3", "in.mp3" },
        { "a WAV streamed to a pipe (sizes 0xFFFFFFFF)", juce::String (ffmpeg) + " -i source.wav -f wav - > in.wav", "in.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = folder.getChildFile (c.file);
        // The input is deleted first so that a failed command cannot leave the previous case's
        // file for the tool to read.
        input.deleteFile();
        ASSERT_EQ (shell (folder, c.command), 0) << c.command;

        const auto r = runTool (folder, juce::String (c.file) + " out.wav --float");
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto frames = framesDecoded (input);
        EXPECT_GT (frames, 1000);
        // The render must hold every frame libsndfile decodes from the input. The check above
        // shows that decoding yielded real content.
        EXPECT_EQ (readSoundFile (folder.getChildFile ("out.wav")).samples.getNumSamples(), frames);
    }

    // A cut-off Ogg file has no last page to give its length: damaged, nothing written.
    ASSERT_EQ (shell (folder, "sox source.wav whole.ogg && head -c 6000 whole.ogg > cut.ogg"), 0);
    const auto before = snapshotOf (folder);
    const auto r = runTool (folder, "cut.ogg cut-out.wav");
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (r.err.contains ("cannot read 'cut.ogg': the file is damaged")) << r.err;
    EXPECT_EQ (snapshotOf (folder), before);
}

//==============================================================================
namespace
{
    /** Peak and RMS over all channels, in dB, and the samples beyond +-1.0. */
    struct Measured
    {
        // -100 dB is what measure starts from before it overwrites both levels.
        double peakDb = -100.0, rmsDb = -100.0;
        juce::int64 beyondFullScale = 0;
    };

    Measured measure (const juce::AudioBuffer<float>& b)
    {
        Measured m;
        double peak = 0.0, sum = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double v = b.getSample (c, i);
                peak = std::max (peak, std::abs (v));
                sum += v * v;
                // Counts every sample, on every channel, whose magnitude is above 1.0.
                m.beyondFullScale += std::abs (v) > 1.0 ? 1 : 0;
            }
        // Peak in dB is 20 log10 of the largest magnitude. RMS in dB is 10 log10 of the mean
        // square, which equals 20 log10 of the RMS; a peak of 1.26, for example, is +2.0 dB.
        m.peakDb = 20.0 * std::log10 (peak);
        m.rmsDb = 10.0 * std::log10 (sum / (b.getNumChannels() * (double) b.getNumSamples()));
        return m;
    }

    /** The number after `label` in the summary's "out:" part. */
    double reportedOut (const juce::String& summary, const char* label)
    {
        // Takes the text after "| out:", then the number that follows the label. getDoubleValue
        // parses the leading number and ignores whatever comes after it.
        const auto out = summary.fromFirstOccurrenceOf ("| out:", false, false);
        return out.fromFirstOccurrenceOf (label, false, false).trimStart().getDoubleValue();
    }
}

TEST_F (RenderTool, OutputLevelsAreWhatTheWrittenFileHoldsAfterClippingAndEncoding)
{
    // A 50 Hz tone near full scale: at Bass 100 % the render goes about 2 dB over.
    juce::AudioBuffer<float> loud (2, 44100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (c, i, (float) (0.97 * std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * i / rate)));
    writeSoundFile (folder.getChildFile ("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, loud, rate);
    // Opus takes 48 kHz, not 44.1.
    writeSoundFile (folder.getChildFile ("loud48.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, loud, 48000.0);

    // The first entry carries an option after the file name, so the name is cut at the first space
    // below.
    for (const auto* out : { "out.wav --float", "out16.wav", "out.flac", "out.ogg", "out.mp3", "out.opus" })
    {
        SCOPED_TRACE (out);
        const juce::String outArgs (out);
        const auto file = folder.getChildFile (outArgs.upToFirstOccurrenceOf (" ", false, false));
        // Only the .opus output renders the 48 kHz copy; every other output uses the 44.1 kHz
        // file.
        const auto r = runTool (folder, (file.hasFileExtension ("opus") ? "loud48.wav " : "loud.wav ") + outArgs + " --bass 1");
        ASSERT_EQ (r.exitCode, 0) << r.err;

        const auto written = measure (readSoundFile (file).samples);
        // The reported peak and RMS must match what reading the written file back gives. The
        // report therefore reflects clipping and encoding, not the render before it was stored.
        EXPECT_NEAR (reportedOut (r.out, "peak"), written.peakDb, 0.051) << r.out;
        EXPECT_NEAR (reportedOut (r.out, "RMS"), written.rmsDb, 0.051) << r.out;

        // Lossy files: the samples a decoder gives beyond full scale, counted in the file.
        if (file.hasFileExtension ("ogg;mp3;opus"))
        {
            // Each decoded lossy file must hold samples beyond full scale. Their exact count must
            // appear in the summary on stdout and in the warning on stderr.
            ASSERT_GT (written.beyondFullScale, 0);
            EXPECT_TRUE (r.out.contains (juce::String (written.beyondFullScale) + " samples clipped at full scale")) << r.out;
            EXPECT_TRUE (r.err.contains (juce::String (written.beyondFullScale) + " samples of the decoded")) << r.err;
        }
    }
}

//==============================================================================
TEST_F (RenderTool, TagsAreCarriedOverWhereTheOutputCanHoldThemAndTheRestNamed)
{
    const std::pair<int, const char*> tags[] = {
        { SF_STR_TITLE, "Low End" }, { SF_STR_ARTIST, "The Subs" }, { SF_STR_ALBUM, "Fundamentals" },
        { SF_STR_DATE, "2026" }, { SF_STR_COMMENT, "mixed at night" }, { SF_STR_GENRE, "Dub" },
        { SF_STR_TRACKNUMBER, "7" }, { SF_STR_COPYRIGHT, "(c) nobody" },
    };

    // holdsAll marks FLAC, Ogg Vorbis and Opus, which must keep every tag. WAV, AIFF and MP3 may
    // drop some, but must name the dropped ones.
    struct Case { const char* file; int format; double sampleRate; bool holdsAll; };
    const Case cases[] = {
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, true },
        { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, rate, true },
        { "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000.0, true },
        { "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, false },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, rate, false },
        { "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, rate, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto input = folder.getChildFile (c.file);
        {
            // The input is written directly through libsndfile so the tags can be set with
            // sf_set_string before any samples.
            SF_INFO info {};
            info.format = c.format;
            info.channels = 2;
            info.samplerate = (int) c.sampleRate;
            SNDFILE* f = sf_open (input.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
            // sf_strerror (nullptr) reports why the last sf_open failed.
            ASSERT_NE (f, nullptr) << sf_strerror (nullptr);
            for (const auto& [type, text] : tags)
                sf_set_string (f, type, text);
            const auto signal = testSignal (2, 20000, c.sampleRate, 0.3);
            std::vector<float> interleaved (40000);
            // Interleaves the samples: frame i of channel ch goes to index 2 * i + ch.
            for (int i = 0; i < 20000; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    interleaved[(size_t) (2 * i + ch)] = signal.getSample (ch, i);
            sf_writef_float (f, interleaved.data(), 20000);
            sf_close (f);
        }

        const auto readTags = [] (const juce::File& file)
        {
            std::map<int, std::string> found;
            SF_INFO info {};
            if (SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info))
            {
                // Every string type is read back except SF_STR_SOFTWARE; empty or absent strings
                // are skipped.
                for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
                    if (const char* text = sf_get_string (f, type); text != nullptr && *text != 0 && type != SF_STR_SOFTWARE)
                        found[type] = text;
                sf_close (f);
            }
            return found;
        };

        const auto in = readTags (input);
        // The input format may store only some of the eight tags, so only the ones read back form
        // the set that is compared.
        ASSERT_GE (in.size(), 3u) << "the fixture holds too few tags to show anything";

        const auto out = folder.getChildFile ("out" + input.getFileExtension());
        const auto r = runTool (folder, juce::String (c.file) + " " + out.getFileName());
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto kept = readTags (out);

        for (const auto& [type, text] : in)
        {
            SCOPED_TRACE (type);
            const auto found = kept.find (type);
            // Where the output holds all tags, each must come back with the same text. Otherwise
            // each tag missing from the output must be covered by the "dropped" message on stderr.
            if (c.holdsAll)
            {
                EXPECT_TRUE (found != kept.end() && found->second == text);
            }
            else if (found == kept.end())
            {
                EXPECT_TRUE (r.err.contains ("tags of the input, which are dropped:")) << r.err;
            }
        }

        EXPECT_TRUE (r.out.contains (" tags kept")) << r.out;
        if (c.holdsAll)
            EXPECT_TRUE (r.out.contains (juce::String (in.size()) + " of " + juce::String (in.size()) + " tags kept")) << r.out;
        else
            EXPECT_GE (kept.size(), 1u) << "nothing carried over";
    }
}

//==============================================================================
TEST_F (RenderTool, MonoFilesRenderThroughTheLv2BundlesMonoPlugin)
{
    writeSoundFile (folder.getChildFile ("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, testSignal (1, 30000, rate), rate);

    // One render goes through the LV2 bundle given with --plugin, the other through the default
    // with no --plugin. Both use the same mono input and bass setting.
    const auto lv2 = runTool (folder, "mono.wav lv2.wav --bass 0.6 --plugin " + juce::String (MURVO_LV2_BUNDLE_DIR).quoted ('\''));
    ASSERT_EQ (lv2.exitCode, 0) << lv2.err;
    const auto vst = runTool (folder, "mono.wav vst.wav --bass 0.6");
    ASSERT_EQ (vst.exitCode, 0) << vst.err;

    const auto a = readSoundFile (folder.getChildFile ("lv2.wav")).samples, b = readSoundFile (folder.getChildFile ("vst.wav")).samples;
    ASSERT_EQ (a.getNumChannels(), 1);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // Exact float equality, frame by frame. The first differing frame stops the test and prints
    // its index.
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

//==============================================================================
TEST_F (RenderTool, OutputNamesUpToTheLongestTheSystemTakesAreWritten)
{
    writeInput (folder.getChildFile ("in.wav"), 3000);
    // 255 bytes is the usual single file-name limit (NAME_MAX) on Linux filesystems. The tool must
    // write its temporary file and its output even when the output name itself is at that limit.
    for (int length : { 241, 242, 250, 255 })
    {
        SCOPED_TRACE (length);
        // length - 4 letters plus ".wav" gives a name of exactly length characters; for example,
        // 241 is 237 n's and ".wav".
        const auto name = juce::String::repeatedString ("n", length - 4) + ".wav";
        const auto r = runTool (folder, "in.wav " + name);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (readSoundFile (folder.getChildFile (name)).samples.getNumSamples(), 3000);
        EXPECT_TRUE (hiddenFilesIn (folder).isEmpty());
    }
}
