#pragma once

// One plug-in instance as a Windows host holds it, in whichever format: its editor opened in
// a window of the host's and closed, host automation of Bass, and what the plug-in tells the
// host about Bass. Every call comes from the host's GUI thread (the test's main thread).

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace wintest
{
    /** What the plug-in said to the host about Bass: a gesture's start or end, or a value. */
    struct HostEvent
    {
        enum Kind { begin, value, end } kind;
        float bass;
    };

    class EditorHost
    {
    public:
        virtual ~EditorHost() = default;

        /** Empty once the instance is ready, otherwise what failed. */
        const std::string& whatFailed() const  { return failure; }

        /** Opens the editor inside the host's window; false when it did not open. */
        virtual bool openEditor (HWND parent) = 0;
        virtual void closeEditor() = 0;

        /** Host automation: Bass set to `bass` (0 to 1) the way this format's hosts set it. */
        virtual void automate (float bass) = 0;

        /** Bass as the host now holds it. */
        virtual float hostBass() = 0;

        /** The host's regular idle work for the plug-in, on its GUI thread. */
        virtual void idle() {}

        /** Everything the plug-in said to the host about Bass, in order. */
        std::vector<HostEvent> events;

        /** The size the plug-in last asked the host's window to take (0 x 0 while it has asked
            none), where the format lets it ask (LV2: ui:resize). */
        int askedWidth = 0, askedHeight = 0;

    protected:
        std::string failure;
    };

    /** Whether a VST3 host's transport plays: it then runs an audio thread of its own. */
    enum class Vst3Transport { stopped, playing };

    /** The hosts of the three formats, each for the plug-in the build made. */
    std::unique_ptr<EditorHost> makeVst2Host();
    std::unique_ptr<EditorHost> makeVst3Host (Vst3Transport);
    std::unique_ptr<EditorHost> makeLv2Host();
}
