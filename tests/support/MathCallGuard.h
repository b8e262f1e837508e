#pragma once

#include <cstddef>

namespace murvo::test
{

    //==============================================================================
    /**
        Counts the calls made on the calling thread, while it exists, to the C library's
        logarithm, exponential and power: log, exp and pow, and logf, expf and powf.

            {
                MathCallGuard guard;
                kernel.process (...);
                EXPECT_EQ (guard.getNumCalls(), 0);
            }

        Those functions are the C library's own: glibc's and MinGW-w64's differ in speed
        (several times over) and may differ in the last bit, so the chain's per-sample work
        must not go through them if the Linux and Windows builds are to run alike and give
        the same output. Calls on other threads are not counted. Guards may nest; each counts
        from its own start.

        Linking MathCallGuard.cpp into a test program replaces those six functions for the
        whole program with ones that count and forward to the C library's.
    */
    class MathCallGuard
    {
    public:
        MathCallGuard() noexcept;
        ~MathCallGuard() noexcept;

        /** Calls on this thread since the guard was made. */
        std::size_t getNumCalls() const noexcept;

        MathCallGuard (const MathCallGuard&) = delete;
        MathCallGuard& operator= (const MathCallGuard&) = delete;

    private:
        std::size_t countAtStart;
    };

} // namespace murvo::test
