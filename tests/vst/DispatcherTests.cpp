// The VST 2 tables as a host sees them, through direct dispatcher calls on the built
// Murvo.so: header fields, requests, strings and their limits, canDo, speaker arrangements
// and pins, chunks, null pointers and unknown requests.

#include "TestDisplay.h"
#include "DirectHost.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

using namespace directhost;

namespace
{
    /** No X server for this program: editors can be made, but not shown. An empty DISPLAY
        would not do, as JUCE then tries :0, where another test's Xvfb may come and go. */
    struct NoDisplay : public ::testing::Environment
    {
        // Runs once before any test of this program, so every instance made below already sees the
        // display setting chosen here.
        void SetUp() override  { testsupport::useNoDisplay(); }
    };

    // Registering the environment in a static initialiser makes it take part before the first test
    // runs. GoogleTest takes ownership of the object passed in.
    const auto* noDisplay = ::testing::AddGlobalTestEnvironment (new NoDisplay());

    // One library is loaded for the whole suite, and each test gets a fresh instance of its own.
    class Dispatcher : public ::testing::Test
    {
    protected:
        // The library is loaded once for all tests of the suite and unloaded after the last one.
        // Instances made in one test therefore share the library's global state with instances
        // made in later tests.
        static void SetUpTestSuite()    { library = new Library(); }
        static void TearDownTestSuite() { delete library; library = nullptr; }

        // The order matters here. The version is restored because one test sets it to 0, and the
        // entry point reads it when it makes an instance. The recorded calls are cleared last, so
        // each test sees only the calls its own steps cause.
        void SetUp() override
        {
            ASSERT_TRUE (library->isLoaded()) << library->error();
            host().version = 2400;
            instance = std::make_unique<Instance> (*library);
            ASSERT_NE (instance->get(), nullptr);
            host().takeCalls();
        }

        // Const access is enough, because every Instance method used by the tests is const.
        const Instance& plugin() const { return *instance; }

        static Library* library;
        // Destroyed after each test, which makes the Instance destructor send effClose.
        std::unique_ptr<Instance> instance;
    };

    Library* Dispatcher::library = nullptr;

    // Value-initialised, so every field other than type and channel count is zero. For example,
    // arrangement (kSpeakerArrStereo, 2) gives a stereo record with 2 channels.
    SpeakerArrangement arrangement (Int32 type, Int32 channels)
    {
        SpeakerArrangement a {};
        a.type = type;
        a.numChannels = channels;
        return a;
    }
}

//==============================================================================
TEST_F (Dispatcher, HeaderFieldsDescribeTheEffect)
{
    const auto& e = *plugin().get();

    EXPECT_EQ (e.magic, effectMagic);
    EXPECT_EQ (e.numPrograms, 0);
    EXPECT_EQ (e.numParams, 1);
    EXPECT_EQ (e.numInputs, 2);
    EXPECT_EQ (e.numOutputs, 2);
    // The flags are compared as one whole number. They are compared again after effOpen, so
    // opening must not change them.
    EXPECT_EQ (e.flags, 0x231);
    EXPECT_EQ (e.initialDelay, 0);
    EXPECT_EQ (e.uniqueID, 0x4D72766F);
    EXPECT_EQ (e.version, 0x00010101);
    EXPECT_NE (e.dispatcher, nullptr);
    EXPECT_NE (e.process, nullptr);
    EXPECT_NE (e.processReplacing, nullptr);
    EXPECT_EQ (e.processDoubleReplacing, nullptr);
    EXPECT_NE (e.setParameter, nullptr);
    EXPECT_NE (e.getParameter, nullptr);
    EXPECT_EQ (e.user, nullptr);

    plugin().dispatch (effOpen);
    EXPECT_EQ (e.flags, 0x231);
}

TEST_F (Dispatcher, BothEntryPointsMakeInstances)
{
    // Each exported entry point must make a new effect record with the same unique ID. Each record
    // is closed when `other` goes out of scope at the end of its iteration.
    for (auto* name : { "VSTPluginMain", "main_macho" })
    {
        auto entry = library->entry (name);
        ASSERT_NE (entry, nullptr) << name;

        Instance other (*library, entry);
        ASSERT_NE (other.get(), nullptr) << name;
        EXPECT_EQ (other->uniqueID, 0x4D72766F) << name;
        // A different pointer from the fixture's record shows that every call to an entry point
        // makes a new instance rather than handing back a shared one.
        EXPECT_NE (other.get(), plugin().get()) << name;
    }
}

TEST_F (Dispatcher, OnlyTheEntryPointsAreExported)
{
    // The dynamic symbol table of the built library, read by the system's own tool.
    auto* pipe = popen ("nm -D --defined-only " MURVO_PLUGIN_PATH, "r");
    ASSERT_NE (pipe, nullptr);

    std::set<std::string> exported;
    char line[512];

    while (std::fgets (line, sizeof (line), pipe) != nullptr)
    {
        char address[64], type[8], name[400];

        // Each defined symbol line has three fields: address, type and name. The field widths stay
        // one below each buffer's size. Lines that yield fewer than three fields are skipped.
        if (std::sscanf (line, "%63s %7s %399s", address, type, name) == 3)
            exported.insert (name);
    }

    // A zero from pclose means nm ran and exited with status 0. If the tool is missing or fails,
    // the test fails here.
    EXPECT_EQ (pclose (pipe), 0);

    // MurvoEntry may be exported but is not required to be. Only the two VST entry points are
    // checked for presence.
    const std::set<std::string> allowed { "VSTPluginMain", "main_macho", "MurvoEntry" };

    for (auto& name : exported)
        EXPECT_TRUE (allowed.count (name) == 1) << "unexpected export " << name;

    EXPECT_EQ (exported.count ("VSTPluginMain"), 1u);
    EXPECT_EQ (exported.count ("main_macho"), 1u);
}

TEST_F (Dispatcher, HostsThatReportNoVersionGetNoPlugin)
{
    // With version 0 the entry point refuses to make an instance. The version is set back to 2400
    // before the second call, so that call fails only because its callback is null.
    host().version = 0;
    EXPECT_EQ (library->entry() (hostCallback), nullptr);

    host().version = 2400;
    EXPECT_EQ (library->entry() (nullptr), nullptr);
}

//==============================================================================
TEST_F (Dispatcher, NumericRequestsAnswerTheirTable)
{
    struct Case { const char* what; Int32 opcode; Int32 index; IntPtr value; IntPtr expected; };

    const Case cases[] =
    {
        { "vendor version",               effGetVendorVersion,       0, 0, 0x00010101 },
        { "category: effect",             effGetPlugCategory,        0, 0, 1 },
        { "VST version",                  effGetVstVersion,          0, 0, 2400 },
        { "tail size",                    effGetTailSize,            0, 0, 0 },
        { "events refused",               effProcessEvents,          0, 0, 0 },
        { "bypass refused",               effSetBypass,              0, 1, 0 },
        { "current program",              effGetProgram,             0, 0, 0 },
        { "program name by index 0",      effGetProgramNameIndexed,  0, 0, 0 },
        { "program name by index 5",      effGetProgramNameIndexed,  5, 0, 0 },
        { "parameter 0 automatable",      effCanBeAutomated,         0, 0, 1 },
        { "parameter 1 does not exist",   effCanBeAutomated,         1, 0, 0 },
        { "parameter -1 does not exist",  effCanBeAutomated,        -1, 0, 0 },
        { "editor idle",                  effEditIdle,               0, 0, 0 },
        { "unknown: 9",                   9,                         0, 0, 0 },
        { "unknown: effIdentify",         effIdentify,               0, 0, 0 },
        { "unknown: effGetSpeakerArr.",   effGetSpeakerArrangement,  0, 0, 0 },
        { "unknown: precision",           effSetProcessPrecision,    0, 1, 0 },
        { "unknown: 80",                  80,                        0, 0, 0 },
        { "unknown: 12345",               12345,                     0, 0, 0 },
        { "unknown: -1",                  -1,                        0, 0, 0 },
    };

    // Each row is sent with a null pointer and an opt of 0, through the defaults of
    // Instance::dispatch.
    for (auto& c : cases)
        EXPECT_EQ (plugin().dispatch (c.opcode, c.index, c.value), c.expected) << c.what;
}

TEST_F (Dispatcher, StringsAnswerTheirTableWithinTheirLimits)
{
    struct Case { const char* what; Int32 opcode; Int32 index; const char* expected; size_t maxBytes; };

    const Case cases[] =
    {
        { "effect name",        effGetEffectName,    0, "Murvo",    63 },
        { "vendor",             effGetVendorString,  0, "RAZudozo", 63 },
        { "product",            effGetProductString, 0, "Murvo",    63 },
        { "parameter name",     effGetParamName,     0, "Bass",     15 },
        { "parameter 1 name",   effGetParamName,     1, "",         15 },
        { "parameter display",  effGetParamDisplay,  0, "22 %",     23 },
        { "parameter 1 text",   effGetParamDisplay,  1, "0 %",      23 },
        { "parameter label",    effGetParamLabel,    0, "",         23 },
        { "program name",       effGetProgramName,   0, "",         23 },
    };

    for (auto& c : cases)
    {
        // Bytes after the limit and its terminating zero must stay as the host left them.
        char buffer[256];
        // 0x7f marks bytes the plug-in has not written. For the effect name the limit is 63, so
        // the terminator may sit at index 63 at the latest, and bytes 64 to 255 must keep their
        // 0x7f.
        std::memset (buffer, 0x7f, sizeof (buffer));

        plugin().dispatch (c.opcode, c.index, 0, buffer);

        EXPECT_STREQ (buffer, c.expected) << c.what;
        EXPECT_LE (std::strlen (buffer), c.maxBytes) << c.what;

        // The loop starts one past the limit because index maxBytes may hold the terminating zero.
        // ASSERT stops at the first written byte instead of reporting every byte after it.
        for (size_t i = c.maxBytes + 1; i < sizeof (buffer); ++i)
            ASSERT_EQ (buffer[i], 0x7f) << c.what << ": byte " << i << " written";
    }
}

TEST_F (Dispatcher, ParameterTextFollowsTheHostsValues)
{
    struct Case { float value; const char* text; };

    // The expected texts follow the float's stored value taken down to a whole percent. 0.53f is
    // stored just below 0.53, so it shows as 52 %, not 53 %, and 0.999f shows as 99 %.
    const Case cases[] = { { 0.0f, "0 %" }, { 0.53f, "52 %" }, { 0.59f, "58 %" }, { 1.0f, "100 %" }, { 0.999f, "99 %" } };

    for (auto& c : cases)
    {
        plugin()->setParameter (plugin().get(), 0, c.value);
        // Exact float equality: the value read back must be the value set, unquantised.
        EXPECT_EQ (plugin()->getParameter (plugin().get(), 0), c.value);
        EXPECT_EQ (plugin().text (effGetParamDisplay, 0), c.text);
    }
}

TEST_F (Dispatcher, ParametersTheHostCannotMeanAreIgnored)
{
    plugin()->setParameter (plugin().get(), 0, 0.4f);

    // NaN and both infinities must each leave the earlier 0.4 in place.
    for (float bad : { std::nanf (""), INFINITY, -INFINITY })
    {
        plugin()->setParameter (plugin().get(), 0, bad);
        EXPECT_EQ (plugin()->getParameter (plugin().get(), 0), 0.4f);
    }

    // Index 7 is out of range. The set is ignored, the get answers 0, and parameter 0 keeps its
    // value.
    plugin()->setParameter (plugin().get(), 7, 0.9f);
    EXPECT_EQ (plugin()->getParameter (plugin().get(), 7), 0.0f);
    EXPECT_EQ (plugin()->getParameter (plugin().get(), 0), 0.4f);

    // The host's own automation is not echoed back to it.
    EXPECT_TRUE (host().takeCalls().empty());
}

TEST_F (Dispatcher, CanDoAnswersItsTable)
{
    struct Case { const char* query; IntPtr expected; };

    // Matching is exact and case-sensitive: a trailing X, a capital R or an empty query each
    // answer 0, not 1.
    const Case cases[] =
    {
        { "receiveVstEvents", -1 },   { "receiveVstMidiEvent", -1 }, { "receiveVstMidiEvents", -1 },
        { "sendVstEvents", -1 },      { "sendVstMidiEvent", -1 },    { "sendVstMidiEvents", -1 },
        { "receiveVstTimeInfo", 1 },  { "conformsToWindowRules", 1 },
        { "openCloseAnyThread", -1 },
        { "bypass", 0 }, { "offline", 0 }, { "", 0 }, { "receiveVstTimeInfoX", 0 }, { "ReceiveVstTimeInfo", 0 },
    };

    for (auto& c : cases)
        EXPECT_EQ (plugin().dispatch (effCanDo, 0, 0, const_cast<char*> (c.query)), c.expected) << c.query;
}

//==============================================================================
TEST_F (Dispatcher, PinsBeforeAnyArrangementAreActiveStereoPairs)
{
    for (Int32 opcode : { effGetInputProperties, effGetOutputProperties })
    {
        for (Int32 index : { 0, 1 })
        {
            PinProperties pin;
            // Filled with 0x7f so that any write to the future bytes shows.
            std::memset (&pin, 0x7f, sizeof (pin));

            ASSERT_EQ (plugin().dispatch (opcode, index, 0, &pin), 1);
            EXPECT_EQ (std::string (pin.label), std::to_string (index + 1));
            EXPECT_EQ (std::string (pin.shortLabel), std::to_string (index + 1));
            EXPECT_EQ (pin.flags, kVstPinIsActive | kVstPinIsStereo);
            EXPECT_EQ (pin.arrangementType, 0);

            // Hosts with the short declaration have no room after the short label.
            for (auto byte : pin.future)
                ASSERT_EQ (byte, 0x7f);
        }

        // Only pins 0 and 1 exist. Index 2, a negative index and a large index each answer 0.
        PinProperties pin {};
        EXPECT_EQ (plugin().dispatch (opcode, 2, 0, &pin), 0);
        EXPECT_EQ (plugin().dispatch (opcode, -1, 0, &pin), 0);
        EXPECT_EQ (plugin().dispatch (opcode, 100, 0, &pin), 0);
    }
}

TEST_F (Dispatcher, OnlyMonoToMonoAndStereoToStereoArrangementsAreAccepted)
{
    struct Case { Int32 inType, inChannels, outType, outChannels; IntPtr expected; };

    // The rows run in order and share one instance, so a refusal is checked against the
    // arrangement left by the last acceptance, as in the row after mono to mono.
    const Case cases[] =
    {
        { kSpeakerArrMono,   1, kSpeakerArrStereo, 2, 0 },
        { kSpeakerArrStereo, 2, kSpeakerArrMono,   1, 0 },
        { 10,                6, 10,                6, 0 },
        { 3,                 3, 3,                 3, 0 },
        { kSpeakerArrEmpty,  0, kSpeakerArrEmpty,  0, 0 },
        { kSpeakerArrMono,  -1, kSpeakerArrMono,  -1, 0 },
        { kSpeakerArrMono,   1, kSpeakerArrMono,   1, 1 },
        { kSpeakerArrStereo, 2, kSpeakerArrMono,   1, 0 },   // refused after an acceptance too
        { kSpeakerArrStereo, 2, kSpeakerArrStereo, 2, 1 },
        { kSpeakerArrUserDefined, 1, kSpeakerArrUserDefined, 1, 1 },
    };

    // The running expectation starts as 2 channels, types 0 and active stereo pins, and changes
    // only when a row is accepted. After the mono row it is 1 channel, mono types and
    // kVstPinUseSpeaker. The stereo-to-mono row after it leaves all of that in place.
    Int32 channels = 2, inType = 0, outType = 0;
    Int32 expectedFlags = kVstPinIsActive | kVstPinIsStereo;

    for (auto& c : cases)
    {
        auto in = arrangement (c.inType, c.inChannels);
        auto out = arrangement (c.outType, c.outChannels);

        // The input arrangement's address travels in value and the output arrangement in ptr.
        EXPECT_EQ (plugin().dispatch (effSetSpeakerArrangement, 0, (IntPtr) &in, &out), c.expected)
            << c.inChannels << " -> " << c.outChannels;

        if (c.expected == 1)
        {
            channels = c.inChannels;
            inType = c.inType;
            outType = c.outType;
            expectedFlags = kVstPinUseSpeaker;
        }

        EXPECT_EQ (plugin()->numInputs, channels);
        EXPECT_EQ (plugin()->numOutputs, channels);

        PinProperties inputPin {}, outputPin {};
        // Input pin 1 is asked for even while the arrangement is mono, and it must still answer 1
        // and be labelled "2".
        ASSERT_EQ (plugin().dispatch (effGetInputProperties, 1, 0, &inputPin), 1);
        ASSERT_EQ (plugin().dispatch (effGetOutputProperties, 0, 0, &outputPin), 1);
        EXPECT_EQ (inputPin.flags, expectedFlags);
        EXPECT_EQ (outputPin.flags, expectedFlags);
        EXPECT_EQ (inputPin.arrangementType, inType);
        EXPECT_EQ (outputPin.arrangementType, outType);
        EXPECT_STREQ (inputPin.label, "2");
    }
}

//==============================================================================
TEST_F (Dispatcher, BankAndProgramChunksAreTheSameSnapshot)
{
    void* bank = nullptr;
    void* program = nullptr;
    // Index 0 asks for the bank chunk and index 1 for the program chunk. The plug-in sets the
    // pointer to its own data.
    const auto bankSize = plugin().dispatch (effGetChunk, 0, 0, &bank);
    // The bank bytes are copied before the second request, so the comparison does not depend on
    // whether the plug-in reuses its buffer.
    const std::string bankBytes (static_cast<const char*> (bank), (size_t) bankSize);
    const auto programSize = plugin().dispatch (effGetChunk, 1, 0, &program);

    ASSERT_EQ (bankSize, 48);
    ASSERT_EQ (programSize, 48);
    EXPECT_EQ (bankBytes, std::string (static_cast<const char*> (program), (size_t) programSize));
    EXPECT_EQ (bankBytes.substr (0, 4), std::string ("VC2!"));
    // The default parameter, shown as "22 %" by effGetParamDisplay, is stored as the text
    // 0.219999999.
    EXPECT_NE (bankBytes.find ("<ZKVMURVOSETTINGS Bass=\"0.219999999\"/>"), std::string::npos);
}

TEST_F (Dispatcher, ChunksCarryTheParameterBetweenInstances)
{
    for (Int32 kind : { 0, 1 })
    {
        plugin()->setParameter (plugin().get(), 0, 0.75f);
        void* data = nullptr;
        const auto size = plugin().dispatch (effGetChunk, kind, 0, &data);
        const std::string saved (static_cast<const char*> (data), (size_t) size);

        // A fresh instance from the same library receives the saved bytes, with their size in
        // value. effSetChunk answers 0 even when it takes the data.
        Instance other (*library);
        EXPECT_EQ (other.dispatch (effSetChunk, kind, (IntPtr) saved.size(), const_cast<char*> (saved.data())), 0);
        EXPECT_EQ (other->getParameter (other.get(), 0), 0.75f) << "chunk kind " << kind;
    }
}

TEST_F (Dispatcher, EmptyNullOrDamagedChunksChangeNothing)
{
    plugin()->setParameter (plugin().get(), 0, 0.3f);

    void* data = nullptr;
    const auto size = plugin().dispatch (effGetChunk, 0, 0, &data);
    std::string damaged (static_cast<const char*> (data), (size_t) size);
    // The first byte no longer matches the header. The truncated copy gets its first byte back as
    // 'V', so its first four bytes match the real chunk's header again but the data stops after 20
    // bytes.
    damaged[0] = 'X';
    std::string truncated = damaged.substr (0, 20);
    truncated[0] = 'V';

    struct Case { const char* what; IntPtr size; void* ptr; };

    const Case cases[] =
    {
        { "empty chunk",          0,                         damaged.data() },
        { "negative size",       -5,                         damaged.data() },
        { "null data",            48,                        nullptr },
        { "wrong magic",          (IntPtr) damaged.size(),   damaged.data() },
        { "cut short",            (IntPtr) truncated.size(), truncated.data() },
    };

    // Every bad chunk is tried as both bank and program, and each must leave the 0.3 set above.
    for (auto& c : cases)
        for (Int32 kind : { 0, 1 })
        {
            EXPECT_EQ (plugin().dispatch (effSetChunk, kind, c.size, c.ptr), 0) << c.what;
            EXPECT_EQ (plugin()->getParameter (plugin().get(), 0), 0.3f) << c.what;
        }
}

//==============================================================================
TEST_F (Dispatcher, NullPointersAreRefusedNotFollowed)
{
    const Int32 opcodes[] =
    {
        effGetEffectName, effGetVendorString, effGetProductString, effGetParamName, effGetParamDisplay,
        effGetParamLabel, effGetProgramName, effSetProgramName, effCanDo, effEditGetRect, effEditOpen,
        effGetChunk, effSetChunk, effGetInputProperties, effGetOutputProperties, effSetSpeakerArrangement,
        effGetProgramNameIndexed, effString2Parameter, effGetParameterProperties, effVendorSpecific,
    };

    for (auto opcode : opcodes)
        EXPECT_EQ (plugin().dispatch (opcode, 0, 48, nullptr), 0) << "opcode " << opcode;

    // A speaker arrangement request with only one of its two pointers.
    auto stereo = arrangement (kSpeakerArrStereo, 2);
    // Each of the two pointers is missing in turn: the output first, then the input.
    EXPECT_EQ (plugin().dispatch (effSetSpeakerArrangement, 0, (IntPtr) &stereo, nullptr), 0);
    EXPECT_EQ (plugin().dispatch (effSetSpeakerArrangement, 0, 0, &stereo), 0);

    // The calls above with a null effect record never reach an instance.
    EXPECT_EQ (plugin()->dispatcher (nullptr, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ (plugin()->getParameter (nullptr, 0), 0.0f);
    plugin()->setParameter (nullptr, 0, 0.5f);
    // Null buffers with 64 frames; the test passes as long as these calls return.
    plugin()->processReplacing (nullptr, nullptr, nullptr, 64);
    plugin()->process (nullptr, nullptr, nullptr, 64);
}

TEST_F (Dispatcher, EditorRectangleIs300By300AtTheOrigin)
{
    Rect* rect = nullptr;
    ASSERT_EQ (plugin().dispatch (effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (rect->top, 0);
    EXPECT_EQ (rect->left, 0);
    EXPECT_EQ (rect->bottom, 300);
    EXPECT_EQ (rect->right, 300);

    // Closing an editor that was never opened answers 0, and so does closing it a second time.
    EXPECT_EQ (plugin().dispatch (effEditClose), 0);
    EXPECT_EQ (plugin().dispatch (effEditClose), 0);
}

TEST_F (Dispatcher, AnEditorWithNowhereToShowIsRefused)
{
    // A window id, but no display to find it on.
    EXPECT_EQ (plugin().dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (IntPtr (0x2a00007))), 0);
    EXPECT_EQ (plugin().dispatch (effEditIdle), 0);
    EXPECT_EQ (plugin().dispatch (effEditClose), 0);

    Rect* rect = nullptr;
    // The rectangle is still given after a refused open.
    EXPECT_EQ (plugin().dispatch (effEditGetRect, 0, 0, &rect), 1);
}

TEST_F (Dispatcher, InstancesOpenAndCloseFromManyThreadsAtOnce)
{
    // Hosts scan and load plug-ins from worker threads; the shared message thread starts
    // and stops under all of them.
    for (int round = 0; round < 5; ++round)
    {
        std::vector<std::thread> threads;
        std::atomic<int> made { 0 };

        for (int t = 0; t < 6; ++t)
            threads.emplace_back ([&made]
            {
                for (int i = 0; i < 4; ++i)
                {
                    // Each instance is closed at the end of its own iteration, so every thread
                    // makes and closes instances in turn while the others do the same.
                    Instance other (*library);
                    made += other.get() != nullptr ? 1 : 0;
                    other.dispatch (effMainsChanged, 0, 1);
                    other->setParameter (other.get(), 0, 0.5f);
                }
            });

        for (auto& thread : threads)
            thread.join();

        // Six threads each make four instances, so every round must count 24 non-null effect
        // records.
        EXPECT_EQ (made.load(), 24);
    }
}
