// Prints what the built plug-in is: its identity and its one parameter.
#include "JucePluginCharacteristics.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <memory>

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    std::printf ("%s %s by %s, VST unique ID 0x%08X\n", JucePlugin_Name, JucePlugin_VersionString,
                 JucePlugin_Manufacturer, (unsigned) JucePlugin_VSTUniqueID);
    std::printf ("parameter 0: %s = %s\n", processor->getParameterName (0).toRawUTF8(),
                 processor->getParameterText (0).toRawUTF8());
    return 0;
}
