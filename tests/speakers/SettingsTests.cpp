// The settings file: what it reads back, where it lives, and that a damaged one is ignored
// with a warning.

#include "SpeakersSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <juce_core/juce_core.h>
#include <sys/stat.h>

namespace
{
    // juce::TemporaryFile supplies an unused path, which the constructor turns into a directory
    // for the test's files.
    struct TemporaryFolder
    {
        juce::TemporaryFile folder;
        TemporaryFolder()  { folder.getFile().createDirectory(); }
        std::string path (const std::string& name) const  { return (folder.getFile().getFullPathName() + "/" + name).toStdString(); }
    };

    void writeFile (const std::string& path, const std::string& text)
    {
        // Binary mode writes the bytes unchanged, CR and NUL included. The stream closes at the
        // end of the statement, before load reads the file.
        std::ofstream (path, std::ios::binary) << text;
    }
}

TEST (SpeakersSettings, SavedSettingsReadBackExactlyInANewFolder)
{
    TemporaryFolder temp;
    // The "murvo" subfolder does not exist yet, so save has to create it.
    const auto path = temp.path ("murvo/speakers.conf");

    SpeakersSettings settings;
    settings.bass = 0.4f;
    settings.on = false;
    settings.device = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    // save returns an error message, which is empty on success.
    ASSERT_EQ (settings.save (path), "");

    std::string warning;
    // load reports problems through the optional warning pointer; the linked-file test passes
    // nullptr.
    const auto loaded = SpeakersSettings::load (path, &warning);
    EXPECT_EQ (warning, "");
    EXPECT_EQ (loaded.bass, 0.4f);
    EXPECT_FALSE (loaded.on);
    EXPECT_EQ (loaded.device, settings.device);

    struct stat folder {};
    ASSERT_EQ (::stat (temp.path ("murvo").c_str(), &folder), 0);
    // The folder save creates has mode 0700.
    EXPECT_EQ (folder.st_mode & 0777, 0700u);
    // Nothing of the temporary file stays beside it.
    EXPECT_EQ (juce::File (temp.path ("murvo")).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (SpeakersSettings, AMissingFileGivesTheDefaultsSilently)
{
    TemporaryFolder temp;
    std::string warning;
    const auto loaded = SpeakersSettings::load (temp.path ("none.conf"), &warning);
    EXPECT_EQ (warning, "");
    // The defaults are bass 0.22, on true and no device.
    EXPECT_EQ (loaded.bass, 0.22f);
    EXPECT_TRUE (loaded.on);
    EXPECT_EQ (loaded.device, "");
}

TEST (SpeakersSettings, ADamagedFileGivesTheDefaultsAndAWarning)
{
    // The first case must load cleanly. The loop recognises it by its "control" prefix.
    const std::pair<const char*, std::string> cases[] = {
        { "control: a whole file",     "bass=0.5\non=false\ndevice=speakers\n" },
        { "bass out of range",         "bass=1.5\non=false\n" },
        { "bass not a number",         "bass=loud\n" },
        { "bass with trailing text",   "bass=0.5x\n" },
        { "bass not finite",           "bass=nan\n" },
        { "on neither true nor false", "on=yes\n" },
        { "unknown key",               "volume=11\n" },
        { "a line without '='",        "bass 0.5\n" },
        { "binary garbage",            std::string ("\x7f" "ELF\0\x01\x02", 7) },
        { "a control character in the device", "device=spea\x1bkers\n" },
        { "too long",                  std::string (5000, '#') },
    };

    TemporaryFolder temp;
    const auto path = temp.path ("speakers.conf");
    for (const auto& [name, contents] : cases)
    {
        SCOPED_TRACE (name);
        writeFile (path, contents);
        std::string warning;
        const auto loaded = SpeakersSettings::load (path, &warning);

        // An rfind starting at position 0 succeeds only when the name begins with "control".
        if (std::string (name).rfind ("control", 0) == 0)
        {
            EXPECT_EQ (warning, "");
            EXPECT_EQ (loaded.bass, 0.5f);
            EXPECT_FALSE (loaded.on);
            EXPECT_EQ (loaded.device, "speakers");
            continue;
        }

        // Every other case loses all settings, not just the bad line. With "bass=1.5\non=false",
        // on stays true.
        EXPECT_NE (warning.find ("damaged"), std::string::npos) << warning;
        EXPECT_EQ (loaded.bass, 0.22f);
        EXPECT_TRUE (loaded.on);
        EXPECT_EQ (loaded.device, "");
    }
}

TEST (SpeakersSettings, TheFileLivesInXdgConfigHomeOrElseInHomeDotConfig)
{
    // Both variables are saved so the test can put them back at its end.
    const std::string savedConfig = std::getenv ("XDG_CONFIG_HOME") != nullptr ? std::getenv ("XDG_CONFIG_HOME") : "";
    const std::string savedHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";

    ::setenv ("HOME", "/home/listener", 1);
    ::setenv ("XDG_CONFIG_HOME", "/tmp/config", 1);
    // An absolute XDG_CONFIG_HOME is used as given.
    EXPECT_EQ (SpeakersSettings::defaultPath(), "/tmp/config/murvo/speakers.conf");
    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config.
    EXPECT_EQ (SpeakersSettings::defaultPath(), "/home/listener/.config/murvo/speakers.conf");
    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (SpeakersSettings::defaultPath(), "/home/listener/.config/murvo/speakers.conf");

    ::setenv ("HOME", savedHome.c_str(), 1);
    // XDG_CONFIG_HOME was unset above, so it is put back only when it had a value before.
    if (! savedConfig.empty())
        ::setenv ("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

TEST (SpeakersSettings, AFileWithWindowsLineEndsReadsAsTheSame)
{
    TemporaryFolder temp;
    const auto path = temp.path ("speakers.conf");
    // CRLF line ends and a '#' comment line must both read as they would on Unix.
    writeFile (path, "# edited elsewhere\r\nbass=0.5\r\non=false\r\ndevice=speakers\r\n");
    std::string warning;
    const auto loaded = SpeakersSettings::load (path, &warning);
    EXPECT_EQ (warning, "");
    EXPECT_EQ (loaded.bass, 0.5f);
    EXPECT_FALSE (loaded.on);
    EXPECT_EQ (loaded.device, "speakers");
}

TEST (SpeakersSettings, ALinkedFileIsWrittenThroughAndTheLinkStays)
{
    // A settings file kept elsewhere (a dotfiles folder) and linked into place, relatively.
    TemporaryFolder temp;
    juce::File (temp.path ("dotfiles")).createDirectory();
    juce::File (temp.path ("murvo")).createDirectory();
    writeFile (temp.path ("dotfiles/speakers.conf"), "bass=0.5\n");
    // The link target is relative, so it resolves from the "murvo" folder.
    ASSERT_EQ (::symlink ("../dotfiles/speakers.conf", temp.path ("murvo/speakers.conf").c_str()), 0);

    SpeakersSettings settings;
    settings.bass = 0.75f;
    ASSERT_EQ (settings.save (temp.path ("murvo/speakers.conf")), "");

    struct stat link {};
    ASSERT_EQ (::lstat (temp.path ("murvo/speakers.conf").c_str(), &link), 0);
    // lstat checks the link itself. After the save the path must still be a symlink, not a file
    // put in its place.
    EXPECT_TRUE (S_ISLNK (link.st_mode));
    EXPECT_EQ (SpeakersSettings::load (temp.path ("dotfiles/speakers.conf"), nullptr).bass, 0.75f);
    // Only the link remains in the folder, with no temporary file beside it.
    EXPECT_EQ (juce::File (temp.path ("murvo")).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (SpeakersSettings, TemporaryFilesACrashLeftAreRemovedOthersAreNot)
{
    TemporaryFolder temp;
    const auto path = temp.path ("speakers.conf");
    // Old files are backdated by one hour; the others keep the current time.
    const auto makeFile = [&] (const std::string& name, bool old)
    {
        writeFile (temp.path (name), "bass=0.1\n");
        if (old)
            juce::File (temp.path (name)).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    };
    makeFile ("speakers.conf.tmp-a1B2c3", true);    // left by a crash: removed
    makeFile ("speakers.conf.tmp-x9Y8z7", false);   // another writer's, just made: kept
    makeFile ("speakers.conf.backup", true);        // the user's: kept
    makeFile ("other.conf.tmp-a1B2c3", true);       // another file's: kept

    // Saving default settings also sweeps the folder. Only the old file with this settings file's
    // ".tmp-" prefix is expected to go.
    ASSERT_EQ (SpeakersSettings().save (path), "");
    EXPECT_FALSE (juce::File (temp.path ("speakers.conf.tmp-a1B2c3")).exists());
    for (const char* kept : { "speakers.conf.tmp-x9Y8z7", "speakers.conf.backup", "other.conf.tmp-a1B2c3", "speakers.conf" })
        EXPECT_TRUE (juce::File (temp.path (kept)).exists()) << kept;
}

TEST (SpeakersSettings, PrintableTextHasNoControlCharacters)
{
    // Control bytes are dropped and the printable bytes around them are kept. Bytes of multi-byte
    // UTF-8 characters pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        { "Built-in Audio Analog Stereo", "Built-in Audio Analog Stereo" },
        { "Evil\x1b[2J\x1b]0;title\x07 Sink", "Evil[2J]0;title Sink" },
        { "two\nlines\tand\rreturns\x7f", "twolinesandreturns" },
        { "Haut-parleurs int\xc3\xa9gr\xc3\xa9s", "Haut-parleurs int\xc3\xa9gr\xc3\xa9s" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (SpeakersSettings::printable (text), expected);
}
