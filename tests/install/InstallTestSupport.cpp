/*
 * Builds the fixtures the installation tests share: executable shell scripts, package and
 * disk-image descriptions, the archives written from them, and EmulatedMac, which prepares a
 * temporary root and reports where plug-ins, mount points and work folders end up inside it.
 * plugInPackage describes one VST3 bundle, saveArchive writes any description to disk with an
 * optional signing seed, and diskImageHolding wraps files already written as top-level entries of
 * a disk image. Problems are reported with non-fatal EXPECT checks, so a broken fixture marks the
 * test failed but still returns whatever it produced.
 */
#include "tests/install/InstallTestSupport.h"

#include "kvl/BuildSettings.h"
#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"

#include <gtest/gtest.h>

namespace kvl::test
{
juce::File writeScript (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    const auto script = folder.getChildFile (name);
    // Line endings are forced to "\n" because the default "\r\n" would leave a carriage return
    // after "#!/bin/sh", and the interpreter name would then include it.
    EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
    // The tests pass the script's path as the first argument to executeMacCommand, so it has to be
    // executable on its own.
    EXPECT_TRUE (script.setExecutePermission (true));
    return script;
}

kvl::macpkg::Description plugInPackage (const juce::String& name)
{
    using kvl::macpkg::EntryType;

    // The path has no leading slash, so every entry is relative to wherever the package is
    // installed.
    const auto bundle = "Library/Audio/Plug-Ins/VST3/" + name + ".vst3";
    // The bundle identifier uses the lower-cased name and the same "2.0.0" as description.version;
    // for name "P0" the identifier ends in "test.p0".
    const auto plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>CFBundleIdentifier</key><string>com.tavrin.test."
                       + name.toLowerCase() + "</string>"
                                              "<key>CFBundleShortVersionString</key><string>2.0.0</string>"
                                              "<key>CFBundleExecutable</key><string>"
                       + name + "</string>"
                                "</dict></plist>\n";

    kvl::macpkg::Description description;
    description.identifier = "com.tavrin.pkg." + name.toLowerCase();
    description.version = "2.0.0";
    description.title = name;

    // Each parent folder of the executable is listed outermost first, with mode 0755. For
    // "Velmira" that gives seven entries, from "Library" down to "Velmira.vst3/Contents/MacOS".
    for (const auto& folder : { juce::String ("Library"), juce::String ("Library/Audio"), juce::String ("Library/Audio/Plug-Ins"), juce::String ("Library/Audio/Plug-Ins/VST3"), bundle, bundle + "/Contents", bundle + "/Contents/MacOS" })
        description.entries.push_back ({ folder, EntryType::directory, 0755, {}, {} });

    // getNumBytesAsUTF8 leaves out the terminating null, so the file holds exactly the plist text.
    description.entries.push_back ({ bundle + "/Contents/Info.plist", EntryType::file, 0644, juce::MemoryBlock (plist.toRawUTF8(), plist.getNumBytesAsUTF8()), {} });
    // The executable's whole content is this four-byte marker. The Gatekeeper test searches a
    // written archive for these same bytes to change the payload after signing.
    description.entries.push_back ({ bundle + "/Contents/MacOS/" + name, EntryType::file, 0755, juce::MemoryBlock ("\x7f"
                                                                                                                   "ELF",
                                                                                                                   4),
                                     {} });
    return description;
}

kvl::macpkg::Description diskImageHolding (const juce::Array<juce::File>& files)
{
    kvl::macpkg::Description description;
    // Only kind and title are set. Each entry's path is just the file's name, so two files with
    // the same name give two entries with the same path.
    description.kind = kvl::macpkg::Kind::diskImage;
    description.title = "Installer";

    for (const auto& file : files)
    {
        kvl::macpkg::Entry entry;
        entry.path = file.getFileName();
        // An unreadable file still adds its entry; the test is marked failed and the message names
        // the file.
        EXPECT_TRUE (file.loadFileAsData (entry.data)) << file.getFullPathName();
        description.entries.push_back (entry);
    }

    return description;
}

juce::File saveArchive (const kvl::macpkg::Description& description, const juce::File& target, const juce::String& seedHex)
{
    // The target is returned even when writing failed. Callers go on with a file that may be
    // missing, and the failure is already recorded.
    const auto written = kvl::macpkg::writeArchive (description, target, seedHex);
    EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    return target;
}

//==============================================================================
EmulatedMac::EmulatedMac()
    : trustedKey (kvl::macpkg::generateSigningKey())
{
    // root is declared before trustedKey, so it is built first. The public half of the newly
    // generated key is the one key the prepared root is given. The result is kept so that fixtures
    // can stop the test in SetUp.
    prepared = kvl::platform::prepareEmulatedRoot (juce::File (kvl::build::macStandInsDir), { trustedKey.publicKeyHex });
    EXPECT_TRUE (prepared.wasOk()) << prepared.getErrorMessage();
    // This runs after preparation because downloads() resolves through kvl::platform::userHome().
    EXPECT_TRUE (downloads().createDirectory().wasOk());
}

juce::File EmulatedMac::downloads() const
{
    return kvl::platform::userHome().getChildFile ("Downloads");
}

void EmulatedMac::setPrompt (const juce::String& answer) const
{
    // The answer is stored in a file named "osascript-prompt". Deleting that file is how an empty
    // answer gives approval.
    const auto file = kvl::platform::standInStateFolder().getChildFile ("osascript-prompt");

    if (answer.isEmpty())
        file.deleteFile();
    else
        EXPECT_TRUE (file.replaceWithText (answer));
}

juce::File EmulatedMac::installedPlugIn (const juce::String& name) const
{
    // root.mac maps the macOS path into the temporary root. The path follows the layout built by
    // plugInPackage.
    return root.mac ("/Library/Audio/Plug-Ins/VST3/" + name + ".vst3/Contents/MacOS/" + name);
}

juce::Array<juce::File> EmulatedMac::mountPoints() const
{
    // The search does not recurse and returns both files and folders, so a leftover mount point is
    // listed even when it is no longer a directory.
    return kvl::platform::privateTemp().findChildFiles (juce::File::findFilesAndDirectories, false, "KVL-mount-*");
}

juce::Array<juce::File> EmulatedMac::workFolders() const
{
    // Only folders directly inside downloads() are listed. Tests that expect exactly one must
    // delete it before the next installation.
    return downloads().findChildFiles (juce::File::findDirectories, false, "KVL-mac-install-*");
}
} // namespace kvl::test
