#include "DesktopScale.h"

// JUCE's X11 window system and its XSETTINGS reader are declared with the X headers; this is
// the one file of the product that reads them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

float DesktopScale::read()
{
   #if JUCE_LINUX || JUCE_BSD
    // Only a window system that is already running: asking must not open a display.
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
    {
        if (auto* settings = windowSystem->getXSettings())
        {
            const auto factor = settings->getSetting (juce::XWindowSystem::getWindowScalingFactorSettingName());

            if (factor.type == juce::XWindowSystemUtilities::XSetting::Type::integer && factor.integerValue > 0)
                return (float) factor.integerValue;
        }
    }
   #endif

    return 1.0f;
}

float DesktopScale::forHostWindow (void*)
{
    return 0.0f;
}

float DesktopScale::forWindowHolding (juce::ComponentPeer&)
{
    return 0.0f;
}

float DesktopScale::appliedBySystem (juce::ComponentPeer&)
{
    return 1.0f;
}
