// The autostart entry: written for this program with --background, removed again, and
// refused for a path that a desktop entry's Exec line would have to quote.

#include "Autostart.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

TEST (Autostart, TheEntryStartsTheProgramInTheBackgroundUntilRemoved)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const std::string saved = std::getenv ("XDG_CONFIG_HOME") != nullptr ? std::getenv ("XDG_CONFIG_HOME") : "";
    ::setenv ("XDG_CONFIG_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);

    EXPECT_EQ (Autostart::entryPath(), (folder.getFile().getFullPathName() + "/autostart/murvo-speakers.desktop").toStdString());
    EXPECT_FALSE (Autostart::isEnabled());

    ASSERT_EQ (Autostart::set (true, "/usr/bin/murvo-speakers"), "");
    EXPECT_TRUE (Autostart::isEnabled());
    const auto entry = juce::File (Autostart::entryPath()).loadFileAsString();
    EXPECT_TRUE (entry.startsWith ("[Desktop Entry]\n"));
    EXPECT_TRUE (entry.contains ("\nExec=/usr/bin/murvo-speakers --background\n"));

    for (const char* path : { "/home/a b/murvo-speakers", "relative/murvo-speakers", "/x/murvo;rm", "/x/$HOME", "" })
    {
        SCOPED_TRACE (path);
        EXPECT_NE (Autostart::set (true, path), "");
    }
    // The refused paths left the entry as it was.
    EXPECT_EQ (juce::File (Autostart::entryPath()).loadFileAsString(), entry);

    ASSERT_EQ (Autostart::set (false, ""), "");
    EXPECT_FALSE (Autostart::isEnabled());
    EXPECT_EQ (Autostart::set (false, ""), "");

    if (saved.empty())
        ::unsetenv ("XDG_CONFIG_HOME");
    else
        ::setenv ("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST (Autostart, AProgramReplacedByAnUpgradeWhileRunningIsStartedFromItsPath)
{
    // /proc/self/exe names a program that a package upgrade replaced "PATH (deleted)".
    const std::pair<std::string, std::string> cases[] = {
        { "/bin/sh (deleted)",               "/bin/sh" },
        { "/bin/sh",                         "/bin/sh" },
        // Removed, not replaced: nothing at the path to start; the entry is refused.
        { "/nonexistent/murvo-speakers (deleted)", "/nonexistent/murvo-speakers (deleted)" },
    };
    for (const auto& [running, expected] : cases)
        EXPECT_EQ (Autostart::programPath (running), expected) << running;

    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    ::setenv ("XDG_CONFIG_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (Autostart::set (true, Autostart::programPath ("/bin/sh (deleted)")), "");
    EXPECT_TRUE (juce::File (Autostart::entryPath()).loadFileAsString().contains ("\nExec=/bin/sh --background\n"));
    EXPECT_NE (Autostart::set (true, Autostart::programPath ("/nonexistent/murvo-speakers (deleted)")), "");
    ::unsetenv ("XDG_CONFIG_HOME");
}
