/*
 * Shows the plug-in's editor in a desktop window, with a control strip under it, and runs JUCE's
 * message loop for the app. SpeakersPanel polls the app every 200 ms on the message thread: it
 * stops the loop when quitRequested turns true, shows the window when the app asks, calls the
 * app's tick, and redraws the strip from the app's summary. User actions go back to the app as
 * text commands through handle ("on", "off", "device <name>"). runWindow brings JUCE up without an
 * application object, marks the window as available to the app for as long as the loop runs, and
 * tears everything down in reverse order.
 */
#include "SpeakersWindow.h"

#include "SpeakersApp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <algorithm>
#include <cstdlib>

namespace
{
    /** The editor with the strip under it: on/off, the output Murvo applies to (a list of the
        outputs there are), Quit, and a line saying whether Murvo is active or why not. Also
        drives the app's tick. */
    class SpeakersPanel : public juce::Component, private juce::Timer
    {
    public:
        SpeakersPanel (SpeakersApp& appToUse, std::atomic<bool>& quitFlag)
            : app (appToUse), quitRequested (quitFlag),
              editor (app.getProcessing().getProcessor().createEditor())
        {
            addAndMakeVisible (editor.get());
            onOff.setButtonText ("On");
            // The toggle only sends a command; its shown state is set again from the app's summary
            // at the next refresh.
            onOff.onClick = [this] { app.handle (onOff.getToggleState() ? "on" : "off"); };
            quit.setButtonText ("Quit");
            // Stopping the dispatch loop makes runDispatchLoop in runWindow return, which destroys
            // the window.
            quit.onClick = [] { juce::MessageManager::getInstance()->stopDispatchLoop(); };
            outputs.setTextWhenNothingSelected ("Built-in speakers");
            outputs.onChange = [this] { chooseOutput(); };
            state.setJustificationType (juce::Justification::centredLeft);
            for (auto* c : std::initializer_list<juce::Component*> { &onOff, &outputs, &state, &quit })
                addAndMakeVisible (c);

            // The panel is the editor's size plus the strip, and resized keeps the editor at that
            // height.
            setSize (editor->getWidth(), editor->getHeight() + stripHeight);
            // Refreshing before the timer starts lets the first frame show the real state, not the
            // defaults.
            refresh();
            startTimer (200);
        }

        ~SpeakersPanel() override
        {
            // The editor goes before the processor, as a host closes it.
            editor.reset();
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff202020));
        }

        void resized() override
        {
            auto area = getLocalBounds();
            editor->setBounds (area.removeFromTop (editor->getHeight()));
            // After the 4-pixel margin the strip is 48 pixels high: the 20-pixel status line at
            // the bottom, and above it a 28-pixel row with on/off and Quit at 48 pixels each and
            // the list between them.
            area.reduce (4, 4);
            state.setBounds (area.removeFromBottom (20));
            onOff.setBounds (area.removeFromLeft (48));
            quit.setBounds (area.removeFromRight (48));
            outputs.setBounds (area.reduced (4, 0));
        }

    private:
        static constexpr int stripHeight = 56;
        SpeakersApp& app;
        std::atomic<bool>& quitRequested;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        juce::ToggleButton onOff;
        juce::ComboBox outputs;
        juce::Label state;
        juce::TextButton quit;
        /** The node names behind the list's items (item id = index + 1); the first is "" for
            the built-in speakers. */
        std::vector<std::string> outputNames;

        // Every update uses dontSendNotification, so setting the list or toggle here never calls
        // chooseOutput or the onClick back into the app.
        void refresh()
        {
            const auto summary = app.getSummary();
            onOff.setToggleState (summary.on, juce::dontSendNotification);
            state.setText (summary.active ? "Active on " + juce::String (summary.device)
                                          : "Not active: " + juce::String (SpeakersApp::explain (summary)),
                           juce::dontSendNotification);

            // The list: the built-in speakers (whichever device they are), each output there
            // is, and the one chosen even while it is missing.
            std::vector<std::string> names { "" };
            std::vector<juce::String> texts { "Built-in speakers" };
            for (const auto& [name, description] : summary.outputs)
            {
                names.push_back (name);
                texts.push_back (description.empty() ? juce::String (name) : juce::String (description));
            }
            // A wanted device that is not among the outputs is still listed, marked "(not there)";
            // an empty wanted device already matches the first entry.
            if (std::find (names.begin(), names.end(), summary.wantedDevice) == names.end())
            {
                names.push_back (summary.wantedDevice);
                texts.push_back (juce::String (summary.wantedDevice) + " (not there)");
            }

            // The items are rebuilt only when the names change and never while the list's popup is
            // open, so the user's menu is not replaced under the pointer.
            if (names != outputNames && ! outputs.isPopupActive())
            {
                outputNames = names;
                outputs.clear (juce::dontSendNotification);
                for (size_t i = 0; i < texts.size(); ++i)
                    outputs.addItem (texts[i], (int) i + 1);
            }
            // The search runs on outputNames, not names, so a rebuild skipped because of an open
            // popup never selects an item id that is not in the list.
            const auto chosen = std::find (outputNames.begin(), outputNames.end(), summary.wantedDevice);
            if (chosen != outputNames.end() && ! outputs.isPopupActive())
                outputs.setSelectedId ((int) (chosen - outputNames.begin()) + 1, juce::dontSendNotification);
        }

        void chooseOutput()
        {
            // With nothing selected the id is 0, so index is -1 and no command is sent; id 1 sends
            // "device " with an empty name, meaning the built-in speakers.
            const auto index = outputs.getSelectedId() - 1;
            if (index >= 0 && index < (int) outputNames.size())
                app.handle ("device " + outputNames[(size_t) index]);
        }

        void timerCallback() override
        {
            if (quitRequested.load())
            {
                juce::MessageManager::getInstance()->stopDispatchLoop();
                return;
            }
            // The top-level component is the SpeakersWindow, so this reopens a window that
            // closeButtonPressed has hidden.
            if (app.takeShowRequest())
                if (auto* window = getTopLevelComponent())
                {
                    window->setVisible (true);
                    window->toFront (true);
                }
            // The app's tick runs before refresh, so the strip shows the state that this tick left
            // behind.
            app.tick();
            refresh();
        }
    };

    class SpeakersWindow : public juce::DocumentWindow
    {
    public:
        SpeakersWindow (SpeakersApp& app, std::atomic<bool>& quitRequested, bool startHidden)
            : juce::DocumentWindow ("Murvo (speakers)", juce::Colours::black, juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            // setContentOwned hands ownership of the panel to the window, which deletes it when
            // the window is destroyed.
            setContentOwned (new SpeakersPanel (app, quitRequested), true);
            setResizable (false, false);
            // The window takes its size from the panel that was just set as its content.
            centreWithSize (getWidth(), getHeight());
            setVisible (! startHidden);
        }

        /** Closing hides the window; the sound goes on being processed. */
        void closeButtonPressed() override
        {
            setVisible (false);
        }
    };
}

bool isDisplayAvailable()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || name[0] == 0)
        return false;

    // A connection is opened only to test the display, then closed at once.
    auto* display = XOpenDisplay (name);
    if (display == nullptr)
        return false;
    XCloseDisplay (display);
    return true;
}

int runWindow (SpeakersApp& app, std::atomic<bool>& quitRequested, bool startHidden)
{
    // With no application object JUCE still installs its X error handlers and thread support.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    // The initialiser is declared outside the inner block, so the window and its editor are
    // destroyed while JUCE is still running.
    juce::ScopedJuceInitialiser_GUI gui;
    {
        SpeakersWindow window (app, quitRequested, startHidden);
        // The flag is true only while the message loop runs, so the app can tell whether a window
        // can answer a "show".
        app.setWindowAvailable (true);
        juce::MessageManager::getInstance()->runDispatchLoop();
        app.setWindowAvailable (false);
    }
    // Always 0: both Quit and quitRequested end the loop the same way.
    return 0;
}
