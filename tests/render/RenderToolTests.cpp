/*
 * Runs the murvo-render binary on fixtures in a fresh temporary folder per test and reads the
 * results back through JUCE's own readers, so files that libsndfile writes are checked by a second
 * decoder. Output audio is compared with the processor driven in-process by renderDirectly, so
 * both must use the same block size and parameter value. Fixtures come from writeFile here (JUCE
 * writers) or from writeSoundFile (libsndfile) in the support header. Error cases compare a
 * snapshot of the whole folder before and after each run, so a failing run must leave no file,
 * partial file or mode change behind.
 */
#include "RenderTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
    using namespace rendertest;

    void writeFile (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& b,
                    double sampleRate, int bits)
    {
        // JUCE's createOutputStream appends to an existing file, so the old file is removed first,
        // or a second write would leave stale bytes in front.
        file.deleteFile();
        auto stream = file.createOutputStream();
        // A failed ASSERT in a void helper returns only from this helper; the calling test carries
        // on and fails later when it reads the file.
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), sampleRate, (unsigned) b.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it exists, so ownership is released only after the
        // writer check; if createWriterFor fails, the unique_ptr still deletes the stream.
        stream.release();
        // The file is complete only when the writer is destroyed at the end of this function and
        // flushes its header and data.
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    /** Read through JUCE's readers: a check on the files libsndfile writes that does not go
        through libsndfile. */
    struct Loaded
    {
        // This Loaded hides rendertest::Loaded inside this file; it keeps the bit depth and the
        // reader's format name instead of a libsndfile format code.
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bits = 0;
        // The reader's name for its format, for example "FLAC file", which is compared as text.
        juce::String format;
    };

    Loaded readFile (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Loaded l;
        // A file no reader accepts gives an empty Loaded (no channels, rate 0), so the caller's
        // channel-count ASSERT fails instead of reading garbage.
        if (reader == nullptr)
            return l;
        l.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        // Integer samples come back as float scaled by the bit depth, for example a 16-bit step
        // value divided by 32768; later tests rely on that scaling.
        reader->read (&l.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        l.sampleRate = reader->sampleRate;
        l.bits = (int) reader->bitsPerSample;
        l.format = reader->getFormatName();
        return l;
    }
}

TEST_F (RenderTool, FloatWavMatchesTheProcessorDrivenDirectly)
{
    struct Case { int channels; double rate; int block; const char* bass; float bassValue; };
    // 30000 samples is 58 full blocks of 512 plus a last block of 304, so the stereo case also
    // covers a short final block; the mono case divides evenly into 300 blocks of 100.
    const Case cases[] = { { 2, 44100.0, 512, "0.7", 0.7f }, { 1, 48000.0, 100, "0", 0.0f } };

    for (auto c : cases)
    {
        const auto in = testSignal (c.channels, 30000, c.rate);
        juce::WavAudioFormat wav;
        // 32 bits with WavAudioFormat writes float samples, so the input reaches the tool with no
        // quantisation.
        writeFile (folder.getChildFile ("in.wav"), wav, in, c.rate, 32);

        // The bass value is passed as text and as a float side by side, so the command line and
        // the direct render use the same number.
        const auto r = runTool (folder, juce::String ("in.wav out.wav --bass ") + c.bass + " --block " + juce::String (c.block));
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (r.out.contains ("added harmonics")) << r.out;

        const auto out = readFile (folder.getChildFile ("out.wav"));
        ASSERT_EQ (out.samples.getNumChannels(), c.channels);
        ASSERT_EQ (out.samples.getNumSamples(), in.getNumSamples());
        EXPECT_EQ (out.sampleRate, c.rate);
        EXPECT_EQ (out.bits, 32);

        // The expected render starts from the samples as stored in in.wav, so both sides process
        // identical input.
        const auto expected = renderDirectly (readFile (folder.getChildFile ("in.wav")).samples, c.rate, c.block, c.bassValue);
        // Exact equality rather than a tolerance: any difference in block splitting or parameter
        // handling between the tool and the direct render fails here.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.samples.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

TEST_F (RenderTool, KeepsFormatRateAndDepthOrFollowsTheExtension)
{
    const auto in = testSignal (2, 20000, 96000.0);
    juce::FlacAudioFormat flac;
    writeFile (folder.getChildFile ("in.flac"), flac, in, 96000.0, 24);

    // Same extension: the output must keep FLAC, 96 kHz and 24 bits.
    ASSERT_EQ (runTool (folder, "in.flac out.flac").exitCode, 0);
    auto out = readFile (folder.getChildFile ("out.flac"));
    EXPECT_EQ (out.format, "FLAC file");
    EXPECT_EQ (out.sampleRate, 96000.0);
    EXPECT_EQ (out.bits, 24);

    // A different extension switches the container to AIFF while the 24-bit depth is kept.
    ASSERT_EQ (runTool (folder, "in.flac out.aiff").exitCode, 0);
    out = readFile (folder.getChildFile ("out.aiff"));
    EXPECT_EQ (out.format, "AIFF file");
    EXPECT_EQ (out.bits, 24);
}

TEST_F (RenderTool, NoArgumentsShowTheUsageAndDemoRendersTheDemo)
{
    // With no arguments the tool must exit 2 with usage on stderr. runTool writes its capture
    // files beside the folder rather than inside it, so the folder can be checked as empty.
    const auto usage = runTool (folder, "");
    EXPECT_EQ (usage.exitCode, 2);
    EXPECT_TRUE (usage.err.startsWith ("usage: murvo-render IN OUT")) << usage.err;
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty()) << "something was rendered";

    // Without a folder argument, --demo writes into murvo-demo under the working directory, which
    // runTool sets to the test folder.
    const auto r = runTool (folder, "--demo");
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto demo = folder.getChildFile ("murvo-demo");
    const auto in = readFile (demo.getChildFile ("demo-in.wav"));
    const auto out = readFile (demo.getChildFile ("demo-out.wav"));
    // More than 3 × 44100 = 132300 frames in the demo input.
    EXPECT_GT (in.samples.getNumSamples(), 44100 * 3);
    EXPECT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());

    const auto plot = juce::ImageFileFormat::loadFrom (demo.getChildFile ("demo-spectrum.png"));
    EXPECT_TRUE (plot.isValid());
    EXPECT_GT (plot.getWidth(), 500);

    // A folder of its own, in either spelling.
    for (const auto* arguments : { "--demo elsewhere", "--demo=elsewhere" })
    {
        // Each spelling starts from a deleted folder, so the file found afterwards was written by
        // that spelling and not by the run before it.
        folder.getChildFile ("elsewhere").deleteRecursively();
        ASSERT_EQ (runTool (folder, arguments).exitCode, 0) << arguments;
        EXPECT_TRUE (folder.getChildFile ("elsewhere/demo-out.wav").existsAsFile()) << arguments;
    }
}

TEST_F (RenderTool, ValuesAttachedToShortOptionsAreTakenAsGetoptTakesThem)
{
    writeSoundFile (folder.getChildFile ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal (2, 3000, 44100.0), 44100.0);
    // The folder is created first because -o must name an existing folder; a missing one is an
    // error case below.
    ASSERT_TRUE (folder.getChildFile ("rendered").createDirectory());

    // getopt-style attached values: -j2 means -j 2 and -orendered means -o rendered; the output
    // keeps the input's name inside that folder.
    const auto r = runTool (folder, "in.wav -j2 -orendered");
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (folder.getChildFile ("rendered/in.wav").existsAsFile());
}

TEST_F (RenderTool, ErrorsExitNonZeroWithOneLineAndWriteNothing)
{
    juce::WavAudioFormat wav;
    // Fixtures for the failing cases: a valid stereo file, a three-channel file, text named .wav,
    // and text named .so.
    writeFile (folder.getChildFile ("in.wav"), wav, testSignal (2, 1000, 44100.0), 44100.0, 16);
    writeFile (folder.getChildFile ("three.wav"), wav, testSignal (3, 1000, 44100.0), 44100.0, 16);
    folder.getChildFile ("text.wav").replaceWithText ("this is not audio");
    folder.getChildFile ("bad.so").replaceWithText ("not a plug-in");

    // Exit status 2: the command line is wrong; 1: a file could not be rendered.
    struct Case { const char* arguments; const char* message; int exitCode; };
    // A few cases depend on shell quoting, such as ' 0.5' arriving with a leading space. "in.wav
    // ./in.wav -o sub" fails because both inputs map to sub/in.wav, and the plug-in cases fail
    // with 1 because the file exists but cannot be loaded.
    const Case cases[] = {
        { "missing.wav out.wav", "no such file", 1 },
        { "text.wav out.wav", "not an audio file libsndfile can read", 1 },
        { "three.wav out.wav", "only mono and stereo", 1 },
        { "sub out.wav", "cannot read 'sub': it is a folder", 1 },
        { "in.wav out.wav --bass 1.5", "--bass must be a number from 0 to 1", 2 },
        { "in.wav out.wav --bass -0.1", "--bass must be a number from 0 to 1", 2 },
        { "in.wav out.wav --bass loud", "--bass must be a number from 0 to 1", 2 },
        { "in.wav out.wav --bass e", "--bass must be a number from 0 to 1, not 'e'", 2 },
        { "in.wav out.wav --bass .", "--bass must be a number from 0 to 1, not '.'", 2 },
        { "in.wav out.wav --bass -", "--bass must be a number from 0 to 1, not '-'", 2 },
        { "in.wav out.wav --bass 0.5.5", "--bass must be a number from 0 to 1, not '0.5.5'", 2 },
        { "in.wav out.wav --bass 0.5x", "--bass must be a number from 0 to 1", 2 },
        { "in.wav out.wav --bass ' 0.5'", "--bass must be a number from 0 to 1", 2 },
        { "in.wav out.wav --bass 1e", "--bass must be a number from 0 to 1", 2 },
        { "in.wav out.wav --bass nan", "--bass must be a number from 0 to 1", 2 },
        { "in.wav out.wav --bass 0x1", "--bass must be a number from 0 to 1", 2 },
        { "in.wav out.wav --bass=2", "--bass must be a number from 0 to 1", 2 },
        { "in.wav out.wav --bass", "--bass needs a value", 2 },
        { "in.wav out.wav --block 0", "--block must be a whole number", 2 },
        { "in.wav out.wav --block 2-5", "--block must be a whole number from 1 to 65536, not '2-5'", 2 },
        { "in.wav out.wav --block 512.0", "--block must be a whole number", 2 },
        { "in.wav out.wav --block 65537", "--block must be a whole number", 2 },
        { "in.wav out.wav -j 0", "-j must be a whole number", 2 },
        { "in.wav out.wav -j two", "-j must be a whole number", 2 },
        { "in.wav out.wav --float=yes", "--float takes no value", 2 },
        { "in.wav out.wav --plugin bad.so", "cannot load the plug-in", 1 },
        { "in.wav out.wav --plugin nowhere.so", "cannot load the plug-in", 1 },
        { "in.wav in.wav", "OUT must not be IN", 1 },
        { "in.wav ./in.wav", "OUT must not be IN", 1 },
        { "in.wav out.xyz", "unknown format", 1 },
        { "in.wav out", "unknown format", 1 },
        { "in.wav out.wav --plot plot.jpg", "the plot must be a .png file", 2 },
        { "in.wav out.wav --plot in.wav.png --plot out.wav", "the plot must be a .png file", 2 },
        { "in.wav out.flac --float", "--float needs a container of float samples", 1 },
        { "in.wav out.mp3 --float", "--float needs a container of float samples", 1 },
        { "in.wav", "give both IN and OUT", 2 },
        { "in.wav three.wav other.wav", "more than one IN needs -o FOLDER", 2 },
        { "in.wav -o three.wav", "is not a folder", 1 },
        { "in.wav -o missing", "is not a folder", 1 },
        { "in.wav out.wav --demo", "--demo renders the built-in demo: it takes no IN, OUT or -o", 2 },
        { "--demo here in.wav out.wav", "--demo renders the built-in demo", 2 },
        { "in.wav -o sub --demo", "--demo renders the built-in demo", 2 },
        { "in.wav out.wav -j", "-j needs a value", 2 },
        { "in.wav -j0 -o sub", "-j must be a whole number from 1 to 1024, not '0'", 2 },
        { "in.wav -o", "-o needs a value", 2 },
        { "-o .", "-o FOLDER needs at least one IN", 2 },
        { "in.wav ./in.wav -o sub", "two inputs would both be written to", 2 },
        { "- out.wav", "standard input", 2 },
        { "in.wav out.wav --loud", "unknown option '--loud'", 2 },
    };

    // sub is made before the snapshot, so it is part of the unchanged state and serves both as a
    // folder input and as an -o target.
    juce::File (folder.getChildFile ("sub")).createDirectory();
    // Taken once; every case is compared against it, so a leftover from one case would also fail
    // each later case.
    const auto before = snapshotOf (folder);

    for (auto c : cases)
    {
        const auto r = runTool (folder, c.arguments);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.arguments;
        EXPECT_TRUE (r.err.contains (c.message)) << c.arguments << " said: " << r.err;
        // Every error line carries this prefix, whatever the exit status.
        EXPECT_TRUE (r.err.startsWith ("murvo-render: error: ")) << r.err;
        EXPECT_EQ (snapshotOf (folder), before) << c.arguments;
    }
}

//==============================================================================
namespace
{
    /** A 50 Hz tone at -0.26 dBFS, 16-bit: at Bass 100 % the plug-in lifts it over full scale
        (about +2 dBFS). */
    juce::AudioBuffer<float> loudBass (int length, double sampleRate)
    {
        juce::AudioBuffer<float> b (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, (float) (0.97 * std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * i / sampleRate)));
        return b;
    }

    /** Samples beyond full scale: what a float file keeps. */
    juce::int64 countOvers (const juce::AudioBuffer<float>& b)
    {
        juce::int64 count = 0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                count += std::abs (b.getSample (c, i)) > 1.0f ? 1 : 0;
        return count;
    }

    /** Samples a 16-bit file cannot hold: rounded to a step, beyond -32768 to 32767. */
    juce::int64 countBeyondSixteenBits (const juce::AudioBuffer<float>& b)
    {
        juce::int64 count = 0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                // Rounding half up to the nearest step. For example 0.99999 × 32768 = 32767.67,
                // plus 0.5 floors to 32768, which is beyond 32767 and counted even though the
                // sample is below 1.0. -1.0 gives -32768 and is not counted.
                const double step = std::floor ((double) b.getSample (c, i) * 32768.0 + 0.5);
                count += step > 32767.0 || step < -32768.0 ? 1 : 0;
            }
        return count;
    }
}

TEST_F (RenderTool, SamplesClippedInAnIntegerFileAreCountedAndReported)
{
    juce::WavAudioFormat wav;
    // A 16-bit input, so the output follows as 16-bit integer and must clip.
    writeFile (folder.getChildFile ("loud.wav"), wav, loudBass (22050, 44100.0), 44100.0, 16);

    // The count the tool must find: the processor's own output, driven directly.
    const auto expected = renderDirectly (readFile (folder.getChildFile ("loud.wav")).samples, 44100.0, 512, 1.0f);
    const auto overs = countBeyondSixteenBits (expected);
    // Makes sure the fixture really clips; without this the count checks below could pass with
    // zero.
    ASSERT_GT (overs, 1000);

    const auto r = runTool (folder, "loud.wav out.wav --bass 1");
    ASSERT_EQ (r.exitCode, 0) << r.err;
    // The reported count must equal the one derived here, so the tool must use the same
    // round-half-up threshold as countBeyondSixteenBits.
    EXPECT_TRUE (r.out.contains ("written 16-bit integer, TPDF dither, " + juce::String (overs) + " samples clipped at full scale")) << r.out;
    EXPECT_TRUE (r.err.startsWith ("murvo-render: warning: " + juce::String (overs) + " samples reach or exceed full scale")) << r.err;
    EXPECT_TRUE (r.err.contains ("16-bit output (the render peaks at +2.")) << r.err;
    // The levels reported are the file's, clipped: its lowest step is full scale.
    EXPECT_TRUE (r.out.contains ("| out: peak 0.0 dBFS, true peak 0.")) << r.out;

    // In the file they sit at the ends of the 16-bit range.
    const auto written = readFile (folder.getChildFile ("out.wav"));
    // The output keeps the input's 16-bit depth.
    EXPECT_EQ (written.bits, 16);
    juce::int64 atTheEnds = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < written.samples.getNumSamples(); ++i)
            atTheEnds += std::abs (written.samples.getSample (c, i)) >= 32767.0f / 32768.0f ? 1 : 0;
    // At least the clipped count, because samples that round to the end steps without clipping
    // also land there.
    EXPECT_GE (atTheEnds, overs);

    // The control: the same tone 6 dB lower stays under full scale, and nothing is said.
    auto half = loudBass (22050, 44100.0);
    // Half the amplitude lowers the level by about 6 dB, which keeps the render below full scale.
    half.applyGain (0.5f);
    writeFile (folder.getChildFile ("half.wav"), wav, half, 44100.0, 16);
    const auto quiet = runTool (folder, "half.wav quiet.wav --bass 1");
    ASSERT_EQ (quiet.exitCode, 0) << quiet.err;
    EXPECT_TRUE (quiet.out.contains ("nothing clipped")) << quiet.out;
    // An empty stderr: no warning when nothing clips.
    EXPECT_TRUE (quiet.err.isEmpty()) << quiet.err;
}

TEST_F (RenderTool, FloatOutputKeepsTheOvers)
{
    juce::WavAudioFormat wav;
    writeFile (folder.getChildFile ("loud.wav"), wav, loudBass (22050, 44100.0), 44100.0, 16);
    const auto expected = renderDirectly (readFile (folder.getChildFile ("loud.wav")).samples, 44100.0, 512, 1.0f);
    // A float file keeps values beyond ±1, so here the expected count is the strict over count,
    // not the 16-bit one.
    const auto overs = countOvers (expected);

    const auto r = runTool (folder, "loud.wav out.wav --bass 1 --float");
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (r.out.contains ("written 32-bit float, " + juce::String (overs) + " samples over full scale kept")) << r.out;
    // Float output prints its over count on stdout and warns on stderr about nothing.
    EXPECT_TRUE (r.err.isEmpty()) << r.err;

    const auto written = readFile (folder.getChildFile ("out.wav"));
    EXPECT_EQ (written.bits, 32);
    EXPECT_EQ (countOvers (written.samples), overs);
    // 1.2 is about +1.6 dBFS, so the written peak must stay well above full scale.
    EXPECT_GT (written.samples.getMagnitude (0, written.samples.getNumSamples()), 1.2f);

    // Float output is written unchanged, so it must match the direct render exactly.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (written.samples.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " sample " << i;
}

TEST_F (RenderTool, SixteenBitOutputIsDitheredWithinOneStepOfRoundingWithNoDC)
{
    // A quiet signal, where the rounding error is a large part of each sample.
    const auto in = testSignal (2, 44100, 44100.0);
    juce::AudioBuffer<float> quiet;
    quiet.makeCopyOf (in);
    // The input level 0.5 × 0.01 = 0.005 is about 164 steps at peak, so a rounding error of up to
    // half a step is large relative to the signal.
    quiet.applyGain (0.01f);
    juce::WavAudioFormat wav;
    writeFile (folder.getChildFile ("in.wav"), wav, quiet, 44100.0, 16);

    // The float render is the exact reference that both 16-bit renders are measured against.
    ASSERT_EQ (runTool (folder, "in.wav exact.wav --bass 0.5 --float").exitCode, 0);
    const auto dithered = runTool (folder, "in.wav dithered.wav --bass 0.5");
    ASSERT_EQ (dithered.exitCode, 0) << dithered.err;
    EXPECT_TRUE (dithered.out.contains ("written 16-bit integer, TPDF dither")) << dithered.out;
    // --no-dither should give plain rounding, which the loop checks sample by sample.
    const auto plain = runTool (folder, "in.wav plain.wav --bass 0.5 --no-dither");
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    EXPECT_TRUE (plain.out.contains ("written 16-bit integer, nothing clipped")) << plain.out;

    const auto exact = readFile (folder.getChildFile ("exact.wav")).samples;
    const auto withDither = readFile (folder.getChildFile ("dithered.wav")).samples;
    const auto withoutDither = readFile (folder.getChildFile ("plain.wav")).samples;
    ASSERT_EQ (withDither.getNumSamples(), exact.getNumSamples());

    double ditherError = 0.0, roundingError = 0.0, truncationError = 0.0;
    int furthestFromRounding = 0, changed = 0;
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < exact.getNumSamples(); ++i)
        {
            // In 16-bit steps.
            const double x = exact.getSample (c, i) * 32768.0;
            const double d = withDither.getSample (c, i) * 32768.0;
            const double r = withoutDither.getSample (c, i) * 32768.0;

            // Undithered output must equal round half up exactly, for example 12.5 to 13 and -12.5
            // to -12.
            EXPECT_EQ (r, std::floor (x + 0.5)) << "sample " << i;
            // The largest distance, in whole steps, between a dithered sample and the plain
            // rounded one.
            furthestFromRounding = std::max (furthestFromRounding, (int) std::abs (d - r));
            changed += d != r ? 1 : 0;

            // Signed sums, so their averages measure DC offset rather than noise size.
            ditherError += d - x;
            roundingError += r - x;
            truncationError += std::floor (x) - x;
        }
    }

    // Both channels' samples, 2 × 44100 = 88200 values.
    const double n = 2.0 * exact.getNumSamples();
    // Within one step of the undithered rounding. (Zero-mean triangular dither spans three
    // steps, so against truncation it may reach two.)
    EXPECT_LE (furthestFromRounding, 1);
    // More than 44100 / 5 = 8820 of the 88200 values must differ from plain rounding, or no dither
    // was applied.
    EXPECT_GT (changed, exact.getNumSamples() / 5) << "no dither was added";
    // The mean dither error must stay within 0.02 steps of zero: no DC added.
    EXPECT_NEAR (ditherError / n, 0.0, 0.02);
    EXPECT_NEAR (roundingError / n, 0.0, 0.02);

    // The control: the writer's own truncation would leave half a step of DC.
    EXPECT_NEAR (truncationError / n, -0.5, 0.05);
}

TEST_F (RenderTool, HelpAndVersionAnswerOnStandardOutput)
{
    // Help is normal output: stdout, exit 0, nothing on stderr.
    const auto help = runTool (folder, "--help");
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.out.startsWith ("usage: murvo-render IN OUT")) << help.out;
    EXPECT_TRUE (help.out.contains ("exit status: 0")) << help.out;
    EXPECT_TRUE (help.err.isEmpty());

    // Help wins over everything else on the line, mistakes included, as users expect.
    for (const auto* line : { "missing.wav out.wav -h", "--bass e --help", "--block 2-5 --version" })
    {
        // Each line also holds an error that would otherwise exit non-zero, so exit 0 with an
        // empty stderr shows help or version was handled first.
        const auto r = runTool (folder, line);
        EXPECT_EQ (r.exitCode, 0) << line;
        EXPECT_TRUE (r.err.isEmpty()) << line << ": " << r.err;
        // Lines with -h or --help print the usage; the --version line prints the version.
        EXPECT_TRUE (r.out.startsWith ("usage: murvo-render") || r.out.startsWith ("murvo-render 1.")) << line;
    }

    const auto version = runTool (folder, "--version");
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_TRUE (version.out.startsWith ("murvo-render 1.")) << version.out;
    EXPECT_TRUE (version.out.contains ("libsndfile")) << version.out;
    // None of the runs above wrote anything into the folder.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (RenderTool, AtZeroPercentTheLowEndIsReshapedByTheFiguresTheReadmeGives)
{
    // The README's table: steady tones at -20 dBFS, RMS out less RMS in, in dB.
    struct Case { double frequency, changeDb; };
    // Expected change in dB for each frequency, for example -6.2 at 20 Hz, which is an RMS ratio
    // of about 0.49.
    const Case cases[] = { { 20.0, -6.2 }, { 30.0, -2.5 }, { 40.0, 0.0 }, { 55.0, 2.1 }, { 70.0, 2.9 },
                           { 100.0, 2.7 }, { 150.0, 1.5 }, { 200.0, 0.7 }, { 300.0, 0.2 }, { 500.0, 0.0 }, { 1000.0, 0.0 } };

    // Skips the first 44100 samples (one second at this rate) so the filters' settling is left
    // out; reads channel 0 only and returns mean power in dB.
    const auto rmsAfterOneSecond = [] (const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int i = 44100; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (0, i) * b.getSample (0, i);
        return 10.0 * std::log10 (sum / (b.getNumSamples() - 44100));
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.frequency);
        // Three seconds, leaving two seconds to measure.
        juce::AudioBuffer<float> tone (1, 3 * 44100);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * c.frequency * i / 44100.0)));
        // A float fixture via libsndfile, so the tone reaches the tool unquantised.
        writeSoundFile (folder.getChildFile ("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, tone, 44100.0);

        // --float keeps dither and 16-bit rounding out of the measured RMS.
        ASSERT_EQ (runTool (folder, "tone.wav out.wav --bass 0 --float").exitCode, 0);
        const auto out = rendertest::readSoundFile (folder.getChildFile ("out.wav")).samples;
        // A difference of two dB power values is the RMS ratio in dB, held to 0.06 dB.
        EXPECT_NEAR (rmsAfterOneSecond (out) - rmsAfterOneSecond (tone), c.changeDb, 0.06);
    }
}
