#include "PluginProcessor.h"
#include "InProcessProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
    struct Result
    {
        int exitCode = -1;
        juce::String out, err;
    };

    /** Runs murvo-render with the arguments (already shell-quoted) in folder. */
    Result runTool (const juce::File& folder, const juce::String& arguments)
    {
        const auto outFile = folder.getChildFile ("stdout.txt"), errFile = folder.getChildFile ("stderr.txt");
        const auto command = "cd " + folder.getFullPathName().quoted ('\'') + " && " + juce::String (MURVO_RENDER_TOOL).quoted ('\'')
                           + " " + arguments + " >" + outFile.getFullPathName().quoted ('\'')
                           + " 2>" + errFile.getFullPathName().quoted ('\'');
        const int status = std::system (command.toRawUTF8());

        Result r;
        r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        r.out = outFile.loadFileAsString();
        r.err = errFile.loadFileAsString();
        outFile.deleteFile();
        errFile.deleteFile();
        return r;
    }

    juce::AudioBuffer<float> testSignal (int channels, int length, double sampleRate)
    {
        juce::AudioBuffer<float> b (channels, length);
        juce::Random random (7);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                b.setSample (c, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (45.0 + 10 * c) * t)
                                            + 0.05 * (random.nextFloat() - 0.5f)));
            }
        return b;
    }

    void writeFile (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& b,
                    double sampleRate, int bits)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), sampleRate, (unsigned) b.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    struct Loaded
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bits = 0;
        juce::String format;
    };

    Loaded readFile (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Loaded l;
        if (reader == nullptr)
            return l;
        l.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&l.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        l.sampleRate = reader->sampleRate;
        l.bits = (int) reader->bitsPerSample;
        l.format = reader->getFormatName();
        return l;
    }

    /** The processor driven directly, as the tool drives it through the host: prepare, then
        the parameter, then blocks. */
    juce::AudioBuffer<float> renderDirectly (const juce::AudioBuffer<float>& in, double sampleRate,
                                             int blockSize, float bass)
    {
        juce::AudioBuffer<float> out;
        out.makeCopyOf (in);
        testsupport::renderInProcess (out, sampleRate, blockSize, bass);
        return out;
    }

    class RenderTool : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::createTempFile ("murvo-render-test");
            ASSERT_TRUE (folder.createDirectory());
        }
        void TearDown() override  { folder.deleteRecursively(); }

        juce::File folder;
        const juce::ScopedJuceInitialiser_GUI juce;
    };
}

TEST_F (RenderTool, FloatWavMatchesTheProcessorDrivenDirectly)
{
    struct Case { int channels; double rate; int block; const char* bass; float bassValue; };
    const Case cases[] = { { 2, 44100.0, 512, "0.7", 0.7f }, { 1, 48000.0, 100, "0", 0.0f } };

    for (auto c : cases)
    {
        const auto in = testSignal (c.channels, 30000, c.rate);
        juce::WavAudioFormat wav;
        writeFile (folder.getChildFile ("in.wav"), wav, in, c.rate, 32);

        const auto r = runTool (folder, juce::String ("in.wav out.wav --bass ") + c.bass + " --block " + juce::String (c.block));
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (r.out.contains ("added harmonics")) << r.out;

        const auto out = readFile (folder.getChildFile ("out.wav"));
        ASSERT_EQ (out.samples.getNumChannels(), c.channels);
        ASSERT_EQ (out.samples.getNumSamples(), in.getNumSamples());
        EXPECT_EQ (out.sampleRate, c.rate);
        EXPECT_EQ (out.bits, 32);

        const auto expected = renderDirectly (readFile (folder.getChildFile ("in.wav")).samples, c.rate, c.block, c.bassValue);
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

    ASSERT_EQ (runTool (folder, "in.flac out.flac").exitCode, 0);
    auto out = readFile (folder.getChildFile ("out.flac"));
    EXPECT_EQ (out.format, "FLAC file");
    EXPECT_EQ (out.sampleRate, 96000.0);
    EXPECT_EQ (out.bits, 24);

    ASSERT_EQ (runTool (folder, "in.flac out.aiff").exitCode, 0);
    out = readFile (folder.getChildFile ("out.aiff"));
    EXPECT_EQ (out.format, "AIFF file");
    EXPECT_EQ (out.bits, 24);
}

TEST_F (RenderTool, DemoRunsWithNoArguments)
{
    const auto r = runTool (folder, "");
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto demo = folder.getChildFile ("murvo-demo");
    const auto in = readFile (demo.getChildFile ("demo-in.wav"));
    const auto out = readFile (demo.getChildFile ("demo-out.wav"));
    EXPECT_GT (in.samples.getNumSamples(), 44100 * 3);
    EXPECT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());

    const auto plot = juce::ImageFileFormat::loadFrom (demo.getChildFile ("demo-spectrum.png"));
    EXPECT_TRUE (plot.isValid());
    EXPECT_GT (plot.getWidth(), 500);
}

TEST_F (RenderTool, ErrorsExitNonZeroWithOneLineAndWriteNothing)
{
    juce::WavAudioFormat wav;
    writeFile (folder.getChildFile ("in.wav"), wav, testSignal (2, 1000, 44100.0), 44100.0, 16);
    writeFile (folder.getChildFile ("three.wav"), wav, testSignal (3, 1000, 44100.0), 44100.0, 16);
    folder.getChildFile ("text.wav").replaceWithText ("this is not audio");
    folder.getChildFile ("bad.so").replaceWithText ("not a plug-in");

    struct Case { const char* arguments; const char* message; };
    const Case cases[] = {
        { "missing.wav out.wav", "no such file" },
        { "text.wav out.wav", "not a WAV, AIFF or FLAC file" },
        { "three.wav out.wav", "only mono and stereo" },
        { "in.wav out.wav --bass 1.5", "--bass must be a number from 0 to 1" },
        { "in.wav out.wav --bass -0.1", "--bass must be a number from 0 to 1" },
        { "in.wav out.wav --bass loud", "--bass must be a number from 0 to 1" },
        { "in.wav out.wav --block 0", "--block must be a whole number" },
        { "in.wav out.wav --plugin bad.so", "cannot load the plug-in" },
        { "in.wav out.wav --plugin nowhere.so", "cannot load the plug-in" },
        { "in.wav in.wav", "OUT must not be IN" },
        { "in.wav ./in.wav", "OUT must not be IN" },
        { "in.wav out.mp3", "unknown format" },
        { "in.wav out.wav --plot plot.jpg", "the plot must be a .png file" },
        { "in.wav out.flac --float", "--float needs a .wav output" },
        { "in.wav out.aiff --float", "--float needs a .wav output" },
        { "in.wav", "give both IN and OUT" },
    };

    const auto before = folder.findChildFiles (juce::File::findFiles, false).size();
    const auto inBytes = folder.getChildFile ("in.wav").getSize();

    for (auto c : cases)
    {
        const auto r = runTool (folder, c.arguments);
        EXPECT_NE (r.exitCode, 0) << c.arguments;
        EXPECT_TRUE (r.err.contains (c.message)) << c.arguments << " said: " << r.err;
        EXPECT_TRUE (r.err.startsWith ("murvo-render: error: ")) << r.err;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), before) << c.arguments;
    }

    EXPECT_EQ (folder.getChildFile ("in.wav").getSize(), inBytes);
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

    juce::int64 countOvers (const juce::AudioBuffer<float>& b)
    {
        juce::int64 count = 0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                count += std::abs (b.getSample (c, i)) >= 1.0f ? 1 : 0;
        return count;
    }
}

TEST_F (RenderTool, SamplesClippedInAnIntegerFileAreCountedAndReported)
{
    juce::WavAudioFormat wav;
    writeFile (folder.getChildFile ("loud.wav"), wav, loudBass (22050, 44100.0), 44100.0, 16);

    // The count the tool must find: the processor's own output, driven directly.
    const auto expected = renderDirectly (readFile (folder.getChildFile ("loud.wav")).samples, 44100.0, 512, 1.0f);
    const auto overs = countOvers (expected);
    ASSERT_GT (overs, 1000);

    const auto r = runTool (folder, "loud.wav out.wav --bass 1");
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (r.out.contains ("written 16-bit integer, TPDF dither, " + juce::String (overs) + " samples clipped at full scale")) << r.out;
    EXPECT_TRUE (r.err.startsWith ("murvo-render: warning: " + juce::String (overs) + " samples reach or exceed full scale")) << r.err;
    EXPECT_TRUE (r.err.contains ("16-bit output (true peak +2.")) << r.err;
    EXPECT_TRUE (r.out.contains ("true peak 2.")) << r.out;

    // In the file they sit at the ends of the 16-bit range.
    const auto written = readFile (folder.getChildFile ("out.wav"));
    EXPECT_EQ (written.bits, 16);
    juce::int64 atTheEnds = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < written.samples.getNumSamples(); ++i)
            atTheEnds += std::abs (written.samples.getSample (c, i)) >= 32767.0f / 32768.0f ? 1 : 0;
    EXPECT_GE (atTheEnds, overs);

    // The control: the same tone 6 dB lower stays under full scale, and nothing is said.
    auto half = loudBass (22050, 44100.0);
    half.applyGain (0.5f);
    writeFile (folder.getChildFile ("half.wav"), wav, half, 44100.0, 16);
    const auto quiet = runTool (folder, "half.wav quiet.wav --bass 1");
    ASSERT_EQ (quiet.exitCode, 0) << quiet.err;
    EXPECT_TRUE (quiet.out.contains ("nothing at or over full scale")) << quiet.out;
    EXPECT_TRUE (quiet.err.isEmpty()) << quiet.err;
}

TEST_F (RenderTool, FloatOutputKeepsTheOvers)
{
    juce::WavAudioFormat wav;
    writeFile (folder.getChildFile ("loud.wav"), wav, loudBass (22050, 44100.0), 44100.0, 16);
    const auto expected = renderDirectly (readFile (folder.getChildFile ("loud.wav")).samples, 44100.0, 512, 1.0f);
    const auto overs = countOvers (expected);

    const auto r = runTool (folder, "loud.wav out.wav --bass 1 --float");
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (r.out.contains ("written 32-bit float, " + juce::String (overs) + " samples over full scale kept")) << r.out;
    EXPECT_TRUE (r.err.isEmpty()) << r.err;

    const auto written = readFile (folder.getChildFile ("out.wav"));
    EXPECT_EQ (written.bits, 32);
    EXPECT_EQ (countOvers (written.samples), overs);
    EXPECT_GT (written.samples.getMagnitude (0, written.samples.getNumSamples()), 1.2f);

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
    quiet.applyGain (0.01f);
    juce::WavAudioFormat wav;
    writeFile (folder.getChildFile ("in.wav"), wav, quiet, 44100.0, 16);

    ASSERT_EQ (runTool (folder, "in.wav exact.wav --bass 0.5 --float").exitCode, 0);
    const auto dithered = runTool (folder, "in.wav dithered.wav --bass 0.5");
    ASSERT_EQ (dithered.exitCode, 0) << dithered.err;
    EXPECT_TRUE (dithered.out.contains ("written 16-bit integer, TPDF dither")) << dithered.out;
    const auto plain = runTool (folder, "in.wav plain.wav --bass 0.5 --no-dither");
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    EXPECT_TRUE (plain.out.contains ("written 16-bit integer, nothing")) << plain.out;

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

            EXPECT_EQ (r, std::floor (x + 0.5)) << "sample " << i;
            furthestFromRounding = std::max (furthestFromRounding, (int) std::abs (d - r));
            changed += d != r ? 1 : 0;

            ditherError += d - x;
            roundingError += r - x;
            truncationError += std::floor (x) - x;
        }
    }

    const double n = 2.0 * exact.getNumSamples();
    // Within one step of the undithered rounding. (Zero-mean triangular dither spans three
    // steps, so against truncation it may reach two.)
    EXPECT_LE (furthestFromRounding, 1);
    EXPECT_GT (changed, exact.getNumSamples() / 5) << "no dither was added";
    EXPECT_NEAR (ditherError / n, 0.0, 0.02);
    EXPECT_NEAR (roundingError / n, 0.0, 0.02);

    // The control: the writer's own truncation would leave half a step of DC.
    EXPECT_NEAR (truncationError / n, -0.5, 0.05);
}
