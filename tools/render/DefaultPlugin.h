#pragma once

#include <juce_core/juce_core.h>

/** The plug-in murvo-render loads when the command line names none.

    A tool run from its build folder renders through the plug-in built beside it. An installed
    tool renders through the copy installed with it: the system package puts the tool in
    <prefix>/bin and Murvo.so in <prefix>/lib/vst, and `cmake --install` puts Murvo.so into the
    per-user folder the build was configured with. When none of these exists, the first place
    looked at is returned, so that the error names where the plug-in was expected.

    @param executable   the running program (its real path, links resolved)
    @param buildFolder  the folder the build wrote the program into
    @param builtPlugin  the plug-in the same build made
    @param userPlugin   where `cmake --install` puts the plug-in
*/
juce::File findDefaultPlugin (const juce::File& executable,
                              const juce::File& buildFolder,
                              const juce::File& builtPlugin,
                              const juce::File& userPlugin);
