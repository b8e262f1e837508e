#include "QueuedRepaints.h"

// Linux and macOS: JUCE paints a window's queued repaints itself (an X11 timer, the display
// link), whatever the host's loop.

int QueuedRepaints::pumpIntervalMs() noexcept
{
    return 0;
}

void QueuedRepaints::paintNow (juce::Component&)
{
}
