// The encoding the render tool picks for OUT: the container OUT's extension names, the input's
// sample format where that container holds it, else the nearest; RF64 where a WAV header could
// not count the bytes.

#include "SoundFiles.h"

#include <gtest/gtest.h>

// Each row runs chooseOutputEncoding once, with two channels, and checks either the whole format
// word it returns or that it refuses.
TEST (OutputFormat, TheExtensionPicksTheContainerAndTheInputTheSamples)
{
    // in is a libsndfile format word, a container ORed with a subtype. expected is the word that
    // must come back, and 0 marks a case that must be refused. frames matters only for the WAV
    // size check.
    struct Case { const char* out; int in; bool floatOutput; juce::int64 frames; int expected; };
    // Size check at two channels: 800000000 frames of 3-byte samples make 4.8e9 bytes, over the
    // 4294967295 a 32-bit count holds, so WAV becomes RF64. At 2 bytes it is 3.2e9, which fits, so
    // WAV stays. The extension matches regardless of case ("o.WAV"), and only the file name's own
    // extension counts: "dir.x/o.flac" is FLAC, and "dir.wav/o" has no extension.
    const Case cases[] = {
        { "o.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_24,   false, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "o.WAV",  SF_FORMAT_FLAC | SF_FORMAT_PCM_16,  false, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "o.wav",  SF_FORMAT_WAVEX | SF_FORMAT_FLOAT,  false, 1000, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT },
        { "o.wav",  SF_FORMAT_RF64 | SF_FORMAT_PCM_16,  false, 1000, SF_FORMAT_RF64 | SF_FORMAT_PCM_16 },
        // 2 channels of 3 bytes for 800 million frames: 4.8 GB, beyond a RIFF header's count.
        { "o.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_24,   false, 800000000, SF_FORMAT_RF64 | SF_FORMAT_PCM_24 },
        { "o.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_16,   false, 800000000, SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "o.w64",  SF_FORMAT_WAV | SF_FORMAT_PCM_24,   false, 800000000, SF_FORMAT_W64 | SF_FORMAT_PCM_24 },
        { "o.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_16,   true,  1000, SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        { "o.aiff", SF_FORMAT_WAV | SF_FORMAT_PCM_U8,   false, 1000, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8 },
        { "o.wav",  SF_FORMAT_FLAC | SF_FORMAT_PCM_S8,  false, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_U8 },
        { "o.flac", SF_FORMAT_WAV | SF_FORMAT_DOUBLE,   false, 1000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "o.flac", SF_FORMAT_WAV | SF_FORMAT_PCM_32,   false, 1000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "o.flac", SF_FORMAT_WAV | SF_FORMAT_ULAW,     false, 1000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "o.aifc", SF_FORMAT_WAV | SF_FORMAT_ALAW,     false, 1000, SF_FORMAT_AIFF | SF_FORMAT_ALAW },
        // Integer samples: AIFC (little-endian 'sowt'); plain AIFF would not be what .aifc names.
        { "o.aifc", SF_FORMAT_WAV | SF_FORMAT_PCM_16,   false, 1000, SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE },
        { "o.aifc", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,  false, 1000, SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE },
        { "o.aiff", SF_FORMAT_WAV | SF_FORMAT_PCM_16,   false, 1000, SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
        { "o.wav",  SF_FORMAT_OGG | SF_FORMAT_VORBIS,   false, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "o.ogg",  SF_FORMAT_WAV | SF_FORMAT_PCM_24,   false, 1000, SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "o.oga",  SF_FORMAT_WAV | SF_FORMAT_PCM_24,   false, 1000, SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "o.opus", SF_FORMAT_OGG | SF_FORMAT_VORBIS,   false, 1000, SF_FORMAT_OGG | SF_FORMAT_OPUS },
        { "o.mp3",  SF_FORMAT_FLAC | SF_FORMAT_PCM_24,  false, 1000, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        { "dir.x/o.flac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, 1000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        // Refused: float into integer-only or lossy containers; unknown extensions.
        { "o.flac", SF_FORMAT_WAV | SF_FORMAT_PCM_16,   true,  1000, 0 },
        { "o.ogg",  SF_FORMAT_WAV | SF_FORMAT_PCM_16,   true,  1000, 0 },
        { "o.xyz",  SF_FORMAT_WAV | SF_FORMAT_PCM_16,   false, 1000, 0 },
        { "o",      SF_FORMAT_WAV | SF_FORMAT_PCM_16,   false, 1000, 0 },
        { "dir.wav/o", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, 1000, 0 },
    };

    for (const auto& c : cases)
    {
        // A new string for each case, so a message left by an earlier refusal cannot pass the
        // check that this refusal explains itself.
        std::string error;
        // The channel count is fixed at 2, and the size rows above are worked out for it.
        const auto chosen = chooseOutputEncoding (c.out, SampleEncoding::fromFormat (c.in), c.floatOutput, 2, c.frames, error);
        if (c.expected == 0)
        {
            // A refusal must both return no encoding and say why.
            EXPECT_FALSE (chosen.has_value()) << c.out;
            EXPECT_FALSE (error.empty()) << c.out;
        }
        else
        {
            // ASSERT ends the test here rather than dereferencing an empty optional on the next
            // line, and the tool's message shows why it refused.
            ASSERT_TRUE (chosen.has_value()) << c.out << ": " << error;
            // The whole word is compared, so container, subtype and endian flag must all match;
            // the input is printed in hex so its flags can be read.
            EXPECT_EQ (chosen->format, c.expected) << c.out << " from " << std::hex << c.in;
        }
    }
}
