#pragma once

// Host automation as a VST3 host passes it inside the audio call: one point for one parameter.

// The VST3 SDK's interfaces (from JUCE) have no virtual destructors, by design of its COM model.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/vst/ivstparameterchanges.h>

namespace vst3test
{
    namespace Vst = Steinberg::Vst;

    /** One automation point for one parameter, as a host passes it inside the audio call.
        Lives on the stack; the plug-in only reads it. The SDK's interfaces are never deleted
        through (they count references instead), so they have no virtual destructor. */
    class OnePoint : public Vst::IParameterChanges, public Vst::IParamValueQueue
    {
    public:
        OnePoint (Vst::ParamID idToChange, Vst::ParamValue valueToSet) : id (idToChange), value (valueToSet) {}

        Steinberg::int32 PLUGIN_API getParameterCount() override                       { return 1; }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 i) override { return i == 0 ? this : nullptr; }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, Steinberg::int32&) override { return nullptr; }

        Vst::ParamID PLUGIN_API getParameterId() override                              { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override                           { return 1; }

        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 i, Steinberg::int32& offset, Vst::ParamValue& v) override
        {
            if (i != 0)
                return Steinberg::kResultFalse;

            offset = 0;
            v = value;
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Vst::ParamValue, Steinberg::int32&) override
        {
            return Steinberg::kResultFalse;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
        {
            *object = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override   { return 1; }
        Steinberg::uint32 PLUGIN_API release() override  { return 1; }

    private:
        Vst::ParamID id;
        Vst::ParamValue value;
    };
}
#pragma GCC diagnostic pop
