#pragma once

#include <memory>
#include <optional>
#include <string>

/** Where an output file finally goes. A symbolic link is followed to the file it names (the
    file is replaced, the link stays a link); a folder, a device, a missing folder or a file
    the user could not write (or that no one may write) is refused before any work is done. */
struct OutputTarget
{
    std::string given;     // the name on the command line
    std::string path;      // the file written: `given`, or where its links lead
    bool exists = false;   // an existing file is replaced, its permissions and owner kept
    int hardLinks = 0;     // an existing file's link count: above 1, it is rewritten in place

    /** Empty, with one line in error, where path cannot be an output file. */
    static std::optional<OutputTarget> resolve (const std::string& given, std::string& error);
};

/** Whether two names are the same file on disk (links followed). */
bool isSameFile (const std::string& a, const std::string& b);

/** A file written beside its target under a hidden temporary name, then renamed over the
    target in one step (rename(2)): the target is either untouched or wholly replaced, never
    half-written, never deleted first. It takes the old file's permissions, and its owner
    where the process may (a new file gets the usual 0666 less the umask). A target with
    other hard links is instead rewritten in place from the finished file, so that every
    name keeps sharing it. Removed when destroyed unless committed; listed for removal on an
    interrupting signal (Interruption.h) while it exists. */
class TemporaryOutput
{
public:
    /** Null, with one line in error, if no temporary file can be created beside the target. */
    static std::unique_ptr<TemporaryOutput> create (const OutputTarget& target, std::string& error);

    ~TemporaryOutput();

    int getDescriptor() const noexcept          { return descriptor; }
    const std::string& getPath() const noexcept { return temporaryPath; }

    /** Writes bytes at the current position; false, with error set, if not all were written. */
    bool write (const void* data, size_t size, std::string& error);

    /** Sets the permissions, flushes the data to the disk and closes the descriptor; false,
        with the system's reason in error, if any of it fails. */
    bool finish (std::string& error);

    /** Renames the finished file over the target; false, with the system's reason in error,
        if the rename fails (the target is then untouched). */
    bool commit (std::string& error);

private:
    TemporaryOutput (OutputTarget, std::string temporaryPath, int descriptor);

    bool copyIntoTarget (std::string& error);

    OutputTarget target;
    std::string temporaryPath;
    int descriptor;
    bool committed = false;
};

/** The permissions new files get in this process: 0666 less the umask. Read once. */
unsigned int permissionsForNewFiles();
