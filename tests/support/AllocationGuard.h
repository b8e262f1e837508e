#pragma once

#include <cstddef>

namespace murvo::test
{

    //==============================================================================
    /**
        Counts the heap allocations made on the calling thread while it exists.

            {
                AllocationGuard guard;
                processor.processBlock (buffer, midi);
                EXPECT_EQ (guard.getNumAllocations(), 0);
            }

        Every way onto the heap is seen: operator new (all forms), malloc, calloc, realloc and
        the aligned allocators, so JUCE's HeapBlock and std containers alike. Allocations on
        other threads are not counted. Guards may nest; each counts from its own start.

        Linking AllocationGuard.cpp into a test program replaces the C allocator entry points
        of that program (forwarding to glibc); under AddressSanitizer or ThreadSanitizer it
        uses the sanitizer's allocation hooks instead.
    */
    class AllocationGuard
    {
    public:
        AllocationGuard() noexcept;
        ~AllocationGuard() noexcept;

        /** Allocations on this thread since the guard was made. */
        std::size_t getNumAllocations() const noexcept;

        AllocationGuard (const AllocationGuard&) = delete;
        AllocationGuard& operator= (const AllocationGuard&) = delete;

    private:
        std::size_t countAtStart;
    };

} // namespace murvo::test
