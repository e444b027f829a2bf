/*
 * Checks the PlistBuddy tool in the emulated root. A sample Info.plist holding strings, a number,
 * a boolean, an empty value, a repeated key and a nested dictionary is printed entry by entry, and
 * each case compares the exact exit code and standard output together with a substring of standard
 * error. Unreadable and missing files, unsupported commands and a missing file argument are
 * covered as well. The test ends by checking that printing from a missing file does not create it.
 */
#include "tests/macstandins/MacFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using kvl::test::runTool;

TEST (PlistBuddy, PrintsTopLevelEntries)
{
    kvl::test::PreparedMac mac;
    ASSERT_TRUE (mac.prepared.wasOk());

    const auto plist = mac.work().getChildFile ("Info.plist");
    // The sample holds non-ASCII UTF-8 text, an &amp; entity and the key Repeated twice, so both
    // decoding and which duplicate wins can be checked.
    ASSERT_TRUE (plist.replaceWithText (juce::String::fromUTF8 ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                                                "<key>CFBundleShortVersionString</key><string>0.2.6</string>"
                                                                "<key>Name With Spaces</key><string>caf\xc3\xa9 &amp; more</string>"
                                                                "<key>Count</key><integer>42</integer>"
                                                                "<key>Enabled</key><true/>"
                                                                "<key>Empty</key><string></string>"
                                                                "<key>Repeated</key><string>first</string><key>Repeated</key><string>last</string>"
                                                                "<key>Nested</key><dict><key>Inner</key><string>x</string><key>List</key><array><integer>1</integer><string>two</string></array></dict>"
                                                                "</dict></plist>\n")));

    const auto junk = mac.work().getChildFile ("junk.plist");
    ASSERT_TRUE (junk.replaceWithText ("version 0.2.6"));
    const auto missing = mac.work().getChildFile ("missing.plist");
    // A missing file is expected to be reported like a missing entry, not as a read error.
    const auto missingEntry = juce::String ("Print: Entry, \":CFBundleShortVersionString\", Does Not Exist");

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String out;
        juce::String err; // contained in standard error
    };

    // Builds the three arguments for one case: -c, the command and the file.
    const auto print = [] (const juce::String& command, const juce::File& file)
    { return juce::StringArray ("-c", command, file.getFullPathName()); };

    // Outputs are exact: every printed value ends in a line break, so an empty string prints a
    // bare line break, the later of two equal keys wins, and a nested dictionary prints as an
    // indented Dict block with an Array block inside it.
    const std::vector<Case> cases {
        { print ("Print :CFBundleShortVersionString", plist), 0, "0.2.6\n", {} },
        { print ("Print :Name With Spaces", plist), 0, juce::String::fromUTF8 ("caf\xc3\xa9 & more\n"), {} },
        { print ("Print :Count", plist), 0, "42\n", {} },
        { print ("Print :Enabled", plist), 0, "true\n", {} },
        { print ("Print :Empty", plist), 0, "\n", {} },
        { print ("Print :Repeated", plist), 0, "last\n", {} },
        { print ("Print :Nested", plist), 0, "Dict {\n    Inner = x\n    List = Array {\n        1\n        two\n    }\n}\n", {} },
        { print ("Print :Missing", plist), 1, {}, "Print: Entry, \":Missing\", Does Not Exist" },
        // Only the top level is read: a nested key is no top-level key.
        { print ("Print :Inner", plist), 1, {}, "Does Not Exist" },
        { print ("Print :Nested:Inner", plist), 1, {}, "top-level entries only" },
        { print ("Print :CFBundleShortVersionString", missing), 1, {}, missingEntry },
        { print ("Print :CFBundleShortVersionString", junk), 1, {}, "Error Reading File: " + junk.getFullPathName() },
        { print ("Print :CFBundleShortVersionString", mac.work()), 1, {}, "Error Reading File" },
        { print ("Set :CFBundleShortVersionString 9.9.9", plist), 1, {}, "Unrecognized Command" },
        { print ("Print", plist), 1, {}, "Unrecognized Command" },
        { { "-c", "Print :CFBundleShortVersionString" }, 1, {}, "Usage" },
    };

    for (const auto& c : cases)
    {
        // Each case runs the tool afresh on the same files, and no case may change them.
        juce::StringArray arguments (mac.tool ("/usr/libexec/PlistBuddy"));
        arguments.addArray (c.arguments);
        const auto run = runTool (arguments);
        const auto what = c.arguments.joinIntoString (" ");

        EXPECT_EQ (run.exitCode, c.exitCode) << what;
        EXPECT_EQ (run.out, c.out) << what;
        // Standard error is matched by substring only, so exact wording around the key phrase may
        // vary.
        EXPECT_TRUE (run.err.contains (c.err)) << what << "\n"
                                               << run.err;
    }

    EXPECT_FALSE (missing.exists()) << "printing creates no file";
}
} // namespace
