/*
    murvo-version-info: checks the version resource of Windows files as Explorer reads it
    (GetFileVersionInfo): product name, vendor and product version, in the file's own
    language and code page.

      murvo-version-info PRODUCT VENDOR VERSION FILE...

    Exits 0 when every file carries all three as given.
*/
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    std::wstring wide (const char* text)
    {
        // With a length of -1 the count includes the terminating null, so "abc" gives 4. The
        // resize below trims the string to the 3 real characters.
        const int length = MultiByteToWideChar (CP_UTF8, 0, text, -1, nullptr, 0);
        std::wstring result ((size_t) length, L'\0');
        MultiByteToWideChar (CP_UTF8, 0, text, -1, result.data(), length);
        result.resize ((size_t) length - 1);
        return result;
    }

    /** The string value's text, or "(none)". */
    std::wstring stringValue (std::vector<char>& info, const wchar_t* name)
    {
        // Only the first language and code page pair in the Translation table is used.
        struct Translation { WORD language, codePage; }* translation = nullptr;
        UINT size = 0;

        if (! VerQueryValueW (info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translation), &size)
            || size < sizeof (Translation))
            return L"(none)";

        wchar_t path[128];
        // For example, language 0x0409 with code page 0x04b0 gives
        // \StringFileInfo\040904b0\ProductName.
        swprintf (path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
        wchar_t* text = nullptr;

        if (! VerQueryValueW (info.data(), path, reinterpret_cast<void**> (&text), &size) || text == nullptr)
            return L"(none)";

        return text;
    }
}

int main (int argc, char** argv)
{
    // Three expected values and at least one file are needed, so at least five arguments.
    if (argc < 5)
    {
        std::fprintf (stderr, "usage: murvo-version-info PRODUCT VENDOR VERSION FILE...\n");
        return 2;
    }

    const std::pair<const wchar_t*, std::wstring> expected[] { { L"ProductName", wide (argv[1]) },
                                                               { L"CompanyName", wide (argv[2]) },
                                                               { L"ProductVersion", wide (argv[3]) } };
    bool failed = false;

    // Files start at argv[4]. A failing file is reported and checking goes on, so every mismatch
    // across all files is printed.
    for (int i = 4; i < argc; ++i)
    {
        const auto file = wide (argv[i]);
        DWORD ignored = 0;
        // A size of zero, when a file has no resource or cannot be read, leaves the vector empty,
        // which is reported below.
        std::vector<char> info (GetFileVersionInfoSizeW (file.c_str(), &ignored));

        if (info.empty() || ! GetFileVersionInfoW (file.c_str(), 0, (DWORD) info.size(), info.data()))
        {
            std::fprintf (stderr, "murvo-version-info: %s has no version resource\n", argv[i]);
            failed = true;
            continue;
        }

        for (auto& [name, value] : expected)
        {
            const auto found = stringValue (info, name);

            if (found != value)
            {
                std::fprintf (stderr, "murvo-version-info: %s: %ls is \"%ls\", not \"%ls\"\n", argv[i], name, found.c_str(), value.c_str());
                failed = true;
            }
        }
    }

    if (! failed)
        std::printf ("every file names %s %s by %s\n", argv[1], argv[3], argv[2]);

    // 1 when any file failed, 2 for a usage error, 0 otherwise.
    return failed ? 1 : 0;
}
