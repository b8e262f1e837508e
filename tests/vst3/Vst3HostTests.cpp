// An independent host, JUCE's own VST3PluginFormat, loads the built Murvo.vst3: what it reads
// of the plug-in, its parameters (Bass, and the Bypass that JUCE's wrapper adds), its audio
// against the processor driven directly and against the VST 2 build, the state, hostile
// states, and loading and unloading many times.

#include "JuceHostEnvironment.h"
#include "ProcessThreads.h"
#include "Vst3StateRecords.h"
#include "Vst3TestSupport.h"

using namespace vst3test;

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment());

    const juce::File vst2Plugin (MURVO_PLUGIN_PATH);

    void expectSameSamples (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected,
                            const std::string& what)
    {
        ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels()) << what;
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples()) << what;

        for (int ch = 0; ch < actual.getNumChannels(); ++ch)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << what << ", channel " << ch << ", sample " << i;
    }
}

//==============================================================================
TEST (Vst3Host, ReadsThePluginsIdentity)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);

    const auto& d = plugin->getDescription();
    EXPECT_EQ (d.name, "Murvo");
    EXPECT_EQ (d.manufacturerName, "RAZudozo");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.version, "1.1.1");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto& instance = plugin->getInstance();
    EXPECT_EQ (instance.getName(), "Murvo");
    EXPECT_TRUE (instance.hasEditor());
    EXPECT_FALSE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_EQ (instance.getNumPrograms(), 0);
    EXPECT_EQ (instance.getLatencySamples(), 0);
    EXPECT_EQ (instance.getTailLengthSeconds(), 0.0);
}

TEST (Vst3Host, TakesMonoToMonoAndStereoToStereoOnly)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    auto& instance = plugin->getInstance();

    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(),   Set::mono(),   true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(),   Set::stereo(), false },
        { Set::stereo(), Set::mono(),   false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (auto& c : cases)
    {
        auto layout = instance.getBusesLayout();
        ASSERT_EQ (layout.inputBuses.size(), 1);
        ASSERT_EQ (layout.outputBuses.size(), 1);
        layout.inputBuses.getReference (0) = c.in;
        layout.outputBuses.getReference (0) = c.out;

        const auto before = instance.getBusesLayout();
        EXPECT_EQ (instance.setBusesLayout (layout), c.accepted) << c.in.getDescription() << " to " << c.out.getDescription();

        if (! c.accepted)
        {
            EXPECT_TRUE (instance.getBusesLayout() == before) << "a refused layout changes nothing";
        }
    }
}

TEST (Vst3Host, SeesBassWithItsPermanentIdDefaultAndText)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);

    auto* bass = dynamic_cast<juce::HostedAudioProcessorParameter*> (plugin->getInstance().getParameters()[0]);
    ASSERT_NE (bass, nullptr);
    EXPECT_EQ (bass->getName (100), "Bass");
    EXPECT_EQ (bass->getValue(), 0.22f);
    EXPECT_EQ (bass->getDefaultValue(), 0.22f);
    EXPECT_EQ (bass->getCurrentValueAsText(), "22 %");
    EXPECT_TRUE (bass->isAutomatable());

    // The wrapper derives the VST3 parameter ID from the processor's parameter ID "bass";
    // projects store automation under it, so this number must never change.
    const auto expectedId = (juce::uint32) juce::String ("bass").hashCode() & 0x7fffffffu;
    EXPECT_EQ (bass->getParameterID(), juce::String (expectedId));
    EXPECT_EQ (bass->getParameterID(), "3016415");

    struct Case { float value; const char* text; };
    const Case cases[] = { { 0.53f, "52 %" }, { 0.59f, "58 %" }, { 1.0f, "100 %" }, { 0.0f, "0 %" }, { 0.999f, "99 %" } };

    for (auto& c : cases)
    {
        plugin->setParameter (0, c.value);
        EXPECT_EQ (plugin->getParameter (0), c.value);
        EXPECT_EQ (bass->getCurrentValueAsText(), c.text);
    }
}

TEST (Vst3Host, BassTextFollowsTheValueAskedAboutAndTypedValuesAreRead)
{
    // Hosts label automation points and the value under the mouse with the text of values
    // Bass does not hold, and pass on what the user types: the plug-in's controller answers
    // both (getParamStringByValue, getParamValueByString) while Bass sits elsewhere.
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    auto* bass = plugin->getInstance().getParameters()[0];
    ASSERT_NE (bass, nullptr);
    plugin->setParameter (0, 0.37f);

    struct TextCase { float value; const char* text; };
    const TextCase texts[] = { { 0.0f, "0 %" }, { 0.22f, "22 %" }, { 0.5f, "50 %" }, { 0.53f, "52 %" },
                               { 0.999f, "99 %" }, { 1.0f, "100 %" } };

    for (auto& c : texts)
        EXPECT_EQ (bass->getText (c.value, 100), juce::String (c.text)) << "value " << c.value;

    struct ValueCase { const char* text; float value; };
    const ValueCase values[] = { { "50", 0.5f }, { "50 %", 0.5f }, { "50%", 0.5f }, { "22 %", 0.22f },
                                 { "0 %", 0.0f }, { "100 %", 1.0f }, { "12.5 %", 0.125f }, { "150", 1.0f },
                                 // Refused: JUCE's host then reads the digits itself (50), which no
                                 // value the plug-in gives (0 to 1) can be.
                                 { "50 dB", 50.0f } };

    for (auto& c : values)
        EXPECT_EQ (bass->getValueForText (c.text), c.value) << "text \"" << c.text << "\"";

    // A typed whole per cent reads back as itself, where 0.53f alone would show 52 %.
    EXPECT_EQ (bass->getText (bass->getValueForText ("53 %"), 100), "53 %");

    // Asking changed nothing.
    EXPECT_EQ (plugin->getParameter (0), 0.37f);
    EXPECT_EQ (bass->getCurrentValueAsText(), "37 %");

    // JUCE's Bypass switch keeps JUCE's answers, and its ID: the one after the processor's
    // parameters, where old projects' Bypass automation points.
    auto* bypass = dynamic_cast<juce::HostedAudioProcessorParameter*> (plugin->getInstance().getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "1");
    EXPECT_EQ (bypass->getText (1.0f, 100), "On");
    EXPECT_EQ (bypass->getText (0.0f, 100), "Off");
}

TEST (Vst3Host, SeesTheWrappersBypassWhichPassesTheInputThrough)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    auto& instance = plugin->getInstance();

    // JUCE's VST3 wrapper adds a switch of its own, since VST3 hosts expect one: the second
    // parameter, flagged as the bypass, off at first.
    ASSERT_EQ (plugin->getNumParameters(), 2);
    auto* bypass = instance.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, instance.getParameters()[1]);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass->getValue(), 0.0f);
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);

    const auto signal = makeSignal (2, 4096, 44100.0);
    ASSERT_TRUE (plugin->prepare (44100.0, 512, 2));
    plugin->setParameter (0, 0.8f);

    bypass->setValue (1.0f);
    auto bypassed = signal;
    plugin->process (bypassed);
    expectSameSamples (bypassed, signal, "bypassed");

    bypass->setValue (0.0f);
    auto processed = signal;
    plugin->process (processed);
    EXPECT_GT (processed.getMagnitude (0, 4096) - signal.getMagnitude (0, 4096), 0.0f) << "processing again once bypass is off";
}

TEST (Vst3Host, OutputEqualsTheProcessorDrivenDirectly)
{
    struct Case { int numChannels; double sampleRate; int blockSize; float bass; };
    // JUCE's host passes a value on only when it differs from the plug-in's current one, so
    // none of these is the initial 0.22.
    const Case cases[] = { { 2, 44100.0, 512, 0.3f }, { 2, 48000.0, 128, 0.9f }, { 1, 44100.0, 300, 0.5f }, { 1, 96000.0, 64, 0.25f } };

    for (auto& c : cases)
    {
        const auto signal = makeSignal (c.numChannels, 20 * c.blockSize, c.sampleRate);

        auto plugin = loadMurvo();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->prepare (c.sampleRate, c.blockSize, c.numChannels));
        plugin->setParameter (0, c.bass);
        auto hosted = signal;
        plugin->process (hosted);

        expectSameSamples (hosted, renderDirectly (signal, c.sampleRate, c.blockSize, c.bass),
                           std::to_string (c.numChannels) + " channels at " + std::to_string ((int) c.sampleRate) + " Hz");
    }
}

TEST (Vst3Host, RendersEqualToTheVst2PluginLoadedByPath)
{
    // The render tool's way in: HostedPlugin::load picks the format from the path.
    for (const int numChannels : { 1, 2 })
    {
        const auto signal = makeSignal (numChannels, 44100, 44100.0);
        juce::AudioBuffer<float> outputs[2];
        const juce::File paths[] = { vst2Plugin, bundle() };
        const char* formats[] = { "VST", "VST3" };

        for (int k = 0; k < 2; ++k)
        {
            juce::String error;
            auto plugin = HostedPlugin::load (paths[k], error);
            ASSERT_NE (plugin, nullptr) << error;
            EXPECT_EQ (plugin->getDescription().pluginFormatName, formats[k]);
            ASSERT_TRUE (plugin->prepare (44100.0, 512, numChannels));
            plugin->setParameter (0, 0.7f);
            outputs[k] = signal;
            plugin->process (outputs[k]);
        }

        expectSameSamples (outputs[1], outputs[0], "VST3 against VST 2, " + std::to_string (numChannels) + " channels");
    }
}

TEST (Vst3Host, StateHoldsTheSnapshotAndRoundTrips)
{
    auto first = loadMurvo();
    auto second = loadMurvo();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // A new instance's component state begins with the processor's 48-byte snapshot; JUCE's
    // wrapper appends its own record of the bypass switch after it.
    const auto initial = componentState (first->getState());
    const auto initialSnapshot = snapshotAt (0.22f);
    ASSERT_EQ (initialSnapshot.getSize(), 48u);
    ASSERT_GT (initial.getSize(), 48u);
    EXPECT_EQ (juce::MemoryBlock (initial.getData(), 48), initialSnapshot);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (initial.getData()) + initial.getSize() - 15, "JUCEPrivateData", 15), 0);

    first->setParameter (0, 0.63f);
    const auto saved = first->getState();
    const auto savedComponent = componentState (saved);
    ASSERT_GT (savedComponent.getSize(), 48u);
    EXPECT_EQ (juce::MemoryBlock (savedComponent.getData(), 48), snapshotAt (0.63f));

    second->setState (saved);
    EXPECT_EQ (second->getParameter (0), 0.63f);
    EXPECT_EQ (componentState (second->getState()), componentState (saved));

    // The processor's snapshot alone, as another host might hand it back, restores too.
    auto third = loadMurvo();
    ASSERT_NE (third, nullptr);
    third->setState (hostStateWithComponent (snapshotAt (0.41f)));
    EXPECT_EQ (third->getParameter (0), 0.41f);
}

TEST (Vst3Host, RefusesHostileStatesWithNothingChanged)
{
    const auto good = snapshotAt (0.9f);

    auto replaced = [] (juce::MemoryBlock block, int offset, const std::string& bytes)
    {
        block.copyFrom (bytes.data(), offset, bytes.size());
        return block;
    };

    // A valid snapshot followed by JUCE's trailer (eight zero bytes, a record, the record's
    // size, "JUCEPrivateData"), with the size field saying claimedSize. JUCE's own restore
    // reads outside the block when the size does not fit: the plug-in must refuse it first.
    auto withTrailer = [&good] (juce::uint64 claimedSize, const juce::MemoryBlock& record = {})
    {
        juce::MemoryOutputStream out;
        out.write (good.getData(), good.getSize());
        out.writeInt64 (0);
        out.write (record.getData(), record.getSize());
        out.writeInt64 ((juce::int64) claimedSize);
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    };

    juce::MemoryBlock noise (1000);
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    struct Case { const char* what; juce::MemoryBlock component; };
    const Case cases[] = {
        { "empty", {} },
        { "three bytes", juce::MemoryBlock ("VC2", 3) },
        { "random bytes", noise },
        { "snapshot cut short", juce::MemoryBlock (good.getData(), 30) },
        { "another element", replaced (good, 9, "ZKVMURVOSETTINGX") },
        { "Bass not a number", replaced (good, 32, "nan\"/>     ") },
        { "Bass infinite", replaced (good, 32, "inf\"/>     ") },
        { "wrong magic", replaced (good, 0, "XC2!") },
        { "text length zero", replaced (good, 4, std::string (4, '\0')) },
        { "trailer claiming more than the block", withTrailer (1u << 20) },
        { "trailer claiming everything", withTrailer (~(juce::uint64) 0) },
        { "trailer claiming the snapshot too", withTrailer (good.getSize() + 1) },
        { "trailer alone, claiming its zeroes", juce::MemoryBlock (withTrailer (8).begin() + 48, 31) },
    };

    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    plugin->setParameter (0, 0.37f);
    const auto before = componentState (plugin->getState());

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        plugin->setState (hostStateWithComponent (c.component));
        EXPECT_EQ (plugin->getParameter (0), 0.37f);
        EXPECT_EQ (componentState (plugin->getState()), before);
    }

    // The control cases: the good snapshot is taken, alone and with JUCE's own sound trailer
    // (a state another instance saved).
    plugin->setState (hostStateWithComponent (good));
    EXPECT_EQ (plugin->getParameter (0), 0.9f);

    auto other = loadMurvo();
    ASSERT_NE (other, nullptr);
    other->setParameter (0, 0.45f);
    plugin->setState (hostStateWithComponent (componentState (other->getState())));
    EXPECT_EQ (plugin->getParameter (0), 0.45f);
}

TEST (Vst3Host, OnlyTheBypassRecordJuceWritesIsTakenAndDamagedOnesAreRefusedAtOnce)
{
    // JUCE's restore hands the record after the snapshot to its ValueTree reader, which
    // trusts the counts inside: anything but the record JUCE writes is refused whole, at once.
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    plugin->setParameter (0, 0.37f);
    const auto before = componentState (plugin->getState());
    const auto snapshot = snapshotAt (0.81f);

    for (auto& c : damagedRecords())
    {
        SCOPED_TRACE (c.what);
        const auto state = hostStateWithComponent (stateWithRecord (snapshot, c.record));
        answeredPromptly (c.what, [&] { plugin->setState (state); });
        EXPECT_EQ (plugin->getParameter (0), 0.37f);
        EXPECT_EQ (componentState (plugin->getState()), before);
    }

    // The control cases: each record JUCE writes is taken, with the snapshot before it.
    auto* bypass = plugin->getInstance().getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    float bass = 0.1f;

    for (auto& c : recordsJuceWrites())
    {
        SCOPED_TRACE (c.what);
        bass += 0.1f;
        plugin->setState (hostStateWithComponent (stateWithRecord (snapshotAt (bass), c.record)));
        EXPECT_EQ (plugin->getParameter (0), bass);
        EXPECT_EQ (bypass->getValue(), c.what == "Bypass on" ? 1.0f : 0.0f);
    }
}

TEST (Vst3Host, LoadsAndUnloadsAHundredTimesLeavingNoThreadBehind)
{
    // One load first, so that threads the host side starts once are there before counting.
    loadMurvo();
    const int threadsBefore = testsupport::countThreads();
    int loaded = 0, threadsLeft = 0;

    for (int i = 0; i < 100; ++i)
    {
        {
            auto plugin = loadMurvo();
            loaded += plugin != nullptr ? 1 : 0;

            if (plugin != nullptr && i % 10 == 0)
            {
                ASSERT_TRUE (plugin->prepare (44100.0, 256, 2));
                auto buffer = makeSignal (2, 256, 44100.0);
                plugin->processBlock (buffer);
            }
        }

        threadsLeft = juce::jmax (threadsLeft, testsupport::threadsAboveAfterSettling (threadsBefore));
    }

    EXPECT_EQ (loaded, 100);
    EXPECT_EQ (threadsLeft, 0);
}

TEST (Vst3Host, EditorIs300By300WithoutADisplay)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->getInstance().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 300);
}
