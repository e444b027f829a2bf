#include "platform/Desktop.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
//==============================================================================
// File names come from downloaded archives and addresses from the server: what
// they hold is handed on as text, never read as a command.
TEST (Desktop, NamesThatLookLikeCommandsAreNeverRun)
{
    // No desktop to open anything on: xdg-open gives up at once.
    kvl::test::ScopedEnvironment noDisplay ("DISPLAY", nullptr);
    kvl::test::ScopedEnvironment noWayland ("WAYLAND_DISPLAY", nullptr);
    kvl::test::ScopedEnvironment noBrowser ("BROWSER", "/bin/false");

    const auto folder = juce::File::createTempFile ("kvl-desktop");
    ASSERT_TRUE (folder.createDirectory());
    // The command names its marker through the environment: a file name
    // cannot hold the slashes of a path.
    const auto marker = folder.getChildFile ("ran");
    kvl::test::ScopedEnvironment markerPath ("KVL_DESKTOP_MARKER", marker.getFullPathName().toRawUTF8());
    const juce::String command ("touch $KVL_DESKTOP_MARKER");

    const auto package = folder.getChildFile ("a$(" + command + ").pkg");
    ASSERT_TRUE (package.create());
    const auto quoted = folder.getChildFile ("b\"`" + command + "`\".dmg");
    ASSERT_TRUE (quoted.create());

    kvl::platform::openWithDefaultApplication (package);
    kvl::platform::openWithDefaultApplication (quoted);
    kvl::platform::revealInFileBrowser (quoted);
    kvl::platform::openAddress ("https://127.0.0.1:9/$(" + command + ")");

    // A shell would have run the command as soon as it started.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    EXPECT_FALSE (marker.exists());

    folder.deleteRecursively();
}
} // namespace
