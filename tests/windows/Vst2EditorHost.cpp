// Murvo.dll as a Windows VST 2 host holds it: VSTPluginMain with the host's callback, the
// editor opened with effEditOpen on the host's window, automation through setParameter, and
// the plug-in's begin-edit, automate and end-edit calls heard through the callback.

#include "EditorHost.h"
#include "SharedLibrary.h"
#include "WindowsTestHost.h"

#include "VstAbi.h"

namespace wintest
{
    namespace
    {
        using namespace vst2;

        class Vst2EditorHost final : public EditorHost
        {
        public:
            Vst2EditorHost()
            {
                auto entry = library.function<Effect* (*) (HostCallback)> ("VSTPluginMain");

                if (entry == nullptr)
                {
                    failure = "the DLL or its VSTPluginMain";
                    return;
                }

                // The callback has no host pointer until the effect exists: one instance at a
                // time is listened to.
                listening = this;
                effect = entry (hostCallback);

                if (effect == nullptr)
                {
                    failure = "VSTPluginMain made no effect";
                    return;
                }

                call (effOpen);
                call (effSetSampleRate, 0, nullptr, 48000.0f);
                call (effSetBlockSize, 512);
                call (effMainsChanged, 1);
            }

            ~Vst2EditorHost() override
            {
                if (effect != nullptr)
                {
                    call (effMainsChanged, 0);
                    call (effClose);
                }

                listening = nullptr;
            }

            bool openEditor (HWND parent) override
            {
                if (call (effEditOpen, 0, parent) == 0)
                    return false;

                // A host sizes its window from the rectangle the editor reports.
                Rect* rect = nullptr;
                call (effEditGetRect, 0, &rect);
                return rect != nullptr;
            }

            void closeEditor() override        { call (effEditClose); }
            void automate (float bass) override { effect->setParameter (effect, 0, bass); }
            float hostBass() override           { return effect->getParameter (effect, 0); }
            void idle() override               { call (effEditIdle); }

        private:
            IntPtr call (Int32 opcode, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
            {
                return effect->dispatcher (effect, opcode, 0, value, ptr, opt);
            }

            static IntPtr hostCallback (Effect*, Int32 opcode, Int32 index, IntPtr, void*, float opt)
            {
                if (opcode == audioMasterVersion)
                    return vstVersion;

                if (listening != nullptr && index == 0)
                {
                    if (opcode == audioMasterBeginEdit)  listening->events.push_back ({ HostEvent::begin, 0.0f });
                    if (opcode == audioMasterAutomate)   listening->events.push_back ({ HostEvent::value, opt });
                    if (opcode == audioMasterEndEdit)    listening->events.push_back ({ HostEvent::end, 0.0f });
                }

                return 0;
            }

            static inline Vst2EditorHost* listening = nullptr;
            // Unloaded after the effect has closed (the destructor's body runs first).
            testsupport::SharedLibrary library { MURVO_VST2_PLUGIN };
            Effect* effect = nullptr;
        };
    }

    std::unique_ptr<EditorHost> makeVst2Host()  { return std::make_unique<Vst2EditorHost>(); }
}
