/*
 * Checks the command-line preview mode: which arguments count as preview requests, how the output
 * file is taken from an argument, and that renderPreview writes a 1160 by 800 PNG, creating
 * missing folders and returning 0 even when the path cannot be written. Each rendering test builds
 * its own ViewSurroundings, so files land under a temporary root.
 */
#include "ViewFixture.h"
#include "ui/preview/DesignPreview.h"

TEST (PreviewArguments, TwelveRenderPrefixesEnterThePreview)
{
    // Each pair is an argument and whether isPreviewArgument must accept it; bare
    // --render-settings is accepted while bare --render and --render-club are not, so only that
    // form may omit the path, and matching is case-sensitive.
    const std::pair<const char*, bool> cases[] = {
        { "--render=/tmp/a.png", true },
        { "--render-updates-club=/tmp/a.png", true },
        { "--render-updates-club-offline=/tmp/a.png", true },
        { "--render-updates=/tmp/a.png", true },
        { "--render-updates-offline=/tmp/a.png", true },
        { "--render-explore=/tmp/a.png", true },
        { "--render-free=/tmp/a.png", true },
        { "--render-club=/tmp/a.png", true },
        { "--render-fx-club=/tmp/a.png", true },
        { "--render-fx-purchase=/tmp/a.png", true },
        { "--render-plus=/tmp/a.png", true },
        { "--render-settings", true },
        { "--render-settings-check=/tmp/a.png", true },
        { "--render-settings-en=/tmp/a.png", true },
        { "--renderx=/tmp/a.png", false },
        { "--render", false },
        { "--render-club", false },
        { "--RENDER=/tmp/a.png", false },
        { "", false },
    };

    for (const auto& [argument, preview] : cases)

    {
        EXPECT_EQ (kvl::isPreviewArgument (argument), preview) << argument;
    }

    // --renderx is rejected as a preview argument above yet allows several instances here, so this
    // check is looser than isPreviewArgument; the empty and single-dash forms are refused.
    EXPECT_TRUE (kvl::allowsSeveralInstances ("--renderx"));
    EXPECT_TRUE (kvl::allowsSeveralInstances ("--render=/x.png"));
    EXPECT_FALSE (kvl::allowsSeveralInstances (""));
    EXPECT_FALSE (kvl::allowsSeveralInstances ("-render"));
}

TEST (PreviewArguments, OutputIsTheTextAfterTheFirstEquals)
{
    // Only the first equals sign splits, so /tmp/a=b.png survives whole; a relative path resolves
    // against the working directory, and no equals sign or nothing after it yields a default
    // juce::File.
    EXPECT_EQ (kvl::previewOutputFile ("--render=/tmp/a=b.png"), juce::File ("/tmp/a=b.png"));
    EXPECT_EQ (kvl::previewOutputFile ("--render=shots/a.png"), juce::File::getCurrentWorkingDirectory().getChildFile ("shots/a.png"));
    EXPECT_EQ (kvl::previewOutputFile ("--render-settings"), juce::File());
    EXPECT_EQ (kvl::previewOutputFile ("--render="), juce::File());
}

TEST (PreviewRendering, WritesA1160By800PngIntoANewFolderReplacingAnOldFile)
{
    kvl::test::ViewSurroundings surroundings;
    const auto file = surroundings.root.folder().getChildFile ("new/folder/shot.png");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (juce::MemoryBlock (3 * 1024 * 1024, true).getData(), 3 * 1024 * 1024); // larger than any PNG of the view

    EXPECT_EQ (kvl::renderPreview ("--render=" + file.getFullPathName()), 0);

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1160);
    EXPECT_EQ (image.getHeight(), 800);
    // The file shrinking below its 3 MiB pre-filled size shows that the old contents were
    // replaced, not kept or appended to.
    EXPECT_LT (file.getSize(), 3 * 1024 * 1024);

    const auto fresh = surroundings.root.folder().getChildFile ("missing/parent/shot.png");
    // Here the parent folders do not exist beforehand, so renderPreview has to create them itself.
    EXPECT_EQ (kvl::renderPreview ("--render-settings=" + fresh.getFullPathName()), 0);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (fresh).isValid());
}

TEST (PreviewRendering, UnwritablePathIsNotAnError)
{
    kvl::test::ViewSurroundings surroundings;
    const auto blocker = surroundings.root.folder().getChildFile ("plain-file");
    blocker.replaceWithText ("not a folder");

    // The parent path is a plain file, so no folder can be made there; rendering still returns 0
    // and that file is left in place.
    EXPECT_EQ (kvl::renderPreview ("--render=" + blocker.getChildFile ("shot.png").getFullPathName()), 0);
    EXPECT_EQ (kvl::renderPreview ("--render-settings"), 0);
    EXPECT_TRUE (blocker.existsAsFile());
}
