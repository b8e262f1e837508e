#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Paints a window's queued repaints where the window system may never ask for them.

    JUCE 7.0.5 on Windows queues a window's repaints and hands them to Windows at the display's
    next vertical blank, which a thread of its own waits for through DXGI
    (IDXGIOutput::WaitForVBlank). Where that wait fails (under Wine it answers "not
    implemented"), the queue is never emptied: the window shows only what Windows itself asks
    to be painted (when it opens or is uncovered), and the knob follows neither automation
    nor the mouse. So on Windows the editor paints its window's queue on a timer of its own;
    where vertical blanks do come, the timer mostly finds the queue empty. Other platforms
    paint their windows by themselves and need no timer.

    Message thread.
*/
namespace QueuedRepaints
{
    /** How often, in milliseconds, the queue of an editor's window must be painted; 0 where
        the window system paints it by itself. */
    int pumpIntervalMs() noexcept;

    /** Paints now whatever repaints are queued for the window holding the component. */
    void paintNow (juce::Component& component);
}
