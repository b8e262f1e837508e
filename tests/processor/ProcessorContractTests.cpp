/*
 * Checks the contract a host sees from the plug-in's processor. A fresh instance from
 * createPluginFilter has one parameter, Bass, starting at 0.22. It answers neutrally for every
 * other parameter and program index, and it shows Bass as a whole per cent truncated toward zero.
 * Most checks call the legacy helpers by index. The static bassTextFor and bassValueForText are
 * checked against what an instance shows, so the text for a held value and the text for any value
 * a host asks about cannot drift apart. Each test that needs a processor builds its own, so no
 * state carries between tests.
 */
#include "PluginProcessor.h"
#include "LegacyProcessorCalls.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>

namespace
{
    std::unique_ptr<juce::AudioProcessor> makeProcessor()
    {
        // Takes ownership of the raw pointer createPluginFilter returns, so every test frees its
        // instance when it ends.
        return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
    }
}

TEST (ProcessorContract, NewProcessorHoldsBassAtSinglePrecision022)
{
    auto p = makeProcessor();
    ASSERT_NE (p, nullptr);
    EXPECT_NE (dynamic_cast<MurvoAudioProcessor*> (p.get()), nullptr);

    const float value = legacy::parameter (*p, 0);
    // Comparing raw bits rather than floats pins the exact single-precision pattern a new instance
    // holds, not just one that compares equal.
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    EXPECT_EQ (bits, 0x3E6147AEu);
    EXPECT_EQ (legacy::parameterText (*p, 0), "22 %");
}

TEST (ProcessorContract, IdentityAndHostAnswers)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "Murvo");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (legacy::numParameters (*p), 1);
    EXPECT_EQ (legacy::parameterName (*p, 0), "Bass");
    EXPECT_TRUE (legacy::isParameterAutomatable (*p, 0));
    EXPECT_FALSE (legacy::isMetaParameter (*p, 0));
}

TEST (ProcessorContract, ChannelNamesAndStereoPairsForAnyIndex)
{
    auto p = makeProcessor();
    EXPECT_EQ (legacy::inputChannelName (*p, 0), "1");
    EXPECT_EQ (legacy::outputChannelName (*p, 1), "2");
    // Index 11 reads "12": names are the one-based index for any index, not only the first two.
    EXPECT_EQ (legacy::inputChannelName (*p, 11), "12");

    for (int i : { 0, 1, 5 })
    {
        EXPECT_TRUE (legacy::isInputChannelStereoPair (*p, i));
        EXPECT_TRUE (legacy::isOutputChannelStereoPair (*p, i));
    }
}

TEST (ProcessorContract, NoPrograms)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getNumPrograms(), 0);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    // Setting a program is ignored because there are none, so the current program stays 0.
    p->setCurrentProgram (3);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    p->changeProgramName (0, "x");
    for (int i : { -1, 0, 1, 7 })
        EXPECT_EQ (p->getProgramName (i), "");
}

TEST (ProcessorContract, OtherIndicesGetNeutralAnswers)
{
    auto p = makeProcessor();
    // A write to a parameter index that does not exist must change nothing, and Bass keeps its
    // starting 0.22.
    legacy::setParameter (*p, 1, 0.9f);
    EXPECT_EQ (legacy::parameter (*p, 0), 0.22f);
    EXPECT_EQ (legacy::parameter (*p, 1), 0.0f);
    EXPECT_EQ (legacy::parameterName (*p, 1), "");
    EXPECT_EQ (legacy::parameterText (*p, 1), "0 %");
    EXPECT_EQ (legacy::parameterText (*p, -1), "0 %");
}

TEST (ProcessorContract, BassHasAPermanentIdAndItsInitialValueAsDefault)
{
    auto p = makeProcessor();

    // VST3 hosts store automation under an ID derived from this text: it never changes.
    EXPECT_EQ (legacy::parameterID (*p, 0), "bass");
    EXPECT_EQ (legacy::parameterDefaultValue (*p, 0), legacy::parameter (*p, 0));

    legacy::setParameter (*p, 0, 0.8f);
    // The default is fixed at construction and does not follow later writes, so 0.8 here still
    // reports 0.22.
    EXPECT_EQ (legacy::parameterDefaultValue (*p, 0), 0.22f) << "the default stays where a new instance starts";

    EXPECT_EQ (legacy::parameterID (*p, 1), "");
    EXPECT_EQ (legacy::parameterDefaultValue (*p, 1), 0.0f);
}

TEST (ProcessorContract, ValuesOutsideTheRangeAreStoredUnclamped)
{
    auto p = makeProcessor();
    for (float v : { -0.5f, 1.75f, 0.0f, 1.0f })
    {
        // Out-of-range values are stored as given and not clamped, and the text follows them: -0.5
        // shows "-50 %".
        legacy::setParameter (*p, 0, v);
        EXPECT_EQ (legacy::parameter (*p, 0), v);
    }
    legacy::setParameter (*p, 0, -0.5f);
    EXPECT_EQ (legacy::parameterText (*p, 0), "-50 %");
}

TEST (ParameterText, ValuesBeyondTheIntRangeOrNotANumberHaveADefinedText)
{
    auto p = makeProcessor();

    struct Case { float value; const char* text; };
    // Beyond the int range the text saturates at 2147483520, the largest float below 2^31, and at
    // its negation on the low side. Infinity saturates the same way, and NaN reads as 0.
    const Case cases[] = { { 1e30f, "2147483520 %" }, { -1e30f, "-2147483520 %" },
                           { std::numeric_limits<float>::infinity(), "2147483520 %" },
                           { std::numeric_limits<float>::quiet_NaN(), "0 %" } };

    for (auto c : cases)
    {
        legacy::setParameter (*p, 0, c.value);
        EXPECT_EQ (legacy::parameterText (*p, 0), c.text) << "value " << c.value;
    }
}

TEST (ParameterText, WholePerCentTruncated)
{
    auto p = makeProcessor();

    struct Case { float value; const char* text; };
    // The per cent is truncated, not rounded. 0.53f is just below 0.53, so 100 times it is 52.99…
    // and shows 52. 0.999 shows 99, and 0.0049 shows 0.
    const Case cases[] = { { 0.53f, "52 %" }, { 0.59f, "58 %" }, { 0.999f, "99 %" },
                           { 0.0049f, "0 %" }, { 0.22f, "22 %" }, { 1.0f, "100 %" } };

    for (auto c : cases)
    {
        legacy::setParameter (*p, 0, c.value);
        EXPECT_EQ (legacy::parameterText (*p, 0), c.text) << "value " << c.value;
    }
}

TEST (ParameterText, EveryOtherWholePerCentReadsAsItself)
{
    auto p = makeProcessor();

    for (int percent = 0; percent <= 100; ++percent)
    {
        // These two are the whole per cents that truncate one below themselves, as the previous
        // test shows.
        if (percent == 53 || percent == 59)
            continue;

        legacy::setParameter (*p, 0, (float) percent / 100.0f);
        EXPECT_EQ (legacy::parameterText (*p, 0), juce::String (percent) + " %") << "per cent " << percent;
    }
}

TEST (ParameterText, TextForAnyValueIsWhatTheParameterShowsAtThatValue)
{
    // Hosts ask for the text of values the parameter does not hold (automation points, the
    // value under the mouse): it must be the text the parameter would show holding it.
    auto p = makeProcessor();
    legacy::setParameter (*p, 0, 0.37f);

    struct Case { float value; const char* text; };
    const Case cases[] = { { 0.0f, "0 %" }, { 0.0049f, "0 %" }, { 0.22f, "22 %" }, { 0.5f, "50 %" },
                           { 0.53f, "52 %" }, { 0.999f, "99 %" }, { 1.0f, "100 %" },
                           { std::numeric_limits<float>::quiet_NaN(), "0 %" } };

    for (auto c : cases)
        EXPECT_EQ (MurvoAudioProcessor::bassTextFor (c.value), c.text) << "value " << c.value;

    EXPECT_EQ (legacy::parameterText (*p, 0), "37 %") << "asking about other values changes nothing";

    // Sweeps -0.010 to 1.010 in steps of 0.001, out-of-range values included, requiring the static
    // text to match the instance's own text at every step.
    for (int i = -10; i <= 1010; ++i)
    {
        const float value = (float) i / 1000.0f;
        legacy::setParameter (*p, 0, value);
        ASSERT_EQ (MurvoAudioProcessor::bassTextFor (value), legacy::parameterText (*p, 0)) << "value " << value;
    }
}

TEST (ParameterText, TypedTextsAreReadAsPerCent)
{
    struct Case { const char* text; std::optional<float> value; };
    // Typed numbers are read as per cent and clamped to 0..1, so "150 %" gives 1, "-5" gives 0 and
    // "1e9" gives 1. Spaces are allowed around the number and one optional %. Empty text, other
    // units, inner spaces, a doubled or leading %, a comma decimal, NaN, infinity and hex all give
    // no value.
    const Case cases[] = {
        { "50", 0.5f }, { "50 %", 0.5f }, { "50%", 0.5f }, { "  50  %  ", 0.5f }, { "22 %", 0.22f },
        { "0", 0.0f }, { "0 %", 0.0f }, { "100 %", 1.0f }, { "12.5", 0.125f }, { "+40", 0.4f },
        { "150 %", 1.0f }, { "-5", 0.0f }, { "1e9", 1.0f },
        { "", std::nullopt }, { "%", std::nullopt }, { "abc", std::nullopt }, { "50 dB", std::nullopt },
        { "5 0", std::nullopt }, { "50 %%", std::nullopt }, { "% 50", std::nullopt }, { "50,5", std::nullopt },
        { "nan", std::nullopt }, { "inf %", std::nullopt }, { "0x20", std::nullopt },
    };

    for (auto c : cases)
        EXPECT_EQ (MurvoAudioProcessor::bassValueForText (c.text), c.value) << "text \"" << c.text << "\"";

    // Every whole per cent typed reads back as itself, whichever way it is written, although
    // 0.53f and 0.59f alone show 52 % and 58 %; and every text shown reads back as itself.
    for (int percent = 0; percent <= 100; ++percent)
        for (const auto* suffix : { "", "%", " %" })
        {
            const auto typed = juce::String (percent) + suffix;
            const auto value = MurvoAudioProcessor::bassValueForText (typed);
            ASSERT_TRUE (value.has_value()) << typed;
            // For 53 the parsed value must show "53 %" yet lie within 1e-6 of 0.53. That rules out
            // returning 0.53f itself, which shows 52.
            EXPECT_EQ (MurvoAudioProcessor::bassTextFor (*value), juce::String (percent) + " %") << typed;
            EXPECT_NEAR (*value, percent / 100.0f, 1e-6f) << typed;
        }
}
