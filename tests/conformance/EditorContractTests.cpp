// The contract between a format adapter and the processor's editor, for both adapters compiled
// in: the processor is told an editor is going (editorBeingDeleted) before the editor is
// deleted, so that no one can reach a half-destroyed editor through the processor's
// getActiveEditor or be handed it again by createEditorIfNeeded. JUCE asserts the same in the
// editor's destructor, in debug builds only; this checks it in every build.

#include "TestDisplay.h"
#include "AudioUnitCalls.h"
#include "MurvoAudioUnit.h"
#include "PluginProcessor.h"
#include "VstAdapter.h"

#include <gtest/gtest.h>

#include <atomic>

extern "C" ComponentResult MurvoEntry (ComponentParameters*, void*);

namespace
{
    /** Set by the fixture editor's destructor: whether its processor still named it active. */
    std::atomic<int> editorsDeleted { 0 }, deletedWhileStillActive { 0 };

    class WatchfulEditor : public juce::AudioProcessorEditor
    {
    public:
        explicit WatchfulEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)  { setSize (300, 300); }

        ~WatchfulEditor() override
        {
            ++editorsDeleted;
            deletedWhileStillActive += processor.getActiveEditor() == this ? 1 : 0;
        }
    };

    /** The real processor with an editor that watches how it is deleted. */
    class Processor : public MurvoAudioProcessor
    {
    public:
        juce::AudioProcessorEditor* createEditor() override  { return new WatchfulEditor (*this); }
    };

    vst2::IntPtr silentHost (vst2::Effect*, vst2::Int32 opcode, vst2::Int32, vst2::IntPtr, void*, float)
    {
        return opcode == vst2::audioMasterVersion ? 2400 : 0;
    }
}

TEST (EditorContract, TheVstAdapterTellsTheProcessorBeforeDeletingTheEditor)
{
    testsupport::useNoDisplay();
    editorsDeleted = 0;
    deletedWhileStillActive = 0;

    auto* processor = new Processor();
    auto* effect = (new VstAdapter (silentHost, std::unique_ptr<juce::AudioProcessor> (processor)))->getEffect();

    // Made by the rectangle request, deleted by the close request; made again, and deleted
    // with the instance.
    vst2::Rect* rect = nullptr;
    ASSERT_EQ (effect->dispatcher (effect, vst2::effEditGetRect, 0, 0, &rect, 0.0f), 1);
    effect->dispatcher (effect, vst2::effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ (editorsDeleted.load(), 1);
    EXPECT_EQ (processor->getActiveEditor(), nullptr);

    ASSERT_EQ (effect->dispatcher (effect, vst2::effEditGetRect, 0, 0, &rect, 0.0f), 1);
    effect->dispatcher (effect, vst2::effClose, 0, 0, nullptr, 0.0f);

    EXPECT_EQ (editorsDeleted.load(), 2);
    EXPECT_EQ (deletedWhileStillActive.load(), 0) << "an editor was deleted while its processor still named it active";
}

TEST (EditorContract, TheAudioUnitViewTellsTheProcessorBeforeDeletingTheEditor)
{
    ComponentInstanceRecord record;
    record.entry = &MurvoEntry;
    ASSERT_EQ (OpenAComponent (&record), noErr);

    void* adapter = nullptr;
    UInt32 size = sizeof (adapter);
    ASSERT_EQ (AudioUnitGetProperty (&record, kMurvoProperty_AdapterObject, kAudioUnitScope_Global, 0, &adapter, &size), noErr);
    auto* processor = static_cast<MurvoAudioUnit*> (adapter)->getProcessor();

    auto name = CFStringCreateWithUTF8 ("Murvo_V1");
    ObjCClassLookup lookup { name, nullptr };
    size = sizeof (lookup);
    ASSERT_EQ (AudioUnitGetProperty (&record, kMurvoProperty_ObjCClassForName, kAudioUnitScope_Global, 0, &lookup, &size), noErr);
    CFRelease (name);
    ASSERT_NE (lookup.instance, nullptr);

    // A view made, released; another made, and the unit closed under it.
    auto* view = lookup.instance->uiViewForAudioUnit (&record, { 300.0, 300.0 });
    ASSERT_NE (view, nullptr);
    auto* editor = processor->getActiveEditor();
    ASSERT_NE (editor, nullptr);
    view->release();
    EXPECT_EQ (processor->getActiveEditor(), nullptr);

    view = lookup.instance->uiViewForAudioUnit (&record, { 300.0, 300.0 });
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (CloseComponent (&record), noErr);
    EXPECT_FALSE (view->hasEditor());
    view->release();
    lookup.instance->release();
}
