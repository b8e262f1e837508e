/*
 * Resolves output names to the file really replaced and writes outputs through a temporary file
 * that becomes the target only once complete. OutputTarget::resolve follows symbolic links and
 * refuses folders, non-regular files, missing or unwritable folders and protected files before any
 * work. TemporaryOutput::create makes the temporary file beside the target and lists it with
 * interruption; write, finish and commit then run in that order, commit either renaming over the
 * target or, for a file with other hard links, copying into it. Each commit, and each removal of
 * an uncommitted file, runs under interruption's lock.
 */
#include "OutputCommit.h"

#include "Interruption.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    std::string systemError()
    {
        return std::strerror (errno);
    }
}

// The umask can only be read by setting it, so it is set and at once restored; call_once does this
// once per process. With a umask of 022 the result is 0666 & ~022 = 0644.
unsigned int permissionsForNewFiles()
{
    static std::once_flag once;
    static mode_t mode = 0644;
    std::call_once (once, []
    {
        const mode_t mask = umask (022);
        umask (mask);
        mode = 0666 & ~mask;
    });
    return (unsigned int) mode;
}

std::optional<OutputTarget> OutputTarget::resolve (const std::string& given, std::string& error)
{
    const auto prefix = "cannot write '" + given + "': ";
    std::error_code ec;
    fs::path path = fs::absolute (given, ec);

    // Follow the links to the file they name: that file is replaced, the links stay.
    for (int depth = 0; fs::is_symlink (fs::symlink_status (path, ec)); ++depth)
    {
        // A cycle of links would loop forever, so the walk stops after 40 links.
        if (depth == 40)
        {
            error = prefix + "too many levels of symbolic links";
            return {};
        }

        const auto link = fs::read_symlink (path, ec);
        if (ec)
        {
            error = prefix + ec.message();
            return {};
        }
        // A relative link is taken from the link's own folder: /home/a/render/out.wav pointing at
        // ../mix/out.wav becomes /home/a/mix/out.wav once normalized below.
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    path = path.lexically_normal();

    const auto status = fs::status (path, ec);
    if (fs::is_directory (status))
    {
        // The link's destination is added only when it differs from the given name, so a plain
        // folder name is not repeated.
        error = prefix + "it is a folder" + (path.string() != fs::absolute (given).lexically_normal().string()
                                                 ? " ('" + path.string() + "', where the link leads)" : "");
        return {};
    }

    if (fs::exists (status) && ! fs::is_regular_file (status))
    {
        error = prefix + "it is not a regular file";
        return {};
    }

    const auto folder = path.parent_path();
    if (! fs::is_directory (fs::status (folder, ec)))
    {
        error = prefix + "the folder '" + folder.string() + "' does not exist";
        return {};
    }

    // Creating the temporary file and renaming it over the target need write and search permission
    // on the folder itself.
    if (access (folder.c_str(), W_OK | X_OK) != 0)
    {
        error = prefix + "the folder '" + folder.string() + "': " + systemError();
        return {};
    }

    OutputTarget target;
    target.given = given;
    target.path = path.string();
    target.exists = fs::exists (status);

    if (target.exists)
    {
        // A file the user could not write is not replaced (a rename would get round the
        // permission); one with no write permission for anyone is protected from root too.
        struct stat old {};
        if (::stat (target.path.c_str(), &old) != 0)
        {
            error = prefix + systemError();
            return {};
        }
        // A mode such as 0444 has no write bit at all and is refused even where access succeeds,
        // as it does for root.
        if (access (target.path.c_str(), W_OK) != 0 || (old.st_mode & 0222) == 0)
        {
            char mode[8];
            // %04o prints the permission bits as, for example, 0444.
            std::snprintf (mode, sizeof (mode), "%04o", (unsigned) (old.st_mode & 07777));
            error = prefix + "the file is write-protected (mode " + mode + "); it is not replaced";
            return {};
        }
        // commit uses this count to choose between a rename and an in-place copy.
        target.hardLinks = (int) old.st_nlink;
    }
    return target;
}

bool isSameFile (const std::string& a, const std::string& b)
{
    std::error_code ec;
    // The lexical comparison catches names that are equal though the file does not exist yet;
    // fs::equivalent needs both to exist and gives false otherwise.
    if (fs::absolute (a, ec).lexically_normal() == fs::absolute (b, ec).lexically_normal())
        return true;
    return fs::equivalent (a, b, ec);
}

//==============================================================================
TemporaryOutput::TemporaryOutput (OutputTarget t, std::string p, int d)
    : target (std::move (t)), temporaryPath (std::move (p)), descriptor (d)
{
}

TemporaryOutput::~TemporaryOutput()
{
    // The descriptor is -1 once finish has closed it.
    if (descriptor >= 0)
        ::close (descriptor);
    // Removal runs under interruption's lock and also drops the file from its list.
    if (! committed)
        interruption::settleTemporaryFile (temporaryPath, [this] { ::unlink (temporaryPath.c_str()); });
}

std::unique_ptr<TemporaryOutput> TemporaryOutput::create (const OutputTarget& target, std::string& error)
{
    // Hidden, beside the target, named after it where the name leaves room for the suffix.
    const fs::path path (target.path);
    const std::string suffix = ".murvo-XXXXXX";
    auto name = "." + path.filename().string() + suffix;
    // NAME_MAX limits the last path component; a target name too long to carry the dot and the
    // 13-character suffix falls back to the suffix alone.
    if (name.size() > NAME_MAX)
        name = suffix;
    auto pattern = (path.parent_path() / name).string();

    // mkstemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> temporaryName (pattern.begin(), pattern.end());
    temporaryName.push_back (0);

    const int descriptor = mkstemp (temporaryName.data());
    if (descriptor < 0)
    {
        error = "cannot write '" + target.given + "': cannot create a temporary file in '"
              + path.parent_path().string() + "': " + systemError();
        return {};
    }

    // The name listed is the one mkstemp filled in, the file's real name.
    interruption::addTemporaryFile (temporaryName.data(), target.given);
    return std::unique_ptr<TemporaryOutput> (new TemporaryOutput (target, temporaryName.data(), descriptor));
}

bool TemporaryOutput::write (const void* data, size_t size, std::string& error)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::write (descriptor, bytes, size);
        // A write interrupted before writing anything is retried; a short write advances the
        // pointer and loops for the rest.
        if (n < 0 && errno == EINTR)
            continue;
        // A return of zero with bytes left would never progress, so it is treated as a failure.
        if (n <= 0)
        {
            error = "cannot write '" + target.given + "': " + (n < 0 ? systemError() : std::string ("nothing written"));
            return false;
        }
        bytes += n;
        size -= (size_t) n;
    }
    return true;
}

bool TemporaryOutput::finish (std::string& error)
{
    const auto fail = [&] (const char* what)
    {
        error = "cannot write '" + target.given + "': " + what + ": " + systemError();
        return false;
    };

    mode_t mode = (mode_t) permissionsForNewFiles();
    if (target.exists)
    {
        struct stat old {};
        if (::stat (target.path.c_str(), &old) != 0)
            return fail ("cannot read the permissions of the file it replaces");
        // The replaced file's mode is carried over, set-ID and sticky bits included.
        mode = old.st_mode & 07777;

        // The owner and group stay where the process may keep them (root, or a group the
        // user belongs to); otherwise the file becomes the user's, as any new file would.
        if (::fchown (descriptor, old.st_uid, old.st_gid) != 0)
            (void) ::fchown (descriptor, (uid_t) -1, old.st_gid);
    }

    // After fchown, which may clear the set-ID bits.
    if (::fchmod (descriptor, mode) != 0)
        return fail ("setting its permissions failed");
    if (::fsync (descriptor) != 0)
        return fail ("flushing it to the disk failed");

    // The member is cleared before close, so the destructor never closes the descriptor again,
    // even when close fails.
    const int d = descriptor;
    descriptor = -1;
    if (::close (d) != 0)
        return fail ("closing it failed");
    return true;
}

bool TemporaryOutput::commit (std::string& error)
{
    interruption::settleTemporaryFile (temporaryPath, [&]
    {
        // A rename would give this name a new inode and part it from its other hard links, so the
        // finished data is copied into the existing inode instead.
        if (target.hardLinks > 1)
            committed = copyIntoTarget (error);
        else if (::rename (temporaryPath.c_str(), target.path.c_str()) == 0)
            committed = true;
        else
            error = "cannot replace '" + target.path + "': " + systemError();

        // A copy was made, or nothing was: the temporary file goes either way.
        if (! committed || target.hardLinks > 1)
            ::unlink (temporaryPath.c_str());
    });
    return committed;
}

bool TemporaryOutput::copyIntoTarget (std::string& error)
{
    const auto fail = [&] (const std::string& what)
    {
        error = "cannot replace '" + target.path + "': " + what + ": " + systemError();
        return false;
    };

    const int from = ::open (temporaryPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return fail ("cannot read the finished file");
    // O_TRUNC empties the target before any byte is copied, so a failure after this point leaves
    // it incomplete.
    const int to = ::open (target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (to < 0)
    {
        // close may change errno, which fail reads through systemError.
        const auto saved = errno;
        ::close (from);
        errno = saved;
        return fail ("cannot open it for writing");
    }

    std::vector<char> buffer (1 << 20);
    bool ok = true;
    for (;;)
    {
        const auto n = ::read (from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Zero is the end of the file; a negative return records the reason and ends the copy.
            ok = n == 0 || fail ("reading the finished file failed");
            break;
        }
        // The inner loop continues after short writes; its break leaves only the inner loop, hence
        // the check of ok after it.
        for (ssize_t done = 0; done < n;)
        {
            const auto w = ::write (to, buffer.data() + done, (size_t) (n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
            {
                ok = fail ("writing it failed (it is now incomplete)");
                break;
            }
            done += w;
        }
        if (! ok)
            break;
    }

    // fsync is tried only when the copy succeeded, and its failure message is kept.
    ok = ok && (::fsync (to) == 0 || fail ("flushing it to the disk failed"));
    ::close (from);
    // The close comes first in the expression, so it runs whatever ok is.
    ok = (::close (to) == 0 || fail ("closing it failed")) && ok;
    return ok;
}
