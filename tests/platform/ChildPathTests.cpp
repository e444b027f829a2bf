/*
 * Checks that childPath joins a relative name onto a folder as literal text. A leading tilde is an
 * ordinary name, not a home folder. A trailing slash is dropped, and an empty name gives the
 * folder itself.
 */
#include "platform/ChildPath.h"

#include <gtest/gtest.h>

namespace
{
TEST (ChildPath, NamesStayInsideTheirFolder)
{
    const juce::File folder ("/tmp/kvl-folder");

    struct Case
    {
        const char* relative;
        const char* expected;
    };

    const Case cases[] = {
        { "file", "/tmp/kvl-folder/file" },
        { "a/b", "/tmp/kvl-folder/a/b" },
        { "dir/", "/tmp/kvl-folder/dir" },
        { "", "/tmp/kvl-folder" },
        // The framework's getChildFile would leave the folder for a home.
        { "~", "/tmp/kvl-folder/~" },
        { "~/x", "/tmp/kvl-folder/~/x" },
        { "~root/.profile", "/tmp/kvl-folder/~root/.profile" },
        { "a/~b", "/tmp/kvl-folder/a/~b" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kvl::platform::childPath (folder, c.relative).getFullPathName(), c.expected) << c.relative;

    // At the filesystem root the join yields a single slash before the name.
    EXPECT_EQ (kvl::platform::childPath (juce::File ("/"), "~x").getFullPathName(), "/~x");
}
} // namespace
