/*
 * Replaces a file so that a crash leaves its old or its new contents. write resolves links,
 * creates missing folders and clears crash leftovers of the same target. It then writes and
 * flushes a mkstemp file beside the target, renames it over the target and flushes the folder. The
 * helpers in the unnamed namespace serve only that path, and nothing is kept between calls.
 */
#include "AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::string folderOf (const std::string& path)
    {
        // No slash means the working folder, and "/x" gives "/", not an empty string.
        const auto slash = path.rfind ('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? std::string ("/") : path.substr (0, slash);
    }

    /** Creates every missing folder of path, like mkdir -p, private to the user. */
    bool makeFolders (const std::string& path)
    {
        // Starting at 1 skips the root's own slash, so "/a/b" tries "/a" and then "/a/b"; a folder
        // that already exists is no failure.
        for (size_t at = 1; at <= path.size(); ++at)
        {
            if (at == path.size() || path[at] == '/')
            {
                const auto part = path.substr (0, at);
                if (::mkdir (part.c_str(), 0700) != 0 && errno != EEXIST)
                    return false;
            }
        }
        return true;
    }

    /** The temporary files' names: name.tmp-XXXXXX, the X filled in by mkstemp. */
    const std::string temporaryMark = ".tmp-";

    bool isTemporaryOf (const std::string& entry, const std::string& name)
    {
        const auto prefix = name + temporaryMark;
        // Exactly six alphanumerics must follow the prefix, as mkstemp fills them in: for the name
        // "s", "s.tmp-a1B2c3" matches and "s.tmp-a1B2c3.x" does not.
        if (entry.size() != prefix.size() + 6 || entry.compare (0, prefix.size(), prefix) != 0)
            return false;
        for (size_t i = prefix.size(); i < entry.size(); ++i)
            if (! (std::isalnum ((unsigned char) entry[i])))
                return false;
        return true;
    }

    void removeStaleTemporaries (const std::string& target)
    {
        const auto folder = folderOf (target);
        // With no slash, rfind gives npos, npos + 1 wraps to 0, and the whole target is the name.
        const auto name = target.substr (target.rfind ('/') + 1);
        DIR* dir = ::opendir (folder.c_str());
        if (dir == nullptr)
            return;

        const auto now = std::time (nullptr);
        while (const auto* entry = ::readdir (dir))
        {
            struct stat info {};
            const auto path = folder + "/" + entry->d_name;
            // lstat judges a link by itself, not by what it points to, so only regular files
            // untouched for over 60 seconds are removed.
            if (isTemporaryOf (entry->d_name, name) && ::lstat (path.c_str(), &info) == 0
                && S_ISREG (info.st_mode) && now - info.st_mtime > 60)
                ::unlink (path.c_str());
        }
        ::closedir (dir);
    }

    bool writeAll (int fd, const std::string& text)
    {
        size_t written = 0;
        while (written < text.size())
        {
            const auto n = ::write (fd, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            written += (size_t) n;
        }
        return true;
    }
}

std::string AtomicFile::resolveTarget (const std::string& path)
{
    auto target = path;
    // A loop of links is followed no further than the kernel would follow it.
    for (int hops = 0; hops < 40; ++hops)
    {
        char link[4096];
        const auto length = ::readlink (target.c_str(), link, sizeof (link) - 1);
        if (length <= 0)
            break;

        const std::string next (link, (size_t) length);
        // A relative link is taken from the folder holding the link: "../b" read from "/c/d/a"
        // gives "/c/d/../b".
        target = next[0] == '/' ? next : folderOf (target) + "/" + next;
    }
    return target;
}

std::string AtomicFile::write (const std::string& path, const std::string& text, mode_t mode)
{
    const auto target = resolveTarget (path);
    const auto folder = folderOf (target);
    if (! makeFolders (folder))
        return "cannot create " + folder + ": " + std::strerror (errno);

    removeStaleTemporaries (target);

    // The temporary file sits in the target's own folder, so the rename stays on one file system
    // and swaps the name in one step.
    auto temporary = target + temporaryMark + "XXXXXX";
    const int fd = ::mkstemp (temporary.data());
    if (fd < 0)
        return "cannot write in " + folder + ": " + std::strerror (errno);

    // mkstemp makes the file 0600, so fchmod sets the wanted mode before the rename, and fsync
    // puts the contents on disk before the name points at them.
    const bool written = writeAll (fd, text) && ::fchmod (fd, mode) == 0 && ::fsync (fd) == 0;
    // errno is kept here because close could overwrite it; when writing succeeded, the error from
    // close or rename is reported instead.
    const int error = written ? 0 : errno;
    if (::close (fd) != 0 || ! written || ::rename (temporary.c_str(), target.c_str()) != 0)
    {
        const auto why = std::string (std::strerror (error != 0 ? error : errno));
        ::unlink (temporary.c_str());
        return "cannot write " + target + ": " + why;
    }

    // The rename itself reaches the disk only with the folder.
    const int folderFd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0)
    {
        ::fsync (folderFd);
        ::close (folderFd);
    }
    return {};
}
