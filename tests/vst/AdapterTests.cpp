// The VST adapter compiled into the test, around the real processor and around small
// fixture processors: what the processor's own news becomes for the host, the callback lock
// around the audio, no allocation on the audio thread, and an editor closed by the host
// from inside one of the editor's own calls.

#include "TestDisplay.h"
#include "AllocationGuard.h"
#include "PluginProcessor.h"
#include "VstAdapter.h"
#include "LegacyProcessorCalls.h"
#include "MessageThreadCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

using namespace vst2;

namespace
{
    /** No X server for these tests: editors are made but never shown. An empty DISPLAY would
        not do, as JUCE then tries :0, where another test's Xvfb may come and go. */
    struct NoDisplay : public ::testing::Environment
    {
        void SetUp() override  { testsupport::useNoDisplay(); }
    };

    const auto* noDisplay = ::testing::AddGlobalTestEnvironment (new NoDisplay());

    //==============================================================================
    struct HostCall
    {
        Int32 opcode;
        Int32 index;
        float opt;

        bool operator== (const HostCall& other) const
        {
            return opcode == other.opcode && index == other.index && opt == other.opt;
        }
    };

    std::mutex hostLock;
    std::vector<HostCall> hostCalls;
    std::atomic<bool> closeEditorOnAutomation { false };
    std::atomic<bool> closePluginOnAutomation { false };

    IntPtr recordingHost (Effect* effect, Int32 opcode, Int32 index, IntPtr, void*, float opt)
    {
        if (opcode == audioMasterVersion)
            return 2400;

        if (opcode == audioMasterGetCurrentProcessLevel)
            return 0;

        {
            const std::lock_guard<std::mutex> l (hostLock);
            hostCalls.push_back ({ opcode, index, opt });
        }

        // A host that shuts the editor the moment it hears of a change.
        if (opcode == audioMasterAutomate && closeEditorOnAutomation)
            effect->dispatcher (effect, effEditClose, 0, 0, nullptr, 0.0f);

        // A host that shuts the whole plug-in.
        if (opcode == audioMasterAutomate && closePluginOnAutomation)
            effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);

        return 0;
    }

    std::vector<HostCall> takeHostCalls()
    {
        const std::lock_guard<std::mutex> l (hostLock);
        return std::exchange (hostCalls, {});
    }

    //==============================================================================
    /** A stereo processor with one parameter that records how it is called. */
    std::atomic<int> fixtureProcessorsAlive { 0 };

    class FixtureProcessor : public juce::AudioProcessor
    {
    public:
        FixtureProcessor()            { ++fixtureProcessorsAlive; }
        ~FixtureProcessor() override  { --fixtureProcessorsAlive; }

        const juce::String getName() const override              { return "Fixture"; }
        void prepareToPlay (double, int) override                {}
        void releaseResources() override                         {}
        double getTailLengthSeconds() const override             { return 0.0; }
        bool acceptsMidi() const override                        { return false; }
        bool producesMidi() const override                       { return false; }
        juce::AudioProcessorEditor* createEditor() override;
        bool hasEditor() const override                          { return true; }
        int getNumPrograms() override                            { return 0; }
        int getCurrentProgram() override                         { return 0; }
        void setCurrentProgram (int) override                    {}
        const juce::String getProgramName (int) override         { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override   {}
        void setStateInformation (const void*, int) override     {}
        int getNumParameters() override                          { return 1; }
        float getParameter (int) override                        { return value; }
        void setParameter (int, float v) override                { value = v; }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            // Whether another thread could take the callback lock right now.
            auto& lock = getCallbackLock();
            lockFreeDuringProcess |= std::async (std::launch::async, [&lock]
                                                 {
                                                     const bool got = lock.tryEnter();
                                                     if (got) lock.exit();
                                                     return got;
                                                 }).get();
            ++blocks;

            if (allocateWhileProcessing)
                scratch.push_back (std::vector<float> ((size_t) buffer.getNumSamples()));
        }

        float value = 0.0f;
        int blocks = 0;
        bool lockFreeDuringProcess = false;
        bool allocateWhileProcessing = false;
        std::vector<std::vector<float>> scratch;
    };

    std::atomic<int> fixtureEditorsMade { 0 }, fixtureEditorsAlive { 0 };

    /** An editor that says when it is gone. */
    class FixtureEditor : public juce::AudioProcessorEditor
    {
    public:
        FixtureEditor (juce::AudioProcessor& p, std::atomic<bool>& destroyedFlag)
            : juce::AudioProcessorEditor (p), destroyed (destroyedFlag)
        {
            destroyed = false;
            ++fixtureEditorsMade;
            ++fixtureEditorsAlive;
            setSize (120, 80);
        }

        ~FixtureEditor() override
        {
            destroyed = true;
            --fixtureEditorsAlive;
        }

    private:
        std::atomic<bool>& destroyed;
    };

    std::atomic<bool> fixtureEditorDestroyed { true };

    juce::AudioProcessorEditor* FixtureProcessor::createEditor()
    {
        return new FixtureEditor (*this, fixtureEditorDestroyed);
    }

    /** One adapter instance, closed as a host closes it. */
    struct Plugin
    {
        explicit Plugin (juce::AudioProcessor* p)
            : processor (p), effect ((new VstAdapter (recordingHost, std::unique_ptr<juce::AudioProcessor> (p)))->getEffect())
        {
            takeHostCalls();
        }

        ~Plugin()  { dispatch (effClose); }

        IntPtr dispatch (Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
        {
            return effect->dispatcher (effect, opcode, index, value, ptr, opt);
        }

        void resume (float rate, IntPtr blockSize)
        {
            dispatch (effSetSampleRate, 0, 0, nullptr, rate);
            dispatch (effSetBlockSize, 0, blockSize);
            dispatch (effMainsChanged, 0, 1);
        }

        juce::AudioProcessor* processor;
        Effect* effect;
    };

}

/** Runs a function on the plug-in's message thread and waits for it. */
template <typename Function>
static void onMessageThread (Function&& f)
{
    ASSERT_TRUE (testsupport::runOnMessageThread (std::forward<Function> (f)));
}

//==============================================================================
TEST (SharedMessageThread, RunsWhileUsedAndStartsAfreshAfterItsLastUse)
{
    ASSERT_FALSE (SharedMessageThread::isRunning());

    for (int round = 0; round < 3; ++round)
    {
        {
            SharedMessageThread::Use first;
            EXPECT_TRUE (SharedMessageThread::isRunning());
            EXPECT_FALSE (juce::MessageManager::getInstance()->isThisTheMessageThread());

            std::atomic<bool> ranOnMessageThread { false };
            onMessageThread ([&] { ranOnMessageThread = juce::MessageManager::existsAndIsCurrentThread(); });
            EXPECT_TRUE (ranOnMessageThread);

            {
                SharedMessageThread::Use second;
            }

            // Releasing one of two Uses leaves the thread running.
            EXPECT_TRUE (SharedMessageThread::isRunning());
        }

        // The last Use gone: the loop has stopped and JUCE's GUI layer is shut down.
        EXPECT_FALSE (SharedMessageThread::isRunning());
        EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    }
}

TEST (VstAdapter, TheProcessorsNewsReachesTheHost)
{
    Plugin plugin (createPluginFilter());
    auto& p = *plugin.processor;

    struct Case { const char* what; std::function<void()> action; std::vector<HostCall> expected; };

    const Case cases[] =
    {
        { "a change made in the editor", [&] { legacy::setParameterNotifyingHost (p, 0, 0.42f); },
          { { audioMasterAutomate, 0, 0.42f } } },
        { "a gesture",                   [&] { legacy::beginParameterChangeGesture (p, 0); legacy::endParameterChangeGesture (p, 0); },
          { { audioMasterBeginEdit, 0, 0.0f }, { audioMasterEndEdit, 0, 0.0f } } },
        { "a processor-wide change",     [&] { p.updateHostDisplay(); },
          { { audioMasterUpdateDisplay, 0, 0.0f } } },
        { "the host's own automation",   [&] { plugin.effect->setParameter (plugin.effect, 0, 0.7f); },
          {} },
    };

    for (auto& c : cases)
    {
        onMessageThread (c.action);
        EXPECT_EQ (takeHostCalls(), c.expected) << c.what;
    }

    EXPECT_EQ (legacy::parameter (p, 0), 0.7f);
}

TEST (VstAdapter, AudioRunsHoldingTheCallbackLock)
{
    auto* fixture = new FixtureProcessor();
    Plugin plugin (fixture);
    plugin.resume (44100.0f, 64);

    std::vector<float> left (64), right (64);
    float* channels[2] = { left.data(), right.data() };

    plugin.effect->processReplacing (plugin.effect, channels, channels, 64);
    plugin.effect->process (plugin.effect, channels, channels, 64);

    EXPECT_EQ (fixture->blocks, 2);
    EXPECT_FALSE (fixture->lockFreeDuringProcess);
}

TEST (VstAdapter, TheAudioThreadNeverAllocates)
{
    Plugin plugin (createPluginFilter());
    plugin.resume (48000.0f, 512);
    plugin.effect->setParameter (plugin.effect, 0, 0.6f);

    std::vector<float> a (4096, 0.25f), b (4096, -0.5f), c (4096), d (4096);
    float* separateIn[2] = { a.data(), b.data() };
    float* separateOut[2] = { c.data(), d.data() };
    float* crossedOut[2] = { b.data(), a.data() };

    struct Case { const char* what; bool accumulating; float** in; float** out; int numSamples; };

    const Case cases[] =
    {
        { "separate",                      false, separateIn, separateOut, 512 },
        { "in place",                      false, separateIn, separateIn,  512 },
        { "crossed",                       false, separateIn, crossedOut,  512 },
        { "accumulating",                  true,  separateIn, separateOut, 512 },
        { "longer than announced",         false, separateIn, separateOut, 4096 },
        { "crossed, longer",               false, separateIn, crossedOut,  4096 },
        { "accumulating, longer",          true,  separateIn, separateOut, 4096 },
    };

    for (auto& k : cases)
    {
        murvo::test::AllocationGuard guard;

        if (k.accumulating)
            plugin.effect->process (plugin.effect, k.in, k.out, k.numSamples);
        else
            plugin.effect->processReplacing (plugin.effect, k.in, k.out, k.numSamples);

        EXPECT_EQ (guard.getNumAllocations(), 0u) << k.what;
    }
}

TEST (VstAdapter, TheAllocationCheckCatchesAnAllocatingProcessor)
{
    auto* fixture = new FixtureProcessor();
    fixture->allocateWhileProcessing = true;
    Plugin plugin (fixture);
    plugin.resume (44100.0f, 64);

    std::vector<float> left (64), right (64);
    float* channels[2] = { left.data(), right.data() };

    murvo::test::AllocationGuard guard;
    plugin.effect->processReplacing (plugin.effect, channels, channels, 64);
    EXPECT_GT (guard.getNumAllocations(), 0u);
}

TEST (VstAdapter, AnEditorClosedFromInsideItsOwnCallIsDeletedLater)
{
    Plugin plugin (new FixtureProcessor());

    Rect* rect = nullptr;
    ASSERT_EQ (plugin.dispatch (effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ (rect->right, 120);
    EXPECT_EQ (rect->bottom, 80);
    ASSERT_FALSE (fixtureEditorDestroyed);

    // The editor's knob moves; the host hears of it and closes the editor at once. The
    // editor's code is still running when the change call returns into it.
    closeEditorOnAutomation = true;
    bool aliveWhenTheCallReturned = false;

    onMessageThread ([&]
    {
        legacy::setParameterNotifyingHost (*plugin.processor, 0, 0.5f);
        aliveWhenTheCallReturned = ! fixtureEditorDestroyed;
    });

    closeEditorOnAutomation = false;
    EXPECT_TRUE (aliveWhenTheCallReturned);

    // The housekeeping timer deletes it within a tick or two.
    for (int i = 0; i < 100 && ! fixtureEditorDestroyed; ++i)
        juce::Thread::sleep (10);

    EXPECT_TRUE (fixtureEditorDestroyed);

    // Closed from a host thread, an editor goes at once.
    ASSERT_EQ (plugin.dispatch (effEditGetRect, 0, 0, &rect), 1);
    ASSERT_FALSE (fixtureEditorDestroyed);
    EXPECT_EQ (plugin.dispatch (effEditClose), 0);
    EXPECT_TRUE (fixtureEditorDestroyed);
}

TEST (VstAdapter, AnEditorAskedForRightAfterADeferredCloseIsANewOne)
{
    Plugin plugin (new FixtureProcessor());
    auto& processor = *plugin.processor;

    Rect* rect = nullptr;
    ASSERT_EQ (plugin.dispatch (effEditGetRect, 0, 0, &rect), 1);
    auto* first = processor.getActiveEditor();
    ASSERT_NE (first, nullptr);
    const int madeBefore = fixtureEditorsMade;

    // The host closes the editor from inside the editor's own change, then asks for the
    // rectangle again at once, before the housekeeping timer can have run.
    juce::AudioProcessorEditor* second = nullptr;
    bool firstAliveWhileSecondMade = false;
    closeEditorOnAutomation = true;

    onMessageThread ([&]
    {
        legacy::setParameterNotifyingHost (processor, 0, 0.5f);
        ASSERT_EQ (plugin.dispatch (effEditGetRect, 0, 0, &rect), 1);
        second = processor.getActiveEditor();
        firstAliveWhileSecondMade = fixtureEditorsAlive == 2;
    });

    closeEditorOnAutomation = false;

    EXPECT_EQ (fixtureEditorsMade, madeBefore + 1) << "the closed editor was handed out again";
    EXPECT_NE (second, first);
    EXPECT_TRUE (firstAliveWhileSecondMade);

    // Once the timer has deleted the closed one, the new one is still there and still the
    // processor's editor.
    for (int i = 0; i < 200 && fixtureEditorsAlive > 1; ++i)
        juce::Thread::sleep (10);

    EXPECT_EQ (fixtureEditorsAlive, 1);
    juce::AudioProcessorEditor* active = nullptr;
    onMessageThread ([&] { active = processor.getActiveEditor(); });
    EXPECT_EQ (active, second);

    EXPECT_EQ (plugin.dispatch (effEditClose), 0);
    EXPECT_EQ (fixtureEditorsAlive, 0);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

// A host that closes the whole plug-in from inside the automation callback, on the plug-in's
// message thread, while the editor's change is still under way: the call returns into live
// code, the host hears nothing more, and the instance is deleted soon after, its editor first.
// Once as the last instance (its message thread then stops), once beside another one.
TEST (VstAdapter, APluginClosedFromInsideItsOwnCallIsDeletedAfterTheCallReturns)
{
    for (const bool anotherInstanceOpen : { false, true })
    {
        SCOPED_TRACE (anotherInstanceOpen ? "beside another instance" : "the last instance");

        std::unique_ptr<SharedMessageThread::Use> another;

        if (anotherInstanceOpen)
            another = std::make_unique<SharedMessageThread::Use>();

        auto* fixture = new FixtureProcessor();
        auto* effect = (new VstAdapter (recordingHost, std::unique_ptr<juce::AudioProcessor> (fixture)))->getEffect();

        Rect* rect = nullptr;
        ASSERT_EQ (effect->dispatcher (effect, effEditGetRect, 0, 0, &rect, 0.0f), 1);
        ASSERT_EQ (fixtureEditorsAlive, 1);
        takeHostCalls();

        bool processorAliveAfterTheCall = false, editorAliveAfterTheCall = false;
        closePluginOnAutomation = true;

        onMessageThread ([&]
        {
            legacy::setParameterNotifyingHost (*fixture, 0, 0.25f);
            legacy::beginParameterChangeGesture (*fixture, 0);
            legacy::endParameterChangeGesture (*fixture, 0);
            processorAliveAfterTheCall = fixtureProcessorsAlive == 1;
            editorAliveAfterTheCall = fixtureEditorsAlive == 1;
        });

        closePluginOnAutomation = false;
        EXPECT_TRUE (processorAliveAfterTheCall);
        EXPECT_TRUE (editorAliveAfterTheCall);

        // The automation that closed it was the last thing the host heard.
        const std::vector<HostCall> expected { { audioMasterAutomate, 0, 0.25f } };
        EXPECT_EQ (takeHostCalls(), expected);

        for (int i = 0; i < 500 && (fixtureProcessorsAlive > 0 || fixtureEditorsAlive > 0); ++i)
            juce::Thread::sleep (10);

        EXPECT_EQ (fixtureProcessorsAlive, 0);
        EXPECT_EQ (fixtureEditorsAlive, 0);

        if (! anotherInstanceOpen)
        {
            for (int i = 0; i < 500 && SharedMessageThread::isRunning(); ++i)
                juce::Thread::sleep (10);

            EXPECT_FALSE (SharedMessageThread::isRunning());
        }
        else
        {
            EXPECT_TRUE (SharedMessageThread::isRunning());
        }
    }
}
