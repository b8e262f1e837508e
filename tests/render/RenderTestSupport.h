#pragma once

// What the render tool's tests share: running the real binary, fixtures written through
// libsndfile (or byte by byte), files read back, and the processor driven directly.

#include "InProcessProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

namespace rendertest
{
    struct Result
    {
        int exitCode = -1;
        juce::String out, err;
    };

    /** Runs murvo-render with the arguments (already shell-quoted) in folder; `prefix` runs
        first in the same shell (e.g. "ulimit -f 8;"). */
    inline Result runTool (const juce::File& folder, const juce::String& arguments, const juce::String& prefix = {})
    {
        const auto outFile = folder.getSiblingFile (folder.getFileName() + "-stdout.txt");
        const auto errFile = folder.getSiblingFile (folder.getFileName() + "-stderr.txt");
        const auto command = "cd " + folder.getFullPathName().quoted ('\'') + " && " + prefix + " "
                           + juce::String (MURVO_RENDER_TOOL).quoted ('\'') + " " + arguments
                           + " >" + outFile.getFullPathName().quoted ('\'')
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

    /** Low tones with a little noise: something for the plug-in to work on. */
    inline juce::AudioBuffer<float> testSignal (int channels, int length, double sampleRate, double level = 0.5, int seed = 7)
    {
        juce::AudioBuffer<float> b (channels, length);
        juce::Random random (seed);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                b.setSample (c, i, (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * (45.0 + 10 * c) * t)
                                            + 0.1 * level * (random.nextFloat() - 0.5f)));
            }
        return b;
    }

    /** Writes a file through libsndfile in the given SF_FORMAT_* format. */
    inline void writeSoundFile (const juce::File& file, int format, const juce::AudioBuffer<float>& b, double sampleRate)
    {
        file.deleteFile();
        SF_INFO info {};
        info.format = format;
        info.channels = b.getNumChannels();
        info.samplerate = (int) sampleRate;
        SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (f, nullptr) << sf_strerror (nullptr);

        std::vector<float> interleaved ((size_t) b.getNumSamples() * (size_t) b.getNumChannels());
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                interleaved[(size_t) (i * b.getNumChannels() + c)] = b.getSample (c, i);

        EXPECT_EQ (sf_writef_float (f, interleaved.data(), b.getNumSamples()), b.getNumSamples());
        EXPECT_EQ (sf_close (f), 0);
    }

    struct Loaded
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int format = 0;   // libsndfile's SF_FORMAT_*; 0 if the file does not open
    };

    /** Reads a whole (small) file through libsndfile. */
    inline Loaded readSoundFile (const juce::File& file)
    {
        Loaded l;
        SF_INFO info {};
        SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (f == nullptr)
            return l;

        std::vector<float> interleaved ((size_t) info.frames * (size_t) info.channels);
        const auto got = sf_readf_float (f, interleaved.data(), info.frames);
        sf_close (f);

        l.samples.setSize (info.channels, (int) got);
        for (int c = 0; c < info.channels; ++c)
            for (int i = 0; i < (int) got; ++i)
                l.samples.setSample (c, i, interleaved[(size_t) (i * info.channels + c)]);
        l.sampleRate = info.samplerate;
        l.format = info.format;
        return l;
    }

    /** Little-endian bytes of a WAV file written by hand: any header, any data. */
    struct WavBytes
    {
        juce::MemoryOutputStream bytes;

        void text (const char* fourCC)   { bytes.write (fourCC, 4); }
        void u16 (int v)                 { bytes.writeShort ((short) v); }
        void u32 (juce::uint32 v)        { bytes.writeInt ((int) v); }

        /** RIFF/WAVE with a PCM fmt chunk; the data chunk's header claims dataBytes. */
        void pcmHeader (int channels, int rate, int bitsPerSample, int blockAlign, juce::uint32 dataBytes)
        {
            text ("RIFF"); u32 (36 + dataBytes); text ("WAVE");
            text ("fmt "); u32 (16); u16 (1); u16 (channels); u32 ((juce::uint32) rate);
            u32 ((juce::uint32) (rate * blockAlign)); u16 (blockAlign); u16 (bitsPerSample);
            text ("data"); u32 (dataBytes);
        }

        void saveTo (const juce::File& file) const
        {
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));
        }
    };

    /** The processor driven directly, as the tool drives it through the host: prepare, then
        the parameter, then blocks. */
    inline juce::AudioBuffer<float> renderDirectly (const juce::AudioBuffer<float>& in, double sampleRate,
                                                    int blockSize, float bass)
    {
        juce::AudioBuffer<float> out;
        out.makeCopyOf (in);
        testsupport::renderInProcess (out, sampleRate, blockSize, bass);
        return out;
    }

    /** A file's bytes. */
    inline juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    inline std::string contentOf (const juce::File& file)
    {
        const auto bytes = bytesOf (file);
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }

    /** A file's permission bits (links followed). */
    inline int modeOf (const juce::File& file)
    {
        struct stat s {};
        return ::stat (file.getFullPathName().toRawUTF8(), &s) == 0 ? (int) (s.st_mode & 07777) : -1;
    }

    /** Every file in a folder with its size, modification time and mode: what "nothing
        changed on disk" compares. */
    inline juce::StringArray snapshotOf (const juce::File& folder)
    {
        juce::StringArray lines;
        // Hidden files (a temporary file left behind) count too.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto f = entry.getFile();
            lines.add (f.getRelativePathFrom (folder)
                       + (f.isSymbolicLink() ? " -> " + f.getLinkedTarget().getFullPathName() : juce::String())
                       + (f.isDirectory() ? juce::String (" folder") : " " + juce::String (f.getSize()) + " "
                                                                         + juce::String::toHexString ((juce::int64) std::hash<std::string> {} (contentOf (f))))
                       + " mode " + juce::String::toHexString (modeOf (f)));
        }
        lines.sort (false);
        return lines;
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
