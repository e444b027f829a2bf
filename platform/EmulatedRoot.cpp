#include "platform/EmulatedRoot.h"

#include "platform/Locations.h"

#include <sys/stat.h>

namespace kvl::platform
{
namespace
{
    bool isKeyHex (const juce::String& key)
    {
        return key.length() == 64 && key.containsOnly ("0123456789abcdefABCDEF");
    }

    juce::Result createSkeleton()
    {
        const juce::Array<juce::File> folders {
            systemApplicationsFolder(),
            systemPlugInsFolder().getChildFile ("Components"),
            systemPlugInsFolder().getChildFile ("VST3"),
            privateTemp(),
            userLibrary().getChildFile ("Audio/Plug-Ins/Components"),
            userLibrary().getChildFile ("Audio/Plug-Ins/VST3"),
            userHome().getChildFile ("Applications"),
            macPath ("/bin"),
            macPath ("/usr/bin"),
            macPath ("/usr/sbin"),
            macPath ("/usr/libexec"),
            installerTrustFolder(),
            codeSigningTrustFolder(),
            standInStateFolder(),
        };

        for (const auto& folder : folders)
            if (const auto created = folder.createDirectory(); created.failed())
                return juce::Result::fail ("Cannot create " + folder.getFullPathName() + ": " + created.getErrorMessage());

        return juce::Result::ok();
    }

    // A tool already in place as a plain file with the same permission bits,
    // size and content is left alone: a start-up then copies nothing. A link
    // in its place is replaced, as it may point anywhere. The contents are
    // compared byte for byte, which stops at the first difference and costs
    // a fraction of digesting both files at every start.
    bool alreadyInPlace (const juce::File& source, const struct stat& sourceInfo, const juce::File& target)
    {
        struct stat targetInfo
        {
        };

        if (::lstat (target.getFullPathName().toRawUTF8(), &targetInfo) != 0 || ! S_ISREG (targetInfo.st_mode)
            || targetInfo.st_size != sourceInfo.st_size || (targetInfo.st_mode & 07777) != (sourceInfo.st_mode & 07777))
            return false;

        return source.hasIdenticalContentTo (target);
    }

    /** Copies through a temporary name and a rename, so a tool that is
        running while the root is prepared again keeps its old file, and two
        processes preparing the same root do not write into each other's copy. */
    bool putInPlace (const juce::File& source, const juce::File& target)
    {
        struct stat info
        {
        };

        if (::stat (source.getFullPathName().toRawUTF8(), &info) != 0)
            return false;

        if (alreadyInPlace (source, info, target))
            return true;

        const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".kvl-new-" + juce::Uuid().toString());

        if (! target.getParentDirectory().createDirectory() || ! source.copyFileTo (temporary)
            || ::chmod (temporary.getFullPathName().toRawUTF8(), info.st_mode & 07777) != 0
            || ! temporary.moveFileTo (target))
        {
            temporary.deleteFile();
            return false;
        }

        return true;
    }

    juce::Result putStandInsInPlace (const juce::File& standInsFolder)
    {
        if (! standInsFolder.isDirectory())
            return juce::Result::ok();

        for (const auto& tool : standInsFolder.findChildFiles (juce::File::findFiles, true))
        {
            const auto target = root().getChildFile (tool.getRelativePathFrom (standInsFolder));

            if (! putInPlace (tool, target))
                return juce::Result::fail ("Cannot copy " + tool.getFullPathName() + " to " + target.getFullPathName());
        }

        return juce::Result::ok();
    }

    juce::Result addTrustedKeys (const juce::StringArray& keys, const juce::File& trustFolder)
    {
        for (const auto& key : keys)
        {
            if (! isKeyHex (key))
                return juce::Result::fail ("Not a public key (64 hexadecimal characters): " + key);

            const auto lowerKey = key.toLowerCase();
            const auto file = trustFolder.getChildFile (lowerKey.substring (0, 16) + ".pub");

            if (! file.replaceWithText (lowerKey + "\n", false, false, "\n"))
                return juce::Result::fail ("Cannot write " + file.getFullPathName());
        }

        return juce::Result::ok();
    }
} // namespace

juce::File installerTrustFolder()
{
    return macPath ("/private/var/db/kvl-trust/installer-keys");
}

juce::File codeSigningTrustFolder()
{
    return macPath ("/private/var/db/kvl-trust/codesign-keys");
}

juce::File standInStateFolder()
{
    return macPath ("/private/var/db/kvl-standins");
}

juce::Result prepareEmulatedRoot (const juce::File& standInsFolder,
                                  const juce::StringArray& trustedInstallerKeys,
                                  const juce::StringArray& trustedCodeSigningKeys)
{
    if (auto created = createSkeleton(); created.failed())
        return created;

    if (auto copied = putStandInsInPlace (standInsFolder); copied.failed())
        return copied;

    if (auto added = addTrustedKeys (trustedInstallerKeys, installerTrustFolder()); added.failed())
        return added;

    return addTrustedKeys (trustedCodeSigningKeys, codeSigningTrustFolder());
}
} // namespace kvl::platform
