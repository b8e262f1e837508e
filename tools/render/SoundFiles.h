#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

//==============================================================================
/** How samples are stored in a file: libsndfile's major format and sub-format, and what
    that means for the samples the tool writes. */
struct SampleEncoding
{
    enum class Kind
    {
        integer,     // PCM: each sample rounded to a step of `bits`; levels beyond the range clip
        floating,    // IEEE float: keeps any level, overs included
        companded,   // A-law or mu-law: 16-bit range, logarithmic steps
        lossy        // MP3, Ogg Vorbis, Opus: floats into a perceptual encoder
    };

    int format = 0;      // libsndfile's SF_FORMAT_* major | sub-format
    Kind kind = Kind::integer;
    int bits = 0;        // integer and float depths; 16 for companded, 0 for lossy

    /** "16-bit integer", "32-bit float", "A-law", "Ogg Vorbis", ... */
    std::string describe() const;

    /** The container's name: "WAV", "RF64", "FLAC", ... */
    std::string containerName() const;

    /** Whether a sample of this value is stored as it is (within rounding): false where the
        file cannot hold it and clips it. Exactly -1.0 fits every integer depth; +1.0 fits
        none. NaN is written as silence and counts as held. */
    bool holds (float value) const noexcept;

    /** The encoding libsndfile reports for an open file's format field. */
    static SampleEncoding fromFormat (int format);
};

//==============================================================================
/** Picks how OUT is written: the container its extension names (.wav .rf64 .w64 .aif .aiff
    .aifc .flac .ogg .oga .opus .mp3), in the input's sample encoding where that container can
    hold it, else the nearest it can (the deeper one on a tie, float where float is asked
    for). A .wav too large for a plain RIFF header is written as RF64; a .aifc of
    integer samples (16 bits and more) is AIFC (little-endian 'sowt'), not plain AIFF. Empty, with the reason
    in error, where no encoding fits (e.g. --float into FLAC). */
std::optional<SampleEncoding> chooseOutputEncoding (const std::string& outputPath, const SampleEncoding& input,
                                                    bool floatOutput, int channels, juce::int64 frames,
                                                    std::string& error);

/** Whether a file name's extension is one chooseOutputEncoding knows. */
bool isWritableExtension (const std::string& path);

/** The extensions, for messages: ".wav, .rf64, ...". */
std::string writableExtensions();

//==============================================================================
/** A file's text tags as libsndfile names them (SF_STR_TITLE, SF_STR_ARTIST, ...): title,
    copyright, artist, comment, date, album, license, track number and genre. The software
    that wrote a file is not carried over: that is this tool now. */
struct AudioTag
{
    int type;           // SF_STR_*
    std::string text;

    /** "title", "artist", ... */
    static std::string nameOf (int type);
};

using AudioTags = std::vector<AudioTag>;

//==============================================================================
/** An audio file opened for reading through libsndfile, read block by block. */
class AudioFileReader
{
public:
    /** Opens and checks a file: readable, a format libsndfile knows, a length the header and
        the file agree on (where the header counts exactly), mono or stereo. Null, with one
        line in error, otherwise. */
    static std::unique_ptr<AudioFileReader> open (const std::string& path, std::string& error);

    ~AudioFileReader();

    int getNumChannels() const noexcept      { return info.channels; }
    double getSampleRate() const noexcept    { return (double) info.samplerate; }
    juce::int64 getLengthInFrames() const noexcept { return (juce::int64) info.frames; }
    const SampleEncoding& getEncoding() const noexcept { return encoding; }

    /** Reads up to numFrames frames into the first numFrames samples of each channel of
        buffer. Returns the number read (0 at the end), or -1 with error set on a read error. */
    int read (juce::AudioBuffer<float>& buffer, int numFrames, std::string& error);

    /** Whether the header's frame count is exact (PCM, float and companded containers), or
        an estimate the decoder makes (MP3, Ogg Vorbis, Opus). */
    bool hasExactLength() const noexcept     { return encoding.kind != SampleEncoding::Kind::lossy; }

    /** The text tags the file holds. */
    AudioTags getTags() const;

    /** The frames read so far. */
    juce::int64 getFramesRead() const noexcept { return framesRead; }

private:
    AudioFileReader (SNDFILE*, const SF_INFO&, std::string path);

    SNDFILE* file;
    SF_INFO info;
    std::string path;
    SampleEncoding encoding;
    std::vector<float> interleaved;
    juce::int64 framesRead = 0;
};

//==============================================================================
/** An audio file written through libsndfile onto an open file descriptor (the caller's
    temporary file), block by block; every write and the final close are checked. */
class AudioFileWriter
{
public:
    /** Null, with one line in error, if libsndfile cannot write this encoding at this rate
        and channel count. The descriptor stays the caller's. */
    static std::unique_ptr<AudioFileWriter> open (int fileDescriptor, const SampleEncoding& encoding,
                                                  double sampleRate, int channels, std::string& error);

    ~AudioFileWriter();

    /** Stores the tags the container can hold, before any audio is written; returns the
        names of those it cannot ("date", "album"), none if it holds them all. */
    std::vector<std::string> setTags (const AudioTags& tags);

    /** Writes the first numFrames samples of each channel. Integer encodings take samples
        already on their grid (SampleQuantiser) and store them exactly; levels beyond the
        range are clamped to its ends. False, with error set, if the write fails. */
    bool write (const juce::AudioBuffer<float>& buffer, int numFrames, std::string& error);

    /** Completes the file (header, last frames). False, with error set, on failure. */
    bool close (std::string& error);

private:
    AudioFileWriter (SNDFILE*, const SampleEncoding&, int channels);

    SNDFILE* file;
    SampleEncoding encoding;
    int channels;
    std::vector<float> floats;
    std::vector<int> integers;
};

/** libsndfile's message for an error, as one line. */
std::string soundFileError (SNDFILE* file);
