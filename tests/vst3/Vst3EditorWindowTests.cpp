// The editor of Murvo.vst3 in a real X11 window: JUCE's own VST3 host opens it on a private
// Xvfb started for these tests and embeds the plug-in's window in its own, as a DAW does.

#include "JuceHostEnvironment.h"
#include "ProcessThreads.h"
#include "Vst3TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <set>

using namespace vst3test;

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment (true));

    /** What the X server shows of the windows inside a host window: the size of the largest
        mapped descendant (the plug-in's window), and how many colours it shows. */
    struct EmbeddedWindows
    {
        int width = 0, height = 0;
        int coloursInLargest = 0;
    };

    EmbeddedWindows inspect (::Window hostWindow)
    {
        EmbeddedWindows result;
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return result;

        ::Window largest = 0;
        int largestArea = 0;
        std::vector<::Window> pending { hostWindow };

        while (! pending.empty())
        {
            const auto window = pending.back();
            pending.pop_back();

            ::Window root, parent, * children = nullptr;
            unsigned int numChildren = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
                continue;

            for (unsigned int i = 0; i < numChildren; ++i)
            {
                XWindowAttributes attributes;

                if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                    && attributes.width * attributes.height > largestArea)
                {
                    largestArea = attributes.width * attributes.height;
                    largest = children[i];
                    result.width = attributes.width;
                    result.height = attributes.height;
                }

                pending.push_back (children[i]);
            }

            if (children != nullptr)
                XFree (children);
        }

        if (largest != 0)
        {
            XWindowAttributes attributes;
            XGetWindowAttributes (display, largest, &attributes);

            // Only the part on the screen can be read (a large window may reach past its edge).
            int screenX = 0, screenY = 0;
            ::Window child = 0;
            XTranslateCoordinates (display, largest, DefaultRootWindow (display), 0, 0, &screenX, &screenY, &child);
            const int width = std::min (attributes.width, DisplayWidth (display, DefaultScreen (display)) - screenX);
            const int height = std::min (attributes.height, DisplayHeight (display, DefaultScreen (display)) - screenY);

            if (auto* image = width > 0 && height > 0 ? XGetImage (display, largest, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap)
                                                      : nullptr)
            {
                std::set<unsigned long> colours;

                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        colours.insert (XGetPixel (image, x, y));

                result.coloursInLargest = (int) colours.size();
                XDestroyImage (image);
            }
        }

        XCloseDisplay (display);
        return result;
    }

    class OpenEditor
    {
    public:
        OpenEditor()
        {
            plugin = loadMurvo();

            if (plugin == nullptr)
                return;

            editor.reset (plugin->getInstance().createEditorIfNeeded());

            if (editor == nullptr)
                return;

            editor->setTopLeftPosition (60, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);
            runHostMessages (1500);
        }

        ~OpenEditor()
        {
            editor.reset();
            runHostMessages (100);
            plugin.reset();
        }

        std::unique_ptr<HostedPlugin> plugin;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}

TEST (Vst3EditorWindow, OpensInTheHostsWindowAt300By300AndShowsThePanel)
{
    OpenEditor open;
    ASSERT_NE (open.editor, nullptr);
    EXPECT_EQ (open.editor->getWidth(), 300);
    EXPECT_EQ (open.editor->getHeight(), 300);

    auto* peer = open.editor->getPeer();
    ASSERT_NE (peer, nullptr);

    // The plug-in's own window, embedded in the host's: 300 x 300 and painted with the
    // artwork (a rich picture, not one flat colour).
    const auto embedded = inspect ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
    EXPECT_EQ (embedded.width, 300);
    EXPECT_EQ (embedded.height, 300);
    EXPECT_GT (embedded.coloursInLargest, 500);
}

TEST (Vst3EditorWindow, OpensAndClosesRepeatedlyLeavingNoThreadBehind)
{
    { OpenEditor first; }
    const int threadsBefore = testsupport::countThreads();

    for (int i = 0; i < 5; ++i)
    {
        OpenEditor open;
        ASSERT_NE (open.editor, nullptr);
        EXPECT_EQ (open.editor->getWidth(), 300);
    }

    EXPECT_LE (testsupport::threadsAboveAfterSettling (threadsBefore), 0);
}

TEST (Vst3EditorWindow, OnADesktopScaledTo200PercentOpensAt600By600WhereTheHostGivesNoScale)
{
    // Set as GNOME sets it, before the plug-in (and its JUCE) starts. This host's own JUCE
    // started earlier and keeps drawing at 1: it gives the plug-in no scale but 1, which is
    // what JUCE's VST3 wrapper hands the editor when the host gives none.
    const testsupport::DesktopScaleSetting desktop (2);
    ASSERT_TRUE (desktop.isSet());

    OpenEditor open;
    ASSERT_NE (open.editor, nullptr);

    // The host is told the size of the window the plug-in really makes.
    EXPECT_EQ (open.editor->getWidth(), 600);
    EXPECT_EQ (open.editor->getHeight(), 600);

    auto* peer = open.editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto embedded = inspect ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
    EXPECT_EQ (embedded.width, 600);
    EXPECT_EQ (embedded.height, 600);
    EXPECT_GT (embedded.coloursInLargest, 500);
}
