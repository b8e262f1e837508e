// Feeds arbitrary bytes to the processor's settings restore, as a damaged or hostile project
// file would. A rejected block must leave the value exactly as it was; an accepted one must give
// a finite value that survives its own snapshot round trip.
#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    static MurvoAudioProcessor processor;
    constexpr float sentinel = 0.123456791f;
    processor.setParameter (0, sentinel);

    processor.setStateInformation (data, (int) size);
    const float restored = processor.getParameter (0);

    if (! std::isfinite (restored))
        std::abort();

    if (restored != sentinel)
    {
        juce::MemoryBlock again;
        processor.getStateInformation (again);
        MurvoAudioProcessor fresh;
        fresh.setStateInformation (again.getData(), (int) again.getSize());

        if (fresh.getParameter (0) != restored)
            std::abort();
    }

    return 0;
}
