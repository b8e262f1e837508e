#pragma once

// JUCE's GUI layer for a test program that hosts the plug-in through JUCE's own
// VSTPluginFormat: initialised once, on the main thread, which is then the host's message
// thread. The plug-in runs its own copy of JUCE, with its own message thread, inside
// Murvo.so.

#include "HostedPlugin.h"
#include "TestDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class JuceHostEnvironment : public ::testing::Environment
{
public:
    /** withDisplay: the tests open real windows, on a private Xvfb started here. JUCE then
        needs to believe it runs an application, or the X server's first error report kills
        the process. */
    explicit JuceHostEnvironment (bool withDisplay = false) : display (withDisplay) {}

    void SetUp() override
    {
        if (display)
        {
            // A private X server of the program's own, started before JUCE connects.
            server = std::make_unique<testsupport::PrivateXServer>();
            ASSERT_TRUE (server->isRunning()) << "Xvfb did not start";
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        }
        else
        {
            testsupport::useNoDisplay();
        }

        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juce.reset();
        server.reset();
    }

private:
    bool display;
    std::unique_ptr<testsupport::PrivateXServer> server;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

/** Lets the host's message loop run, so that asynchronous work on this side happens. */
inline void runHostMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Murvo.so loaded through JUCE's own VST 2 host (VSTPluginFormat), a host that is not ours.
    Null, with a test failure naming the reason, if it does not load. */
inline std::unique_ptr<HostedPlugin> loadMurvoThroughJucesVstHost()
{
    juce::String error;
    auto plugin = HostedPlugin::loadWith (std::make_unique<juce::VSTPluginFormat>(), MURVO_PLUGIN_PATH, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}
