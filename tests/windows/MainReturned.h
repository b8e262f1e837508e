#pragma once

#include <cstdio>
#include <cstdlib>

namespace wintest
{
    /** Prints "main() returned" once main() has returned (at exit(), before the process ends):
        wine-test.sh times the rest of the process's exit from that line. Call first in main(). */
    inline void announceWhenMainReturns()
    {
        std::atexit ([]
        {
            std::printf ("main() returned\n");
            std::fflush (stdout);
        });
    }
}
