// Murvo.lv2 as a Windows LV2 host holds it: the plug-in instantiated with its ports connected
// (Lv2TestHost.h), and its UI, the one the bundle's manifest names as a ui:WindowsUI in the
// bundle's DLL, made inside the host's window (ui:parent: an HWND) with the features the UI's
// Turtle asks for: ui:idleInterface (required), ui:touch and urid:map, and ui:resize. Host automation sets the
// plug-in's control port, runs a block, and tells the UI with port_event, as hosts do; the
// UI's writes of the Bass port and its touch grabs reach the host at its idle calls.

#include "EditorHost.h"
#include "WindowsTestHost.h"

#include "Lv2TestHost.h"

#include <fstream>
#include <sstream>

namespace wintest
{
    namespace
    {
        /** True when the bundle's manifest declares our UI as a ui:WindowsUI in MurvoLV2.dll:
            the statement about the UI's URI, up to its closing full stop. */
        bool manifestNamesTheWindowsUi()
        {
            std::ifstream file (lv2host::bundlePath() + "/manifest.ttl");
            std::stringstream content;
            content << file.rdbuf();
            const auto text = content.str();
            const auto start = text.find (std::string ("<") + lv2ports::uiUri + ">\n");

            if (start == std::string::npos)
                return false;

            const auto statement = text.substr (start, text.find (" .", start) - start);
            return statement.find ("a ui:WindowsUI") != std::string::npos
                && statement.find ("lv2:binary <MurvoLV2.dll>") != std::string::npos;
        }

        class Lv2EditorHost final : public EditorHost
        {
        public:
            Lv2EditorHost()
            {
                if (! manifestNamesTheWindowsUi())
                    failure = "the manifest names no ui:WindowsUI in MurvoLV2.dll";
                else if (! library.isLoaded())
                    failure = "the DLL did not load: " + library.error();
                else if (ui == nullptr || std::string (ui->URI) != lv2ports::uiUri)
                    failure = "lv2ui_descriptor gives no UI " + std::string (lv2ports::uiUri);
                else if (! plugin.isValid())
                    failure = "the plug-in did not instantiate";

                if (! failure.empty())
                    return;

                plugin.activate();
                plugin.run (64);
            }

            ~Lv2EditorHost() override
            {
                closeEditor();

                if (plugin.isValid())
                    plugin.deactivate();
            }

            bool openEditor (HWND parent) override
            {
                touch = { this, &hostTouch };
                resize = { this, &hostResize };
                const LV2_Feature parentFeature { LV2_UI__parent, parent };
                const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
                const LV2_Feature touchFeature { LV2_UI__touch, &touch };
                const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
                const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
                const LV2_Feature* features[] { &parentFeature, &idleFeature, &touchFeature, &resizeFeature, &mapFeature, nullptr };

                LV2UI_Widget widget = nullptr;
                handle = ui->instantiate (ui, lv2ports::stereoUri, lv2host::bundlePath().c_str(),
                                          &hostWrite, this, &widget, features);

                if (handle == nullptr)
                    return false;

                idleInterface = ui->extension_data != nullptr
                                  ? static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface))
                                  : nullptr;

                // A host tells a new UI the current value of each control port.
                ui->port_event (handle, lv2ports::bass, sizeof (float), 0, &plugin.bass);
                return widget == GetWindow (parent, GW_CHILD) && idleInterface != nullptr;
            }

            void closeEditor() override
            {
                if (handle != nullptr)
                    ui->cleanup (handle);

                handle = nullptr;
            }

            void automate (float bass) override
            {
                plugin.bass = bass;
                plugin.run (64);

                if (handle != nullptr)
                    ui->port_event (handle, lv2ports::bass, sizeof (float), 0, &plugin.bass);
            }

            float hostBass() override  { return plugin.bass; }

            void idle() override
            {
                if (handle != nullptr && idleInterface != nullptr)
                    idleInterface->idle (handle);
            }

        private:
            static void hostWrite (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
            {
                auto& host = *static_cast<Lv2EditorHost*> (controller);

                if (port == lv2ports::bass && size == sizeof (float) && protocol == 0)
                {
                    // The host takes the UI's value into the plug-in's control port.
                    host.plugin.bass = *static_cast<const float*> (buffer);
                    host.events.push_back ({ HostEvent::value, host.plugin.bass });
                }
            }

            static void hostTouch (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
            {
                if (port == lv2ports::bass)
                    static_cast<Lv2EditorHost*> (h)->events.push_back ({ grabbed ? HostEvent::begin : HostEvent::end, 0.0f });
            }

            static int hostResize (LV2UI_Feature_Handle h, int width, int height)
            {
                auto& host = *static_cast<Lv2EditorHost*> (h);
                host.askedWidth = width;
                host.askedHeight = height;
                return 0;
            }

            lv2host::Library library;
            const LV2UI_Descriptor* ui = library.ui (0);
            lv2host::Features pluginFeatures;
            lv2host::Instance plugin { library, 2, 48000.0, pluginFeatures.get() };
            lv2host::UridMap urids;
            LV2UI_Touch touch {};
            LV2UI_Resize resize {};
            LV2UI_Handle handle = nullptr;
            const LV2UI_Idle_Interface* idleInterface = nullptr;
        };
    }

    std::unique_ptr<EditorHost> makeLv2Host()  { return std::make_unique<Lv2EditorHost>(); }
}
