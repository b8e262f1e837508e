/*
 * Wraps libsndfile for the render tool. It maps output file extensions to containers and picks a
 * sample encoding for each output, derived from the input's. It opens input files with checks that
 * turn libsndfile's failures into one-line messages. It moves blocks of float samples between
 * planar JUCE buffers and libsndfile's interleaved frames. SampleEncoding reduces a format field
 * to a kind and a depth, and chooseOutputEncoding builds the writer's encoding from the reader's.
 * Both open functions hold openLock while they call libsndfile, and each reader or writer closes
 * its own SNDFILE handle, though only AudioFileWriter::close reports whether the file was
 * completed.
 */
#include "SoundFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** libsndfile keeps the error of a failed open in one global (sf_strerror (nullptr)):
        files opened on several threads at once take turns. */
    std::mutex& openLock()
    {
        // A function-local static is constructed on first use, and C++ makes that initialisation
        // thread-safe, so the first concurrent opens share one mutex.
        static std::mutex lock;
        return lock;
    }

    // The format field is major | sub-format (| endianness): SF_FORMAT_WAV | SF_FORMAT_PCM_16
    // splits into WAV and PCM_16.
    int majorOf (int format)  { return format & SF_FORMAT_TYPEMASK; }
    int subOf (int format)    { return format & SF_FORMAT_SUBMASK; }

    std::string lowerExtension (const std::string& path)
    {
        // A dot before the last slash belongs to a folder, so "takes.v2/mix" has no extension and
        // yields an empty string.
        const auto slash = path.find_last_of ('/');
        const auto dot = path.find_last_of ('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return {};

        // The dot is kept and the text lowered: "Song.WAV" gives ".wav", which is the form the
        // table below is matched against.
        auto extension = path.substr (dot);
        std::transform (extension.begin(), extension.end(), extension.begin(),
                        [] (unsigned char c) { return (char) std::tolower (c); });
        return extension;
    }

    /** The container each extension names. */
    struct Container
    {
        const char* extension;
        int major;
        int lossySubFormat; // 0 for containers of PCM, float and companded samples
    };

    // containerFor returns the first entry whose extension matches, and writableExtensions lists
    // them in this order; .aif, .aiff and .aifc all map to AIFF.
    constexpr Container containers[] = {
        { ".wav",  SF_FORMAT_WAV,  0 },
        { ".rf64", SF_FORMAT_RF64, 0 },
        { ".w64",  SF_FORMAT_W64,  0 },
        { ".aif",  SF_FORMAT_AIFF, 0 },
        { ".aiff", SF_FORMAT_AIFF, 0 },
        { ".aifc", SF_FORMAT_AIFF, 0 },
        { ".flac", SF_FORMAT_FLAC, 0 },
        { ".ogg",  SF_FORMAT_OGG,  SF_FORMAT_VORBIS },
        { ".oga",  SF_FORMAT_OGG,  SF_FORMAT_VORBIS },
        { ".opus", SF_FORMAT_OGG,  SF_FORMAT_OPUS },
        { ".mp3",  SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III },
    };

    const Container* containerFor (const std::string& path)
    {
        const auto extension = lowerExtension (path);
        for (const auto& c : containers)
            if (extension == c.extension)
                return &c;
        return nullptr;
    }

    /** The sub-formats a container of samples offers, as libsndfile writes them. */
    std::vector<int> subFormatsOf (int major)
    {
        // FLAC offers only integers up to 24 bits, so a --float request into FLAC fails and a
        // 32-bit input is stepped down to 24.
        if (major == SF_FORMAT_FLAC)
            return { SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24 };

        // AIFF's 8-bit samples are signed; every other container here stores them unsigned.
        const int eightBit = major == SF_FORMAT_AIFF ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8;
        return { eightBit, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32,
                 SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_ALAW, SF_FORMAT_ULAW };
    }

    bool isWavFamily (int major)
    {
        // WAVEX and RF64 count as WAV so that a .wav output keeps the input's flavour and the RIFF
        // size check applies to both plain flavours.
        return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
    }

    /** For a WAV file libsndfile refuses: its sample format by name ("40-bit PCM"), read from
        the fmt chunk, so that the message says what the file holds. Empty for anything else. */
    std::string wavSampleFormat (const std::string& path)
    {
        std::FILE* file = std::fopen (path.c_str(), "rb");
        if (file == nullptr)
            return {};

        // Only the first 4096 bytes are read; a fmt chunk that starts later is not found and the
        // function returns an empty string.
        unsigned char bytes[4096] {};
        const auto size = std::fread (bytes, 1, sizeof (bytes), file);
        std::fclose (file);

        // Little-endian fields, as RIFF stores them.
        const auto u16 = [&] (size_t at) { return (unsigned) (bytes[at] | (bytes[at + 1] << 8)); };
        const auto u32 = [&] (size_t at) { return (size_t) u16 (at) | ((size_t) u16 (at + 2) << 16); };

        if (size < 12 || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
            return {};

        // Each step skips an 8-byte chunk header, the chunk's size and a pad byte when that size
        // is odd: a "JUNK" chunk of 27 bytes at offset 12 leads to the next chunk at 12 + 8 + 27 +
        // 1 = 48. at + 24 <= size keeps every fmt field read below inside the bytes read.
        for (size_t at = 12; at + 24 <= size; at += 8 + u32 (at + 4) + (u32 (at + 4) & 1))
        {
            if (std::memcmp (bytes + at, "fmt ", 4) != 0)
                continue;

            // In the fmt chunk the format tag is at offset 8, the block size at 20 and the bits
            // per sample at 22; tag 1 is PCM and 3 is IEEE float. A tag of 1 with 40 bits and
            // 10-byte blocks gives "40-bit PCM in 10-byte frames".
            const auto tag = u16 (at + 8), bits = u16 (at + 22);
            const std::string kind = tag == 1 ? "PCM" : tag == 3 ? "float" : "format tag " + std::to_string (tag);
            return std::to_string (bits) + "-bit " + kind + " in " + std::to_string (u16 (at + 20)) + "-byte frames";
        }
        return {};
    }

    /** A size field a writer that could not seek back left as a placeholder: 0xFFFFFFFF
        (what ffmpeg and others write to a pipe) or 0. Such a file is read to its end. */
    bool isStreamedSize (const std::string& logLine)
    {
        const auto colon = logLine.find (':');
        if (colon == std::string::npos)
            return false;
        // Base 0 lets strtoull read both "0xFFFFFFFF" and "4294967295". It skips the spaces after
        // the colon and stops at the first character that is not a digit, so "data : 4294967295
        // (should be 1000)" yields 0xFFFFFFFF.
        const auto claimed = std::strtoull (logLine.c_str() + colon + 1, nullptr, 0);
        return claimed == 0xffffffffull || claimed == 0;
    }

    /** The log lines in which libsndfile notes that a chunk of audio claims more bytes than
        the file holds ("data : 2000 (should be 200)"): the file was cut off. */
    std::string truncatedChunk (SNDFILE* file)
    {
        // The buffer is zero-filled and libsndfile is given one byte less than its size, so the
        // text stays terminated for the string built below.
        std::vector<char> log (16384, 0);
        sf_command (file, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);

        const std::string text (log.data());
        size_t start = 0;
        while (start < text.size())
        {
            auto end = text.find ('\n', start);
            if (end == std::string::npos)
                end = text.size();

            const auto line = text.substr (start, end - start);
            // rfind with position 0 tests whether the line starts with the text: "data" is the
            // RIFF audio chunk and "SSND" the AIFF one.
            const bool audioChunk = line.rfind ("data", 0) == 0 || line.rfind ("SSND", 0) == 0;
            if (audioChunk && line.find ("should be") != std::string::npos && ! isStreamedSize (line))
                return line;

            start = end + 1;
        }
        return {};
    }
}

//==============================================================================
std::string SampleEncoding::describe() const
{
    // The non-lossy kinds are named from kind and bits. Lossy ones break out of this switch and
    // are named by their codec below.
    switch (kind)
    {
        case Kind::integer:   return std::to_string (bits) + "-bit integer";
        case Kind::floating:  return std::to_string (bits) + "-bit float";
        case Kind::companded: return subOf (format) == SF_FORMAT_ALAW ? "A-law" : "mu-law";
        case Kind::lossy:     break;
    }

    switch (subOf (format))
    {
        case SF_FORMAT_VORBIS: return "Ogg Vorbis";
        case SF_FORMAT_OPUS:   return "Opus";
        case SF_FORMAT_MPEG_LAYER_III: return "MP3";
        default:               return "MPEG audio";
    }
}

std::string SampleEncoding::containerName() const
{
    // Only the major part is passed, so the container's name is returned whatever the sub-format;
    // "audio" stands in if libsndfile knows no name.
    SF_FORMAT_INFO info {};
    info.format = majorOf (format);
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    return "audio";
}

bool SampleEncoding::holds (float value) const noexcept
{
    // AudioFileWriter::write stores NaN as 0, a value every kind holds.
    if (std::isnan (value))
        return true;

    switch (kind)
    {
        case Kind::floating:
            return true;

        case Kind::lossy:
            // A lossy encoder takes floats within full scale, so anything beyond +-1 counts as not
            // held.
            return std::abs (value) <= 1.0f;

        case Kind::integer:
        case Kind::companded:
        {
            // The value's step, rounded as the quantiser rounds it, must lie in the range.
            const double steps = std::ldexp (1.0, (kind == Kind::companded ? 16 : bits) - 1);
            const double step = std::floor ((double) value * steps + 0.5);
            return step >= -steps && step <= steps - 1.0;
        }
    }
    return true;
}

SampleEncoding SampleEncoding::fromFormat (int format)
{
    SampleEncoding e;
    e.format = format;

    // kind keeps its default, integer, for the PCM depths and for every codec that falls to the
    // default case.
    switch (subOf (format))
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:  e.bits = 8;  break;
        case SF_FORMAT_PCM_16:  e.bits = 16; break;
        case SF_FORMAT_PCM_24:  e.bits = 24; break;
        case SF_FORMAT_PCM_32:  e.bits = 32; break;
        case SF_FORMAT_FLOAT:   e.kind = Kind::floating; e.bits = 32; break;
        case SF_FORMAT_DOUBLE:  e.kind = Kind::floating; e.bits = 64; break;
        case SF_FORMAT_ALAW:
        case SF_FORMAT_ULAW:    e.kind = Kind::companded; e.bits = 16; break;
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III: e.kind = Kind::lossy; e.bits = 0; break;
        // Other codecs (ADPCM, GSM, DPCM, ...) decode to at most 16 significant bits.
        default:                e.bits = 16; break;
    }
    return e;
}

//==============================================================================
bool isWritableExtension (const std::string& path)
{
    // Only the extension counts; whether the folder exists or the name is free is not checked
    // here.
    return containerFor (path) != nullptr;
}

std::string writableExtensions()
{
    std::string list;
    for (const auto& c : containers)
        list += (list.empty() ? "" : ", ") + std::string (c.extension);
    return list;
}

std::optional<SampleEncoding> chooseOutputEncoding (const std::string& outputPath, const SampleEncoding& input,
                                                    bool floatOutput, int channels, juce::int64 frames,
                                                    std::string& error)
{
    const auto* container = containerFor (outputPath);
    if (container == nullptr)
    {
        error = "unknown output format '" + lowerExtension (outputPath) + "' (use " + writableExtensions() + ")";
        return {};
    }

    // A lossy container has one fixed codec, so the input's encoding plays no part and only
    // --float can make it fail.
    if (container->lossySubFormat != 0)
    {
        if (floatOutput)
        {
            error = "--float needs a container of float samples (.wav, .rf64, .w64, .aif, .aifc), not "
                    + lowerExtension (outputPath);
            return {};
        }
        return SampleEncoding::fromFormat (container->major | container->lossySubFormat);
    }

    int major = container->major;
    // A .wav output keeps an input's WAVEX or RF64 flavour; any other input gives plain WAV.
    if (major == SF_FORMAT_WAV && isWavFamily (majorOf (input.format)))
        major = majorOf (input.format);

    const auto offered = subFormatsOf (major);
    const auto offers = [&] (int sub) { return std::find (offered.begin(), offered.end(), sub) != offered.end(); };

    int sub = 0;
    if (floatOutput)
    {
        if (! offers (SF_FORMAT_FLOAT))
        {
            error = "--float needs a container of float samples (.wav, .rf64, .w64, .aif, .aifc), not "
                    + lowerExtension (outputPath);
            return {};
        }
        sub = SF_FORMAT_FLOAT;
    }
    else if (input.kind != SampleEncoding::Kind::lossy && offers (subOf (input.format)))
    {
        sub = subOf (input.format);
    }
    else if (input.kind == SampleEncoding::Kind::floating && offers (SF_FORMAT_FLOAT))
    {
        sub = input.bits == 64 && offers (SF_FORMAT_DOUBLE) ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
    }
    else
    {
        // The nearest integer depth, the deeper one on a tie; floats and decoded lossy audio
        // take the deepest and 16 bits respectively.
        const int wanted = input.kind == SampleEncoding::Kind::floating ? 64
                         : input.kind == SampleEncoding::Kind::lossy ? 16 : input.bits;
        int bestBits = 0;
        for (int candidate : offered)
        {
            const auto e = SampleEncoding::fromFormat (major | candidate);
            if (e.kind != SampleEncoding::Kind::integer)
                continue;
            const int distance = std::abs (e.bits - wanted), best = std::abs (bestBits - wanted);
            if (bestBits == 0 || distance < best || (distance == best && e.bits > bestBits))
            {
                bestBits = e.bits;
                sub = candidate;
            }
        }
    }

    // libsndfile writes integer AIFF samples as plain AIFF; little-endian ones go into AIFC
    // (compression type 'sowt'), which is what a .aifc name asks for.
    const int endian = lowerExtension (outputPath) == ".aifc" && SampleEncoding::fromFormat (major | sub).kind == SampleEncoding::Kind::integer
                            && SampleEncoding::fromFormat (major | sub).bits >= 16 ? SF_ENDIAN_LITTLE : 0;

    auto encoding = SampleEncoding::fromFormat (major | sub | endian);

    // A RIFF header counts bytes in 32 bits: beyond that, WAV becomes RF64.
    const auto bytesPerSample = encoding.kind == SampleEncoding::Kind::companded ? 1 : std::max (1, encoding.bits / 8);
    // The 1 MiB margin leaves room for the header and other chunks. For stereo 24-bit (6 bytes a
    // frame) the limit is about 715.6 million frames, roughly 4.1 hours at 48 kHz. A WAVEX output
    // switches as well, and the endianness bit is dropped because WAV never set it.
    if (isWavFamily (major) && major != SF_FORMAT_RF64
        && (double) frames * channels * bytesPerSample > (double) std::numeric_limits<juce::uint32>::max() - (1 << 20))
        encoding = SampleEncoding::fromFormat (SF_FORMAT_RF64 | sub);

    return encoding;
}

//==============================================================================
std::string AudioTag::nameOf (int type)
{
    switch (type)
    {
        case SF_STR_TITLE:       return "title";
        case SF_STR_COPYRIGHT:   return "copyright";
        case SF_STR_SOFTWARE:    return "software";
        case SF_STR_ARTIST:      return "artist";
        case SF_STR_COMMENT:     return "comment";
        case SF_STR_DATE:        return "date";
        case SF_STR_ALBUM:       return "album";
        case SF_STR_LICENSE:     return "license";
        case SF_STR_TRACKNUMBER: return "track number";
        case SF_STR_GENRE:       return "genre";
        // Types not listed are still named, by number, so setTags can report every tag it drops.
        default:                 return "tag " + std::to_string (type);
    }
}

//==============================================================================
std::string soundFileError (SNDFILE* file)
{
    // With a null handle libsndfile returns the text of the last failed open, which is the global
    // state openLock guards.
    return sf_strerror (file);
}

AudioFileReader::AudioFileReader (SNDFILE* f, const SF_INFO& i, std::string p)
    : file (f), info (i), path (std::move (p)), encoding (SampleEncoding::fromFormat (i.format))
{
}

AudioFileReader::~AudioFileReader()
{
    // open constructs a reader only after sf_open succeeded, so file is never null here.
    sf_close (file);
}

std::unique_ptr<AudioFileReader> AudioFileReader::open (const std::string& path, std::string& error)
{
    const auto prefix = "cannot read '" + path + "': ";

    struct stat status {};
    // A folder is reported by name. If stat fails, the path goes on to sf_open, and that failure
    // is explained below.
    if (::stat (path.c_str(), &status) == 0 && S_ISDIR (status.st_mode))
    {
        error = prefix + "it is a folder";
        return {};
    }

    SF_INFO info {};
    std::unique_lock<std::mutex> lock (openLock());
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    // errno and the global error text are copied while the lock is held, before another thread's
    // open or any later call can replace them.
    const int openError = errno;
    const std::string reason = file == nullptr ? sf_strerror (nullptr) : "";
    lock.unlock();

    if (file == nullptr)
    {
        // errno is restored because the unlock and sf_strerror may have changed it since the open
        // failed.
        errno = openError;
        // Causes are tried in order: a path that does not exist, then one this process may not
        // read, then a WAV whose fmt chunk libsndfile refuses, and last any other unreadable file.
        if (errno == ENOENT && access (path.c_str(), F_OK) != 0)
            error = prefix + "no such file";
        else if (access (path.c_str(), R_OK) != 0)
            error = prefix + std::strerror (errno);
        else if (const auto held = wavSampleFormat (path); ! held.empty())
            error = prefix + "a WAV file of " + held + ", which libsndfile cannot read (" + reason + ")";
        else
            error = prefix + "not an audio file libsndfile can read (" + reason + ")";
        return {};
    }

    // The reader owns the handle from here on, so every early return below closes the file through
    // its destructor.
    std::unique_ptr<AudioFileReader> reader (new AudioFileReader (file, info, path));

    const auto cut = truncatedChunk (file);
    if (! cut.empty())
    {
        error = prefix + "the file is damaged: it ends before the audio its header announces (" + cut + ")";
        return {};
    }

    if (info.channels < 1 || info.channels > 2)
    {
        error = "'" + path + "' has " + std::to_string (info.channels) + " channels; only mono and stereo are supported";
        return {};
    }

    // libsndfile finds an Ogg file's length on its last page; a file cut off has none.
    if (info.frames < 0 || info.frames == SF_COUNT_MAX)
    {
        error = prefix + "the file is damaged: its end is missing, so its length is unknown";
        return {};
    }

    if (info.samplerate <= 0)
    {
        error = prefix + "the header gives no sample rate";
        return {};
    }

    return reader;
}

AudioTags AudioFileReader::getTags() const
{
    AudioTags tags;
    // SF_STR_SOFTWARE is left out, and empty strings are skipped so that they are not copied as
    // tags.
    for (int type : { SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_DATE, SF_STR_TRACKNUMBER, SF_STR_GENRE,
                      SF_STR_COMMENT, SF_STR_COPYRIGHT, SF_STR_LICENSE })
        if (const char* text = sf_get_string (file, type); text != nullptr && *text != 0)
            tags.push_back ({ type, text });
    return tags;
}

int AudioFileReader::read (juce::AudioBuffer<float>& buffer, int numFrames, std::string& error)
{
    jassert (buffer.getNumChannels() == info.channels && buffer.getNumSamples() >= numFrames);

    // The interleaved buffer only grows, to the largest block asked for, and is reused on each
    // call.
    interleaved.resize ((size_t) numFrames * (size_t) info.channels);
    const auto got = sf_readf_float (file, interleaved.data(), numFrames);

    if (got < 0 || sf_error (file) != SF_ERR_NO_ERROR)
    {
        error = "cannot read '" + path + "': the file is damaged (" + soundFileError (file) + ")";
        return -1;
    }

    for (int c = 0; c < info.channels; ++c)
    {
        auto* out = buffer.getWritePointer (c);
        // Frame i of channel c sits at i * channels + c: in stereo, the right sample of frame 3 is
        // at index 7.
        for (sf_count_t i = 0; i < got; ++i)
            out[i] = interleaved[(size_t) (i * info.channels + c)];
    }

    framesRead += got;

    // Only a PCM container's header counts its frames exactly; for compressed audio the
    // count is the decoder's estimate (encoder delay and padding, VBR headers), and the file
    // is read to its end.
    if (got == 0 && hasExactLength() && framesRead != info.frames)
    {
        error = "cannot read '" + path + "': the file is damaged: it ends after " + std::to_string (framesRead)
              + " of the " + std::to_string (info.frames) + " frames its header announces";
        return -1;
    }

    return (int) got;
}

//==============================================================================
AudioFileWriter::AudioFileWriter (SNDFILE* f, const SampleEncoding& e, int c)
    : file (f), encoding (e), channels (c)
{
}

AudioFileWriter::~AudioFileWriter()
{
    // close sets file to null, so a writer that was closed is not closed again here.
    if (file != nullptr)
        sf_close (file);
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::open (int fileDescriptor, const SampleEncoding& encoding,
                                                        double sampleRate, int channels, std::string& error)
{
    SF_INFO info {};
    info.format = encoding.format;
    info.samplerate = (int) sampleRate;
    info.channels = channels;

    // libsndfile takes whole rates only, so a rate of 44100.5 becomes 44100, no longer equals
    // sampleRate and is refused rather than written at the wrong speed.
    if (sf_format_check (&info) == 0 || (double) info.samplerate != sampleRate)
    {
        error = "cannot write " + encoding.containerName() + " as " + encoding.describe() + " at "
              + juce::String (sampleRate).toStdString() + " Hz with " + std::to_string (channels) + " channel"
              + (channels == 1 ? "" : "s");
        return {};
    }

    std::unique_lock<std::mutex> lock (openLock());
    // SF_FALSE tells libsndfile not to close the descriptor in sf_close, so it stays the caller's,
    // as the header promises.
    SNDFILE* file = sf_open_fd (fileDescriptor, SFM_WRITE, &info, SF_FALSE);
    const std::string reason = file == nullptr ? sf_strerror (nullptr) : "";
    lock.unlock();

    if (file == nullptr)
    {
        error = "cannot write " + encoding.containerName() + " as " + encoding.describe() + " at "
              + juce::String (sampleRate).toStdString() + " Hz: " + reason;
        return {};
    }

    // Floats beyond full scale become the ends of the range in integer and companded files,
    // never wrapped-around values.
    sf_command (file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return std::unique_ptr<AudioFileWriter> (new AudioFileWriter (file, encoding, channels));
}

std::vector<std::string> AudioFileWriter::setTags (const AudioTags& tags)
{
    std::vector<std::string> dropped;
    // A failed tag is recorded by name and the loop goes on, so one tag the container lacks does
    // not stop the others.
    for (const auto& tag : tags)
        if (sf_set_string (file, tag.type, tag.text.c_str()) != SF_ERR_NO_ERROR)
            dropped.push_back (AudioTag::nameOf (tag.type));
    return dropped;
}

bool AudioFileWriter::write (const juce::AudioBuffer<float>& buffer, int numFrames, std::string& error)
{
    const auto count = (size_t) numFrames * (size_t) channels;
    sf_count_t written = 0;
    // errno is cleared so that a failure below reports only a system error from this write, not an
    // older one.
    errno = 0;

    if (encoding.kind == SampleEncoding::Kind::integer)
    {
        // Left-justified 32-bit integers, which libsndfile shifts down to the file's depth
        // exactly: a sample on the grid of its depth is stored as that very step.
        integers.resize (count);
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = buffer.getReadPointer (c);
            for (int i = 0; i < numFrames; ++i)
            {
                // Full scale becomes 2^31. A 16-bit sample on its grid, q / 32768, becomes q *
                // 65536, which libsndfile shifts back to exactly q. +1.0 gives 2^31, which the
                // clamp lowers to 2147483647; -1.0 gives -2^31, which is stored as -32768.
                const double value = std::isnan (in[i]) ? 0.0 : std::floor ((double) in[i] * 2147483648.0 + 0.5);
                integers[(size_t) i * (size_t) channels + (size_t) c]
                    = (int) juce::jlimit (-2147483648.0, 2147483647.0, value);
            }
        }
        written = sf_writef_int (file, integers.data(), numFrames);
    }
    else
    {
        floats.resize (count);
        // Only companded samples are clamped here. Float files keep NaN and overs as they are, and
        // lossy encoders get overs unclamped but NaN as silence.
        const bool clamp = encoding.kind == SampleEncoding::Kind::companded;
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = buffer.getReadPointer (c);
            for (int i = 0; i < numFrames; ++i)
            {
                float value = in[i];
                if (encoding.kind != SampleEncoding::Kind::floating && std::isnan (value))
                    value = 0.0f;
                if (clamp)
                    value = juce::jlimit (-1.0f, 1.0f, value);
                floats[(size_t) i * (size_t) channels + (size_t) c] = value;
            }
        }
        written = sf_writef_float (file, floats.data(), numFrames);
    }

    if (written != numFrames || sf_error (file) != SF_ERR_NO_ERROR)
    {
        // A system error such as a full disk is reported by its errno text in preference to
        // libsndfile's own.
        error = "write failed (" + std::string (errno != 0 ? std::strerror (errno) : soundFileError (file).c_str()) + ")";
        return false;
    }
    return true;
}

bool AudioFileWriter::close (std::string& error)
{
    // The sync pushes buffered frames and the header out first, so that their failure shows in
    // sf_error before sf_close frees the handle.
    sf_write_sync (file);
    const int before = sf_error (file);
    const int result = sf_close (file);
    file = nullptr;

    if (before != SF_ERR_NO_ERROR || result != 0)
    {
        // The code that is reported is the error seen before closing if there was one, otherwise
        // the error sf_close returned.
        error = "completing the file failed (" + std::string (sf_error_number (before != 0 ? before : result)) + ")";
        return false;
    }
    return true;
}
