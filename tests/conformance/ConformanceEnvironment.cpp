// The host side of every conformance program: JUCE's GUI layer on the main thread (JUCE's
// VST3 host needs it), and no display, since editors are the editor conformance program's
// business.

#include "JuceHostEnvironment.h"

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment());
}
