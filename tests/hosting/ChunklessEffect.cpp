// A minimal VST 2 effect without chunks, for testing how our VST 2 host keeps the state of
// such an effect: its parameter values. Two parameters; the output is the input times the
// first one. Built only for the tests, on our own declarations of the VST 2.4 ABI.

#include "VstAbi.h"

#include <cstring>

namespace
{
    using namespace vst2;

    struct ChunklessEffect
    {
        Effect record {};
        float parameters[2] = {0.5f, 0.25f};
    };

    ChunklessEffect& owner (Effect* e) { return *static_cast<ChunklessEffect*> (e->object); }

    void copyText (void* destination, const char* text) { std::strcpy (static_cast<char*> (destination), text); }

    IntPtr dispatcher (Effect* e, Int32 opcode, Int32 index, IntPtr, void* ptr, float)
    {
        switch (opcode)
        {
            case effClose:
                delete &owner (e);
                return 1;

            case effGetEffectName:
                copyText (ptr, "Chunkless");
                return 1;

            case effGetVendorString:
                copyText (ptr, "Murvo tests");
                return 1;

            case effGetParamName:
                copyText (ptr, index == 0 ? "Gain" : "Other");
                return 1;

            case effGetVstVersion:
                return vstVersion;

            default:
                return 0;
        }
    }

    void setParameter (Effect* e, Int32 index, float value)
    {
        if (index >= 0 && index < 2)
            owner (e).parameters[index] = value;
    }

    float getParameter (Effect* e, Int32 index)
    {
        return index >= 0 && index < 2 ? owner (e).parameters[index] : 0.0f;
    }

    void processReplacing (Effect* e, float** inputs, float** outputs, Int32 numFrames)
    {
        for (int c = 0; c < 2; ++c)
            for (Int32 i = 0; i < numFrames; ++i)
                outputs[c][i] = inputs[c][i] * owner (e).parameters[0];
    }
}

extern "C" __attribute__ ((visibility ("default"))) Effect* VSTPluginMain (HostCallback)
{
    auto* effect = new ChunklessEffect();
    auto& r = effect->record;
    r.magic = effectMagic;
    r.dispatcher = dispatcher;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.processReplacing = processReplacing;
    r.numPrograms = 1;
    r.numParams = 2;
    r.numInputs = 2;
    r.numOutputs = 2;
    r.flags = effFlagsCanReplacing;
    r.object = effect;
    r.uniqueID = 0x43686b6c; // 'Chkl'
    r.version = 1;
    return &r;
}
