/*
    murvo-hold-libraries: keeps DLLs loaded, as a host with Murvo open does, while the
    installer test runs the installer and the uninstaller.

      murvo-hold-libraries READY STOP DLL...

    Loads every DLL, then creates the file READY and waits until the file STOP exists (two
    minutes at most). Exits 1 if a DLL does not load.
*/
#include <windows.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: murvo-hold-libraries READY STOP DLL...\n");
        return 2;
    }

    for (int i = 3; i < argc; ++i)
    {
        if (LoadLibraryA (argv[i]) == nullptr)
        {
            std::fprintf (stderr, "murvo-hold-libraries: %s did not load (error %lu)\n", argv[i], GetLastError());
            return 1;
        }
    }

    if (auto* ready = std::fopen (argv[1], "w"))
        std::fclose (ready);

    for (int waited = 0; waited < 120000 && GetFileAttributesA (argv[2]) == INVALID_FILE_ATTRIBUTES; waited += 50)
        Sleep (50);

    return 0;
}
