#include "SpeakersWindow.h"

#include "SpeakersApp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <cstdlib>

namespace
{
    /** The editor with the strip under it; also drives the app's tick. */
    class SpeakersPanel : public juce::Component, private juce::Timer
    {
    public:
        SpeakersPanel (SpeakersApp& appToUse, std::atomic<bool>& quitFlag)
            : app (appToUse), quitRequested (quitFlag),
              editor (app.getProcessing().getProcessor().createEditor())
        {
            addAndMakeVisible (editor.get());
            onOff.setButtonText ("On");
            onOff.onClick = [this] { app.handle (onOff.getToggleState() ? "on" : "off"); };
            quit.setButtonText ("Quit");
            quit.onClick = [] { juce::MessageManager::getInstance()->stopDispatchLoop(); };
            for (auto* c : std::initializer_list<juce::Component*> { &onOff, &device, &state, &quit })
                addAndMakeVisible (c);

            setSize (editor->getWidth(), editor->getHeight() + stripHeight);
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
            area.reduce (4, 4);
            onOff.setBounds (area.removeFromLeft (48));
            quit.setBounds (area.removeFromRight (48));
            state.setBounds (area.removeFromRight (64));
            device.setBounds (area);
        }

    private:
        static constexpr int stripHeight = 32;
        SpeakersApp& app;
        std::atomic<bool>& quitRequested;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        juce::ToggleButton onOff;
        juce::Label device, state;
        juce::TextButton quit;

        void refresh()
        {
            const auto summary = app.getSummary();
            onOff.setToggleState (summary.on, juce::dontSendNotification);
            device.setText (! summary.connected ? juce::String ("PipeWire not running")
                            : summary.device.empty() ? juce::String ("output not present")
                            : juce::String (summary.device), juce::dontSendNotification);
            state.setText (summary.active ? "active" : "inactive", juce::dontSendNotification);
        }

        void timerCallback() override
        {
            if (quitRequested.load())
            {
                juce::MessageManager::getInstance()->stopDispatchLoop();
                return;
            }
            if (app.takeShowRequest())
                if (auto* window = getTopLevelComponent())
                {
                    window->setVisible (true);
                    window->toFront (true);
                }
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
            setContentOwned (new SpeakersPanel (app, quitRequested), true);
            setResizable (false, false);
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
    juce::ScopedJuceInitialiser_GUI gui;
    {
        SpeakersWindow window (app, quitRequested, startHidden);
        app.setWindowAvailable (true);
        juce::MessageManager::getInstance()->runDispatchLoop();
        app.setWindowAvailable (false);
    }
    return 0;
}
