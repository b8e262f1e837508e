#pragma once

#include <atomic>

class SpeakersApp;

/** Shows the window (the plug-in's editor above a strip: on/off, the device Murvo applies
    to, whether it is active now, quit) and runs JUCE's message loop on the calling thread
    until Quit is pressed or quitRequested turns true. Closing the window only hides it: the
    app goes on in the background. Returns the exit status. Main thread only. */
int runWindow (SpeakersApp& app, std::atomic<bool>& quitRequested);
