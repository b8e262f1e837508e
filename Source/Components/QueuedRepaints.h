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
    nor the mouse. So on Windows the editor watches for vertical blanks and, only while none
    has come for a while (VBlankWatch), paints its window's queue on a timer of its own; where
    they do come, JUCE paints on them as it intends and no timer runs. Other platforms paint
    their windows by themselves and need neither.

    Message thread.
*/
namespace QueuedRepaints
{
    /** How often, in milliseconds, the queue of an editor's window must be painted; 0 where
        the window system paints it by itself. */
    int pumpIntervalMs() noexcept;

    /** Paints now whatever repaints are queued for the window holding the component. */
    void paintNow (juce::Component& component);

    //==============================================================================
    /**
        Tells whether the display's vertical blanks are arriving. The timer pump is needed only
        where they are not: a window shown on a display whose blanks come never pumps; one
        where none has come for silenceMs (since the last one, or since the window was shown)
        pumps until they come again.

        Times are juce::Time::getMillisecondCounter() readings; the differences are taken in
        unsigned arithmetic, so the counter's wrap after 49 days changes nothing.
    */
    class VBlankWatch
    {
    public:
        static constexpr juce::uint32 silenceMs = 250;

        /** The window was shown: the silence is counted from now. */
        void restart (juce::uint32 nowMs) noexcept      { lastBlankMs = nowMs; }
        void blankArrived (juce::uint32 nowMs) noexcept { lastBlankMs = nowMs; }

        bool mustPump (juce::uint32 nowMs) const noexcept { return nowMs - lastBlankMs >= silenceMs; }

    private:
        juce::uint32 lastBlankMs = 0;
    };
}
