// Conformance cases of what a host hears from the first block on, for every format: however a
// value of Bass reached the instance (left at the default, set before or after switching on,
// restored from a project before or after switching on), the output is the processor's own,
// byte for byte, so every format sounds alike and a reopened project sounds as it was saved.

#include "ConformanceHost.h"
#include "InProcessProcessor.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace conformance;

namespace
{
    class SoundConformance : public ::testing::TestWithParam<Format>
    {
    };

    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;

    /** One second of 55 Hz and 440 Hz at half scale each, another phase on each channel: the
        low band's level (log level about 0.67) lies above the threshold every Bass from 0 to
        1 maps to (0.5 down to 0.1), and below the compressors' construction threshold (0.8),
        so the output tells a compressor set for Bass from one that is not. */
    Channels bassTone()
    {
        Channels tone (2, (int) rate);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tone.numSamples(); ++i)
            {
                const double t = i / rate, twoPi = 6.283185307179586;
                tone.samples[(std::size_t) c][(std::size_t) i] = (float) (0.5 * std::sin (twoPi * 55.0 * t + c)
                                                                          + 0.5 * std::sin (twoPi * 440.0 * t));
            }

        return tone;
    }

    /** The tone through a prepared instance, in blocks. */
    Channels renderedBy (PluginUnderTest& plugin)
    {
        auto audio = bassTone();
        audio.processInBlocks (plugin, blockSize);
        return audio;
    }

    /** The tone through the processor itself, prepared and then set to bass. */
    Channels renderedInProcess (float bass)
    {
        auto audio = bassTone();
        audio.samples = testsupport::renderInProcess (audio.samples, rate, blockSize, bass);
        return audio;
    }

    /** Empty when a and b hold the same bytes; otherwise where they first differ. */
    std::string firstDifference (const Channels& a, const Channels& b)
    {
        for (std::size_t c = 0; c < a.samples.size(); ++c)
            for (std::size_t i = 0; i < a.samples[c].size(); ++i)
                if (std::memcmp (&a.samples[c][i], &b.samples[c][i], sizeof (float)) != 0)
                {
                    std::ostringstream out;
                    out << "channel " << c << ", sample " << i << ": " << a.samples[c][i] << " against " << b.samples[c][i];
                    return out.str();
                }

        return {};
    }

    /** A state saved by another instance of the format set to bass. */
    StateBytes stateSavedAt (const Format& format, float bass)
    {
        auto donor = openInstance (format);
        EXPECT_NE (donor, nullptr);

        if (donor == nullptr)
            return {};

        donor->setBass (bass);
        return donor->getState();
    }
}

//==============================================================================
TEST_P (SoundConformance, AStateRestoredBeforeSwitchingOnSoundsAsTheInstanceItWasSavedFrom)
{
    // A user sets Bass to 40 % and saves the project; reopening it, the host restores the
    // state into a new instance before it switches the instance on.
    const auto& format = GetParam();
    auto original = openInstance (format);
    ASSERT_NE (original, nullptr);
    ASSERT_TRUE (original->prepare (rate, blockSize, 2));
    original->setBass (0.4f);
    const auto heard = renderedBy (*original);
    const auto saved = original->getState();
    ASSERT_EQ (heard.firstBadSample(), "");

    auto reopened = openInstance (format);
    ASSERT_NE (reopened, nullptr);
    EXPECT_TRUE (reopened->setState (saved));
    ASSERT_TRUE (reopened->prepare (rate, blockSize, 2));
    EXPECT_EQ (reopened->getBass(), 0.4f);

    EXPECT_EQ (firstDifference (renderedBy (*reopened), heard), "") << format.name << ": the reopened project sounds different";
}

TEST_P (SoundConformance, EveryWayOfReachingABassSoundsAsTheProcessorItself)
{
    // Byte for byte the processor's own output, prepared and then set (as every host does at
    // some point): so the formats agree with each other, at the default as at any value.
    enum class Way { leftAtTheDefault, setAfterSwitchingOn, setBeforeSwitchingOn, restoredBeforeSwitchingOn, restoredAfterSwitchingOn };
    const struct { const char* name; Way way; float bass; } cases[] = {
        { "a new instance left at the default",         Way::leftAtTheDefault,          0.22f },
        { "0.22 set after switching on",                Way::setAfterSwitchingOn,       0.22f },
        { "0.22 set before switching on",               Way::setBeforeSwitchingOn,      0.22f },
        { "0.22 restored before switching on",          Way::restoredBeforeSwitchingOn, 0.22f },
        { "0.4 set after switching on",                 Way::setAfterSwitchingOn,       0.4f },
        { "0.4 set before switching on",                Way::setBeforeSwitchingOn,      0.4f },
        { "0.4 restored before switching on",           Way::restoredBeforeSwitchingOn, 0.4f },
        { "0.4 restored after switching on",            Way::restoredAfterSwitchingOn,  0.4f },
    };

    const auto& format = GetParam();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (format.name + ", " + c.name);
        auto plugin = openInstance (format);
        ASSERT_NE (plugin, nullptr);
        const bool restored = c.way == Way::restoredBeforeSwitchingOn || c.way == Way::restoredAfterSwitchingOn;
        const auto state = restored ? stateSavedAt (format, c.bass) : StateBytes {};

        if (c.way == Way::setBeforeSwitchingOn)
        {
            plugin->setBass (c.bass);
        }
        else if (c.way == Way::restoredBeforeSwitchingOn)
        {
            EXPECT_TRUE (plugin->setState (state));
        }

        ASSERT_TRUE (plugin->prepare (rate, blockSize, 2));

        if (c.way == Way::setAfterSwitchingOn)
        {
            plugin->setBass (c.bass);
        }
        else if (c.way == Way::restoredAfterSwitchingOn)
        {
            EXPECT_TRUE (plugin->setState (state));
        }

        EXPECT_EQ (plugin->getBass(), c.bass);
        const auto heard = renderedBy (*plugin);
        EXPECT_EQ (heard.firstBadSample(), "");
        EXPECT_EQ (firstDifference (heard, renderedInProcess (c.bass)), "");
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, SoundConformance, ::testing::ValuesIn (allFormats()), FormatName());
