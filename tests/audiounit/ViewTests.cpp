/*
 * Exercises the unit's Cocoa view path end to end. viewFactoryOf reads the CocoaUI property for a
 * class name, then asks the unit, through its own property, for the factory registered under that
 * name. Each test makes views through that factory and checks the frame size, which view holds the
 * editor, what happens after the unit is gone, refusal of units that are not this plug-in, and the
 * parameter events a knob drag sends. Views go back through ViewPtr's release(), and every test
 * releases the factory itself at the end.
 */
#include "AudioUnitHost.h"
#include "TestDisplay.h"

#include <chrono>
#include <mutex>
#include <thread>

using namespace AUTest;

namespace
{
    /** Looks the view factory class up by the name the unit gives, as a Cocoa host does. */
    AUCocoaUIBaseStandIn* viewFactoryOf (Unit& unit)
    {
        AudioUnitCocoaViewInfo info {};
        EXPECT_EQ (unit.get (kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, info), noErr);
        // Both CFReference holders keep the returned URL and class name for the rest of the
        // helper, so the name is still held while the lookup below passes it back to the unit.
        CFReference url (info.mCocoaAUViewBundleLocation), name (info.mCocoaAUViewClass[0]);

        ObjCClassLookup lookup { info.mCocoaAUViewClass[0], nullptr };
        EXPECT_EQ (unit.get (kMurvoProperty_ObjCClassForName, kAudioUnitScope_Global, 0, lookup), noErr);
        // The caller owns the returned factory and must call release() on it, as every test here
        // does.
        return lookup.instance;
    }

    struct ViewDeleter
    {
        // Views are released rather than deleted, so ViewPtr calls release() on reset or at scope
        // exit.
        void operator() (AUViewStandIn* v) const { v->release(); }
    };

    using ViewPtr = std::unique_ptr<AUViewStandIn, ViewDeleter>;

    struct EventLog
    {
        std::mutex lock;
        std::vector<std::pair<UInt32, float>> events;

        // refCon is the EventLog given at registration. Every event must concern parameter 0 in
        // global scope, element 0. Type and value are appended under the lock, which the test also
        // takes before it reads events.
        static void listener (void* refCon, void*, const AudioUnitEvent* e, UInt64, AudioUnitParameterValue value)
        {
            auto& self = *static_cast<EventLog*> (refCon);
            EXPECT_EQ (e->mArgument.mParameter.mParameterID, 0u);
            EXPECT_EQ (e->mArgument.mParameter.mScope, kAudioUnitScope_Global);
            EXPECT_EQ (e->mArgument.mParameter.mElement, 0u);
            const std::lock_guard<std::mutex> l (self.lock);
            self.events.emplace_back (e->mEventType, value);
        }
    };
}

TEST (AudioUnitView, TheFactoryClassIsFoundByNameAndDescribesItself)
{
    Unit unit;
    auto* factory = viewFactoryOf (unit);
    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (factory->interfaceVersion(), 0u);
    CFReference description (factory->description());
    EXPECT_EQ (CFAsString (description.get())->text, "Murvo");
    factory->release();

    // Only the exact advertised name resolves. A versioned name, an unrelated class and the empty
    // string each get InvalidPropertyValue and leave instance null.
    for (const char* other : { "Murvo_V2", "NSView", "" })
    {
        auto name = CFStringCreateWithUTF8 (other);
        CFReference hold (name);
        ObjCClassLookup lookup { name, nullptr };
        EXPECT_EQ (unit.get (kMurvoProperty_ObjCClassForName, kAudioUnitScope_Global, 0, lookup), kAudioUnitErr_InvalidPropertyValue) << other;
        EXPECT_EQ (lookup.instance, nullptr);
    }
}

TEST (AudioUnitView, HoldsTheEditorAt300By300WithoutKeyboardFocus)
{
    Unit unit;
    auto* factory = viewFactoryOf (unit);
    ASSERT_NE (factory, nullptr);

    // The requested size of 1000 by 20 is ignored: the frame stays 300 by 300 at the origin.
    ViewPtr view (factory->uiViewForAudioUnit (unit, { 1000.0, 20.0 }));
    ASSERT_NE (view, nullptr);
    const auto frame = view->frame();
    EXPECT_EQ (frame.x, 0.0);
    EXPECT_EQ (frame.y, 0.0);
    EXPECT_EQ (frame.width, 300.0);
    EXPECT_EQ (frame.height, 300.0);
    EXPECT_FALSE (view->acceptsFirstResponder());
    EXPECT_TRUE (view->hasEditor());

    // A second view takes the editor: the first one is left empty.
    ViewPtr second (factory->uiViewForAudioUnit (unit, { 0.0, 0.0 }));
    ASSERT_NE (second, nullptr);
    EXPECT_FALSE (view->hasEditor());
    EXPECT_TRUE (second->hasEditor());
    // Releasing the first view after it lost the editor must not take the editor from the second
    // view.
    view.reset();
    EXPECT_TRUE (second->hasEditor());

    factory->release();
}

TEST (AudioUnitView, OnADesktopScaledTo200PercentTheFrameIsTheEditorAtThatScale)
{
    // A private X server with the desktop scale set as GNOME sets it, before the plug-in's
    // message thread (and its JUCE) starts with the first unit.
    testsupport::PrivateXServer server;
    ASSERT_TRUE (server.isRunning());
    // At scale 2 the view asked for 300 by 300 reports 600 by 600, the 300-pixel editor at that
    // scale.
    const testsupport::DesktopScaleSetting desktop (2);
    ASSERT_TRUE (desktop.isSet());

    {
        // The inner scope ends the unit, view and factory before the X server and the scale
        // setting declared above are destroyed.
        Unit unit;
        auto* factory = viewFactoryOf (unit);
        ASSERT_NE (factory, nullptr);

        ViewPtr view (factory->uiViewForAudioUnit (unit, { 300.0, 300.0 }));
        ASSERT_NE (view, nullptr);
        const auto frame = view->frame();
        EXPECT_EQ (frame.width, 600.0);
        EXPECT_EQ (frame.height, 600.0);

        view.reset();
        factory->release();
    }
}

TEST (AudioUnitView, TheEditorDiesWithTheUnitAndTheViewOutlivesIt)
{
    ViewPtr view;
    auto* unit = new Unit();
    auto* factory = viewFactoryOf (*unit);
    ASSERT_NE (factory, nullptr);
    view.reset (factory->uiViewForAudioUnit (*unit, { 300.0, 300.0 }));
    ASSERT_NE (view, nullptr);

    // Deleting the unit removes the editor from the view. The mouse events that follow must then
    // be handled with no editor behind them, and the view can still be released afterwards.
    delete unit;
    EXPECT_FALSE (view->hasEditor());
    view->mouseDown (150, 150);
    view->mouseUp (150, 150);
    view.reset();
    factory->release();
}

TEST (AudioUnitView, NoViewForAUnitThatIsNotOurs)
{
    Unit unit;
    auto* factory = viewFactoryOf (unit);
    ASSERT_NE (factory, nullptr);

    // Another component that answers every selector with an error...
    ComponentInstanceRecord foreign;
    foreign.entry = [] (ComponentParameters*, void*) -> ComponentResult { return badComponentSelector; };
    EXPECT_EQ (factory->uiViewForAudioUnit (&foreign, { 300.0, 300.0 }), nullptr);

    // ...and one that answers the adapter property with a pointer of its own.
    static int notAnAdapter = 0;
    ComponentInstanceRecord impostor;
    impostor.entry = [] (ComponentParameters* p, void*) -> ComponentResult
    {
        // Argument 4 of a get-property call is the destination.
        void* fake = &notAnAdapter;
        // The call reports success with a pointer that is not the unit's adapter, so the factory
        // must see through a successful but foreign answer and still return null.
        std::memcpy (reinterpret_cast<void*> (p->params[4]), &fake, sizeof (fake));
        return noErr;
    };
    EXPECT_EQ (factory->uiViewForAudioUnit (&impostor, { 300.0, 300.0 }), nullptr);

    EXPECT_EQ (factory->uiViewForAudioUnit (nullptr, { 300.0, 300.0 }), nullptr);
    factory->release();
}

TEST (AudioUnitView, DraggingTheKnobPublishesGestureAndValueEvents)
{
    Unit unit;
    EventLog log;
    const AUEventListenerRegistration registration { &EventLog::listener, &log };
    ASSERT_EQ (unit.set (kMurvoProperty_AddEventListener, kAudioUnitScope_Global, 0, registration), noErr);

    auto* factory = viewFactoryOf (unit);
    ASSERT_NE (factory, nullptr);
    ViewPtr view (factory->uiViewForAudioUnit (unit, { 300.0, 300.0 }));
    ASSERT_NE (view, nullptr);

    // The panel shows the parameter at its next refresh (every 50 ms).
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    // 50 pixels upwards on the knob: 0.22 + 50 / 250.
    view->mouseDown (150, 150);
    // Five drags of 10 px move y from 150 to 100, a 50-pixel drag: 0.22 + 50 / 250 = 0.42.
    for (int dy = 10; dy <= 50; dy += 10)
        view->mouseDragged (150, 150 - dy);
    view->mouseUp (150, 100);

    Float32 value = 0;
    ASSERT_EQ (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_NEAR (value, 0.42f, 1.0e-5f);

    {
        const std::lock_guard<std::mutex> l (log.lock);
        // At least a begin-gesture event, one value change and an end-gesture event.
        ASSERT_GE (log.events.size(), 3u);
        EXPECT_EQ (log.events.front().first, kAudioUnitEvent_BeginParameterChangeGesture);
        EXPECT_EQ (log.events.back().first, kAudioUnitEvent_EndParameterChangeGesture);

        for (std::size_t i = 1; i + 1 < log.events.size(); ++i)
            EXPECT_EQ (log.events[i].first, kAudioUnitEvent_ParameterValueChange);

        // The event just before the end-gesture event carries the final value, 0.42.
        EXPECT_NEAR (log.events[log.events.size() - 2].second, 0.42f, 1.0e-5f);
    }

    // Removed, the listener hears nothing more.
    ASSERT_EQ (unit.set (kMurvoProperty_RemoveEventListener, kAudioUnitScope_Global, 0, registration), noErr);
    // Once removed, the listener hears nothing from this second drag, so the log size must not
    // grow.
    const auto before = log.events.size();
    view->mouseDown (150, 150);
    view->mouseDragged (150, 120);
    view->mouseUp (150, 120);
    EXPECT_EQ (log.events.size(), before);

    view.reset();
    factory->release();
}
