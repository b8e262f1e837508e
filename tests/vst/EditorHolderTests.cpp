// The VST adapter compiled in, around the real processor, with its editor in real X11 windows
// on a private Xvfb: the test is the host, and its parent window is a plain Xlib window. Like
// a bare host it keeps Xlib's default error handler, so an X error ends the program. What
// is checked: the holders on the desktop and the editor each one holds, through opens and
// closes in every order, and the keyboard.

#include "TestDisplay.h"
#include "PluginProcessor.h"
#include "VstAdapter.h"
#include "LegacyProcessorCalls.h"
#include "MessageThreadCalls.h"

#include <gtest/gtest.h>

// After GoogleTest and JUCE, whose names Xlib's macros would otherwise replace.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef KeyPress  // Xlib's event number, not juce::KeyPress

#include <atomic>
#include <typeinfo>

using namespace vst2;

namespace
{
    class XServerEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            server = std::make_unique<testsupport::PrivateXServer>();
            ASSERT_TRUE (server->isRunning()) << "Xvfb did not start";

            // Held for the whole program: a server whose last client leaves resets, and
            // refuses connections for a moment while it does, between two tests.
            keepAlive = XOpenDisplay (nullptr);
            ASSERT_NE (keepAlive, nullptr);
        }

        void TearDown() override
        {
            if (keepAlive != nullptr)
                XCloseDisplay (keepAlive);

            server.reset();
        }

    private:
        std::unique_ptr<testsupport::PrivateXServer> server;
        ::Display* keepAlive = nullptr;
    };

    const auto* xServer = ::testing::AddGlobalTestEnvironment (new XServerEnvironment());

    //==============================================================================
    /** The host's own window, which the editor goes into: a plain mapped Xlib window at the
        top left of the screen. */
    class HostWindow
    {
    public:
        HostWindow()
            : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;

            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 400, 400, 0, 0, 0);
            XMapWindow (display, window);
            XSync (display, False);
        }

        ~HostWindow()
        {
            if (display != nullptr)
            {
                XDestroyWindow (display, window);
                XCloseDisplay (display);
            }
        }

        void* handle() const { return reinterpret_cast<void*> (window); }

        ::Display* display = nullptr;
        ::Window window = 0;
    };

    std::atomic<void*> parentWindow { nullptr };
    std::atomic<bool> reopenEditorOnAutomation { false };

    IntPtr host (Effect* effect, Int32 opcode, Int32, IntPtr, void*, float)
    {
        if (opcode == audioMasterVersion)
            return 2400;

        // A host that rebuilds its editor window whenever it hears of a change.
        if (opcode == audioMasterAutomate && reopenEditorOnAutomation)
        {
            effect->dispatcher (effect, effEditClose, 0, 0, nullptr, 0.0f);
            effect->dispatcher (effect, effEditOpen, 0, 0, parentWindow, 0.0f);
        }

        return 0;
    }

    /** Runs a function on the plug-in's message thread and waits for it. */
    template <typename Function>
    void onMessageThread (Function&& f)
    {
        ASSERT_TRUE (testsupport::runOnMessageThread (std::forward<Function> (f)));
    }

    /** What is on the plug-in's desktop: the holders (visible or retired) and what they hold. */
    struct Desktop
    {
        int holders = 0, visibleHolders = 0;
        bool everyVisibleHolderHoldsTheActiveEditor = true;
    };

    Desktop lookAtDesktop (juce::AudioProcessor& processor)
    {
        Desktop d;

        onMessageThread ([&]
        {
            auto& desktop = juce::Desktop::getInstance();
            d.holders = desktop.getNumComponents();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
            {
                auto* holder = desktop.getComponent (i);

                if (! holder->isVisible())
                    continue;

                ++d.visibleHolders;
                d.everyVisibleHolderHoldsTheActiveEditor &= holder->getNumChildComponents() == 1
                                                          && holder->getChildComponent (0) == processor.getActiveEditor()
                                                          && processor.getActiveEditor() != nullptr;
            }
        });

        return d;
    }

    /** Waits (bounded) for the housekeeping timer to delete retired holders. */
    Desktop waitForRetiredHolders (juce::AudioProcessor& processor)
    {
        auto d = lookAtDesktop (processor);

        for (int i = 0; i < 200 && d.holders != d.visibleHolders; ++i)
        {
            juce::Thread::sleep (10);
            d = lookAtDesktop (processor);
        }

        return d;
    }

    /** One plug-in instance around the real processor. */
    struct Plugin
    {
        Plugin()
            : processor (createPluginFilter()),
              effect ((new VstAdapter (host, std::unique_ptr<juce::AudioProcessor> (processor)))->getEffect())
        {
        }

        ~Plugin()  { dispatch (effClose); }

        IntPtr dispatch (Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr)
        {
            return effect->dispatcher (effect, opcode, index, value, ptr, 0.0f);
        }

        juce::AudioProcessor* processor;
        Effect* effect;
    };
}

//==============================================================================
TEST (VstEditorHolder, OpeningTwiceWithoutACloseLeavesOneHolderWithTheEditor)
{
    HostWindow window;
    ASSERT_NE (window.display, nullptr);
    Plugin plugin;

    ASSERT_EQ (plugin.dispatch (effEditOpen, 0, 0, window.handle()), 1);
    ASSERT_EQ (plugin.dispatch (effEditOpen, 0, 0, window.handle()), 1);

    const auto d = lookAtDesktop (*plugin.processor);
    EXPECT_EQ (d.holders, 1);
    EXPECT_EQ (d.visibleHolders, 1);
    EXPECT_TRUE (d.everyVisibleHolderHoldsTheActiveEditor);

    EXPECT_EQ (plugin.dispatch (effEditClose), 0);
    EXPECT_EQ (lookAtDesktop (*plugin.processor).holders, 0);
    EXPECT_EQ (plugin.processor->getActiveEditor(), nullptr);
}

// Opens and closes in quick succession, from the host's thread and, reopening at once, from
// inside the editor's own change on the message thread. Each step leaves at most one visible
// holder, and it holds the processor's one editor.
TEST (VstEditorHolder, ClosingAndReopeningInATightLoopKeepsOneWholeEditor)
{
    HostWindow window;
    ASSERT_NE (window.display, nullptr);
    parentWindow = window.handle();
    Plugin plugin;
    auto& processor = *plugin.processor;

    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_EQ (plugin.dispatch (effEditOpen, 0, 0, window.handle()), 1);

        if (round % 3 != 2)
        {
            reopenEditorOnAutomation = true;
            onMessageThread ([&] { legacy::setParameterNotifyingHost (processor, 0, (float) round / 30.0f); });
            reopenEditorOnAutomation = false;
        }

        const auto d = lookAtDesktop (processor);
        EXPECT_EQ (d.visibleHolders, 1);
        EXPECT_TRUE (d.everyVisibleHolderHoldsTheActiveEditor);

        if (round % 2 == 1)
        {
            EXPECT_EQ (plugin.dispatch (effEditClose), 0);
            EXPECT_EQ (lookAtDesktop (processor).visibleHolders, 0);
        }

        // Let the timer run now and then, so retired holders go while others are open.
        if (round % 5 == 4)
        {
            const auto settled = waitForRetiredHolders (processor);
            EXPECT_EQ (settled.holders, settled.visibleHolders);
            EXPECT_TRUE (settled.everyVisibleHolderHoldsTheActiveEditor);
        }
    }

    const auto settled = waitForRetiredHolders (processor);
    EXPECT_EQ (settled.holders, 0);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

// A click on the editor and keys typed over it: neither the holder nor anything in the editor
// takes JUCE's keyboard focus, and a key press that reaches the holder's window is left
// unconsumed for the host, Return included (a focused button would take it).
TEST (VstEditorHolder, NeverTakesTheKeyboardFocusAndLeavesKeyPressesUnconsumed)
{
    HostWindow window;
    ASSERT_NE (window.display, nullptr);
    Plugin plugin;
    ASSERT_EQ (plugin.dispatch (effEditOpen, 0, 0, window.handle()), 1);
    juce::Thread::sleep (300);

    // Click in the middle of the editor (on the knob) and type keys there.
    XTestFakeMotionEvent (window.display, -1, 150, 150, CurrentTime);
    XTestFakeButtonEvent (window.display, 1, True, CurrentTime);
    XTestFakeButtonEvent (window.display, 1, False, CurrentTime);

    for (auto* key : { "space", "Return", "a" })
    {
        const auto keycode = XKeysymToKeycode (window.display, XStringToKeysym (key));
        XTestFakeKeyEvent (window.display, keycode, True, CurrentTime);
        XTestFakeKeyEvent (window.display, keycode, False, CurrentTime);
    }

    XSync (window.display, False);
    juce::Thread::sleep (300);

    bool holderWantsFocus = true, anythingFocused = true, keyConsumed = true;
    juce::String focused;
    int holders = 0;

    onMessageThread ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        holders = desktop.getNumComponents();

        if (holders != 1)
            return;

        auto* holder = desktop.getComponent (0);
        holderWantsFocus = holder->getWantsKeyboardFocus();

        if (auto* f = juce::Component::getCurrentlyFocusedComponent())
            focused = typeid (*f).name();

        anythingFocused = focused.isNotEmpty();
        keyConsumed = false;

        if (auto* peer = holder->getPeer())
            for (auto& key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::spaceKey),
                               juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::escapeKey) })
                keyConsumed |= peer->handleKeyPress (key);
    });

    ASSERT_EQ (holders, 1);
    EXPECT_FALSE (holderWantsFocus);
    EXPECT_FALSE (anythingFocused) << focused;
    EXPECT_FALSE (keyConsumed);

    EXPECT_EQ (plugin.dispatch (effEditClose), 0);
}
