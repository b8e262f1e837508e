// Renders the plug-in's editor, as a host would show it, to a PNG file.
//
//     murvo-snapshot [--bass VALUE] [--scale FACTOR] OUTPUT.png
//
// VALUE is the "Bass" parameter (default 0.22, the value of a new instance); FACTOR renders
// at a higher pixel density (default 1, a 300 x 300 image; 2 gives 600 x 600 drawn from the
// 2x artwork, as on a 200 % screen). The editor is built through the
// processor's createEditor and shown after its first parameter refresh, so the knob and the
// glow are where the panel itself puts them.

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

namespace
{
    std::optional<double> parseNumber (const char* text)
    {
        char* end = nullptr;
        const double value = std::strtod (text, &end);
        if (end == text || *end != '\0' || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    int usage()
    {
        std::cerr << "usage: murvo-snapshot [--bass VALUE] [--scale FACTOR] OUTPUT.png\n"
                     "  VALUE a number (0 to 1 is the knob's range), FACTOR from 1 to 8\n";
        return 2;
    }
}

int main (int argc, char* argv[])
{
    double bass = 0.22;
    double scale = 1.0;
    const char* output = nullptr;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if ((arg == "--bass" || arg == "--scale") && i + 1 < argc)
        {
            const auto value = parseNumber (argv[++i]);
            if (! value.has_value())
                return usage();

            if (arg == "--bass")
                bass = *value;
            else if (*value >= 1.0 && *value <= 8.0)
                scale = *value;
            else
                return usage();
        }
        else if (output == nullptr && ! arg.startsWith ("-"))
        {
            output = argv[i];
        }
        else
        {
            return usage();
        }
    }

    if (output == nullptr)
        return usage();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    MurvoAudioProcessor processor;
    processor.setParameter (0, (float) bass);

    juce::Image image;
    {
        // The editor must go before the processor it belongs to.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::cerr << "murvo-snapshot: the processor made no editor\n";
            return 1;
        }

        // The panel reads the parameter on its 50 ms refresh; give it a few ticks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        image = editor->createComponentSnapshot (editor->getLocalBounds(), true, (float) scale);

        // As a format adapter closes the window: the processor hears first.
        processor.editorBeingDeleted (editor.get());
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (output));
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "murvo-snapshot: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
