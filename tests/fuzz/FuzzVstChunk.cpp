// Feeds arbitrary bytes to the VST chunk call, effSetChunk through the dispatcher of an
// in-process effect, as a host hands over the chunk of a damaged or hostile project. The
// adapter must pass the block on exactly as the processor's own restore takes it: a block the
// processor refuses leaves the effect's state byte for byte as it was, and an accepted one
// gives a finite value whose chunk reads back as restored and, within the chain's range,
// finite audio.
#include "Effects/ChainFormulas.h"
#include "PluginProcessor.h"
#include "VstAdapter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
    vst2::IntPtr host (vst2::Effect*, vst2::Int32 opcode, vst2::Int32, vst2::IntPtr, void*, float)
    {
        return opcode == vst2::audioMasterVersion ? 2400 : 0;
    }

    juce::MemoryBlock chunkOf (vst2::Effect* effect, bool program)
    {
        void* data = nullptr;
        const auto size = effect->dispatcher (effect, vst2::effGetChunk, program ? 1 : 0, 0, &data, 0.0f);
        return data != nullptr && size > 0 ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    // One effect for the whole run, switched on, as a host keeps it while loading a project.
    static vst2::Effect* const effect = []
    {
        auto* e = VstAdapter::create (host);
        e->dispatcher (e, vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        e->dispatcher (e, vst2::effSetBlockSize, 0, 256, nullptr, 0.0f);
        e->dispatcher (e, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
        return e;
    }();

    static MurvoAudioProcessor reference;

    constexpr float sentinel = 0.123456791f;
    effect->setParameter (effect, 0, sentinel);
    reference.setParameter (0, sentinel);
    const auto before = chunkOf (effect, false);

    // Bank and program chunks go the same way; the input's length picks one.
    const bool program = (size % 2) == 1;

    if (effect->dispatcher (effect, vst2::effSetChunk, program ? 1 : 0, (vst2::IntPtr) size,
                            const_cast<uint8_t*> (data), 0.0f) != 0)
        std::abort();

    reference.setStateInformation (data, (int) size);

    const auto after = chunkOf (effect, false);
    juce::MemoryBlock expected;
    reference.getStateInformation (expected);

    // Exactly what the processor's own restore makes of the block, nothing more or less.
    if (after != expected)
        std::abort();

    if (after == before)
        return 0;

    if (! std::isfinite (effect->getParameter (effect, 0)))
        std::abort();

    // An accepted state reads back as it restores, through the program chunk too.
    const auto again = chunkOf (effect, true);
    effect->dispatcher (effect, vst2::effSetChunk, 1, (vst2::IntPtr) again.getSize(), const_cast<void*> (again.getData()), 0.0f);

    if (chunkOf (effect, false) != after)
        std::abort();

    // And the audio stays finite with whatever value the chain can turn into finite settings.
    // A restored value is kept exactly and used unchanged, like one the host sets; beyond about
    // ±6.8e37 the curve's slope overflows a float, and the formulas themselves give no number
    // for a silent sample (an infinite slope times zero).
    if (! std::isfinite (ChainFormulas::curveSlope (effect->getParameter (effect, 0))))
        return 0;

    float left[64], right[64];

    for (int i = 0; i < 64; ++i)
        left[i] = right[i] = (i % 2 == 0) ? 1.0f : -1.0f;

    float* channels[] = { left, right };
    effect->processReplacing (effect, channels, channels, 64);

    for (int i = 0; i < 64; ++i)
        if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
            std::abort();

    return 0;
}
