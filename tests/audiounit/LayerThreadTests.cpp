// The Audio Unit layer, linked in, with host threads against the plug-in's message thread:
// listeners that call back into the unit while another thread changes it, and a view asked
// for while the unit closes.

#include "AudioUnitCalls.h"
#include "MurvoAudioUnit.h"
#include "MurvoViewFactory.h"
#include "TestDisplay.h"
#include "LegacyProcessorCalls.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern "C" ComponentResult MurvoEntry (ComponentParameters*, void*);

namespace
{
    struct NoDisplay : public ::testing::Environment
    {
        void SetUp() override  { testsupport::useNoDisplay(); }
    };

    const auto* noDisplay = ::testing::AddGlobalTestEnvironment (new NoDisplay());

    /** Fails the test program outright: threads that deadlocked can be neither joined nor
        left behind for the next test. */
    [[noreturn]] void failDeadlocked (const char* what)
    {
        ADD_FAILURE() << what;
        std::fflush (stdout);
        std::_Exit (1);
    }

    juce::AudioProcessor* processorOf (AudioUnit unit)
    {
        void* adapter = nullptr;
        UInt32 size = sizeof (adapter);

        if (AudioUnitGetProperty (unit, kMurvoProperty_AdapterObject, kAudioUnitScope_Global, 0, &adapter, &size) != noErr
            || ! MurvoAudioUnit::isLiveInstance (adapter))
            return nullptr;

        return static_cast<MurvoAudioUnit*> (adapter)->getProcessor();
    }

    //==============================================================================
    /** A host listener that reads a property of the unit every time it is called, as a host
        does to refresh what it shows. */
    struct ReadingListener
    {
        AudioUnit unit = nullptr;
        std::atomic<int> calls { 0 };

        void readSomething()
        {
            Float64 rate = 0;
            UInt32 size = sizeof (rate);
            EXPECT_EQ (AudioUnitGetProperty (unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, &size), noErr);
            ++calls;
        }

        static void onEvent (void* refCon, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue)
        {
            static_cast<ReadingListener*> (refCon)->readSomething();
        }

        static void onProperty (void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
        {
            static_cast<ReadingListener*> (refCon)->readSomething();
        }
    };

    //==============================================================================
    /** An entry point in front of MurvoEntry that tells when somebody asks the unit for its
        adapter object, the first thing the view factory does. */
    std::atomic<bool> watchAdapterRequests { false };
    std::atomic<pid_t> adapterRequestThread { 0 };
    juce::WaitableEvent adapterRequested;

    ComponentResult watchingEntry (ComponentParameters* params, void* storage)
    {
        // Read first: only a property request has the property's ID to read below.
        const auto what = params->what;
        const auto result = MurvoEntry (params, storage);

        if (what == kAudioUnitGetPropertySelect && watchAdapterRequests)
        {
            AudioUnitPropertyID id;
            std::memcpy (&id, &params->params[1], sizeof (id));

            if (id == kMurvoProperty_AdapterObject)
            {
                adapterRequestThread = gettid();
                adapterRequested.signal();
            }
        }

        return result;
    }

    /** True once the thread is asleep (waiting on a lock or an event), false if it is still
        running when the deadline passes. */
    bool waitUntilAsleep (pid_t thread, int deadlineMs)
    {
        const auto path = "/proc/self/task/" + std::to_string (thread) + "/stat";

        for (int waited = 0; waited < deadlineMs; waited += 1)
        {
            std::ifstream stat (path);
            std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
            const auto afterName = text.rfind (')');

            if (afterName != std::string::npos && afterName + 2 < text.size() && text[afterName + 2] == 'S')
                return true;

            juce::Thread::sleep (1);
        }

        return false;
    }

    struct ViewDeleter
    {
        void operator() (AUViewStandIn* v) const { if (v != nullptr) v->release(); }
    };
}

//==============================================================================
// The editor's knob publishes parameter events on the message thread while a host thread
// sets properties; the host's listeners read a property on every event and every property
// change. Nothing may wait for anything else: both sides finish.
TEST (AudioUnitListeners, ListenersThatReadPropertiesNeverDeadlockAgainstAPropertySetter)
{
    ComponentInstanceRecord record;
    record.entry = &MurvoEntry;
    ASSERT_EQ (OpenAComponent (&record), noErr);
    auto* processor = processorOf (&record);
    ASSERT_NE (processor, nullptr);

    ReadingListener listener;
    listener.unit = &record;

    const AUEventListenerRegistration registration { &ReadingListener::onEvent, &listener };
    ASSERT_EQ (AudioUnitSetProperty (&record, kMurvoProperty_AddEventListener, kAudioUnitScope_Global, 0,
                                     &registration, sizeof (registration)), noErr);
    ASSERT_EQ (AudioUnitAddPropertyListener (&record, kAudioUnitProperty_BypassEffect, &ReadingListener::onProperty, &listener), noErr);
    ASSERT_EQ (AudioUnitAddPropertyListener (&record, kAudioUnitProperty_SampleRate, &ReadingListener::onProperty, &listener), noErr);

    constexpr int rounds = 100000;
    juce::WaitableEvent knobDone, setterDone;

    juce::MessageManager::callAsync ([&]
    {
        for (int i = 0; i < rounds; ++i)
            legacy::setParameterNotifyingHost (*processor, 0, (float) (i % 100) / 100.0f);

        knobDone.signal();
    });

    std::thread setter ([&]
    {
        for (int i = 0; i < rounds; ++i)
        {
            const UInt32 bypass = (UInt32) (i & 1);
            AudioUnitSetProperty (&record, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass, sizeof (bypass));

            const Float64 rate = (i & 1) != 0 ? 48000.0 : 44100.0;
            AudioUnitSetProperty (&record, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, sizeof (rate));
        }

        setterDone.signal();
    });

    // Generous: the work itself takes a fraction of a second. Only a deadlock runs out.
    if (! knobDone.wait (60000) || ! setterDone.wait (60000))
        failDeadlocked ("the message thread's listener and the property setter deadlocked");

    setter.join();
    // One event per knob move, one notice per bypass change (the first round changes
    // nothing) and one per sample rate set.
    EXPECT_EQ (listener.calls.load(), rounds + (rounds - 1) + rounds);

    ASSERT_EQ (CloseComponent (&record), noErr);
}

// A listener that removes another listener while being called: the removed one is not called
// afterwards, even in the delivery under way.
TEST (AudioUnitListeners, AListenerRemovedDuringADeliveryIsNotCalledAfterwards)
{
    ComponentInstanceRecord record;
    record.entry = &MurvoEntry;
    ASSERT_EQ (OpenAComponent (&record), noErr);

    struct Pair
    {
        AudioUnit unit;
        int firstCalls = 0, secondCalls = 0;

        static void first (void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
        {
            auto& self = *static_cast<Pair*> (refCon);
            ++self.firstCalls;
            AudioUnitRemovePropertyListenerWithUserData (unit, id, &Pair::second, refCon);
        }

        static void second (void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
        {
            ++static_cast<Pair*> (refCon)->secondCalls;
        }
    } pair { &record };

    ASSERT_EQ (AudioUnitAddPropertyListener (&record, kAudioUnitProperty_BypassEffect, &Pair::first, &pair), noErr);
    ASSERT_EQ (AudioUnitAddPropertyListener (&record, kAudioUnitProperty_BypassEffect, &Pair::second, &pair), noErr);

    const UInt32 on = 1;
    ASSERT_EQ (AudioUnitSetProperty (&record, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof (on)), noErr);
    EXPECT_EQ (pair.firstCalls, 1);
    EXPECT_EQ (pair.secondCalls, 0);

    ASSERT_EQ (CloseComponent (&record), noErr);
}

//==============================================================================
// A host thread asks for a view just as the unit closes on another thread: the factory has
// found the unit and waits for the message manager lock while the message thread closes the
// unit. The factory then answers no view; it never touches the freed unit.
TEST (AudioUnitViewFactory, AUnitClosedWhileTheFactoryWaitsGivesNoView)
{
    // The test's own use keeps the message thread running after the unit's goes.
    SharedMessageThread::Use messageThread;

    ComponentInstanceRecord record;
    record.entry = &watchingEntry;
    ASSERT_EQ (OpenAComponent (&record), noErr);

    auto* factory = new Murvo_V1();
    std::unique_ptr<AUViewStandIn, ViewDeleter> view;
    std::atomic<bool> factoryReturned { false };
    juce::WaitableEvent closed;
    std::atomic<bool> closedWhileFactoryWaited { false };

    // The message thread is kept busy until the factory has found the unit and is waiting
    // for the lock; then it closes the unit, and only then lets the factory in.
    juce::MessageManager::callAsync ([&]
    {
        if (adapterRequested.wait (10000) && waitUntilAsleep (adapterRequestThread, 10000))
            closedWhileFactoryWaited = ! factoryReturned;

        EXPECT_EQ (CloseComponent (&record), noErr);
        closed.signal();
    });

    watchAdapterRequests = true;

    std::thread host ([&]
    {
        view.reset (factory->uiViewForAudioUnit (&record, { 300.0, 300.0 }));
        factoryReturned = true;
    });

    if (! closed.wait (30000))
        failDeadlocked ("the unit did not close");

    host.join();
    watchAdapterRequests = false;
    factory->release();

    EXPECT_TRUE (closedWhileFactoryWaited) << "the factory did not wait for the message thread";
    EXPECT_EQ (view, nullptr) << "a view was made for a unit that had closed";
}

// The control case: the same factory, the same unit, no close; the view holds an editor.
TEST (AudioUnitViewFactory, AUnitThatStaysOpenGetsItsView)
{
    ComponentInstanceRecord record;
    record.entry = &MurvoEntry;
    ASSERT_EQ (OpenAComponent (&record), noErr);

    auto* factory = new Murvo_V1();
    std::unique_ptr<AUViewStandIn, ViewDeleter> view (factory->uiViewForAudioUnit (&record, { 10.0, 10.0 }));
    factory->release();

    ASSERT_NE (view, nullptr);
    EXPECT_TRUE (view->hasEditor());
    EXPECT_EQ (view->frame().width, 300.0);

    ASSERT_EQ (CloseComponent (&record), noErr);
    EXPECT_FALSE (view->hasEditor());
}
