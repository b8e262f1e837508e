// The processing as PipeWire's process callback runs it: the processor's own result, at the
// graph's rates and every power-of-two quantum from 32 to 8192 frames, without allocating or
// locking on the calling thread; switched off or not yet prepared, sound passes untouched.

#include "RealtimeGuard.h"
#include "PlanarTestSignal.h"
#include "SpeakersProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using murvo::test::RealtimeGuard;

// For each of 3 rates and 9 quanta (32 to 8192), a fresh SpeakersProcessing and a
// MurvoAudioProcessor given the same 0.6 are fed the same three blocks. Their outputs must be
// equal sample for sample.
TEST (SpeakersProcessing, EveryQuantumAtEveryRateIsTheProcessorsResultWithoutAllocatingOrLocking)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int quantum = 32; quantum <= 8192; quantum *= 2)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << quantum << " frames");
            SpeakersProcessing processing;
            processing.prepare (rate);
            processing.setBass (0.6f);

            MurvoAudioProcessor reference;
            reference.setPlayConfigDetails (2, 2, rate, SpeakersProcessing::maxFrames);
            reference.prepareToPlay (rate, SpeakersProcessing::maxFrames);
            // Parameter index 0 set to 0.6 is the value the test expects to match setBass (0.6f).
            reference.setParameter (0, 0.6f);
            juce::MidiBuffer midi;

            for (int call = 0; call < 3; ++call)
            {
                // Each call starts at call * quantum, so the three blocks form one continuous
                // signal and state carried between calls is compared too.
                PlanarTestSignal in (quantum, call * quantum), out (quantum), expected (quantum, call * quantum);
                {
                    // The guard's scope covers only process(), not the reference's work.
                    RealtimeGuard guard;
                    processing.process (in.pointers(), out.pointers(), quantum);
                    ASSERT_EQ (guard.getNumAllocations(), 0u);
                    ASSERT_EQ (guard.getNumLocks(), 0u);
                }

                // The buffer wraps expected's arrays in place, so processBlock leaves its result
                // in expected.left and expected.right.
                juce::AudioBuffer<float> block (expected.pointers(), 2, quantum);
                reference.processBlock (block, midi);
                ASSERT_EQ (out.left, expected.left);
                ASSERT_EQ (out.right, expected.right);
                // Rules out a pass-through, for which the equality checks above could not show the
                // processing ran.
                ASSERT_NE (out.left, in.left);
            }
        }
    }
}

TEST (SpeakersProcessing, SwitchedOffOrNotYetPreparedTheSoundPassesUntouched)
{
    SpeakersProcessing processing;
    PlanarTestSignal in (1024), out (1024);
    // Not prepared yet: the output equals the input.
    processing.process (in.pointers(), out.pointers(), 1024);
    EXPECT_EQ (out.left, in.left);

    processing.prepare (48000.0);
    processing.setOn (false);
    PlanarTestSignal out2 (1024);
    // The guard stays alive to the end of the test, but its count is read right after process().
    RealtimeGuard guard;
    processing.process (in.pointers(), out2.pointers(), 1024);
    EXPECT_EQ (guard.getNumAllocations(), 0u);
    EXPECT_EQ (out2.left, in.left);
    EXPECT_EQ (out2.right, in.right);
}

