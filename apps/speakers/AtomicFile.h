#pragma once

#include <string>
#include <sys/types.h>

//==============================================================================
/**
    Replaces a small file's contents so that a crash leaves either the old contents or the new,
    never half of them: the text goes to a temporary file beside the target (name.tmp-XXXXXX), is
    flushed to disk and renamed over the target, and the folder is flushed so the rename lasts.

    A path that is a symbolic link is written through: its final target is replaced, the link
    stays (a settings file kept in a dotfiles repository and linked into ~/.config keeps
    working). Missing folders are created, private to the user. Temporary files of the same
    target that a crash left behind (older than a minute, so never another writer's) are
    removed.

    Plain functions; callers that share a file serialise their writes.
*/
namespace AtomicFile
{
    /** Writes text to path with permissions mode. An empty string on success, otherwise what
        went wrong. */
    std::string write (const std::string& path, const std::string& text, mode_t mode);

    /** The file a write to path replaces: path itself, or, for a symbolic link, what it
        finally points to (relative links are taken from the link's folder). */
    std::string resolveTarget (const std::string& path);
}
