// The editor opened by a bare VST host of our own: no JUCE on the host's side, a plain Xlib
// window as the parent, and Xlib's default error handler, which ends the process at the first
// X error. The X server is a private Xvfb with no window manager. Each scenario runs in a
// child process, so an X error (or a crash) shows as a failed test with the child's own
// words, not as a dead test program.

#include "TestDisplay.h"
#include "VstAbi.h"

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros would otherwise replace.
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

using namespace vst2;

// LeakSanitizer's switch for the calling thread, when the program runs under it.
extern "C" void __lsan_disable() __attribute__ ((weak));

namespace
{
    class XServerEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            server = std::make_unique<testsupport::PrivateXServer>();
            ASSERT_TRUE (server->isRunning()) << "Xvfb did not start";
        }

        void TearDown() override  { server.reset(); }

    private:
        std::unique_ptr<testsupport::PrivateXServer> server;
    };

    const auto* xServer = ::testing::AddGlobalTestEnvironment (new XServerEnvironment());

    //==============================================================================
    /** How a child process ended, with what it wrote to its standard error. */
    struct ChildResult
    {
        bool exited = false;
        int status = -1;
        std::string errors;
    };

    /** Runs the scenario in a child process (exit code 0 for success, any other code names the
        step that failed), waits for it at most a minute and collects its error output. */
    ChildResult runInChild (const std::function<int()>& scenario)
    {
        char errorFile[] = "/tmp/murvo-bare-host-XXXXXX";
        const int errorFd = mkstemp (errorFile);

        std::fflush (nullptr);
        const pid_t child = fork();

        if (child == 0)
        {
            dup2 (errorFd, STDERR_FILENO);
            std::_Exit (scenario());
        }

        ChildResult result;
        int status = 0;
        bool finished = false;

        for (int waited = 0; waited < 60000 && ! finished; waited += 10)
        {
            finished = waitpid (child, &status, WNOHANG) == child;

            if (! finished)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        if (! finished)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            result.errors = "(the child was still running after a minute) ";
        }

        result.exited = finished && WIFEXITED (status);
        result.status = WIFEXITED (status) ? WEXITSTATUS (status) : -WTERMSIG (status);

        std::ifstream file (errorFile);
        std::stringstream text;
        text << file.rdbuf();
        result.errors += text.str();
        close (errorFd);
        unlink (errorFile);
        return result;
    }

    //==============================================================================
    IntPtr bareHost (Effect*, Int32 opcode, Int32, IntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? 2400 : 0;
    }

    enum Step
    {
        passed = 0,
        noDisplay = 10,
        noPlugin,
        noEffect,
        noRectangle,
        openRefused,
        notInTheParent
    };

    /** The host's side of loading: Murvo.so by dlopen, one effect from its VST entry point.
        Answers the step that failed, or passed with library and effect set. */
    int loadMurvo (void*& library, Effect*& effect)
    {
        library = dlopen (MURVO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return noPlugin;

        using EntryPoint = Effect* (*) (HostCallback);
        auto entry = reinterpret_cast<EntryPoint> (dlsym (library, "VSTPluginMain"));
        effect = entry != nullptr ? entry (bareHost) : nullptr;
        return effect != nullptr ? passed : noEffect;
    }

    /** Lets the X server and the plug-in's message thread work for a while, the host handling
        its own window's events meanwhile. */
    void letTheWindowsSettle (::Display* display, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 10)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        XSync (display, False);
    }

    /** The host's side: its own window, the plug-in loaded with dlopen, and the editor opened
        into the window `rounds` times (closed after each but the last, which the plug-in's
        close takes down). */
    int openTheEditorFromABareHost (int rounds)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return noDisplay;

        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 400, 400, 0, 0, 0);
        XSelectInput (display, window, SubstructureNotifyMask);
        XMapWindow (display, window);
        XSync (display, False);

        void* library = nullptr;
        Effect* effect = nullptr;

        if (const auto failed = loadMurvo (library, effect))
            return failed;

        const auto dispatch = [effect] (Int32 opcode, void* ptr = nullptr)
        {
            return effect->dispatcher (effect, opcode, 0, 0, ptr, 0.0f);
        };

        dispatch (effOpen);
        Rect* rect = nullptr;

        if (dispatch (effEditGetRect, &rect) != 1 || rect == nullptr || rect->right != 300 || rect->bottom != 300)
            return noRectangle;

        for (int round = 0; round < rounds; ++round)
        {
            if (dispatch (effEditOpen, reinterpret_cast<void*> (window)) != 1)
                return openRefused;

            letTheWindowsSettle (display, 200);

            // The editor's window is a child of the host's.
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int numChildren = 0;
            XQueryTree (display, window, &root, &parent, &children, &numChildren);
            XFree (children);

            if (numChildren != 1)
                return notInTheParent;

            if (round + 1 < rounds)
            {
                dispatch (effEditClose);
                letTheWindowsSettle (display, 50);
            }
        }

        dispatch (effClose);
        XSync (display, False);
        dlclose (library);

        XDestroyWindow (display, window);
        XCloseDisplay (display);
        return passed;
    }
}

//==============================================================================
TEST (BareHostEditor, OpensInTheHostsWindowWithoutAnyXError)
{
    const auto result = runInChild ([] { return openTheEditorFromABareHost (1); });

    EXPECT_TRUE (result.exited);
    EXPECT_EQ (result.status, 0) << result.errors;
}

TEST (BareHostEditor, OpensAndClosesRepeatedlyWithoutAnyXError)
{
    const auto result = runInChild ([] { return openTheEditorFromABareHost (8); });

    EXPECT_TRUE (result.exited);
    EXPECT_EQ (result.status, 0) << result.errors;
}

//==============================================================================
namespace
{
    constexpr int stillRunning = 20;

    /** The instance a host keeps open until its process ends. */
    Effect* instanceLeftOpen = nullptr;

    /** For a host that ends without closing its instance: what it never closes is not a leak
        of the plug-in's, so LeakSanitizer (when present) is told to leave it out. */
    void keepOpenUntilTheEnd (Effect* effect)
    {
        instanceLeftOpen = effect;
    }

    void hostMakesAllocationsItNeverFrees()
    {
        if (__lsan_disable != nullptr)
            __lsan_disable();
    }

    /** A host whose X server goes away while the plug-in is loaded: Xlib's default handler
        for the lost connection ends the process from the plug-in's message thread. The
        process must then end, not wait for ever in the plug-in's clean-up. */
    int loseTheXServerWhileLoaded()
    {
        auto server = std::make_unique<testsupport::PrivateXServer>();

        if (! server->isRunning())
            return noDisplay;

        hostMakesAllocationsItNeverFrees();

        void* library = nullptr;
        Effect* effect = nullptr;

        if (const auto failed = loadMurvo (library, effect))
            return failed;

        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
        keepOpenUntilTheEnd (effect);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        server.reset();

        // The exit comes from the plug-in's message thread; this thread only waits for it.
        std::this_thread::sleep_for (std::chrono::seconds (20));
        return stillRunning;
    }
}

TEST (BareHostEditor, AHostWhoseXServerGoesAwayEndsInsteadOfHanging)
{
    const auto result = runInChild (loseTheXServerWhileLoaded);

    EXPECT_TRUE (result.exited) << result.errors;
    EXPECT_EQ (result.status, 1) << "Xlib's handler for a lost server exits with 1. " << result.errors;
}

TEST (BareHostEditor, AHostThatExitsWithAnInstanceStillOpenEndsCleanly)
{
    // Many hosts end without closing their plug-ins: exit then runs the plug-in's clean-up
    // while JUCE's own static objects are being destroyed.
    const auto result = runInChild ([]
    {
        hostMakesAllocationsItNeverFrees();
        void* library = nullptr;
        Effect* effect = nullptr;

        if (const auto failed = loadMurvo (library, effect))
            return failed;

        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
        keepOpenUntilTheEnd (effect);
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        std::exit (0);
    });

    EXPECT_TRUE (result.exited) << result.errors;
    EXPECT_EQ (result.status, 0) << result.errors;
}
