/*
 * Implements the test helpers: running a tool as a child process with its outputs captured,
 * writing minimal application bundles, and the PreparedMac fixture. PreparedMac builds an emulated
 * root with three fresh signing keys and offers paths, packages, switch files and the installer
 * log inside it. Its members build on one another: appPackage writes its bundle with
 * writeAppBundle into work(), and installerLogged polls installLog until the text appears or time
 * runs out.
 */
#include "tests/macstandins/MacFixture.h"

#include "kvl/BuildSettings.h"
#include "platform/ChildProcess.h"
#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"
#include "tests/support/Waiting.h"
#include "tools/mac-standins/format/ApplicationPackage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kvl::test
{
ToolRun runTool (const juce::StringArray& arguments)
{
    // Each output goes to its own temporary file, which is read back after the child ends and
    // removed when the files go out of scope.
    const juce::TemporaryFile out, err;
    const auto openForWriting = [] (const juce::File& file)
    { return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); };

    kvl::platform::ChildOptions options;
    options.standardOutput = openForWriting (out.getFile());
    options.standardError = openForWriting (err.getFile());

    ToolRun run;
    // The parent's copies of both descriptors are closed right after the start, whether or not the
    // start succeeded.
    const auto pid = kvl::platform::startChild (arguments, options);
    ::close (options.standardOutput);
    ::close (options.standardError);

    // If the child never started, exitCode stays -1 and the outputs are whatever reached the
    // files.
    if (pid > 0)
        run.exitCode = kvl::platform::waitForChild (pid).exitCode;

    // Read while the temporary files still exist, before they are destroyed at the end of the
    // function.
    run.out = out.getFile().loadFileAsString();
    run.err = err.getFile().loadFileAsString();
    return run;
}

juce::String bundleInfoPlist (const juce::String& executable, const juce::String& version)
{
    // Only CFBundleExecutable is always written; for example, version "1.0" adds a
    // CFBundleShortVersionString entry, while an empty version leaves the key out.
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                        "    <key>CFBundleExecutable</key>\n    <string>"
                        + executable + "</string>\n";

    if (version.isNotEmpty())
        text << "    <key>CFBundleShortVersionString</key>\n    <string>" << version << "</string>\n";

    return text + "</dict>\n</plist>\n";
}

juce::File writeAppBundle (const juce::File& folder, const juce::String& name, const juce::String& version, const juce::String& body)
{
    const auto bundle = folder.getChildFile (name + ".app");
    const auto executable = bundle.getChildFile ("Contents/MacOS/" + name);

    // These are EXPECT and not ASSERT because gtest's fatal assertions work only in functions
    // returning void; failures are recorded and the path is still returned.
    EXPECT_TRUE (executable.getParentDirectory().createDirectory().wasOk());
    // Both files are written with Unix line breaks, and the script's body follows its #! line.
    EXPECT_TRUE (bundle.getChildFile ("Contents/Info.plist").replaceWithText (bundleInfoPlist (name, version), false, false, "\n"));
    EXPECT_TRUE (executable.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
    EXPECT_TRUE (executable.setExecutePermission (true));
    return bundle;
}

//==============================================================================
PreparedMac::PreparedMac()
    : packageKey (kvl::macpkg::generateSigningKey()),
      codeKey (kvl::macpkg::generateSigningKey()),
      strangerKey (kvl::macpkg::generateSigningKey())
{
    // The root gets the package key as its only installer key and the code key as its only code
    // key; the stranger key is in neither list.
    prepared = kvl::platform::prepareEmulatedRoot (juce::File (kvl::build::macStandInsDir), { packageKey.publicKeyHex }, { codeKey.publicKeyHex });
    EXPECT_TRUE (prepared.wasOk()) << prepared.getErrorMessage();
    // The work folder is created even if preparing failed; tests check prepared themselves.
    EXPECT_TRUE (work().createDirectory().wasOk());
}

juce::File PreparedMac::work() const
{
    return root.folder().getChildFile ("work");
}

juce::String PreparedMac::tool (const char* macPath) const
{
    return root.mac (macPath).getFullPathName();
}

juce::File PreparedMac::installedApp (const juce::String& name) const
{
    return root.mac ("/Applications/" + name + ".app");
}

juce::File PreparedMac::appPackage (const juce::String& fileName,
                                    const juce::String& version,
                                    const juce::String& body,
                                    const juce::String& packageSeed,
                                    const juce::String& codeSeed) const
{
    // A fresh UUID in the folder name keeps repeated calls from writing into the same source.
    const auto source = work().getChildFile ("source-" + juce::Uuid().toString());
    kvl::macpkg::ApplicationPackageOptions options;
    // The bundle itself carries version 0.0.1; the package is given the version passed in.
    options.bundle = writeAppBundle (source, "KVL Software Center", "0.0.1", body);
    options.version = version;
    options.packageSeedHex = packageSeed;
    options.codeSigningSeedHex = codeSeed;

    const auto package = work().getChildFile (fileName);
    const auto written = kvl::macpkg::writeApplicationPackage (options, package);
    EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    // The source bundle is removed after writing, even on failure, while the package stays in
    // work().
    source.deleteRecursively (false);
    return package;
}

void PreparedMac::setSwitch (const juce::String& name, const juce::String& value) const
{
    const auto file = kvl::platform::standInStateFolder().getChildFile (name);

    // An empty value removes the switch file rather than writing an empty one.
    if (value.isEmpty())
        file.deleteFile();
    else
        EXPECT_TRUE (file.replaceWithText (value));
}

juce::StringArray PreparedMac::installLog() const
{
    juce::StringArray lines;
    lines.addLines (root.mac ("/private/var/log/install.log").loadFileAsString());
    // Blank lines, including any trailing one, are dropped.
    lines.removeEmptyStrings();
    return lines;
}

bool PreparedMac::installerLogged (const juce::String& text, int timeoutMs) const
{
    // The whole log is reread on every poll, so lines written after the call began are seen.
    return waitUntil ([&]
                      { return installLog().joinIntoString ("\n").contains (text); },
                      timeoutMs);
}
} // namespace kvl::test
