#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MurvoAudioProcessor;
class MurvoUI;
class ZKVSlider;

namespace editortest
{
    /** What a host hears from the processor: gesture begins and ends, and parameter values
        sent with setParameterNotifyingHost, in order. */
    struct HostRecorder : public juce::AudioProcessorListener
    {
        explicit HostRecorder (juce::AudioProcessor& processorToWatch);
        ~HostRecorder() override;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

        int count (const std::string& kind) const;

        /** Events as "begin 0", "end 0", "value 0 0.900" (three decimals), "changed". */
        std::vector<std::string> events;
        std::vector<float> values;

    private:
        juce::AudioProcessor& processor;
    };

    /** The panel and its three children, found through the component tree as a host would
        see it, back to front. */
    struct EditorParts
    {
        explicit EditorParts (juce::AudioProcessorEditor& editor);

        MurvoUI* panel = nullptr;
        juce::ImageButton* glow = nullptr;
        juce::Label* label = nullptr;
        ZKVSlider* knob = nullptr;
    };

    /** A left-button mouse event on `target` at `position` for a press that began at
        `downPosition`. */
    juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position,
                                 juce::Point<float> downPosition, int clicks = 1, bool dragged = false);

    /** Closes the window as a format adapter does: tells the processor, then deletes the editor. */
    void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor);

    /** Runs the message loop until `done` holds or `timeoutMs` has passed; true if it holds. */
    bool runUntil (const std::function<bool()>& done, int timeoutMs = 3000);

    /** Runs the message loop for `ms` milliseconds. */
    void runFor (int ms);

    std::string formatValue (int index, float value);
}
