// The editor in a real X11 window: JUCE's own VST host opens the built Murvo.so's editor
// on an Xvfb display started for these tests. The screen is read back with ImageMagick's
// `import`, and the mouse is driven through the XTest extension, as a user would drive it.

#include "TestDisplay.h"
#include "HostedPlugin.h"
#include "JuceHostEnvironment.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment (true));

    /** Where the host puts its editor window on the screen. */
    constexpr int windowX = 60, windowY = 40;

    juce::Image takeScreenshot()
    {
        const auto file = juce::File::createTempFile (".png");
        const auto command = "import -window root png24:" + file.getFullPathName().toStdString();

        if (std::system (command.c_str()) != 0)
            return {};

        auto image = juce::ImageFileFormat::loadFrom (file);
        file.deleteFile();
        return image;
    }

    int countColours (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::vector<juce::uint32> seen;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto argb = image.getPixelAt (x, y).getARGB();

                if (std::find (seen.begin(), seen.end(), argb) == seen.end())
                {
                    seen.push_back (argb);

                    if (seen.size() > 1000)
                        return (int) seen.size();
                }
            }

        return (int) seen.size();
    }

    int countDifferentPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int different = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                different += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return different;
    }

    /** The host's side of an open editor: the plug-in, and JUCE's window for its editor as a
        top-level window on the display. */
    class OpenEditor
    {
    public:
        OpenEditor()
        {
            plugin = loadMurvoThroughJucesVstHost();

            if (plugin == nullptr)
                return;

            editor.reset (plugin->getInstance().createEditorIfNeeded());

            if (editor == nullptr)
                return;

            editor->setTopLeftPosition (windowX, windowY);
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

        juce::Rectangle<int> screenArea() const { return { windowX, windowY, 300, 300 }; }

        std::unique_ptr<HostedPlugin> plugin;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    /** What the plug-in tells the host through JUCE's host-side parameter object. It arrives
        on the plug-in's own message thread. */
    struct AutomationLog : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float value) override
        {
            const std::lock_guard<std::mutex> l (lock);
            values.push_back ({ index, value });
        }

        void parameterGestureChanged (int index, bool starting) override
        {
            (starting ? begins : ends) += index == 0 ? 1 : 100;
        }

        std::mutex lock;
        std::vector<std::pair<int, float>> values;
        std::atomic<int> begins { 0 }, ends { 0 };
    };
}

//==============================================================================
TEST (EditorWindow, OpensInTheHostsWindowAt300By300AndShowsThePanel)
{
    OpenEditor open;
    ASSERT_NE (open.editor, nullptr);
    EXPECT_EQ (open.editor->getWidth(), 300);
    EXPECT_EQ (open.editor->getHeight(), 300);

    const auto screen = takeScreenshot();
    ASSERT_TRUE (screen.isValid()) << "no screenshot";

    // The artwork is a rich picture; the bare screen around it is one flat colour.
    EXPECT_GT (countColours (screen, open.screenArea()), 500);
    EXPECT_EQ (countColours (screen, { 400, 360, 200, 100 }), 1);
    EXPECT_EQ (countColours (screen, { 0, 0, windowX, 480 }), 1);

    // The whole 300 x 300 area is the editor's: even its last rows and columns are painted.
    const auto background = screen.getPixelAt (600, 470);
    int painted = 0;

    for (int i = 0; i < 300; ++i)
        painted += (screen.getPixelAt (windowX + i, windowY + 299) != background ? 1 : 0)
                 + (screen.getPixelAt (windowX + 299, windowY + i) != background ? 1 : 0);

    EXPECT_GT (painted, 500);
}

TEST (EditorWindow, KnobFollowsParameterChangesFromTheHost)
{
    OpenEditor open;
    ASSERT_NE (open.editor, nullptr);

    const juce::Rectangle<int> knobArea (windowX + 40, windowY + 40, 220, 220);

    open.plugin->setParameter (0, 0.0f);
    runHostMessages (400);
    const auto atZero = takeScreenshot();

    open.plugin->setParameter (0, 1.0f);
    runHostMessages (400);
    const auto atOne = takeScreenshot();

    open.plugin->setParameter (0, 0.0f);
    runHostMessages (400);
    const auto backAtZero = takeScreenshot();

    ASSERT_TRUE (atZero.isValid() && atOne.isValid() && backAtZero.isValid());
    EXPECT_GT (countDifferentPixels (atZero, atOne, knobArea), 1000);
    EXPECT_EQ (countDifferentPixels (atZero, backAtZero, open.screenArea()), 0);
}

TEST (EditorWindow, DraggingTheKnobAutomatesTheHost)
{
    OpenEditor open;
    ASSERT_NE (open.editor, nullptr);

    AutomationLog log;
    auto* parameter = open.plugin->getInstance().getParameters()[0];
    parameter->addListener (&log);

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    // Press on the knob 70 pixels above its centre, drag 50 pixels upwards, release.
    const int x = windowX + 150, y = windowY + 80;
    XTestFakeMotionEvent (display, -1, x, y, 0);
    XFlush (display);
    runHostMessages (200);
    XTestFakeButtonEvent (display, 1, True, 0);
    XFlush (display);
    runHostMessages (100);

    for (int step = 1; step <= 10; ++step)
    {
        XTestFakeMotionEvent (display, -1, x, y - 5 * step, 0);
        XFlush (display);
        runHostMessages (30);
    }

    XTestFakeButtonEvent (display, 1, False, 0);
    XFlush (display);
    runHostMessages (500);
    XCloseDisplay (display);

    parameter->removeListener (&log);

    EXPECT_EQ (log.begins.load(), 1);
    EXPECT_EQ (log.ends.load(), 1);

    const std::lock_guard<std::mutex> l (log.lock);
    ASSERT_FALSE (log.values.empty());
    EXPECT_EQ (log.values.back().first, 0);
    EXPECT_NEAR (log.values.back().second, 0.42f, 0.005f);
    EXPECT_NEAR (open.plugin->getParameter (0), 0.42f, 0.005f);
}

TEST (EditorWindow, OpensAndClosesRepeatedly)
{
    auto plugin = loadMurvoThroughJucesVstHost();
    ASSERT_NE (plugin, nullptr);

    for (int i = 0; i < 10; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->getInstance().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (windowX, windowY);
        editor->addToDesktop (0);
        editor->setVisible (true);
        runHostMessages (60);
        EXPECT_EQ (editor->getWidth(), 300);
    }

    runHostMessages (100);
    const auto screen = takeScreenshot();
    ASSERT_TRUE (screen.isValid());
    EXPECT_EQ (countColours (screen, { 0, 0, 640, 480 }), 1) << "a closed editor is still on the screen";

    // The plug-in still works after all that.
    ASSERT_TRUE (plugin->prepare (44100.0, 256, 2));
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    plugin->processBlock (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

TEST (EditorWindow, FollowsTheHostsScaleFactorWhileOpen)
{
    OpenEditor open;
    ASSERT_NE (open.editor, nullptr);
    ASSERT_EQ (open.editor->getWidth(), 300);

    // JUCE's host passes its scale on as the VST 2 content-scale request, and sizes its own
    // window to the plug-in's answer.
    for (float scale : { 2.0f, 1.0f })
    {
        open.editor->setScaleFactor (scale);
        runHostMessages (600);

        const int size = (int) (300.0f * scale);
        EXPECT_EQ (open.editor->getWidth(), size) << scale;
        EXPECT_EQ (open.editor->getHeight(), size) << scale;
    }

    // Back at 1, the screen shows the panel as before: rich artwork in the 300 x 300 area,
    // and the bare screen right of it, where the 600 x 600 window was, one flat colour again.
    const auto screen = takeScreenshot();
    ASSERT_TRUE (screen.isValid());
    EXPECT_GT (countColours (screen, open.screenArea()), 500);
    EXPECT_EQ (countColours (screen, { windowX + 310, windowY, 200, 300 }), 1);
}
