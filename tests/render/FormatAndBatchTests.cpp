// Every format the tool writes, written and read back; the format it picks for OUT; many files
// at once with -o FOLDER.

#include "RenderTestSupport.h"

using namespace rendertest;

namespace
{
    /** The largest difference between two buffers, over the first frames of every channel. */
    double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Starts at zero, so identical buffers, or an a with no channels or frames, give 0.0. Only
        // a's channel and frame counts drive the loops, so b must have at least as many of each.
        double largest = 0.0;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return largest;
    }

    // Root of the mean square over every sample of every channel taken together. For example, a
    // stereo buffer holding 0.5 everywhere gives sqrt (0.25) = 0.5.
    double rmsOf (const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                sum += (double) b.getSample (c, i) * b.getSample (c, i);
        // The max with 1 keeps an empty buffer from dividing by zero; its sum is 0, so the result
        // is 0.0.
        return std::sqrt (sum / std::max (1, b.getNumChannels() * b.getNumSamples()));
    }
}

// Each case writes an input in one format and renders it with bass 0.4 and no dither. It then
// checks the output's format code, rate, channel count and frame count, and its samples against
// the processor run inside the test on the same input.
TEST_F (RenderTool, EveryFormatIsWrittenAndReadsBack)
{
    // tolerance: the largest difference from the processor's own output, rounded as the
    // format rounds (no dither); a negative value: lossy, compared by level only.
    struct Case { const char* in; int inFormat; const char* out; int outFormat; double rate; double tolerance; };
    // Tolerances are half a quantisation step: 16-bit PCM steps are 1/32768 of full scale, so
    // rounding to the nearest step errs by at most 0.5/32768, about 1.5e-5. Float and double
    // outputs hold the render exactly, hence 0.0. The .aifc case from a 16-bit WAV expects
    // little-endian 16-bit samples in the AIFF family.
    const Case cases[] = {
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_U8,    "out.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_U8,    44100, 0.5 / 128 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_16,    "out.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_16,    44100, 0.5 / 32768 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_24,    "out.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_24,    48000, 0.5 / 8388608 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_32,    "out.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_32,    44100, 1.0e-7 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_FLOAT,     "out.wav",  SF_FORMAT_WAV | SF_FORMAT_FLOAT,     44100, 0.0 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_DOUBLE,    "out.wav",  SF_FORMAT_WAV | SF_FORMAT_DOUBLE,    44100, 0.0 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_ALAW,      "out.wav",  SF_FORMAT_WAV | SF_FORMAT_ALAW,      8000,  0.02 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_ULAW,      "out.wav",  SF_FORMAT_WAV | SF_FORMAT_ULAW,      8000,  0.02 },
        { "in.wav",  SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,  "out.wav",  SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,  44100, 0.5 / 8388608 },
        { "in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24,   "out.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24,   44100, 0.5 / 8388608 },
        { "in.w64",  SF_FORMAT_W64 | SF_FORMAT_FLOAT,     "out.w64",  SF_FORMAT_W64 | SF_FORMAT_FLOAT,     44100, 0.0 },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,   "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,   44100, 0.5 / 128 },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16,   "out.aif",  SF_FORMAT_AIFF | SF_FORMAT_PCM_16,   44100, 0.5 / 32768 },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32,   "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32,   44100, 1.0e-7 },
        { "in.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT,    "out.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT,    44100, 0.0 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_16,    "out.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 44100, 0.5 / 32768 },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8,   "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8,   44100, 0.5 / 128 },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,   "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,   44100, 0.5 / 32768 },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,   "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,   96000, 0.5 / 8388608 },
        { "in.ogg",  SF_FORMAT_OGG | SF_FORMAT_VORBIS,    "out.ogg",  SF_FORMAT_OGG | SF_FORMAT_VORBIS,    44100, -1.0 },
        { "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS,      "out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS,      48000, -1.0 },
        { "in.mp3",  SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, -1.0 },
        // OUT's extension names the container; the input's depth is kept where it fits,
        // else the nearest (the deeper on a tie).
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_DOUBLE,    "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,   44100, 0.5 / 8388608 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_32,    "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,   44100, 0.5 / 8388608 },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,   "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16,   44100, 0.5 / 32768 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_FLOAT,     "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT,    44100, 0.0 },
        { "in.wav",  SF_FORMAT_WAV | SF_FORMAT_ALAW,      "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,   8000,  0.5 / 32768 },
        { "in.mp3",  SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, -1.0 },
        { "in.ogg",  SF_FORMAT_OGG | SF_FORMAT_VORBIS,    "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,   44100, -1.0 },
        { "in.w64",  SF_FORMAT_W64 | SF_FORMAT_PCM_16,    "out.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_16,    44100, 0.5 / 32768 },
    };

    for (const auto& c : cases)
    {
        // The cases share one test, so every failure is labelled with the input, the output and
        // the expected format code in hex.
        SCOPED_TRACE (juce::String (c.in) + " -> " + c.out + " " + juce::String::toHexString (c.outFormat));
        const auto in = folder.getChildFile (c.in), out = folder.getChildFile (c.out);
        // Several cases write out.wav, so deleting it first keeps a file left by an earlier case
        // from passing the read-back checks.
        out.deleteFile();
        // A two-channel, 6000-frame test signal at the case's rate, stored in the case's input
        // format.
        writeSoundFile (in, c.inFormat, testSignal (2, 6000, c.rate, 0.3), c.rate);

        const auto r = runTool (folder, juce::String (c.in) + " " + c.out + " --bass 0.4 --no-dither");
        ASSERT_EQ (r.exitCode, 0) << r.err;

        // The reference is built from the input as read back rather than from the generated
        // signal. Rounding, companding or lossy coding of the input therefore does not count
        // against the output.
        const auto input = readSoundFile (in);
        const auto written = readSoundFile (out);
        // The format code holds the container, the sample type and the endianness bits. A right
        // container with the wrong depth fails here.
        EXPECT_EQ (written.format, c.outFormat);
        if (out.hasFileExtension ("aifc"))
        {
            // Bytes 8 to 11 of an AIFF-family file hold the form type after "FORM" and its size,
            // so a .aifc output must be the AIFC form, not plain AIFF.
            EXPECT_EQ (contentOf (out).substr (8, 4), "AIFC");
        }
        EXPECT_EQ (written.sampleRate, c.rate);
        ASSERT_EQ (written.samples.getNumChannels(), 2);
        // The render neither pads nor trims: the output has exactly the input's frame count.
        ASSERT_EQ (written.samples.getNumSamples(), input.samples.getNumSamples());

        // The reference uses the same 0.4 bass setting that was passed to the tool on the command
        // line.
        const auto expected = renderDirectly (input.samples, c.rate, 512, 0.4f);
        // The factor 1.0001 leaves slight slack over the half-step bound for floating-point error.
        // Lossy cases instead compare overall RMS and pass within 1 dB of the reference.
        if (c.tolerance >= 0.0)
            EXPECT_LE (largestDifference (written.samples, expected), c.tolerance * 1.0001);
        else
            EXPECT_NEAR (juce::Decibels::gainToDecibels (rmsOf (written.samples) / rmsOf (expected)), 0.0, 1.0);
    }
}

// Four inputs, one of them text, are rendered three jobs at a time into rendered/. A single bad
// input makes the whole run exit 1, while every good input still gets its file and its summary
// line.
TEST_F (RenderTool, ABatchRendersEveryGoodFileAndReportsTheBadOne)
{
    // The good inputs mix a stereo 24-bit WAV at 44.1 kHz, a mono 16-bit FLAC at 48 kHz and a
    // stereo 16-bit WAV. One batch therefore handles differing channel counts and rates.
    writeSoundFile (folder.getChildFile ("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, testSignal (2, 8000, 44100.0, 0.4, 1), 44100.0);
    folder.getChildFile ("bad.wav").replaceWithText ("not audio");
    writeSoundFile (folder.getChildFile ("c.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, testSignal (1, 7000, 48000.0, 0.4, 2), 48000.0);
    writeSoundFile (folder.getChildFile ("d.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal (2, 9000, 44100.0, 0.4, 3), 44100.0);
    // The test creates the output folder itself; the run is not relied on to create it.
    ASSERT_TRUE (folder.getChildFile ("rendered").createDirectory());

    const auto r = runTool (folder, "a.wav bad.wav c.flac d.wav -o rendered -j 3 --bass 0.6");
    EXPECT_EQ (r.exitCode, 1);

    // The bad file is reported by name, once; no progress bar when stderr is not a terminal.
    EXPECT_TRUE (r.err.startsWith ("murvo-render: error: bad.wav: cannot read")) << r.err;
    // trimEnd keeps a trailing newline from counting as an extra empty line. Exactly one line
    // means stderr carries the error alone.
    EXPECT_EQ (juce::StringArray::fromLines (r.err.trimEnd()).size(), 1) << r.err;
    // "[#" is how a progress-bar draw begins; the terminal test below looks for it after a
    // carriage return.
    EXPECT_FALSE (r.err.contains ("[#")) << r.err;

    // One summary line for each good file, named.
    const auto lines = juce::StringArray::fromLines (r.out.trimEnd());
    // For each good name, the loop counts the stdout lines that start with "name: " and report the
    // 0.6 setting as "Bass 60 %". Exactly one such line must exist per file.
    for (const auto* name : { "a.wav", "c.flac", "d.wav" })
    {
        int found = 0;
        for (const auto& line : lines)
            found += line.startsWith (juce::String (name) + ": ") && line.contains ("Bass 60 %") ? 1 : 0;
        EXPECT_EQ (found, 1) << name << "\n" << r.out;
    }

    EXPECT_FALSE (folder.getChildFile ("rendered/bad.wav").exists());
    // rendered/ holding exactly three files shows the bad input left neither an output nor a
    // temporary file behind.
    EXPECT_EQ (folder.getChildFile ("rendered").getNumberOfChildFiles (juce::File::findFiles, "*"), 3);

    // Each file exactly as a render of it alone (the dither is seeded by the content and the
    // settings, never by the order or the thread).
    for (const auto* name : { "a.wav", "c.flac", "d.wav" })
    {
        const auto alone = juce::String ("alone-") + name;
        // The solo render has no -o and no -j, but the same bass setting. Comparing its bytes with
        // the batch output shows that order and threads do not change a single byte.
        ASSERT_EQ (runTool (folder, juce::String (name) + " " + alone + " --bass 0.6").exitCode, 0);
        EXPECT_TRUE (contentOf (folder.getChildFile (alone))
                     == contentOf (folder.getChildFile ("rendered").getChildFile (name))) << name;
    }

    // All good: exit 0.
    const auto good = runTool (folder, "a.wav d.wav -o rendered");
    EXPECT_EQ (good.exitCode, 0) << good.err;
}

TEST_F (RenderTool, OneProgressBarForTheWholeBatchOnlyOnATerminal)
{
    juce::StringArray inputs;
    // Three 200000-frame files, each long enough for the bar to be redrawn several times.
    for (int i = 0; i < 3; ++i)
    {
        const auto name = "in" + juce::String (i) + ".wav";
        writeSoundFile (folder.getChildFile (name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal (2, 200000, 44100.0, 0.3, i), 44100.0);
        inputs.add (name);
    }
    ASSERT_TRUE (folder.getChildFile ("rendered").createDirectory());
    const auto arguments = inputs.joinIntoString (" ") + " -o rendered -j 2";

    // script(1) gives the tool a terminal; what the terminal shows lands in screen.txt.
    const auto screen = folder.getChildFile ("screen.txt");
    // The tool path is single-quoted, and the command given to script is double-quoted, so the
    // single quotes survive inside script's -c string.
    const auto tool = juce::String (MURVO_RENDER_TOOL).quoted ('\'');
    // script -q -e -c runs the command on a pseudo-terminal and keeps its typescript in /dev/null.
    // Its own stdout, which relays what the terminal shows, goes to screen.txt. The tool's stdout
    // is sent to /dev/null inside, so screen.txt holds only what the tool writes to stderr.
    const auto command = "cd " + folder.getFullPathName().quoted ('\'') + " && script -qec "
                       + (tool + " " + arguments + " >/dev/null").quoted ('"') + " /dev/null >" + screen.getFullPathName().quoted ('\'');
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);

    const auto shown = screen.loadFileAsString();
    // Each draw returns to the start of the line with a carriage return before "[#".
    EXPECT_TRUE (shown.contains ("\r[#")) << shown;
    // One bar for the whole batch: it only ever grows, to 100 % (a bar per file would start
    // again from 0 for each).
    int last = -1, draws = 0;
    // Each "] " ends a drawn bar. Searching again from at + 1 moves on to the next draw, and the
    // loop stops when indexOf returns -1.
    for (int at = shown.indexOf ("] "); at >= 0; at = shown.indexOf (at + 1, "] "))
    {
        // Takes the text between "] " and the next "%", trimmed; for example "] 42 %" gives 42.
        const int percent = shown.substring (at + 2, shown.indexOf (at, "%")).trim().getIntValue();
        EXPECT_GE (percent, last) << shown;
        last = percent;
        ++draws;
    }
    EXPECT_EQ (last, 100);
    // More than two draws shows the bar was updated during the work, not only at its start and
    // end.
    EXPECT_GT (draws, 2);
    // "\r\033[K" is a carriage return followed by the ANSI erase-to-end-of-line sequence. The last
    // thing the tool writes therefore clears the bar.
    EXPECT_TRUE (shown.endsWith ("\r\033[K")) << "the bar is taken off its line at the end";

    // Without a terminal, no bar (the batch test above checks stderr stays empty of it too).
    const auto r = runTool (folder, arguments);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    // With the same arguments but a pipe instead of a terminal, nothing at all is written to
    // stderr.
    EXPECT_TRUE (r.err.isEmpty()) << r.err;
}
