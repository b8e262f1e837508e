// What a user runs into with real files and real folders: each case either works, checked by
// what it wrote, or fails with a clear message and a non-zero exit with nothing on disk
// changed (no file replaced, no temporary file left behind).

#include "RenderTestSupport.h"

#include <functional>

#include <unistd.h>

using namespace rendertest;

namespace
{
    // Every input here is written at this rate, and 44100 is not among the Opus rates, which the
    // Opus case below relies on to be refused.
    constexpr double rate = 44100.0;

    // Writes 10000 stereo 16-bit frames by default, and the success checks look for those 10000
    // frames in OUT. A 100-frame call makes an older OUT that can be told apart from the new one.
    void writeInput (const juce::File& folder, const char* name = "in.wav", int frames = 10000)
    {
        writeSoundFile (folder.getChildFile (name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal (2, frames, rate), rate);
    }

    /** Mono PCM samples of `bits` significant bits in a container of `bytes` bytes, left-justified
        as WAV stores them; the values as floats. */
    juce::AudioBuffer<float> writeOddDepthWav (const juce::File& file, int bits, int bytes, int frames)
    {
        juce::AudioBuffer<float> values (1, frames);
        WavBytes wav;
        // One channel, so the data chunk holds frames times bytes.
        wav.pcmHeader (1, (int) rate, bits, bytes, (juce::uint32) (frames * bytes));

        const auto signal = testSignal (1, frames, rate, 0.6);
        // Left-justified: 12 bits in 2 bytes and 20 bits in 3 bytes both leave 4 low bits of zero.
        const int shift = 8 * bytes - bits;
        for (int i = 0; i < frames; ++i)
        {
            // Half the range of the depth: 2048 for 12 bits, so values run from -2048 to 2047.
            const int steps = 1 << (bits - 1);
            const int q = juce::jlimit (-steps, steps - 1, juce::roundToInt (signal.getSample (0, i) * steps));
            // Multiplying rather than shifting keeps a negative q well defined; q = -1000 at 12
            // bits stores -16000.
            const int stored = q * (1 << shift);
            // Low byte first, as WAV stores samples.
            for (int b = 0; b < bytes; ++b)
                wav.bytes.writeByte ((char) ((stored >> (8 * b)) & 0xff));
            // The value a reader sees when it scales by the container's full range: a stored
            // -16000 over 32768 equals -1000 over 2048.
            values.setSample (0, i, (float) q / (float) steps);
        }
        wav.saveTo (file);
        return values;
    }

    // umask can only be read by setting it, so this sets a value and puts the old one straight
    // back.
    int currentUmask()
    {
        const auto mask = umask (022);
        umask (mask);
        return (int) mask;
    }
}

// Each case gets its own folder and is set up, snapshotted, run and judged. A failure must leave
// the snapshot unchanged; a success must pass its check and leave no hidden file.
TEST_F (RenderTool, EveryCaseWorksOrFailsClearlyWithNothingChanged)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> setUp;
        juce::String arguments;
        const char* message;                              // failure: stderr holds this
        std::function<void (const juce::File&)> check;     // success: what was written
        // Shell text handed to runTool ahead of the arguments; here it is a ulimit line that caps
        // the size of the files written.
        juce::String prefix = {};
    };

    // A limit just under the size of the whole FLAC file: only the frames the encoder keeps
    // until the file is completed go over it.
    const auto probe = folder.getChildFile ("probe");
    // The probe has a folder of its own, apart from the case folders whose snapshots are compared.
    ASSERT_TRUE (probe.createDirectory());
    writeSoundFile (probe.getChildFile ("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, testSignal (2, 30000, rate), rate);
    // One unlimited render, to learn how large this FLAC output comes out.
    ASSERT_EQ (runTool (probe, "in.flac out.flac").exitCode, 0);
    // Integer division rounds down, so the limit in 512-byte blocks lies at least 20 bytes below
    // the full size.
    const auto flacLimit = "ulimit -f " + juce::String ((probe.getChildFile ("out.flac").getSize() - 20) / 512) + ";";

    const Case cases[] = {
        { "OUT names an empty folder",
          [] (auto& f) { writeInput (f); f.getChildFile ("out.wav").createDirectory(); },
          "in.wav out.wav", "cannot write 'out.wav': it is a folder", {} },

        { "OUT names a folder with files in it",
          [] (auto& f) { writeInput (f); f.getChildFile ("dir/keep.txt").create(); f.getChildFile ("dir/keep.txt").replaceWithText ("x"); },
          "in.wav dir", "it is a folder", {} },

        { "OUT is a link to a folder",
          [] (auto& f) { writeInput (f); f.getChildFile ("dir").createDirectory(); f.getChildFile ("dir").createSymbolicLink (f.getChildFile ("link.wav"), true); },
          "in.wav link.wav", "it is a folder", {} },

        { "OUT is a symbolic link: the file it names is replaced, the link stays",
          [] (auto& f)
          {
              writeInput (f);
              writeSoundFile (f.getChildFile ("target.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal (2, 100, rate), rate);
              // link.wav points at target.wav, which already holds 100 frames, so finding 10000
              // frames there proves the tool wrote through the link.
              f.getChildFile ("target.wav").createSymbolicLink (f.getChildFile ("link.wav"), true);
          },
          "in.wav link.wav", nullptr,
          [] (auto& f)
          {
              EXPECT_TRUE (f.getChildFile ("link.wav").isSymbolicLink());
              EXPECT_EQ (f.getChildFile ("link.wav").getLinkedTarget(), f.getChildFile ("target.wav"));
              EXPECT_EQ (readSoundFile (f.getChildFile ("target.wav")).samples.getNumSamples(), 10000);
          } },

        { "OUT is a link to IN",
          [] (auto& f) { writeInput (f); f.getChildFile ("in.wav").createSymbolicLink (f.getChildFile ("link.wav"), true); },
          "in.wav link.wav", "OUT must not be IN", {} },

        { "a WAV whose header claims more data than the file holds (a cut-off download)",
          [] (auto& f)
          {
              WavBytes wav;
              // The header announces 40000 bytes, but the loop below writes only 1000 four-byte
              // frames, which is 4000 bytes.
              wav.pcmHeader (2, (int) rate, 16, 4, 40000);
              for (int i = 0; i < 1000; ++i)
                  wav.u32 ((juce::uint32) (i * 77));
              wav.saveTo (f.getChildFile ("cut.wav"));
          },
          "cut.wav out.wav", "the file is damaged: it ends before the audio its header announces", {} },

        { "a header that claims 2 GB of data",
          [] (auto& f)
          {
              WavBytes wav;
              // Just under 2^31 bytes announced, with only 400 bytes of data behind it.
              wav.pcmHeader (2, (int) rate, 16, 4, 0x7ffffff0u);
              for (int i = 0; i < 100; ++i)
                  wav.u32 (0);
              wav.saveTo (f.getChildFile ("huge.wav"));
          },
          "huge.wav out.wav", "the file is damaged", {} },

        { "a FLAC file cut off in the middle",
          [] (auto& f)
          {
              const auto whole = f.getChildFile ("whole.flac");
              writeSoundFile (whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, testSignal (2, 40000, rate), rate);
              juce::MemoryBlock bytes;
              whole.loadFileAsData (bytes);
              // Keeps the first half of the bytes, so the stream stops partway through.
              f.getChildFile ("cut.flac").replaceWithData (bytes.getData(), bytes.getSize() / 2);
              // Leaves only the cut file in the case folder.
              whole.deleteFile();
          },
          "cut.flac out.flac", "the file is damaged", {} },

        { "a file-size limit hit by the last block, with an older OUT in place",
          [] (auto& f) { writeInput (f); writeInput (f, "out.wav", 100); },
          // 10000 stereo 16-bit frames: 40044 bytes; the limit, 78 blocks of 512 bytes, cuts
          // the last block short.
          "in.wav out.wav", "File too large", {}, "ulimit -f 78;" },

        { "a file-size limit hit by a FLAC file's last frames, written as it is completed",
          [] (auto& f) { writeSoundFile (f.getChildFile ("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, testSignal (2, 30000, rate), rate); },
          "in.flac out.flac", "cannot write 'out.flac': the finished file is incomplete", {}, flacLimit },

        { "a 12-bit PCM WAV is read as the 12-bit values it holds",
          [] (auto& f) { writeOddDepthWav (f.getChildFile ("in.wav"), 12, 2, 5000); },
          "in.wav out.wav --float --bass 0.3", nullptr,
          [] (auto& f)
          {
              // The check writes the same 12-bit file again to get its values, which relies on
              // equal arguments giving equal samples.
              const auto values = writeOddDepthWav (f.getChildFile ("again.wav"), 12, 2, 5000);
              // The expected output comes from rendering those values directly with bass 0.3, as
              // --bass 0.3 asks. --float keeps OUT free of rounding to integer steps, so the
              // comparison can be exact.
              const auto expected = renderDirectly (values, rate, 512, 0.3f);
              const auto out = readSoundFile (f.getChildFile ("out.wav"));
              // ASSERT stops here, before the loop could read past a shorter output.
              ASSERT_EQ (out.samples.getNumSamples(), 5000);
              // ASSERT inside the loop reports the first index that differs instead of up to 5000
              // failures.
              for (int i = 0; i < 5000; ++i)
                  ASSERT_EQ (out.samples.getSample (0, i), expected.getSample (0, i)) << i;
          } },

        { "a 20-bit PCM WAV is read as the 20-bit values it holds",
          [] (auto& f) { writeOddDepthWav (f.getChildFile ("in.wav"), 20, 3, 5000); },
          "in.wav out.wav --float --bass 0.3", nullptr,
          [] (auto& f)
          {
              const auto values = writeOddDepthWav (f.getChildFile ("again.wav"), 20, 3, 5000);
              const auto expected = renderDirectly (values, rate, 512, 0.3f);
              const auto out = readSoundFile (f.getChildFile ("out.wav"));
              ASSERT_EQ (out.samples.getNumSamples(), 5000);
              for (int i = 0; i < 5000; ++i)
                  ASSERT_EQ (out.samples.getSample (0, i), expected.getSample (0, i)) << i;
          } },

        { "a depth libsndfile does not read is refused by name",
          [] (auto& f)
          {
              WavBytes wav;
              // 40 significant bits in 5-byte frames on one channel; 500 bytes of arbitrary values
              // make 100 frames.
              wav.pcmHeader (1, (int) rate, 40, 5, 500);
              for (int i = 0; i < 500; ++i)
                  wav.bytes.writeByte ((char) i);
              wav.saveTo (f.getChildFile ("in.wav"));
          },
          "in.wav out.wav", "a WAV file of 40-bit PCM in 5-byte frames, which libsndfile cannot read", {} },

        { "--bass 0.53 is 53 %",
          [] (auto& f) { writeInput (f); },
          "in.wav out.wav --bass 0.53", nullptr,
          [] (auto&) {} },

        { "--plot into a folder that does not exist, with an older OUT in place",
          [] (auto& f) { writeInput (f); writeInput (f, "out.wav", 100); },
          "in.wav out.wav --plot nowhere/plot.png", "the folder", {} },

        { "--plot onto a folder",
          [] (auto& f) { writeInput (f); f.getChildFile ("plot.png").createDirectory(); },
          "in.wav out.wav --plot plot.png", "it is a folder", {} },

        { "OUT existed with mode 0600: it keeps it",
          [] (auto& f)
          {
              writeInput (f);
              // An older, 100-frame OUT whose mode the next line narrows to 0600.
              writeInput (f, "out.wav", 100);
              ::chmod (f.getChildFile ("out.wav").getFullPathName().toRawUTF8(), 0600);
          },
          "in.wav out.wav --plot plot.png", nullptr,
          [] (auto& f)
          {
              // The replaced file keeps the old file's mode and holds the new 10000 frames.
              EXPECT_EQ (modeOf (f.getChildFile ("out.wav")), 0600);
              EXPECT_EQ (readSoundFile (f.getChildFile ("out.wav")).samples.getNumSamples(), 10000);
              // A new file gets the usual permissions, not a temporary file's 0600.
              EXPECT_EQ (modeOf (f.getChildFile ("plot.png")), 0666 & ~currentUmask());
              // The plot must also load as a valid image, not just exist.
              EXPECT_TRUE (juce::ImageFileFormat::loadFrom (f.getChildFile ("plot.png")).isValid());
          } },

        { "a 64-bit float WAV stays 64-bit float",
          [] (auto& f) { writeSoundFile (f.getChildFile ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_DOUBLE, testSignal (2, 3000, rate), rate); },
          "in.wav out.wav", nullptr,
          [] (auto& f) { EXPECT_EQ (readSoundFile (f.getChildFile ("out.wav")).format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE); } },

        { "an A-law WAV stays A-law",
          [] (auto& f) { writeSoundFile (f.getChildFile ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_ALAW, testSignal (1, 3000, rate), rate); },
          "in.wav out.wav", nullptr,
          [] (auto& f) { EXPECT_EQ (readSoundFile (f.getChildFile ("out.wav")).format, SF_FORMAT_WAV | SF_FORMAT_ALAW); } },

        { "a missing output folder",
          [] (auto& f) { writeInput (f); },
          "in.wav missing/out.wav", "the folder", {} },

        { "an Opus file at a rate Opus does not take",
          [] (auto& f) { writeInput (f); },
          "in.wav out.opus", "Opus only supports sample rates of 8000, 12000, 16000, 24000, and 48000", {} },

        { "an MP3 file above 48 kHz",
          [] (auto& f) { writeSoundFile (f.getChildFile ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal (2, 3000, 96000.0), 96000.0); },
          "in.wav out.mp3", "only supports sample rates of 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, and 48000", {} },
    };

    // Numbers the case folders case0, case1 and so on.
    int index = 0;
    for (const auto& c : cases)
    {
        // Labels every failure below with the case's description.
        SCOPED_TRACE (c.what);
        const auto caseFolder = folder.getChildFile ("case" + juce::String (index++));
        ASSERT_TRUE (caseFolder.createDirectory());
        c.setUp (caseFolder);

        // Taken after set-up, so a failing case is held to exactly the state it ran in.
        const auto before = snapshotOf (caseFolder);
        const auto r = runTool (caseFolder, c.arguments, c.prefix);

        // A message marks a case that must fail; otherwise check judges what was written.
        if (c.message != nullptr)
        {
            EXPECT_NE (r.exitCode, 0) << r.out;
            // Errors go to stderr behind the tool's fixed prefix.
            EXPECT_TRUE (r.err.startsWith ("murvo-render: error: ")) << r.err;
            EXPECT_TRUE (r.err.contains (c.message)) << r.err;
            // The snapshot after the run must equal the one taken before it.
            EXPECT_EQ (snapshotOf (caseFolder), before);
        }
        else
        {
            EXPECT_EQ (r.exitCode, 0) << r.err;
            // Every successful run prints a Bass line on stdout.
            EXPECT_TRUE (r.out.contains ("Bass ")) << r.out;
            // Runs only for cases without a message, which are the ones that set check.
            c.check (caseFolder);

            // Nothing but the files asked for: no temporary file left.
            for (const auto& file : caseFolder.findChildFiles (juce::File::findFiles, false, "*"))
                EXPECT_FALSE (file.getFileName().startsWith (".")) << file.getFileName();
        }

        // The --bass 0.53 case has an empty check; here its printout must read 53 %.
        if (juce::String (c.what).startsWith ("--bass 0.53"))
        {
            EXPECT_TRUE (r.out.contains ("Bass 53 %")) << r.out;
        }
    }
}

// Two renders of one input must give the same bytes, while the dither noise of two different
// inputs must not correlate.
TEST_F (RenderTool, DitherIsRepeatableButDiffersBetweenStems)
{
    // Two quiet stems of one mix, where the rounding error is a large part of each sample.
    const auto writeStem = [&] (const char* name, int seed)
    {
        // Only the seed differs between the two stems.
        writeSoundFile (folder.getChildFile (name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, testSignal (2, 30000, rate, 0.005, seed), rate);
    };
    writeStem ("a.wav", 1);
    writeStem ("b.wav", 2);

    for (const auto* stem : { "a", "b" })
    {
        const juce::String s (stem);
        // Two dithered renders of one stem, to compare byte for byte.
        ASSERT_EQ (runTool (folder, s + ".wav " + s + "-1.wav --bass 0.5").exitCode, 0);
        ASSERT_EQ (runTool (folder, s + ".wav " + s + "-2.wav --bass 0.5").exitCode, 0);
        // A --float render of the same stem: the output before any rounding to 16-bit steps.
        ASSERT_EQ (runTool (folder, s + ".wav " + s + "-exact.wav --bass 0.5 --float").exitCode, 0);

        // Render for render, the same bytes.
        EXPECT_TRUE (contentOf (folder.getChildFile (s + "-1.wav"))
                     == contentOf (folder.getChildFile (s + "-2.wav")));
    }

    // The dither's part of each output: the written steps less the exact output.
    const auto errorOf = [&] (const char* stem)
    {
        const auto written = readSoundFile (folder.getChildFile (juce::String (stem) + "-1.wav")).samples;
        const auto exact = readSoundFile (folder.getChildFile (juce::String (stem) + "-exact.wav")).samples;
        // Errors in 16-bit steps, with both channels in one list: the difference times 32768.
        std::vector<double> e;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < exact.getNumSamples(); ++i)
                e.push_back ((written.getSample (c, i) - exact.getSample (c, i)) * 32768.0);
        return e;
    };

    const auto ea = errorOf ("a"), eb = errorOf ("b");
    // The sums below pair the two lists index by index, so they must match in length.
    ASSERT_EQ (ea.size(), eb.size());
    // ab over the square root of aa times bb is the correlation coefficient of the two errors.
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < ea.size(); ++i)
    {
        ab += ea[i] * eb[i];
        aa += ea[i] * ea[i];
        bb += eb[i] * eb[i];
    }

    // Summed, the stems' noise adds as power, not as amplitude: no correlation.
    EXPECT_LT (std::abs (ab / std::sqrt (aa * bb)), 0.05);
    // The mean square error must exceed 0.1 squared step. Rounding alone gives about 1/12, near
    // 0.083, and added triangular dither raises it.
    EXPECT_GT (aa / (double) ea.size(), 0.1) << "no dither was added";
}
