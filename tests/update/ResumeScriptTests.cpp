#include "tests/update/StubTools.h"
#include "update/UpdateDetail.h"

#include <gtest/gtest.h>

namespace
{
using namespace kvl::test::update;
using kvl::update::detail::shellQuote;

// Runs the script as the hand-off does and returns its exit status.
int runScript (const juce::File& script, const juce::String& package, const juce::String& version)
{
    juce::ChildProcess process;

    if (! process.start (juce::StringArray (juce::String ("/bin/sh"), script.getFullPathName(), package, version), 0))
        return -1;

    if (! process.waitForProcessToFinish (20000))
    {
        process.kill();
        return -2;
    }

    return static_cast<int> (process.getExitCode());
}

TEST (ResumeScript, WaitsForTheSignedNewVersionBeforeRelaunching)
{
    // Paths that a careless script would split or expand.
    const auto folder = juce::File::createTempFile ({}).getSiblingFile ("kvl tools 'quoted' $HOME `x`");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    const auto app = folder.getChildFile ("Applications/KVL Software Center.app");
    app.getChildFile ("Contents").createDirectory();
    app.getChildFile ("Contents/Info.plist").replaceWithText ("1.3.0\n", false, false, "\n");

    const auto openLog = folder.getChildFile ("open.log");
    const auto plistLog = folder.getChildFile ("plist.log");
    const auto codesignLog = folder.getChildFile ("codesign.log");

    kvl::update::detail::ResumeScriptTools tools { folder.getChildFile ("usr/bin/open").getFullPathName(),
                                                   folder.getChildFile ("usr/libexec/PlistBuddy").getFullPathName(),
                                                   folder.getChildFile ("usr/bin/codesign").getFullPathName(),
                                                   app.getFullPathName() };

    struct Case
    {
        const char* what;
        int openStatus;
        int versionFromCall; // the installed version reads as the new one from this call on; 0: never
        int codesignStatus;
        int passes;
        int expectedStatus;
        int expectedVersionReads;
        bool relaunched;
    };

    const Case cases[] = {
        { "installed at once", 0, 1, 0, 900, 0, 1, true },
        { "installed on the third pass", 0, 3, 0, 5, 0, 3, true },
        { "never installed", 0, 0, 0, 3, 1, 3, false },
        { "installed but badly signed", 0, 1, 1, 3, 1, 3, false },
        { "Installer not opened", 1, 1, 0, 3, 1, 0, false },
    };

    const auto package = folder.getChildFile ("KVL 1.3.0.pkg").getFullPathName();
    const auto script = folder.getChildFile ("resume.sh");

    for (const auto& c : cases)
    {
        for (const auto& log : { openLog, plistLog, codesignLog })
            log.deleteFile();

        writeStub (tools.open, "printf '%s\\n' \"$*\" >> " + shellQuote (openLog.getFullPathName()) + "\nexit " + juce::String (c.openStatus));
        writeStub (tools.codesign, "printf '%s\\n' \"$*\" >> " + shellQuote (codesignLog.getFullPathName()) + "\nexit " + juce::String (c.codesignStatus));
        writeStub (tools.plistBuddy,
                   "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> " + shellQuote (plistLog.getFullPathName()) + "\n"
                                                                                                               "reads=$(wc -l < "
                       + shellQuote (plistLog.getFullPathName()) + ")\n"
                                                                   "if [ "
                       + juce::String (c.versionFromCall) + " -gt 0 ] && [ \"$reads\" -ge " + juce::String (c.versionFromCall) + " ]; then cat \"$3\"; else echo 1.2.9; fi\n"
                                                                                                                                 "echo 'noise' >&2");

        script.replaceWithText (kvl::update::detail::resumeScript (tools, 0, c.passes), false, false, "\n");
        EXPECT_EQ (runScript (script, package, "1.3.0"), c.expectedStatus) << c.what;

        juce::StringArray expectedOpens { "-a Installer " + package };

        if (c.relaunched)
            expectedOpens.add (app.getFullPathName());

        EXPECT_EQ (logLines (openLog), expectedOpens) << c.what;

        const auto reads = logLines (plistLog);
        EXPECT_EQ (reads.size(), c.expectedVersionReads) << c.what;

        for (const auto& read : reads)
            EXPECT_EQ (read, "-c|Print :CFBundleShortVersionString|" + app.getFullPathName() + "/Contents/Info.plist") << c.what;

        for (const auto& verify : logLines (codesignLog))
            EXPECT_EQ (verify, "--verify --deep --strict " + app.getFullPathName()) << c.what;
    }

    folder.deleteRecursively();
}
} // namespace
