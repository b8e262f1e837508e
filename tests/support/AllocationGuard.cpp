#include "AllocationGuard.h"

#include <cerrno>
#include <cstdlib>

// Every allocation on a thread passes through countAllocation(); the guards read the
// per-thread total. The counter is a plain thread-local integer: reading or bumping it
// never allocates, so it is safe inside the allocator itself.

namespace
{
    // initial-exec: reaching the variables must not itself go through the allocator.
    __attribute__ ((tls_model ("initial-exec"))) thread_local std::size_t allocationsOnThisThread = 0;
    __attribute__ ((tls_model ("initial-exec"))) thread_local int activeGuardsOnThisThread = 0;

    inline void countAllocation() noexcept
    {
        if (activeGuardsOnThisThread > 0)
            ++allocationsOnThisThread;
    }
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MURVO_ALLOCATION_GUARD_USES_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MURVO_ALLOCATION_GUARD_USES_SANITIZER_HOOKS 1
#endif
#endif

#if MURVO_ALLOCATION_GUARD_USES_SANITIZER_HOOKS
//==============================================================================
// The sanitizers own malloc; they call these hooks for every allocation and release.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
    void onSanitizerMalloc (const volatile void*, std::size_t) { countAllocation(); }
    void onSanitizerFree (const volatile void*) {}

    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree);
} // namespace

#else
//==============================================================================
// Without a sanitizer, this program's own definitions of the C allocator replace glibc's
// for the whole process (shared libraries included) and forward to glibc's internal
// entry points. operator new in libstdc++ calls malloc, so it is counted here too.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size) noexcept
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, std::size_t size) noexcept
    {
        countAllocation();
        return __libc_realloc (block, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        countAllocation();
        void* block = __libc_memalign (alignment, size);

        if (block == nullptr)
            return ENOMEM;

        *result = block;
        return 0;
    }

    void free (void* block) noexcept
    {
        __libc_free (block);
    }
}
#endif

//==============================================================================
namespace murvo::test
{

    AllocationGuard::AllocationGuard() noexcept
        : countAtStart (allocationsOnThisThread)
    {
        ++activeGuardsOnThisThread;
    }

    AllocationGuard::~AllocationGuard() noexcept
    {
        --activeGuardsOnThisThread;
    }

    std::size_t AllocationGuard::getNumAllocations() const noexcept
    {
        return allocationsOnThisThread - countAtStart;
    }

} // namespace murvo::test
