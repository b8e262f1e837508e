#pragma once

#include <atomic>

class SpeakersApp;

/** True when an X display can be opened (DISPLAY names one that answers). */
bool isDisplayAvailable();

/** Makes the window (the plug-in's editor above a strip: on/off, the device Murvo applies
    to, whether it is active now, quit), shown unless startHidden, and runs JUCE's message loop
    on the calling thread until Quit is pressed or quitRequested turns true. Closing the window
    only hides it: the app goes on in the background, and a "show" command brings the window
    back. Returns the exit status. Main thread only. */
int runWindow (SpeakersApp& app, std::atomic<bool>& quitRequested, bool startHidden);
