// A VST 2 effect that misbehaves with its channels, for testing that our VST 2 host never
// hands an effect a pointer it may not use. It says yes to any speaker arrangement and still
// processes the channel counts in its record; its first parameter, "Extra outputs", raises
// its output count by up to four when it is switched on. Built only for the tests, on our own
// declarations of the VST 2.4 ABI.
//
// Each output channel is its input channel times one half (an output beyond the inputs is
// silence). The second parameter reads back the largest magnitude the last call found on the
// input channels beyond the arrangement the host told it, which only the host's scratch
// channels can hold: it must be 0.

#include "VstAbi.h"

#include <cmath>
#include <cstring>

namespace
{
    using namespace vst2;

    constexpr Int32 declaredChannels = 2;
    constexpr Int32 maxExtraOutputs = 4;

    struct OvereagerEffect
    {
        Effect record {};
        float extraOutputs = 0.0f;     // parameter 0, 0 to 1 for none to maxExtraOutputs
        float extraInputPeak = 0.0f;   // parameter 1, read-only
        Int32 toldInputs = declaredChannels;
    };

    OvereagerEffect& owner (Effect* e) { return *static_cast<OvereagerEffect*> (e->object); }

    void copyText (void* destination, const char* text) { std::strcpy (static_cast<char*> (destination), text); }

    IntPtr dispatcher (Effect* e, Int32 opcode, Int32 index, IntPtr value, void* ptr, float)
    {
        auto& effect = owner (e);

        switch (opcode)
        {
            case effClose:
                delete &effect;
                return 1;

            case effMainsChanged:
                // Switched on: the output count follows "Extra outputs", as an effect that
                // decides its layout late would.
                if (value != 0)
                    e->numOutputs = declaredChannels + (Int32) std::lround (effect.extraOutputs * (float) maxExtraOutputs);

                return 0;

            case effSetSpeakerArrangement:
                // Any arrangement is "accepted"; only the input count is remembered.
                if (value != 0)
                    effect.toldInputs = reinterpret_cast<const SpeakerArrangement*> (value)->numChannels;

                return 1;

            case effGetEffectName:
                copyText (ptr, "Overeager");
                return 1;

            case effGetVendorString:
                copyText (ptr, "Murvo tests");
                return 1;

            case effGetParamName:
                copyText (ptr, index == 0 ? "Extra outputs" : "Extra input peak");
                return 1;

            case effGetVstVersion:
                return vstVersion;

            default:
                return 0;
        }
    }

    void setParameter (Effect* e, Int32 index, float value)
    {
        if (index == 0)
            owner (e).extraOutputs = value;
    }

    float getParameter (Effect* e, Int32 index)
    {
        return index == 0 ? owner (e).extraOutputs : index == 1 ? owner (e).extraInputPeak : 0.0f;
    }

    void processReplacing (Effect* e, float** inputs, float** outputs, Int32 numFrames)
    {
        auto& effect = owner (e);
        float peak = 0.0f;

        for (Int32 c = effect.toldInputs; c < e->numInputs; ++c)
            for (Int32 i = 0; i < numFrames; ++i)
                peak = std::fmax (peak, std::fabs (inputs[c][i]));

        effect.extraInputPeak = peak;

        // In place is allowed: each sample is read before the same one is written.
        for (Int32 c = 0; c < e->numOutputs; ++c)
            for (Int32 i = 0; i < numFrames; ++i)
                outputs[c][i] = c < e->numInputs ? inputs[c][i] * 0.5f : 0.0f;
    }
}

extern "C" __attribute__ ((visibility ("default"))) Effect* VSTPluginMain (HostCallback)
{
    auto* effect = new OvereagerEffect();
    auto& r = effect->record;
    r.magic = effectMagic;
    r.dispatcher = dispatcher;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.processReplacing = processReplacing;
    r.numPrograms = 1;
    r.numParams = 2;
    r.numInputs = declaredChannels;
    r.numOutputs = declaredChannels;
    r.flags = effFlagsCanReplacing;
    r.object = effect;
    r.uniqueID = 0x4f766572; // 'Over'
    r.version = 1;
    return &r;
}
