// Murvo.vst3 loaded by a bare host of our own, the way a DAW's scanner does: dlopen, the
// module entry, the factory and its class descriptions, an audio component made and
// released, the module exit and dlclose. JUCE's VST3 host keeps every module it opened loaded
// until the program ends, so unloading is checked here, a hundred times over. Then, with the
// component and its controller connected as a DAW connects them, what JUCE's host would hide:
// the controller's own answers on Bass's texts, and the component's answer to damaged states.

#include "BareVst3Instance.h"
#include "ProcessThreads.h"
#include "Vst3StateRecords.h"
#include "Vst3TestSupport.h"
#include "TestDisplay.h"

// The VST3 SDK's interfaces (from JUCE) have no virtual destructors, by design of its COM model.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#pragma GCC diagnostic pop

#include <dlfcn.h>

#include <cstring>

using namespace vst3test;

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new ::testing::Environment());

    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();
    using GetFactoryFunction = Steinberg::IPluginFactory* (*)();

    bool isLoaded()
    {
        if (auto* handle = dlopen (MURVO_VST3_LIBRARY, RTLD_NOW | RTLD_NOLOAD))
        {
            dlclose (handle);
            return true;
        }

        return false;
    }

    /** One scan of the module: what it describes, and whether an audio component could be
        made and released. Empty on success, otherwise what failed. */
    std::string scanOnce (Steinberg::PClassInfo2* componentInfo = nullptr, Steinberg::PFactoryInfo* factoryInfo = nullptr)
    {
        auto* handle = dlopen (MURVO_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return std::string ("dlopen: ") + dlerror();

        std::string failure;
        auto entry = reinterpret_cast<ModuleEntryFunction> (dlsym (handle, "ModuleEntry"));
        auto exit = reinterpret_cast<ModuleExitFunction> (dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (handle, "GetPluginFactory"));

        if (entry == nullptr || exit == nullptr || getFactory == nullptr)
            failure = "an entry point is missing";
        else if (! entry (handle))
            failure = "ModuleEntry refused";
        else
        {
            if (auto* factory = getFactory())
            {
                Steinberg::PFactoryInfo info;
                factory->getFactoryInfo (&info);

                if (factoryInfo != nullptr)
                    *factoryInfo = info;

                Steinberg::IPluginFactory2* factory2 = nullptr;
                factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

                bool madeComponent = false;

                for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
                {
                    Steinberg::PClassInfo2 classInfo;

                    if (factory2 == nullptr || factory2->getClassInfo2 (i, &classInfo) != Steinberg::kResultOk)
                        continue;

                    if (std::strcmp (classInfo.category, kVstAudioEffectClass) != 0)
                        continue;

                    if (componentInfo != nullptr)
                        *componentInfo = classInfo;

                    Steinberg::Vst::IComponent* component = nullptr;

                    if (factory->createInstance (classInfo.cid, Steinberg::Vst::IComponent::iid,
                                                 reinterpret_cast<void**> (&component)) == Steinberg::kResultOk
                        && component != nullptr)
                    {
                        madeComponent = component->initialize (nullptr) == Steinberg::kResultOk;
                        component->terminate();
                        component->release();
                    }
                }

                if (factory2 != nullptr)
                    factory2->release();

                factory->release();

                if (! madeComponent)
                    failure = "no audio component could be made";
            }
            else
            {
                failure = "no factory";
            }

            exit();
        }

        dlclose (handle);
        return failure;
    }
}

TEST (Vst3Module, DescribesMurvoToABareHost)
{
    testsupport::useNoDisplay();

    Steinberg::PClassInfo2 component {};
    Steinberg::PFactoryInfo factory {};
    ASSERT_EQ (scanOnce (&component, &factory), "");

    EXPECT_STREQ (factory.vendor, "RAZudozo");
    EXPECT_STREQ (component.name, "Murvo");
    EXPECT_STREQ (component.vendor, "RAZudozo");
    EXPECT_STREQ (component.subCategories, "Fx");
    EXPECT_STREQ (component.version, "1.1.1");
    EXPECT_EQ (component.cardinality, Steinberg::PClassInfo::kManyInstances);
}

TEST (Vst3Module, LoadsAndUnloadsAHundredTimesLeavingNothingBehind)
{
    testsupport::useNoDisplay();

    ASSERT_EQ (scanOnce(), "");
    const int threadsBefore = testsupport::countThreads();
    int failures = 0, stillLoaded = 0, threadsLeft = 0;

    for (int i = 0; i < 100; ++i)
    {
        const auto failure = scanOnce();
        failures += failure.empty() ? 0 : 1;
        EXPECT_EQ (failure, "") << "cycle " << i;

        // The plug-in's message thread has stopped and the library is really gone.
        stillLoaded += isLoaded() ? 1 : 0;
        threadsLeft = juce::jmax (threadsLeft, testsupport::threadsAboveAfterSettling (threadsBefore));
    }

    EXPECT_EQ (failures, 0);
    EXPECT_EQ (stillLoaded, 0);
    EXPECT_EQ (threadsLeft, 0);
}

//==============================================================================
TEST (Vst3BareHost, BassTextFollowsTheValueAskedAboutAndTypedValuesAreRead)
{
    testsupport::useNoDisplay();

    BareVst3Instance plugin;
    ASSERT_EQ (plugin.whatFailed(), "");

    Vst::ParameterInfo bass {}, bypass {};
    ASSERT_TRUE (plugin.findParameter (u"Bass", bass));
    ASSERT_TRUE (plugin.findParameter (u"Bypass", bypass));

    // The IDs saved projects point at: Bass's from its text ID "bass", JUCE's Bypass after it.
    EXPECT_EQ (bass.id, (Vst::ParamID) juce::String ("bass").hashCode() & 0x7fffffffu);
    EXPECT_EQ (bypass.id, 1u);
    EXPECT_EQ (bass.defaultNormalizedValue, (double) 0.22f);
    EXPECT_NE (bass.flags & Vst::ParameterInfo::kCanAutomate, 0);
    EXPECT_NE (bypass.flags & Vst::ParameterInfo::kIsBypass, 0);

    auto& controller = plugin.getController();
    ASSERT_EQ (controller.setParamNormalized (bass.id, (double) 0.37f), Steinberg::kResultOk);

    struct TextCase { double value; std::u16string text; };
    const TextCase texts[] = { { 0.0, u"0 %" }, { 0.22, u"22 %" }, { (double) 0.22f, u"22 %" }, { 0.5, u"50 %" },
                               { (double) 0.53f, u"52 %" }, { 0.999, u"99 %" }, { 1.0, u"100 %" },
                               { 1.5, u"100 %" }, { -0.5, u"0 %" } };

    for (auto& c : texts)
        EXPECT_TRUE (plugin.textFor (bass.id, c.value) == c.text) << "value " << c.value;

    struct ValueCase { std::u16string text; bool read; double value; };
    const ValueCase values[] = {
        { u"50", true, 0.5 }, { u"50 %", true, 0.5 }, { u"50%", true, 0.5 }, { u" 50 % ", true, 0.5 },
        { u"22 %", true, (double) 0.22f }, { u"0 %", true, 0.0 }, { u"100 %", true, 1.0 },
        { u"12.5", true, 0.125 }, { u"150 %", true, 1.0 }, { u"-3", true, 0.0 },
        { u"", false, 0.0 }, { u"%", false, 0.0 }, { u"abc", false, 0.0 }, { u"50 dB", false, 0.0 },
        { u"5 0", false, 0.0 }, { u"nan", false, 0.0 }, { u"50 %%", false, 0.0 }, { u"\u0665\u0660", false, 0.0 },
    };

    for (auto& c : values)
    {
        SCOPED_TRACE (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (c.text.c_str())))
                        .quoted().toStdString());
        double value = -1.0;
        EXPECT_EQ (plugin.valueFor (bass.id, c.text, value), c.read);

        if (c.read)
        {
            EXPECT_EQ (value, c.value);
        }
    }

    // Every text the controller shows reads back to a value that shows it again.
    for (int percent = 0; percent <= 100; ++percent)
    {
        const auto shown = plugin.textFor (bass.id, percent / 100.0);
        double value = -1.0;
        ASSERT_TRUE (plugin.valueFor (bass.id, shown, value)) << percent;
        EXPECT_TRUE (plugin.textFor (bass.id, value) == shown) << percent;
    }

    // Asking changed nothing; the current value's text is the one every format shows.
    EXPECT_EQ (controller.getParamNormalized (bass.id), (double) 0.37f);
    EXPECT_TRUE (plugin.textFor (bass.id, controller.getParamNormalized (bass.id)) == u"37 %");

    // JUCE's Bypass keeps JUCE's answers; an ID nobody has is refused.
    EXPECT_TRUE (plugin.textFor (bypass.id, 1.0) == u"On");
    EXPECT_TRUE (plugin.textFor (bypass.id, 0.0) == u"Off");
    EXPECT_TRUE (plugin.textFor (12345u, 0.5) == u"(refused)");
    double unused = 0.0;
    EXPECT_FALSE (plugin.valueFor (12345u, u"50", unused));
}

TEST (Vst3BareHost, DamagedBypassRecordsAreRefusedAtOnceAndJucesOwnTaken)
{
    testsupport::useNoDisplay();

    BareVst3Instance plugin;
    ASSERT_EQ (plugin.whatFailed(), "");
    const auto before = plugin.getState();
    ASSERT_GT (before.size(), 48u);

    auto asBytes = [] (const juce::MemoryBlock& block) { return std::vector<char> (block.begin(), block.end()); };
    const auto snapshot = snapshotAt (0.81f);

    for (auto& c : damagedRecords())
    {
        SCOPED_TRACE (c.what);
        const auto state = asBytes (stateWithRecord (snapshot, c.record));
        Steinberg::tresult answer = Steinberg::kResultOk;
        answeredPromptly (c.what, [&] { answer = plugin.setState (state); });
        EXPECT_EQ (answer, Steinberg::kResultFalse);
        EXPECT_EQ (plugin.getState(), before);
    }

    for (auto& c : recordsJuceWrites())
    {
        SCOPED_TRACE (c.what);
        const auto state = asBytes (stateWithRecord (snapshot, c.record));
        EXPECT_EQ (plugin.setState (state), Steinberg::kResultOk);
        const auto after = plugin.getState();
        ASSERT_GE (after.size(), snapshot.getSize());
        EXPECT_EQ (juce::MemoryBlock (after.data(), snapshot.getSize()), snapshot);
    }
}
