// run() stays real-time: no allocation, no lock and no wait, in any block a host can hand it,
// including blocks where the host moved Bass (the processor's setParameter runs on the audio
// thread then). The LV2 layer is compiled into this program so the guard sees every call.

#include "Lv2Plugin.h"
#include "RealtimeGuard.h"
#include "LegacyProcessorCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using murvo::test::RealtimeGuard;

// Each channel layout gets its own instance, and every case is run before and after activation,
// with Bass still and moved: 8 cases × 2 × 2 gives 32 guarded run calls per layout.
TEST (Lv2Realtime, RunNeitherAllocatesNorLocks)
{
    for (const int channels : { 1, 2 })
    {
        // Index 0 is the stereo plug-in and 1 the mono one, the same mapping the test host uses.
        auto* descriptor = Lv2Plugin::getDescriptor (channels == 2 ? 0u : 1u);
        // No bundle path and no features, so run must stay real-time even without urid:map or
        // options.
        auto* handle = descriptor->instantiate (descriptor, 48000.0, "", nullptr);
        ASSERT_NE (handle, nullptr);
        auto& plugin = *static_cast<Lv2Plugin*> (handle);

        // The processor's setParameter itself takes no lock.
        {
            RealtimeGuard guard;
            // Guarded on its own, so a lock here is told apart from one that run adds.
            legacy::setParameter (plugin.getProcessor(), 0, 0.22f);
            EXPECT_EQ (guard.getNumLocks(), 0u);
        }

        // 20000 samples cover the longest case, and a and b hold different values, so the in-place
        // and crossed cases read distinct data.
        std::vector<float> a (20000, 0.25f), b (20000, -0.5f), c (20000), d (20000);
        float bass = 0.22f;

        const auto connect = [&] (float* in0, float* in1, float* out0, float* out1)
        {
            // Every port is reconnected before each run, because the cases swap buffers and pass
            // null pointers.
            descriptor->connect_port (handle, lv2ports::bass, &bass);
            descriptor->connect_port (handle, 1, in0);
            // On the mono instance port 2 is the output, so the same index plays a different role
            // per layout.
            descriptor->connect_port (handle, 2, channels == 2 ? in1 : out0);

            if (channels == 2)
            {
                descriptor->connect_port (handle, 3, out0);
                descriptor->connect_port (handle, 4, out1);
            }
        };

        struct Case { const char* what; float* in0; float* in1; float* out0; float* out1; std::uint32_t numSamples; };
        const Case cases[] = {
            { "separate buffers",       a.data(), b.data(), c.data(), d.data(), 512 },
            { "in place",               a.data(), b.data(), a.data(), b.data(), 512 },
            { "crossed",                a.data(), b.data(), b.data(), a.data(), 512 },
            { "one sample",             a.data(), b.data(), c.data(), d.data(), 1 },
            { "no samples",             a.data(), b.data(), c.data(), d.data(), 0 },
            { "longer than a slice",    a.data(), b.data(), c.data(), d.data(), 20000 },
            { "input unconnected",      nullptr,  b.data(), c.data(), d.data(), 512 },
            { "output unconnected",     a.data(), b.data(), nullptr,  d.data(), 512 },
        };

        int calls = 0;

        // Runs before activate are included because a host may call run on an instance that is not
        // yet active.
        for (const bool activated : { false, true })
        {
            if (activated)
                descriptor->activate (handle);

            for (auto& k : cases)
                for (const bool moveBass : { false, true })
                {
                    SCOPED_TRACE (std::string (k.what) + (activated ? ", active" : ", before activation")
                                  + (moveBass ? ", Bass moved" : ", Bass still") + (channels == 1 ? ", mono" : ", stereo"));
                    connect (k.in0, k.in1, k.out0, k.out1);

                    if (moveBass)
                        bass = (float) (++calls % 10) / 10.0f + 0.05f;

                    // Created after connecting and moving Bass, so only what run itself does is
                    // counted.
                    RealtimeGuard guard;
                    descriptor->run (handle, k.numSamples);

                    EXPECT_EQ (guard.getNumAllocations(), 0u);
                    EXPECT_EQ (guard.getNumLocks(), 0u);
                }
        }

        // Deactivated before cleanup, the order the LV2 lifecycle requires.
        descriptor->deactivate (handle);
        descriptor->cleanup (handle);
    }
}
