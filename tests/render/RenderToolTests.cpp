#include "PluginProcessor.h"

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
        MurvoAudioProcessor p;
        p.setPlayConfigDetails (in.getNumChannels(), in.getNumChannels(), sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
        p.setParameter (0, bass);

        juce::AudioBuffer<float> out;
        out.makeCopyOf (in);
        juce::MidiBuffer midi;
        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, out.getNumSamples() - start);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
            p.processBlock (block, midi);
        }
        p.releaseResources();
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
