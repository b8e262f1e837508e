// The editor at a host's content scale, in a real X11 window: a bare host of our own loads the
// built Murvo.so, sends the content-scale request that hosts send to VST 2 plug-ins, opens the
// editor in a window of its own on a private Xvfb and reads the plug-in's window back with
// XGetImage.

#include "DirectHost.h"
#include "RenderedPointer.h"
#include "TestDisplay.h"

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

using namespace directhost;

namespace
{
    // The host's content-scale request: effVendorSpecific with these codes, the factor in opt.
    constexpr Int32 scaleVendor = 0x50726553;   // 'PreS'
    constexpr IntPtr scaleRequest = 0x41654373; // 'AeCs'

    /** A private X server for the program, and the host's own connection to it. Xlib's
        default error handler would end the process on any X error, the plug-in's included
        (JUCE's window set-up causes one on a server with no window manager): errors are
        counted instead. */
    class XEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            XInitThreads();
            server = std::make_unique<testsupport::PrivateXServer> (1024, 1024);
            ASSERT_TRUE (server->isRunning()) << "Xvfb did not start";

            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            display = XOpenDisplay (server->getDisplay().c_str());
            ASSERT_NE (display, nullptr);
        }

        void TearDown() override
        {
            if (display != nullptr)
                XCloseDisplay (display);
            display = nullptr;
            server.reset();
        }

        static inline Display* display = nullptr;

    private:
        std::unique_ptr<testsupport::PrivateXServer> server;
    };

    const auto* environment = ::testing::AddGlobalTestEnvironment (new XEnvironment());

    /** Polls `done` until it holds or five seconds pass: the plug-in's window is made, sized
        and painted on the plug-in's own message thread. */
    bool waitFor (const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return true;
    }

    juce::Image decodeArtwork (const char* name)
    {
        return juce::ImageFileFormat::loadFrom (juce::File (MURVO_COMPONENTS_DIR).getChildFile (name));
    }

    class ContentScale : public ::testing::Test
    {
    protected:
        /** desktopScale: a desktop scale set on the server (as GNOME sets it) before the
            plug-in is loaded, or 0 for none. */
        explicit ContentScale (int desktopScale = 0)
            : desktop (desktopScale > 0 ? std::make_unique<testsupport::DesktopScaleSetting> (desktopScale) : nullptr)
        {
        }

        void SetUp() override
        {
            ASSERT_NE (plugin.get(), nullptr);
            display = XEnvironment::display;
            ASSERT_NE (display, nullptr);

            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 800, 0, 0, 0);
            XMapWindow (display, parent);
            XSync (display, False);
            host().takeCalls();
        }

        void TearDown() override
        {
            if (plugin.get() != nullptr)
                plugin.dispatch (effEditClose);

            if (display != nullptr)
            {
                XDestroyWindow (display, parent);
                XSync (display, False);
            }
        }

        IntPtr setScale (float scale)  { return plugin.dispatch (effVendorSpecific, scaleVendor, scaleRequest, nullptr, scale); }

        void setBass (float value)  { plugin->setParameter (plugin.get(), 0, value); }

        juce::Rectangle<int> reportedRect()
        {
            Rect* rect = nullptr;
            if (plugin.dispatch (effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr)
                return {};
            return { rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top };
        }

        /** The plug-in's window inside the host's, or 0 while there is none. */
        Window pluginWindow()
        {
            Window root = 0, parentOfParent = 0, * children = nullptr;
            unsigned int count = 0;
            Window found = 0;

            if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0 && count > 0)
                found = children[0];

            if (children != nullptr)
                XFree (children);

            return found;
        }

        juce::Rectangle<int> pluginWindowBounds()
        {
            XSync (display, False);
            const auto window = pluginWindow();
            XWindowAttributes attributes {};

            if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0)
                return {};

            return { attributes.x, attributes.y, attributes.width, attributes.height };
        }

        /** What the plug-in's window shows, read off the X server. */
        juce::Image capture()
        {
            const auto bounds = pluginWindowBounds();
            if (bounds.isEmpty())
                return {};

            auto* image = XGetImage (display, pluginWindow(), 0, 0, (unsigned) bounds.getWidth(),
                                     (unsigned) bounds.getHeight(), AllPlanes, ZPixmap);
            if (image == nullptr)
                return {};

            juce::Image result (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
            for (int y = 0; y < bounds.getHeight(); ++y)
                for (int x = 0; x < bounds.getWidth(); ++x)
                    result.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000 | XGetPixel (image, x, y))));

            XDestroyImage (image);
            return result;
        }

        bool openEditor()
        {
            return plugin.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (parent)) == 1;
        }

        /** The window's pixels once the pointer is drawn at `bass`: the pixel half-way along
            the pointer's line is white. */
        juce::Image captureWithPointerAt (float bass, int scale)
        {
            setBass (bass);
            const double a = ((double) bass - 0.5) * 1.5 * juce::MathConstants<double>::pi;
            const int x = (int) std::floor ((150.0 + 53.0 * std::sin (a)) * scale);
            const int y = (int) std::floor ((150.0 - 53.0 * std::cos (a)) * scale);

            juce::Image image;
            waitFor ([&]
            {
                image = capture();
                return image.isValid() && image.getPixelAt (x, y).getBrightness() > 0.95f;
            });
            return image;
        }

        // Before the plug-in: JUCE reads the desktop's settings when its window system starts.
        std::unique_ptr<testsupport::DesktopScaleSetting> desktop;
        Library library;
        Instance plugin { library };
        Display* display = nullptr;
        Window parent = 0;
    };

    /** The same on a desktop scaled to 200 %. */
    class DesktopScaled : public ContentScale
    {
    protected:
        DesktopScaled() : ContentScale (2) {}
    };

    /** Whether the panel shows only its own artwork at (x, y): outside the knob and the
        version label, in device pixels at `scale`. */
    bool showsOnlyPanelArtwork (int x, int y, int scale)
    {
        const juce::Point<int> logical (x / scale, y / scale);
        return ! juce::Rectangle<int> (40, 40, 220, 220).contains (logical)
            && ! juce::Rectangle<int> (256, 96, 40, 48).contains (logical);
    }

    int countPanelDifferences (const juce::Image& a, const juce::Image& b, int scale)
    {
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (showsOnlyPanelArtwork (x, y, scale))
                    differing += a.getPixelAt (x, y).getARGB() != (b.getPixelAt (x, y).getARGB() | 0xff000000) ? 1 : 0;
        return differing;
    }
}

TEST_F (ContentScale, AtScale2TheWindowIs600By600AndShowsThe2xArtwork)
{
    // The glow at 0 is fully transparent: only the background shows round the knob.
    setBass (0.0f);
    ASSERT_EQ (setScale (2.0f), 1);
    EXPECT_EQ (reportedRect(), juce::Rectangle<int> (0, 0, 600, 600));

    ASSERT_TRUE (openEditor());
    EXPECT_TRUE (waitFor ([&] { return pluginWindowBounds().getWidth() == 600 && pluginWindowBounds().getHeight() == 600; }))
        << pluginWindowBounds().toString();

    const auto artwork = decodeArtwork ("murvo@2x.png");
    juce::Image shown;
    waitFor ([&]
    {
        shown = capture();
        return shown.getWidth() == 600 && countPanelDifferences (shown, artwork, 2) == 0;
    });

    ASSERT_EQ (shown.getBounds(), juce::Rectangle<int> (0, 0, 600, 600));
    EXPECT_EQ (countPanelDifferences (shown, artwork, 2), 0);

    // The control: the 1x background, enlarged as a host's scaling would, is not what shows.
    const auto base = decodeArtwork ("murvo.png");
    juce::Image enlarged (juce::Image::RGB, 600, 600, false);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            enlarged.setPixelAt (x, y, base.getPixelAt (x / 2, y / 2));
    EXPECT_GT (countPanelDifferences (shown, enlarged, 2), 100000);
}

TEST_F (ContentScale, PointerStandsAtTheSameAngleAsAt1x)
{
    double degrees[3] = {};

    for (int scale : { 1, 2 })
    {
        ASSERT_EQ (setScale ((float) scale), 1);
        ASSERT_TRUE (openEditor());
        ASSERT_TRUE (waitFor ([&] { return pluginWindowBounds().getWidth() == 300 * scale; }));

        // 0.7 against a render at 0, whose pointer lies far away on the lower left.
        const auto with = captureWithPointerAt (0.7f, scale);
        const auto without = captureWithPointerAt (0.0f, scale);
        ASSERT_TRUE (with.isValid() && without.isValid());

        const double s = scale;
        const auto reading = testsupport::readPointer (with, without, { 150.0 * s, 150.0 * s }, 30.0 * s, 76.0 * s);
        EXPECT_GT (reading.coverage, 150.0 * s * s) << scale;
        EXPECT_NEAR (reading.distance / s, 53.35, 1.0) << scale;
        degrees[scale] = reading.degrees;

        plugin.dispatch (effEditClose);
    }

    EXPECT_NEAR (degrees[1], 54.0, 1.0);
    EXPECT_NEAR (degrees[2], degrees[1], 0.5);
}

TEST_F (ContentScale, AChangeWhileOpenResizesTheWindowAndAsksTheHostToFit)
{
    ASSERT_TRUE (openEditor());
    ASSERT_TRUE (waitFor ([&] { return pluginWindowBounds().getWidth() == 300; }));
    host().takeCalls();

    for (float scale : { 2.0f, 1.5f, 1.0f })
    {
        const int size = (int) std::lround (300.0f * scale);
        ASSERT_EQ (setScale (scale), 1) << scale;

        EXPECT_TRUE (waitFor ([&] { return pluginWindowBounds().getWidth() == size && pluginWindowBounds().getHeight() == size; }))
            << scale << ": " << pluginWindowBounds().toString();
        EXPECT_EQ (reportedRect(), juce::Rectangle<int> (0, 0, size, size)) << scale;

        // audioMasterSizeWindow: index the width, value the height.
        int sizeRequests = 0;
        for (const auto& call : host().takeCalls())
            if (call.opcode == 15)
            {
                ++sizeRequests;
                EXPECT_EQ (call.index, size) << scale;
                EXPECT_EQ (call.value, size) << scale;
            }
        EXPECT_EQ (sizeRequests, 1) << scale;
    }
}

TEST_F (ContentScale, UnusableRequestsAreRefusedAndChangeNothing)
{
    ASSERT_EQ (setScale (1.5f), 1);
    ASSERT_EQ (reportedRect(), juce::Rectangle<int> (0, 0, 450, 450));

    const float refused[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              0.0f, -2.0f, 0.1f, 100.0f };

    for (float scale : refused)
    {
        EXPECT_EQ (setScale (scale), 0) << scale;
        EXPECT_EQ (reportedRect(), juce::Rectangle<int> (0, 0, 450, 450)) << scale;
    }

    // Other vendors' requests are not a content scale.
    EXPECT_EQ (plugin.dispatch (effVendorSpecific, scaleVendor, 0, nullptr, 2.0f), 0);
    EXPECT_EQ (plugin.dispatch (effVendorSpecific, 0, scaleRequest, nullptr, 2.0f), 0);
    EXPECT_EQ (reportedRect(), juce::Rectangle<int> (0, 0, 450, 450));

    // The plug-in says it follows the request, so hosts send it.
    char query[] = "supportsViewDpiScaling";
    EXPECT_EQ (plugin.dispatch (effCanDo, 0, 0, query), 1);
}

TEST_F (DesktopScaled, WithoutARequestTheWindowFollowsTheDesktopAndTheHostIsToldItsSize)
{
    ASSERT_TRUE (desktop->isSet());

    // The host has sent no content scale: the rectangle it reads, and the window it gets,
    // are the editor at the desktop's scale.
    EXPECT_EQ (reportedRect(), juce::Rectangle<int> (0, 0, 600, 600));
    ASSERT_TRUE (openEditor());
    EXPECT_TRUE (waitFor ([&] { return pluginWindowBounds().getWidth() == 600 && pluginWindowBounds().getHeight() == 600; }))
        << pluginWindowBounds().toString();
    EXPECT_EQ (reportedRect(), juce::Rectangle<int> (0, 0, 600, 600));

    // Unusable requests change nothing; a host's own scale, 1 included, wins over the desktop's.
    EXPECT_EQ (setScale (std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ (setScale (9.0f), 0);
    EXPECT_EQ (reportedRect(), juce::Rectangle<int> (0, 0, 600, 600));

    ASSERT_EQ (setScale (1.0f), 1);
    EXPECT_TRUE (waitFor ([&] { return pluginWindowBounds().getWidth() == 300; })) << pluginWindowBounds().toString();
    EXPECT_EQ (reportedRect(), juce::Rectangle<int> (0, 0, 300, 300));
}
