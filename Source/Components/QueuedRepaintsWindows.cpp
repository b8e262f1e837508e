#include "QueuedRepaints.h"

// Windows: the queue is painted about as often as a 60 Hz display would have it painted.

int QueuedRepaints::pumpIntervalMs() noexcept
{
    return 16;
}

void QueuedRepaints::paintNow (juce::Component& component)
{
    // Hands the queued areas to Windows and paints them at once, if the window is visible.
    if (auto* peer = component.getPeer())
        peer->performAnyPendingRepaintsNow();
}
