// The audio call of Murvo.vst3 under a guard that sees every allocation and every lock on the
// calling thread. JUCE's host does work of its own around the plug-in's process call, so the
// test makes that call itself: the host loads and prepares the plug-in (setupProcessing,
// setActive, setProcessing), then the test calls IAudioProcessor::process directly, the way
// a host's audio thread does, with only the plug-in's code under the guard.

#include "JuceHostEnvironment.h"
#include "RealtimeGuard.h"
#include "Vst3AutomationPoint.h"
#include "Vst3TestSupport.h"

// The VST3 SDK's interfaces (from JUCE) have no virtual destructors, by design of its COM model.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#pragma GCC diagnostic pop

#include <set>

using namespace vst3test;
using murvo::test::RealtimeGuard;
namespace Vst = Steinberg::Vst;

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment());

    /** The plug-in's own audio processor interface behind JUCE's hosted instance. */
    Steinberg::IPtr<Vst::IAudioProcessor> audioProcessorOf (juce::AudioPluginInstance& instance)
    {
        struct Visitor : public juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override  { component = client.getIComponentPtr(); }
            Vst::IComponent* component = nullptr;
        };

        Visitor visitor;
        instance.getExtensions (visitor);

        Vst::IAudioProcessor* processor = nullptr;

        if (visitor.component != nullptr)
            visitor.component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));

        return Steinberg::owned (processor);
    }

    const auto bassParamId = (Vst::ParamID) ((juce::uint32) juce::String ("bass").hashCode() & 0x7fffffffu);
}

TEST (Vst3Realtime, TheAudioCallNeitherAllocatesNorLocksBeyondTheCallbackLock)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->prepare (48000.0, 512, 2));

    auto processor = audioProcessorOf (plugin->getInstance());
    ASSERT_NE (processor, nullptr);

    std::vector<float> a (512, 0.25f), b (512, -0.5f), c (512), d (512);
    float* separateIn[] = { a.data(), b.data() };
    float* separateOut[] = { c.data(), d.data() };

    struct Case { const char* what; float** in; float** out; int numSamples; };
    const Case cases[] = {
        { "separate buffers", separateIn, separateOut, 512 },
        { "in place",         separateIn, separateIn,  512 },
        { "short block",      separateIn, separateOut, 7 },
        { "one sample",       separateIn, separateOut, 1 },
    };

    std::set<const void*> locksSeen;

    for (int round = 0; round < 3; ++round)
        for (auto& k : cases)
        {
            SCOPED_TRACE (k.what);
            Vst::AudioBusBuffers input {}, output {};
            input.numChannels = output.numChannels = 2;
            input.channelBuffers32 = k.in;
            output.channelBuffers32 = k.out;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = k.numSamples;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &input;
            data.outputs = &output;

            std::size_t allocations = 0, locks = 0;
            std::vector<const void*> lockAddresses;

            {
                RealtimeGuard guard;
                const auto result = processor->process (data);
                allocations = guard.getNumAllocations();
                locks = guard.getNumLocks();
                lockAddresses = guard.getLocksOtherThan ({});
                EXPECT_EQ (result, Steinberg::kResultTrue);
            }

            // JUCE 7.0.5's wrapper copies each input bus's channel mapping, a std::vector,
            // by value on every call (ClientBufferMapperData::setUpInputChannels): one small
            // allocation a call, which the processor cannot avoid. Any other allocation, or a
            // JUCE that no longer makes this one, fails here.
            EXPECT_EQ (allocations, 1u) << "only the wrapper's copy of the input mapping";
            EXPECT_EQ (locks, 1u) << "the processor's callback lock, once";
            locksSeen.insert (lockAddresses.begin(), lockAddresses.end());
        }

    EXPECT_EQ (locksSeen.size(), 1u) << "always the same lock: the callback lock";
}

TEST (Vst3Realtime, AutomationInsideTheAudioCallTakesOnlyTheKnownLocks)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->prepare (48000.0, 512, 2));

    auto processor = audioProcessorOf (plugin->getInstance());
    ASSERT_NE (processor, nullptr);

    std::vector<float> left (512, 0.25f), right (512, -0.5f);
    float* channels[] = { left.data(), right.data() };

    for (int i = 0; i < 10; ++i)
    {
        vst3test::OnePoint automation (bassParamId, i / 10.0);
        Vst::AudioBusBuffers bus {};
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 512;
        data.numInputs = data.numOutputs = 1;
        data.inputs = data.outputs = &bus;
        data.inputParameterChanges = &automation;

        std::size_t allocations = 0, locks = 0;

        {
            RealtimeGuard guard;
            const auto result = processor->process (data);
            allocations = guard.getNumAllocations();
            locks = guard.getNumLocks();
            EXPECT_EQ (result, Steinberg::kResultTrue);
        }

        // VST3 hosts send automation inside the audio call, so the parameter change runs on
        // the audio thread: besides the callback lock, JUCE's wrapper takes its parameter's
        // listener lock (held for a few stores). The processor's own setParameter takes none;
        // this pins that no other lock or allocation joins them.
        EXPECT_EQ (allocations, 1u) << "only the wrapper's copy of the input mapping";
        EXPECT_EQ (locks, 2u) << "callback lock, JUCE's parameter listener lock";
    }

    // The last point arrived: the state now holds 0.9.
    const auto component = componentState (plugin->getState());
    ASSERT_GT (component.getSize(), 48u);
    EXPECT_EQ (juce::MemoryBlock (component.getData(), 48), snapshotAt (0.9f));
}
