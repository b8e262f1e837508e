#include "DefaultPlugin.h"

juce::File findDefaultPlugin (const juce::File& executable,
                              const juce::File& buildFolder,
                              const juce::File& builtPlugin,
                              const juce::File& userPlugin)
{
    // The build folder's own program never picks up an installed copy, which may be older.
    if (executable.getParentDirectory() == buildFolder)
        return builtPlugin;

    const auto besideInPrefix = executable.getParentDirectory().getSiblingFile ("lib")
                                    .getChildFile ("vst").getChildFile (builtPlugin.getFileName());

    for (const auto& candidate : { besideInPrefix, userPlugin })
        if (candidate.existsAsFile())
            return candidate;

    return besideInPrefix;
}
