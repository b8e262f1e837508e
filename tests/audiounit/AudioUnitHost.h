/*
 * A test host that loads the plug-in once and caches its entry point in entryPoint. Unit opens one
 * instance in its constructor, keeping the status in openStatus, and closes it in its destructor
 * if it has storage. get, set, setFormats and render wrap the property and render calls.
 * InputSource becomes the unit's input render callback through connect and hands out successive
 * slices of its channels, advancing position each time. Tests follow the order: construct, set
 * formats, initialise, connect, render.
 */
#pragma once

/*  A small Audio Unit host for tests, in the manner of Apple's validation tool: it loads the
    built plug-in with dlopen, finds MurvoEntry with dlsym, acts as its own Component Manager,
    and talks to the unit only through the entry point (via the calls in AudioUnitCalls.h).
*/

#include "AudioUnitCalls.h"
#include "CFReference.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace AUTest
{
    /** The plug-in, loaded once per test program. */
    inline ComponentRoutineProcPtr entryPoint()
    {
        // A function-local static is initialised only once, even with several threads. If dlopen
        // fails, the failure is recorded once and every later call returns null. The handle is
        // never closed, so the library stays loaded for the whole program.
        static ComponentRoutineProcPtr entry = []
        {
            void* handle = dlopen (MURVO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                ADD_FAILURE() << "dlopen failed: " << dlerror();

            return handle != nullptr ? reinterpret_cast<ComponentRoutineProcPtr> (dlsym (handle, "MurvoEntry"))
                                     : nullptr;
        }();

        return entry;
    }

    inline AudioStreamBasicDescription canonicalFormat (double rate, UInt32 channels)
    {
        AudioStreamBasicDescription f {};
        f.mSampleRate = rate;
        f.mFormatID = kAudioFormatLinearPCM;
        f.mFormatFlags = kAudioFormatFlagsAudioUnitCanonical;
        f.mBytesPerPacket = 4;
        f.mFramesPerPacket = 1;
        f.mBytesPerFrame = 4;
        f.mChannelsPerFrame = channels;
        f.mBitsPerChannel = 32;
        return f;
    }

    //==============================================================================
    /** Feeds a unit's input from prepared channels, a slice at a time. */
    struct InputSource
    {
        std::vector<std::vector<float>> channels;
        // The index of the next frame to hand out in every channel.
        std::size_t position = 0;
        // Counts every call, including those refused below.
        int calls = 0;

        static OSStatus render (void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                UInt32 bus, UInt32 frames, AudioBufferList* io)
        {
            auto& self = *static_cast<InputSource*> (refCon);
            ++self.calls;

            // Only bus 0 is served, and only when the unit asks for exactly as many buffers as the
            // source has channels.
            if (bus != 0 || io->mNumberBuffers != self.channels.size())
                return paramErr;

            for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch)
            {
                // The source's own length is not checked here; callers must keep position + frames
                // within each channel.
                if (io->mBuffers[ch].mDataByteSize < frames * sizeof (float))
                    return paramErr;

                std::memcpy (io->mBuffers[ch].mData, self.channels[ch].data() + self.position, frames * sizeof (float));
            }

            // Position moves only after every channel has been copied, so a refused call hands out
            // no frames.
            self.position += frames;
            return noErr;
        }
    };

    //==============================================================================
    /** One open instance of the unit; closed when it goes. */
    class Unit
    {
    public:
        Unit()
        {
            record.entry = entryPoint();
            // A constructor cannot ASSERT, so tests check openStatus themselves.
            openStatus = OpenAComponent (&record);
        }

        ~Unit()
        {
            if (record.storage != nullptr)
            {
                EXPECT_EQ (CloseComponent (&record), noErr);
            }
        }

        AudioUnit get() noexcept { return &record; }
        // The implicit conversion lets a Unit be passed straight to the AudioUnit call wrappers.
        operator AudioUnit() noexcept { return &record; }

        OSStatus openStatus;

        template <typename T>
        OSStatus get (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& value)
        {
            // On success the unit must also report exactly sizeof (T), which catches a property
            // read with the wrong type.
            UInt32 size = sizeof (T);
            const auto err = AudioUnitGetProperty (&record, id, scope, element, &value, &size);

            if (err == noErr)
            {
                EXPECT_EQ (size, sizeof (T)) << "size of property " << id;
            }

            return err;
        }

        template <typename T>
        OSStatus set (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const T& value)
        {
            // The size sent is sizeof (T), so the value's type must match the property exactly;
            // this is why the tests cast values such as bypass to UInt32.
            return AudioUnitSetProperty (&record, id, scope, element, &value, sizeof (T));
        }

        OSStatus setFormats (double rate, UInt32 inputs, UInt32 outputs)
        {
            // The input is set first; if it fails, the output format is left untouched.
            if (auto err = set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, canonicalFormat (rate, inputs)))
                return err;

            return set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, canonicalFormat (rate, outputs));
        }

        OSStatus connect (InputSource& source)
        {
            // Only the source's address is kept as the refCon, so the source must outlive its
            // connection.
            const AURenderCallbackStruct callback { &InputSource::render, &source };
            return set (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback);
        }

        /** Renders frames into out (one vector per channel, resized as needed). */
        OSStatus render (UInt32 frames, std::vector<std::vector<float>>& out, double sampleTime = 0)
        {
            // The bytes are sized with an extra AudioBuffer for each channel, since the
            // AudioBufferList struct is followed by its variable-length buffer array.
            std::vector<char> listBytes (sizeof (AudioBufferList) + out.size() * sizeof (AudioBuffer));
            auto& list = *reinterpret_cast<AudioBufferList*> (listBytes.data());
            list.mNumberBuffers = (UInt32) out.size();

            for (std::size_t ch = 0; ch < out.size(); ++ch)
            {
                out[ch].resize (frames);
                list.mBuffers[ch] = { 1, frames * (UInt32) sizeof (float), out[ch].data() };
            }

            AudioTimeStamp ts {};
            ts.mSampleTime = sampleTime;
            // Marks the sample time as valid, so the unit can use the position passed in.
            ts.mFlags = kAudioTimeStampSampleTimeValid;
            AudioUnitRenderActionFlags flags = 0;
            return AudioUnitRender (&record, &flags, &ts, 0, frames, &list);
        }

    private:
        ComponentInstanceRecord record;
    };

}
