/*
 * Builds one hosted instance of the plug-in module with no host framework between the test and the
 * plug-in. The constructor opens the library, calls its entry function and gets the factory. It
 * then creates and initialises the first audio-effect component, creates the controller class that
 * component names, and connects the two both ways. Each failing step records a reason and stops,
 * so whatFailed() tells the test where the chain broke and the destructor undoes only what was
 * made, in reverse. BytesStream is the in-memory stream handed to the component's state calls.
 */
#pragma once

// One instance of Murvo.vst3 made by a bare host of our own, with no JUCE between the test
// and the plug-in: the module loaded (dlopen; LoadLibrary on Windows), its entry, the factory, the audio component
// and its edit controller made from the factory, initialised and connected to each other as
// a DAW connects them. The test then calls the plug-in's VST3 interfaces directly and sees
// every answer as the plug-in gives it.

// The VST3 SDK's interfaces (from JUCE) have no virtual destructors, by design of its COM model.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#pragma GCC diagnostic pop

#ifdef _WIN32
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vst3test
{
    namespace Vst = Steinberg::Vst;

    //==============================================================================
    /** A host's stream over bytes it holds: what the plug-in reads a state from and writes
        one to. Lives on the stack; the plug-in counts references but never deletes it. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    class BytesStream final : public Steinberg::IBStream
    {
    public:
        // Position starts at 0, so a stream made from saved bytes is read from their start.
        explicit BytesStream (std::vector<char> initialContent = {}) : bytes (std::move (initialContent)) {}

        const std::vector<char>& content() const  { return bytes; }

        // Answers only the stream and base interface ids; any other id sets obj to null and
        // returns kNoInterface.
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::IBStream::iid)
                || Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::FUnknown::iid))
            {
                addRef();
                *obj = this;
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        // Nothing is counted: the stream lives as long as the scope that declares it, so these
        // return a constant and never delete.
        Steinberg::uint32 PLUGIN_API addRef() override   { return 1; }
        Steinberg::uint32 PLUGIN_API release() override  { return 1; }

        Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
        {
            // Negative once seek has moved past the end, and the clamp below then makes n zero.
            // Example: 10 bytes, position 8, asking for 4 gives n = 2 and position 10; a second
            // read gives 0.
            const auto available = (Steinberg::int64) bytes.size() - position;
            const auto n = (Steinberg::int32) std::max<Steinberg::int64> (0, std::min<Steinberg::int64> (numBytes, available));

            if (n > 0)
                std::memcpy (buffer, bytes.data() + position, (size_t) n);

            // Reading at or past the end still returns kResultOk, so the caller learns of the end
            // only from numBytesRead.
            position += n;

            if (numBytesRead != nullptr)
                *numBytesRead = n;

            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
        {
            // Refused before resize and copy, which would otherwise turn a negative count into a
            // huge size_t.
            if (numBytes < 0)
                return Steinberg::kInvalidArgument;

            const auto* first = static_cast<const char*> (buffer);
            // Only grows, so overwriting in the middle keeps the tail. Writing past the end after
            // a seek fills the gap with zeros: 4 bytes, position 6, writing 2 resizes to 8 with
            // bytes 4 and 5 zero.
            bytes.resize (std::max<size_t> (bytes.size(), (size_t) position + (size_t) numBytes));
            std::copy (first, first + numBytes, bytes.begin() + (long) position);
            position += numBytes;

            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;

            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
        {
            // kIBSeekSet counts from 0, kIBSeekCur from the current position, and any other mode
            // from the end. Example: 10 bytes, end mode, pos -3 gives position 7.
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (Steinberg::int64) bytes.size();

            // A target before the start is refused and leaves position unchanged; a target past
            // the end is allowed and handled by read and write.
            if (base + pos < 0)
                return Steinberg::kInvalidArgument;

            position = base + pos;

            if (result != nullptr)
                *result = position;

            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
        {
            if (pos != nullptr)
                *pos = position;

            return Steinberg::kResultOk;
        }

    private:
        std::vector<char> bytes;
        Steinberg::int64 position = 0;
    };
#pragma GCC diagnostic pop

    //==============================================================================
    /** The plug-in's audio component and edit controller, made, initialised and connected
        when constructed; disconnected, terminated, released and unloaded when destroyed.
        Everything comes from the test's thread, as from a host's UI thread. */
    class BareVst3Instance
    {
    public:
        // Each failing step sets failure and returns at once, leaving the later members null,
        // which the destructor's null checks rely on.
        BareVst3Instance()
        {
           #ifdef _WIN32
            handle = LoadLibraryA (MURVO_VST3_LIBRARY);

            if (handle == nullptr)
            {
                failure = "LoadLibrary: error " + std::to_string (GetLastError());
                return;
            }

            // A Windows module's entry takes no argument.
            auto entry = reinterpret_cast<bool (*)()> (symbol ("InitDll"));
            // entered is true only when the entry exists and returned true; the destructor calls
            // the exit function only then.
            entered = entry != nullptr && entry();
           #else
            // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here with
            // dlerror's text rather than at a later call.
            handle = dlopen (MURVO_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
            {
                failure = std::string ("dlopen: ") + dlerror();
                return;
            }

            auto entry = reinterpret_cast<bool (*) (void*)> (symbol ("ModuleEntry"));
            entered = entry != nullptr && entry (handle);
           #endif

            auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (symbol ("GetPluginFactory"));

            // Checked together, so a missing factory function and an entry that is missing or
            // returned false give the same message.
            if (getFactory == nullptr || ! entered)
            {
                failure = "the module's entry points";
                return;
            }

            factory = getFactory();

            if (factory == nullptr)
            {
                failure = "no factory";
                return;
            }

            // Stops at the first class in the audio-effect category. createInstance's result is
            // not read: a null component after the loop covers both no matching class and a
            // refused creation.
            for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
            {
                Steinberg::PClassInfo info;

                if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
            }

            // Initialised with no host context.
            if (component == nullptr || component->initialize (nullptr) != Steinberg::kResultOk)
            {
                failure = "no audio component";
                return;
            }

            // Zero-filled so the id is defined even if getControllerClassId leaves it untouched.
            Steinberg::TUID controllerClass {};

            // The checks short-circuit, so initialize runs only on a controller that was actually
            // created.
            if (component->getControllerClassId (controllerClass) != Steinberg::kResultOk
                || factory->createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != Steinberg::kResultOk
                || controller == nullptr
                || controller->initialize (nullptr) != Steinberg::kResultOk)
            {
                failure = "no edit controller";
                return;
            }

            component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
            controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));

            // connected is set only when both directions succeed.
            if (componentPoint == nullptr || controllerPoint == nullptr
                || componentPoint->connect (controllerPoint) != Steinberg::kResultOk
                || controllerPoint->connect (componentPoint) != Steinberg::kResultOk)
            {
                failure = "component and controller do not connect";
                return;
            }

            connected = true;
        }

        // Connections go first, then controller and component are terminated before release, then
        // the factory, and the module's exit and unload last, because every object's code lives in
        // the library being closed.
        ~BareVst3Instance()
        {
            if (connected)
            {
                componentPoint->disconnect (controllerPoint);
                controllerPoint->disconnect (componentPoint);
            }

            if (componentPoint != nullptr)  componentPoint->release();
            if (controllerPoint != nullptr) controllerPoint->release();

            if (controller != nullptr)
            {
                controller->terminate();
                controller->release();
            }

            if (component != nullptr)
            {
                component->terminate();
                component->release();
            }

            if (factory != nullptr)
                factory->release();

           #ifdef _WIN32
            if (entered)
                if (auto exit = reinterpret_cast<bool (*)()> (symbol ("ExitDll")))
                    exit();

            if (handle != nullptr)
                FreeLibrary (handle);
           #else
            if (entered)
                if (auto exit = reinterpret_cast<bool (*)()> (symbol ("ModuleExit")))
                    exit();

            if (handle != nullptr)
                dlclose (handle);
           #endif
        }

        BareVst3Instance (const BareVst3Instance&) = delete;
        BareVst3Instance& operator= (const BareVst3Instance&) = delete;

        /** Empty once the instance is ready, otherwise what failed. */
        const std::string& whatFailed() const  { return failure; }

        // Both dereference without a check; call them only when whatFailed() is empty.
        Vst::IComponent& getComponent()            { return *component; }
        Vst::IEditController& getController()      { return *controller; }

        /** The parameter the controller describes under this title, or none. */
        bool findParameter (const std::u16string& title, Vst::ParameterInfo& found)
        {
            // Linear scan; with duplicate titles the lowest index wins. On false, found holds
            // whatever the last getParameterInfo wrote.
            for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
                if (controller->getParameterInfo (i, found) == Steinberg::kResultOk
                    && std::u16string (reinterpret_cast<const char16_t*> (found.title)) == title)
                    return true;

            return false;
        }

        /** getParamStringByValue: the text, or "(refused)". */
        std::u16string textFor (Vst::ParamID id, double value)
        {
            // Zero-filled, so the conversion below, which stops at the first zero, finds a
            // terminator even if the controller writes fewer characters.
            Vst::String128 text {};

            if (controller->getParamStringByValue (id, value, text) != Steinberg::kResultOk)
                return u"(refused)";

            return std::u16string (reinterpret_cast<const char16_t*> (text));
        }

        /** getParamValueByString: true and the value, or false when refused. */
        bool valueFor (Vst::ParamID id, const std::u16string& text, double& value)
        {
            // Copies one UTF-16 unit per element and appends a zero, since the controller receives
            // only a pointer and reads up to the terminator.
            std::vector<Vst::TChar> typed (text.begin(), text.end());
            typed.push_back (0);
            return controller->getParamValueByString (id, typed.data(), value) == Steinberg::kResultOk;
        }

        /** The component's state, as a host saves it. */
        std::vector<char> getState()
        {
            // getState's result is ignored; the bytes written are returned, an empty vector when
            // none.
            BytesStream stream;
            component->getState (&stream);
            return stream.content();
        }

        /** Hands the component a state, as a host opening a project does: its answer. */
        Steinberg::tresult setState (const std::vector<char>& state)
        {
            // The stream reads its own copy of the state, from position 0.
            BytesStream stream (state);
            return component->setState (&stream);
        }

    private:
       #ifdef _WIN32
        // Null when the module exports no such name, which the constructor and destructor check
        // before calling.
        void* symbol (const char* name)  { return reinterpret_cast<void*> (GetProcAddress (handle, name)); }
        HMODULE handle = nullptr;
       #else
        void* symbol (const char* name)  { return dlsym (handle, name); }
        void* handle = nullptr;
       #endif
        // entered gates the module exit call; connected gates the disconnect calls.
        bool entered = false, connected = false;
        Steinberg::IPluginFactory* factory = nullptr;
        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
        // Empty while every step has succeeded; set by the first step that fails.
        std::string failure;
    };
}
