// Host conformance of the built Murvo.so as an Audio Unit, through its entry point only, as
// Apple's validation tool drives a unit, for what only an Audio Unit host can ask: slices of
// every size without initialising again, slices longer than the maximum, the rate fixed while
// initialised, the whole class information round trip, views while audio runs, the answers to
// refused layouts, damaged preset text. The cases every format shares are in
// LifecycleConformanceTests.cpp, StateConformanceTests.cpp and
// ConcurrentStateConformanceTests.cpp.

#include "AudioUnitHost.h"
#include "ConformanceSupport.h"
#include "PropertyList.h"

#include <atomic>
#include <random>
#include <thread>

using namespace AUTest;
using namespace conformance;

namespace
{
    std::vector<std::vector<float>> noiseChannels (int numChannels, int numSamples, unsigned seed)
    {
        std::vector<std::vector<float>> channels;

        for (int c = 0; c < numChannels; ++c)
            channels.push_back (noiseThenSilence (numSamples, seed + (unsigned) c));

        return channels;
    }

    /** Sets the formats and the largest slice, then initialises. */
    OSStatus configure (Unit& unit, double rate, int numChannels, UInt32 maximumFrames)
    {
        if (auto err = unit.setFormats (rate, (UInt32) numChannels, (UInt32) numChannels))
            return err;

        if (auto err = unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maximumFrames))
            return err;

        return AudioUnitInitialize (unit);
    }

    /** Renders the whole signal in slices of sliceLength frames; the rendered audio replaces
        it. The first error stops it. */
    OSStatus renderAll (Unit& unit, std::vector<std::vector<float>>& signal, UInt32 sliceLength)
    {
        InputSource source;
        source.channels = signal;

        if (auto err = unit.connect (source))
            return err;

        const auto length = signal[0].size();
        std::vector<std::vector<float>> slice (signal.size());

        for (std::size_t pos = 0; pos < length; pos += sliceLength)
        {
            const auto frames = (UInt32) std::min<std::size_t> (sliceLength, length - pos);

            if (auto err = unit.render (frames, slice, (double) pos))
                return err;

            for (std::size_t c = 0; c < signal.size(); ++c)
                std::copy (slice[c].begin(), slice[c].begin() + frames, signal[c].begin() + (long) pos);
        }

        return noErr;
    }

    CFPropertyListRef classInfoOf (Unit& unit)
    {
        CFPropertyListRef plist = nullptr;
        EXPECT_EQ (unit.get (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, plist), noErr);
        return plist;
    }

    /** The class information as the text of a .aupreset file: comparable byte by byte. */
    std::string classInfoText (Unit& unit)
    {
        CFReference plist (classInfoOf (unit));
        return PropertyList::toXml (plist.get());
    }

    float bassOf (Unit& unit)
    {
        Float32 value = -1.0f;
        EXPECT_EQ (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }

    struct ViewDeleter
    {
        void operator() (AUViewStandIn* v) const { v->release(); }
    };

    using ViewPtr = std::unique_ptr<AUViewStandIn, ViewDeleter>;

    /** Asks the unit for its view factory and the factory for a view, as a Cocoa host does. */
    ViewPtr makeView (Unit& unit)
    {
        AudioUnitCocoaViewInfo info {};
        EXPECT_EQ (unit.get (kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, info), noErr);
        CFReference url (info.mCocoaAUViewBundleLocation), name (info.mCocoaAUViewClass[0]);
        ObjCClassLookup lookup { info.mCocoaAUViewClass[0], nullptr };

        if (unit.get (kMurvoProperty_ObjCClassForName, kAudioUnitScope_Global, 0, lookup) != noErr || lookup.instance == nullptr)
            return nullptr;

        ViewPtr view (lookup.instance->uiViewForAudioUnit (unit, { 300.0, 300.0 }));
        lookup.instance->release();
        return view;
    }

    /** A render loop on its own thread, as a host's audio thread runs while its other
        threads work on the unit. */
    class AudioThread
    {
    public:
        AudioThread (Unit& u, UInt32 slice) : unit (u), sliceLength (slice)
        {
            source.channels = noiseChannels (2, 1 << 20, 5);
            EXPECT_EQ (unit.connect (source), noErr);
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread() { stop(); }

        void stop()
        {
            if (thread.joinable())
            {
                stopping = true;
                thread.join();
            }
        }

        void waitForSlices (int count)
        {
            while (slices.load() < count)
                std::this_thread::yield();
        }

        std::atomic<int> slices { 0 }, failures { 0 };
        std::string firstBad;

    private:
        void run()
        {
            std::vector<std::vector<float>> out (2);

            while (! stopping.load())
            {
                if (source.position + sliceLength > source.channels[0].size())
                    source.position = 0;

                if (unit.render (sliceLength, out, (double) source.position) != noErr)
                    ++failures;
                else if (auto bad = firstBadSample (out); ! bad.empty() && firstBad.empty())
                    firstBad = bad;

                ++slices;
            }
        }

        Unit& unit;
        const UInt32 sliceLength;
        InputSource source;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };
}

//==============================================================================
TEST (AudioUnitConformance, SlicesOfEverySizeWithoutReinitialising)
{
    // Initialised once per rate for the largest slice, then every slice size in turn; the
    // rate itself cannot change while initialised, and saying so is the defined answer.
    int configurations = 0;

    for (const int numChannels : { 1, 2 })
    {
        Unit unit;

        for (const double rate : sampleRates)
        {
            ASSERT_EQ (AudioUnitUninitialize (unit), noErr);
            ASSERT_EQ (configure (unit, rate, numChannels, 8192), noErr);
            EXPECT_EQ (unit.setFormats (rate * 2.0, (UInt32) numChannels, (UInt32) numChannels), kAudioUnitErr_Initialized)
                << rate << " Hz";

            for (const int blockSize : blockSizes)
            {
                SCOPED_TRACE (describe ("Audio Unit", rate, blockSize, numChannels, "initialised once for 8192"));
                auto signal = noiseChannels (numChannels, samplesPerConfiguration (blockSize), (unsigned) configurations);
                ASSERT_EQ (renderAll (unit, signal, (UInt32) blockSize), noErr);
                ASSERT_EQ (firstBadSample (signal), "");
                ++configurations;
            }
        }
    }

    EXPECT_EQ (configurations, 2 * (int) (sampleRates.size() * blockSizes.size()));
}

TEST (AudioUnitConformance, SlicesLongerThanTheMaximumAreRefusedAndEmptySlicesDoNothing)
{
    Unit unit;
    ASSERT_EQ (configure (unit, 44100.0, 2, 512), noErr);
    InputSource source;
    source.channels = noiseChannels (2, 1 << 16, 1);
    ASSERT_EQ (unit.connect (source), noErr);

    for (const UInt32 frames : { 513u, 1024u, 8192u, 65536u })
    {
        SCOPED_TRACE (std::to_string (frames) + " frames with a maximum of 512");
        std::vector<std::vector<float>> out { std::vector<float> (frames, 7.0f), std::vector<float> (frames, 7.0f) };
        const int pullsBefore = source.calls;

        EXPECT_EQ (unit.render (frames, out), kAudioUnitErr_TooManyFramesToProcess);
        EXPECT_EQ (source.calls, pullsBefore) << "no input is pulled for a refused slice";
        EXPECT_EQ (out[0], std::vector<float> (frames, 7.0f)) << "a refused slice leaves the output alone";
    }

    {
        std::vector<std::vector<float>> out (2);
        EXPECT_EQ (unit.render (0, out), noErr);
    }

    // The unit still renders normally afterwards.
    auto signal = noiseChannels (2, 2048, 4);
    ASSERT_EQ (renderAll (unit, signal, 512), noErr);
    EXPECT_EQ (firstBadSample (signal), "");
}

//==============================================================================
TEST (AudioUnitConformance, ClassInfoReadRandomisedRestoredReadsTheSameBytes)
{
    Unit unit;
    std::mt19937 random (8);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);

    for (int round = 0; round < 25; ++round)
    {
        const float original = value (random);
        ASSERT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, original, 0), noErr);
        const auto savedText = classInfoText (unit);
        CFReference saved (classInfoOf (unit));

        ASSERT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, value (random), 0), noErr);
        ASSERT_EQ (unit.set (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, saved.get()), noErr);

        EXPECT_EQ (classInfoText (unit), savedText) << "round " << round;
        EXPECT_EQ (bassOf (unit), original) << "round " << round;
    }
}

//==============================================================================
TEST (AudioUnitConformance, ViewsOpenAndCloseWhileRenderingAndWhileUninitialised)
{
    Unit unit;
    ASSERT_EQ (configure (unit, 48000.0, 2, 512), noErr);

    {
        AudioThread audio (unit, 512);

        for (int i = 0; i < 10; ++i)
        {
            auto view = makeView (unit);
            ASSERT_NE (view, nullptr) << "view " << i << " while rendering";
            EXPECT_EQ (view->frame().width, 300.0);

            // A drag on the knob while audio runs: the parameter moves under the audio.
            view->mouseDown (150, 80);
            view->mouseDragged (150, 60);
            view->mouseUp (150, 60);
        }

        audio.waitForSlices (20);
        audio.stop();
        EXPECT_EQ (audio.failures.load(), 0);
        EXPECT_EQ (audio.firstBad, "");
    }

    ASSERT_EQ (AudioUnitUninitialize (unit), noErr);

    for (int i = 0; i < 10; ++i)
    {
        auto view = makeView (unit);
        ASSERT_NE (view, nullptr) << "view " << i << " while uninitialised";
        EXPECT_TRUE (view->hasEditor());
    }

    // Processing again after all that.
    ASSERT_EQ (configure (unit, 48000.0, 2, 512), noErr);
    auto signal = noiseChannels (2, 2048, 6);
    ASSERT_EQ (renderAll (unit, signal, 512), noErr);
    EXPECT_EQ (firstBadSample (signal), "");
}

//==============================================================================
TEST (AudioUnitConformance, RefusedLayoutsAreAnsweredFormatNotSupportedAndRenderNothing)
{
    // That every layout but mono and stereo is refused is the shared LayoutConformance case;
    // here, how a unit says so: initialising answers FormatNotSupported, rendering answers
    // Uninitialized, and a channel count no unit has is refused as the format is set.
    struct Layout { UInt32 inputs, outputs; };
    const Layout refused[] = { { 1, 2 }, { 2, 1 }, { 3, 3 }, { 4, 4 }, { 6, 6 }, { 8, 8 }, { 2, 6 }, { 64, 64 } };

    for (auto& layout : refused)
    {
        SCOPED_TRACE (std::to_string (layout.inputs) + " in, " + std::to_string (layout.outputs) + " out");
        Unit unit;
        ASSERT_EQ (unit.setFormats (44100.0, layout.inputs, layout.outputs), noErr);
        EXPECT_EQ (AudioUnitInitialize (unit), kAudioUnitErr_FormatNotSupported);

        std::vector<std::vector<float>> out (layout.outputs);
        EXPECT_EQ (unit.render (64, out), kAudioUnitErr_Uninitialized) << "an uninitialised unit renders nothing";

        // A supported pair afterwards initialises as usual.
        ASSERT_EQ (configure (unit, 44100.0, 2, 64), noErr);
    }

    for (const UInt32 channels : { 0u, 65u })
    {
        Unit unit;
        EXPECT_EQ (unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, canonicalFormat (44100.0, channels)),
                   kAudioUnitErr_FormatNotSupported) << channels << " channels";
    }
}

//==============================================================================
TEST (AudioUnitConformance, DamagedPresetTextIsRefusedWithAReason)
{
    // A host reads .aupreset files from anywhere: every damaged text gets an answer, never an
    // exception. The first was found by fuzzing the class information restore.
    const std::string texts[] = { "&;", "<plist>&;</plist>", "&#;", "&#x;", "&x;", "&#99999999999;", "<", "",
                                  // A processing instruction inside the dictionary, as fuzzing found it.
                                  "<plist version=\"1.0\"><dict><key>ma<?xml vernufacturer</key><integer>1</integer>"
                                  "<key>subtype</IIIIIIIIkey><integ\"?>1</integer></dict></plist>" };

    for (const auto& text : texts)
    {
        std::string error;
        CFPropertyListRef plist = nullptr;
        EXPECT_NO_THROW (plist = PropertyList::fromXml (text.data(), text.size(), error)) << text;
        EXPECT_EQ (plist, nullptr) << text;
        EXPECT_FALSE (error.empty()) << text;
        CFRelease (plist);
    }
}
