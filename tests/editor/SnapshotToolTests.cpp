// The command-line tools as a user runs them: murvo-snapshot, the picture it writes at 1x and
// at higher densities and its answer to bad arguments; murvo-artwork, which must still draw
// the committed images.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <utility>

namespace
{
    // Result of one run of the tool; exitCode stays -1 when the process could not start or did not
    // finish in time, and output holds stdout and stderr together.
    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    // Starts MURVO_SNAPSHOT_TOOL followed by the given arguments, reads its output until it ends,
    // then waits for it to finish.
    Run runSnapshot (const juce::StringArray& arguments)
    {
        juce::StringArray command { MURVO_SNAPSHOT_TOOL };
        command.addArray (arguments);

        juce::ChildProcess process;
        Run run;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return run;

        run.output = process.readAllProcessOutput();
        // getExitCode is unsigned, so it is cast to int to compare with 0 and 2; a timeout after
        // 30 s gives -1, which no test expects.
        run.exitCode = process.waitForProcessToFinish (30000) ? (int) process.getExitCode() : -1;
        return run;
    }
}

TEST (SnapshotTool, RendersTheEditorAtTheGivenBass)
{
    juce::TemporaryFile low (".png"), high (".png");

    // "0" writes the low file and "1" the high one; ASSERT stops the test at the first run that
    // does not exit with 0.
    for (const auto& [bass, file] : { std::pair { "0", &low }, std::pair { "1", &high } })
    {
        const auto run = runSnapshot ({ "--bass", bass, file->getFile().getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }

    const auto dark = juce::ImageFileFormat::loadFrom (low.getFile());
    const auto lit = juce::ImageFileFormat::loadFrom (high.getFile());
    // Without --scale the picture is drawn at 1x, 300 by 300 pixels.
    ASSERT_EQ (dark.getBounds(), juce::Rectangle<int> (0, 0, 300, 300));
    ASSERT_EQ (lit.getBounds(), juce::Rectangle<int> (0, 0, 300, 300));

    // The glow lights the plate just above the seam at 1, not at 0.
    EXPECT_GT (lit.getPixelAt (20, 144).getBrightness(), dark.getPixelAt (20, 144).getBrightness() + 0.3f);

    // The pointer: lower left at 0, lower right at 1 (50 px from the centre, 135 degrees).
    EXPECT_GT (dark.getPixelAt (114, 186).getBrightness(), 0.9f);
    EXPECT_LT (lit.getPixelAt (114, 186).getBrightness(), 0.9f);
    EXPECT_GT (lit.getPixelAt (185, 186).getBrightness(), 0.9f);
}

TEST (SnapshotTool, At1xDrawsTheCommittedRenderPixelForPixel)
{
    // The editor as it was drawn before the denser artwork existed, at Bass 70 %.
    juce::TemporaryFile file (".png");
    // The committed reference is the editor at Bass 0.7, so the tool must still reproduce it
    // exactly.
    const auto run = runSnapshot ({ "--bass", "0.7", file.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto drawn = juce::ImageFileFormat::loadFrom (file.getFile());
    const auto committed = juce::ImageFileFormat::loadFrom (juce::File (MURVO_EDITOR_REFERENCE_DIR).getChildFile ("editor-bass70-1x.png"));
    ASSERT_TRUE (committed.isValid());
    ASSERT_EQ (drawn.getBounds(), committed.getBounds());

    // Every differing pixel is counted rather than stopping at the first, so a failure reports how
    // many changed.
    int differing = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
            differing += drawn.getPixelAt (x, y) != committed.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

TEST (SnapshotTool, At2xDrawsThe2xArtwork)
{
    juce::TemporaryFile file (".png");
    // --scale 2 doubles each side, giving 600 by 600 pixels, the size of the 2x background
    // compared below.
    const auto run = runSnapshot ({ "--bass", "0", "--scale", "2", file.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto drawn = juce::ImageFileFormat::loadFrom (file.getFile());
    const auto artwork = juce::ImageFileFormat::loadFrom (juce::File (MURVO_COMPONENTS_DIR).getChildFile ("murvo@2x.png"));
    ASSERT_EQ (drawn.getBounds(), juce::Rectangle<int> (0, 0, 600, 600));

    // The top band, above the knob and the label: the 2x background pixel for pixel.
    int differing = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 600; ++x)
            differing += drawn.getPixelAt (x, y) != artwork.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

TEST (SnapshotTool, RefusesBadArgumentsAndWritesNothing)
{
    juce::TemporaryFile target (".png");
    const auto path = target.getFile().getFullPathName();

    // Each command is wrong in one way: no arguments, a non-numeric or NaN bass, no output path, a
    // zero scale, an extra path, an unknown option.
    const juce::StringArray badCommands[] = {
        {},
        { "--bass", "loud", path },
        { "--bass", "nan", path },
        { "--bass", "0.5" },
        { "--scale", "0", path },
        { "--bass", "0.5", path, "extra.png" },
        { "--volume", "1", path },
    };

    for (const auto& arguments : badCommands)
    {
        const auto run = runSnapshot (arguments);
        // Exit code 2 and a usage message mark refused arguments, kept apart from 0 for success
        // and -1 for a failed start.
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains ("usage")) << arguments.joinIntoString (" ");
        EXPECT_FALSE (target.getFile().exists()) << arguments.joinIntoString (" ");
    }
}

TEST (ArtworkTool, RedrawsTheCommittedImagesPixelForPixel)
{
    // TemporaryFile supplies a unique path, which is then created as a folder for the tool to
    // write into.
    const juce::TemporaryFile folder;
    const auto dir = folder.getFile();
    ASSERT_TRUE (dir.createDirectory());

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { MURVO_ARTWORK_TOOL, dir.getFullPathName() },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = process.readAllProcessOutput();
    // Allows 120 s because the tool draws twelve images in one run.
    ASSERT_TRUE (process.waitForProcessToFinish (120000));
    ASSERT_EQ (process.getExitCode(), 0u) << output;

    for (const char* set : { "", "@2x", "@3x" })
    {
        for (const char* image : { "murvo", "murvo_light", "fond", "marque" })
        {
            const auto name = juce::String (image) + set + ".png";
            const auto drawn = juce::ImageFileFormat::loadFrom (dir.getChildFile (name));
            const auto committed = juce::ImageFileFormat::loadFrom (juce::File (MURVO_COMPONENTS_DIR).getChildFile (name));
            ASSERT_TRUE (drawn.isValid()) << name;
            ASSERT_EQ (drawn.getBounds(), committed.getBounds()) << name;

            int differing = 0;
            for (int y = 0; y < drawn.getHeight(); ++y)
                for (int x = 0; x < drawn.getWidth(); ++x)
                    differing += drawn.getPixelAt (x, y) != committed.getPixelAt (x, y) ? 1 : 0;

            // The message names the command that redraws the committed images when a difference is
            // intended.
            EXPECT_EQ (differing, 0) << name << ": run murvo-artwork Source/Components and commit the result";
        }
    }

    dir.deleteRecursively();
}
