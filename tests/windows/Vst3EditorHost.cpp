// Murvo.vst3 as a Windows VST3 host holds it: the component and its controller made and
// connected by the bare host (BareVst3Instance.h), the host's component handler given to the
// controller, the editor made with createView ("editor") and attached to the host's window
// as an HWND with the host's plug frame. Host automation sets the value on the controller
// (setParamNormalized); with the transport stopped JUCE's controller passes it on to the
// processor, whose parameter the editor shows. With the transport playing, the host also
// passes it to the processor inside the audio blocks (Vst3PlayingTransport.h), the only way
// it reaches the processor then.

#include "EditorHost.h"
#include "WindowsTestHost.h"

#include "BareVst3Instance.h"
#include "Vst3PlayingTransport.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/gui/iplugview.h>
#pragma GCC diagnostic pop

namespace Steinberg
{
    // The SDK's own sources define the IDs of the component and controller interfaces; the
    // view's are defined by whoever hosts views.
    DEF_CLASS_IID (IPlugFrame)
}

namespace wintest
{
    namespace
    {
        namespace Vst = Steinberg::Vst;
        using Steinberg::tresult;

        /** Answers queryInterface for one interface (and FUnknown) on an object the host owns
            on its stack or inside another object: counting references does nothing. */
        template <typename Interface>
        tresult answerFor (Interface* self, const Steinberg::TUID wanted, void** object)
        {
            if (Steinberg::FUnknownPrivate::iidEqual (wanted, Interface::iid)
                || Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::FUnknown::iid))
            {
                *object = self;
                return Steinberg::kResultOk;
            }

            *object = nullptr;
            return Steinberg::kNoInterface;
        }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
        /** The host's side of the controller's edits: records those of one parameter. */
        class ComponentHandler final : public Vst::IComponentHandler
        {
        public:
            ComponentHandler (std::vector<HostEvent>& eventsToFill, Vst::ParamID idToHear)
                : events (eventsToFill), id (idToHear) {}

            tresult PLUGIN_API beginEdit (Vst::ParamID p) override
            {
                if (p == id)
                    events.push_back ({ HostEvent::begin, 0.0f });

                return Steinberg::kResultOk;
            }

            tresult PLUGIN_API performEdit (Vst::ParamID p, Vst::ParamValue value) override
            {
                if (p == id)
                    events.push_back ({ HostEvent::value, (float) value });

                return Steinberg::kResultOk;
            }

            tresult PLUGIN_API endEdit (Vst::ParamID p) override
            {
                if (p == id)
                    events.push_back ({ HostEvent::end, 0.0f });

                return Steinberg::kResultOk;
            }

            tresult PLUGIN_API restartComponent (Steinberg::int32) override  { return Steinberg::kResultOk; }

            tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** object) override
            {
                return answerFor<Vst::IComponentHandler> (this, wanted, object);
            }

            Steinberg::uint32 PLUGIN_API addRef() override   { return 1; }
            Steinberg::uint32 PLUGIN_API release() override  { return 1; }

        private:
            std::vector<HostEvent>& events;
            const Vst::ParamID id;
        };

        /** The host's frame round the view: it takes every size the view asks for and tells
            the view, as a host that resizes its window does. */
        class PlugFrame final : public Steinberg::IPlugFrame
        {
        public:
            tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override
            {
                if (view == nullptr || newSize == nullptr)
                    return Steinberg::kInvalidArgument;

                return view->onSize (newSize);
            }

            tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** object) override
            {
                return answerFor<Steinberg::IPlugFrame> (this, wanted, object);
            }

            Steinberg::uint32 PLUGIN_API addRef() override   { return 1; }
            Steinberg::uint32 PLUGIN_API release() override  { return 1; }
        };
#pragma GCC diagnostic pop

        class Vst3EditorHost final : public EditorHost
        {
        public:
            explicit Vst3EditorHost (Vst3Transport transportState)
            {
                if (! instance.whatFailed().empty())
                {
                    failure = instance.whatFailed();
                    return;
                }

                Vst::ParameterInfo bass {};

                if (! instance.findParameter (u"Bass", bass))
                {
                    failure = "no parameter named Bass";
                    return;
                }

                bassId = bass.id;
                handler = std::make_unique<ComponentHandler> (events, bassId);
                instance.getController().setComponentHandler (handler.get());

                if (transportState == Vst3Transport::playing)
                {
                    transport = std::make_unique<PlayingTransport> (instance, bassId);

                    if (! transport->isPlaying())
                        failure = "the component did not start processing";
                }
            }

            ~Vst3EditorHost() override
            {
                transport.reset();

                if (handler != nullptr)
                    instance.getController().setComponentHandler (nullptr);
            }

            bool openEditor (HWND parent) override
            {
                view = instance.getController().createView (Vst::ViewType::kEditor);

                if (view == nullptr)
                    return false;

                if (view->isPlatformTypeSupported (Steinberg::kPlatformTypeHWND) != Steinberg::kResultTrue)
                    return false;

                view->setFrame (&frame);
                return view->attached (parent, Steinberg::kPlatformTypeHWND) == Steinberg::kResultTrue;
            }

            void closeEditor() override
            {
                if (view == nullptr)
                    return;

                view->removed();
                view->setFrame (nullptr);
                view->release();
                view = nullptr;
            }

            void automate (float value) override
            {
                instance.getController().setParamNormalized (bassId, value);

                if (transport != nullptr)
                    transport->automate (value);
            }

            float hostBass() override              { return (float) instance.getController().getParamNormalized (bassId); }

        private:
            vst3test::BareVst3Instance instance;
            Vst::ParamID bassId = 0;
            std::unique_ptr<ComponentHandler> handler;
            PlugFrame frame;
            Steinberg::IPlugView* view = nullptr;
            std::unique_ptr<PlayingTransport> transport;
        };
    }

    std::unique_ptr<EditorHost> makeVst3Host (Vst3Transport transport)  { return std::make_unique<Vst3EditorHost> (transport); }
}
