#include "MathCallGuard.h"

#include <dlfcn.h>

// This program's own definitions of the six functions replace the C library's for the whole
// process; each counts the call and forwards to the next definition, the C library's (libm).

namespace
{
    thread_local std::size_t callsOnThisThread = 0;
    thread_local int activeGuardsOnThisThread = 0;

    inline void countCall() noexcept
    {
        if (activeGuardsOnThisThread > 0)
            ++callsOnThisThread;
    }

    /** The C library's definition of a function this program replaces. */
    template <typename Function>
    Function libraryFunction (const char* name) noexcept
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }
} // namespace

extern "C"
{
    double log (double x) noexcept
    {
        static const auto library = libraryFunction<double (*) (double)> ("log");
        countCall();
        return library (x);
    }

    double exp (double x) noexcept
    {
        static const auto library = libraryFunction<double (*) (double)> ("exp");
        countCall();
        return library (x);
    }

    double pow (double x, double y) noexcept
    {
        static const auto library = libraryFunction<double (*) (double, double)> ("pow");
        countCall();
        return library (x, y);
    }

    float logf (float x) noexcept
    {
        static const auto library = libraryFunction<float (*) (float)> ("logf");
        countCall();
        return library (x);
    }

    float expf (float x) noexcept
    {
        static const auto library = libraryFunction<float (*) (float)> ("expf");
        countCall();
        return library (x);
    }

    float powf (float x, float y) noexcept
    {
        static const auto library = libraryFunction<float (*) (float, float)> ("powf");
        countCall();
        return library (x, y);
    }
}

//==============================================================================
namespace murvo::test
{

    MathCallGuard::MathCallGuard() noexcept
        : countAtStart (callsOnThisThread)
    {
        ++activeGuardsOnThisThread;
    }

    MathCallGuard::~MathCallGuard() noexcept
    {
        --activeGuardsOnThisThread;
    }

    std::size_t MathCallGuard::getNumCalls() const noexcept
    {
        return callsOnThisThread - countAtStart;
    }

} // namespace murvo::test
