#pragma once

// Where a test program's windows go. Test programs run side by side under `ctest -j`, so each
// one either keeps off every X server or starts a server of its own; none may fall back to :0,
// where another program's private server may come and go.

#include <string>
#include <sys/types.h>

namespace testsupport
{
    /** Points DISPLAY at a display name that cannot exist. JUCE (and Xlib) then find no
        server, where an unset or empty DISPLAY would make JUCE try :0. */
    void useNoDisplay();

    /** A private Xvfb server for this test program (no window manager, 24-bit colour), its
        display put in DISPLAY while it runs. Xvfb picks a free display number itself. */
    class PrivateXServer
    {
    public:
        explicit PrivateXServer (int width = 640, int height = 480);
        ~PrivateXServer();

        PrivateXServer (const PrivateXServer&) = delete;
        PrivateXServer& operator= (const PrivateXServer&) = delete;

        bool isRunning() const { return ! display.empty(); }

        /** The display name, such as ":3"; empty if the server did not start. */
        const std::string& getDisplay() const { return display; }

    private:
        pid_t pid = -1;
        std::string display;
    };

    /** A desktop scale set on the X server in DISPLAY the way GNOME's settings daemon sets
        it: this object owns the XSETTINGS selection _XSETTINGS_S0 and publishes the integer
        setting Gdk/WindowScalingFactor, through a connection of its own, while it lives.
        JUCE reads the settings when its window system starts in a process, so make this
        before that. */
    class DesktopScaleSetting
    {
    public:
        explicit DesktopScaleSetting (int scalingFactor);
        ~DesktopScaleSetting();

        DesktopScaleSetting (const DesktopScaleSetting&) = delete;
        DesktopScaleSetting& operator= (const DesktopScaleSetting&) = delete;

        /** True when the selection is ours and the setting published. */
        bool isSet() const { return set; }

    private:
        void* connection = nullptr;
        bool set = false;
    };
}
