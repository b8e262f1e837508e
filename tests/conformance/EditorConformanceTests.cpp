// The editor of the built Murvo.so in a real X11 window (a private Xvfb display), opened and
// closed by JUCE's own VST host while an audio thread processes, and while processing is
// released or was never started.

#include "TestDisplay.h"
#include "ConformanceSupport.h"
#include "HostedPlugin.h"
#include "JuceHostEnvironment.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

using namespace conformance;

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment (true));

    std::unique_ptr<HostedPlugin> loadMurvo()  { return loadMurvoThroughJucesVstHost(); }

    /** Opens the editor in its own window on the display, lets it paint, and closes it. */
    void openAndCloseEditor (HostedPlugin& plugin, int round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.getInstance().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;
        EXPECT_EQ (editor->getWidth(), 300) << "round " << round;
        EXPECT_EQ (editor->getHeight(), 300) << "round " << round;
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr) << "round " << round;

        // The host moves the parameter while the window is up: the editor's timer follows it.
        plugin.setParameter (0, (float) (round % 5) / 4.0f);
        runHostMessages (120);
    }

    /** Blocks of full-scale noise through the plug-in on a thread of its own. */
    class AudioThread
    {
    public:
        explicit AudioThread (HostedPlugin& p) : plugin (p), thread ([this] { run(); }) {}
        ~AudioThread() { stop(); }

        void stop()
        {
            if (thread.joinable())
            {
                stopping = true;
                thread.join();
            }
        }

        std::atomic<int> blocks { 0 };
        std::string firstBad;

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, 256);

            for (unsigned i = 0; ! stopping.load(); ++i)
            {
                for (int c = 0; c < 2; ++c)
                {
                    const auto samples = noiseThenSilence (512, i + (unsigned) c);
                    buffer.copyFrom (c, 0, samples.data() + (i % 2) * 256, 256);
                }

                plugin.processBlock (buffer);

                for (int c = 0; c < 2 && firstBad.empty(); ++c)
                    firstBad = firstBadSample (buffer.getReadPointer (c), 256);

                ++blocks;
            }
        }

        HostedPlugin& plugin;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };
}

//==============================================================================
TEST (EditorConformance, OpensAndClosesWhileAudioRuns)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->prepare (48000.0, 256, 2));

    AudioThread audio (*plugin);

    for (int round = 0; round < 10; ++round)
        openAndCloseEditor (*plugin, round);

    while (audio.blocks.load() < 20)
        std::this_thread::yield();

    audio.stop();
    EXPECT_EQ (audio.firstBad, "");
    EXPECT_GT (audio.blocks.load(), 20);
}

TEST (EditorConformance, OpensAndClosesWithProcessingReleasedOrNeverStarted)
{
    for (const bool everPrepared : { false, true })
    {
        SCOPED_TRACE (everPrepared ? "processing released" : "processing never started");
        auto plugin = loadMurvo();
        ASSERT_NE (plugin, nullptr);

        if (everPrepared)
        {
            ASSERT_TRUE (plugin->prepare (44100.0, 512, 2));
            plugin->release();
        }

        for (int round = 0; round < 5; ++round)
            openAndCloseEditor (*plugin, round);

        // The plug-in still starts and processes afterwards.
        ASSERT_TRUE (plugin->prepare (44100.0, 512, 1));
        juce::AudioBuffer<float> buffer (1, 512);
        const auto samples = noiseThenSilence (512, 8);
        buffer.copyFrom (0, 0, samples.data(), 512);
        plugin->processBlock (buffer);
        EXPECT_EQ (firstBadSample (buffer.getReadPointer (0), 512), "");
    }
}
