// The knob as a screen reader sees it, through JUCE's accessibility handler (which the Windows
// UI Automation bridge and the other platforms' bridges read): named "Bass", its value in the
// parameter's own text, and settable, the change reaching the host like a drag, as one gesture.
// JUCE gives a component a handler only while it is in a window: the editor is put on the
// desktop of a private Xvfb.

#include "TestDisplay.h"

#include "Components/ZKVSlider.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    struct Case
    {
        const char* action;     // "value" sets the number, anything else is typed text
        double number;
        const char* typed;
        float expectedBass;
        const char* expectedText;
    };

    void PrintTo (const Case& c, std::ostream* os)
    {
        *os << c.action << ' ' << (c.typed != nullptr ? std::string ("\"") + c.typed + "\"" : std::to_string (c.number));
    }

    class WindowEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            server = std::make_unique<testsupport::PrivateXServer>();
            ASSERT_TRUE (server->isRunning()) << "Xvfb did not start";
            // A console program: JUCE then installs its X error handlers before any window.
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void TearDown() override
        {
            gui.reset();
            server.reset();
        }

    private:
        std::unique_ptr<testsupport::PrivateXServer> server;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };

    [[maybe_unused]] const auto* windowEnvironment = ::testing::AddGlobalTestEnvironment (new WindowEnvironment());

    /** What the host hears: "begin", "value <v>", "end". */
    struct Host : public juce::AudioProcessorListener
    {
        explicit Host (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
        ~Host() override                                         { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float v) override  { events.push_back ("value " + std::to_string (v)); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { events.push_back ("begin"); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override   { events.push_back ("end"); }

        juce::AudioProcessor& processor;
        std::vector<std::string> events;
    };

    /** The processor's editor in a window of its own, and its knob. */
    struct OpenWindow
    {
        explicit OpenWindow (MurvoAudioProcessor& p) : processor (p), editor (p.createEditorIfNeeded())
        {
            if (editor == nullptr)
                return;
            editor->addToDesktop (0);
            editor->setVisible (true);
            for (auto* child : editor->getChildren())
                for (auto* grandChild : child->getChildren())
                    if (auto* k = dynamic_cast<ZKVSlider*> (grandChild))
                        knob = k;

            // The open editor shows the parameter from its next 50 ms refresh on.
            for (int i = 0; i < 100 && knob != nullptr && std::abs (knob->getValue() - p.getParameter (0)) > 1.0e-6; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        ~OpenWindow()
        {
            if (editor == nullptr)
                return;
            editor->removeFromDesktop();
            processor.editorBeingDeleted (editor.get());
        }

        juce::AccessibilityValueInterface* value() const
        {
            auto* handler = knob->getAccessibilityHandler();
            return handler != nullptr ? handler->getValueInterface() : nullptr;
        }

        MurvoAudioProcessor& processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        ZKVSlider* knob = nullptr;
    };

    class KnobAccessibility : public ::testing::TestWithParam<Case> {};

    const Case cases[] = {
        { "value", 0.5,  nullptr,  0.5f,  "50 %" },
        { "value", 1.0,  nullptr,  1.0f,  "100 %" },
        { "value", 0.0,  nullptr,  0.0f,  "0 %" },
        { "text",  0.0,  "75 %",   MurvoAudioProcessor::bassValueForText ("75 %").value_or (-1.0f), "75 %" },
        { "text",  0.0,  "12",     MurvoAudioProcessor::bassValueForText ("12").value_or (-1.0f),   "12 %" },
    };
}

TEST (KnobAccessibilityName, IsASliderNamedBassShowingTheParametersText)
{
    MurvoAudioProcessor processor;
    OpenWindow window (processor);
    ASSERT_NE (window.knob, nullptr);

    auto* handler = window.knob->getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (handler->getTitle(), "Bass");

    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_FALSE (value->isReadOnly());
    EXPECT_EQ (value->getCurrentValueAsString(), "22 %");
    EXPECT_EQ (value->getRange().getMinimumValue(), 0.0);
    EXPECT_EQ (value->getRange().getMaximumValue(), 1.0);
}

TEST_P (KnobAccessibility, SetsBassThroughTheHostAsOneGesture)
{
    const auto& c = GetParam();
    MurvoAudioProcessor processor;
    processor.setParameter (0, 0.3f);
    OpenWindow window (processor);
    ASSERT_NE (window.knob, nullptr);
    window.knob->setValue (0.3, juce::dontSendNotification);
    auto* value = window.value();
    ASSERT_NE (value, nullptr);

    Host host (processor);

    if (std::string (c.action) == "value")
        value->setValue (c.number);
    else
        value->setValueAsString (c.typed);

    EXPECT_EQ (processor.getParameter (0), c.expectedBass);
    EXPECT_EQ (value->getCurrentValueAsString(), c.expectedText);
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value " + std::to_string (c.expectedBass), "end" }));
}

INSTANTIATE_TEST_SUITE_P (Table, KnobAccessibility, ::testing::ValuesIn (cases));

TEST (KnobAccessibilityText, TextThatIsNotAValueLeavesBassAsItWas)
{
    MurvoAudioProcessor processor;
    OpenWindow window (processor);
    ASSERT_NE (window.knob, nullptr);
    auto* value = window.value();
    ASSERT_NE (value, nullptr);
    const auto before = processor.getParameter (0);

    Host host (processor);
    value->setValueAsString ("loud");

    EXPECT_EQ (processor.getParameter (0), before);
    EXPECT_EQ (value->getCurrentValueAsString(), "22 %");
    EXPECT_EQ (std::count_if (host.events.begin(), host.events.end(),
                              [] (const std::string& e) { return e.rfind ("value", 0) == 0; }), 0);
}
