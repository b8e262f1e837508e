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
    struct TemporaryFolder
    {
        juce::TemporaryFile folder;
        TemporaryFolder()  { folder.getFile().createDirectory(); }
        std::string path (const std::string& name) const  { return (folder.getFile().getFullPathName() + "/" + name).toStdString(); }
    };

    void writeFile (const std::string& path, const std::string& text)
    {
        std::ofstream (path, std::ios::binary) << text;
    }
}

TEST (SpeakersSettings, SavedSettingsReadBackExactlyInANewFolder)
{
    TemporaryFolder temp;
    const auto path = temp.path ("murvo/speakers.conf");

    SpeakersSettings settings;
    settings.bass = 0.4f;
    settings.on = false;
    settings.device = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    ASSERT_EQ (settings.save (path), "");

    std::string warning;
    const auto loaded = SpeakersSettings::load (path, &warning);
    EXPECT_EQ (warning, "");
    EXPECT_EQ (loaded.bass, 0.4f);
    EXPECT_FALSE (loaded.on);
    EXPECT_EQ (loaded.device, settings.device);

    struct stat folder {};
    ASSERT_EQ (::stat (temp.path ("murvo").c_str(), &folder), 0);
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
    EXPECT_EQ (loaded.bass, 0.22f);
    EXPECT_TRUE (loaded.on);
    EXPECT_EQ (loaded.device, "");
}

TEST (SpeakersSettings, ADamagedFileGivesTheDefaultsAndAWarning)
{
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

        if (std::string (name).rfind ("control", 0) == 0)
        {
            EXPECT_EQ (warning, "");
            EXPECT_EQ (loaded.bass, 0.5f);
            EXPECT_FALSE (loaded.on);
            EXPECT_EQ (loaded.device, "speakers");
            continue;
        }

        EXPECT_NE (warning.find ("damaged"), std::string::npos) << warning;
        EXPECT_EQ (loaded.bass, 0.22f);
        EXPECT_TRUE (loaded.on);
        EXPECT_EQ (loaded.device, "");
    }
}

TEST (SpeakersSettings, TheFileLivesInXdgConfigHomeOrElseInHomeDotConfig)
{
    const std::string savedConfig = std::getenv ("XDG_CONFIG_HOME") != nullptr ? std::getenv ("XDG_CONFIG_HOME") : "";
    const std::string savedHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";

    ::setenv ("HOME", "/home/listener", 1);
    ::setenv ("XDG_CONFIG_HOME", "/tmp/config", 1);
    EXPECT_EQ (SpeakersSettings::defaultPath(), "/tmp/config/murvo/speakers.conf");
    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (SpeakersSettings::defaultPath(), "/home/listener/.config/murvo/speakers.conf");
    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (SpeakersSettings::defaultPath(), "/home/listener/.config/murvo/speakers.conf");

    ::setenv ("HOME", savedHome.c_str(), 1);
    if (! savedConfig.empty())
        ::setenv ("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}
