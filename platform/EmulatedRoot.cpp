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

    /** lstat, or stat when following a link; a file that is not there has
        a mode of 0. */
    struct stat statOf (const juce::File& file, bool followLink = false)
    {
        struct stat info
        {
        };
        const auto path = file.getFullPathName().toRawUTF8();

        if ((followLink ? ::stat (path, &info) : ::lstat (path, &info)) != 0)
            info.st_mode = 0;

        return info;
    }

    bool isOlder (const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    }

    /** What lstat says of a file, as text to compare. Any write to a file, a
        change of its permission bits or a rename into its place sets its
        change time to the present, and no tool can set it back. */
    juce::String stampOf (const struct stat& info)
    {
        return juce::String::formatted ("%llu:%llu:%llo:%lld:%lld.%09ld:%lld.%09ld",
                                        (unsigned long long) info.st_dev,
                                        (unsigned long long) info.st_ino,
                                        (unsigned long long) info.st_mode,
                                        (long long) info.st_size,
                                        (long long) info.st_mtim.tv_sec,
                                        info.st_mtim.tv_nsec,
                                        (long long) info.st_ctim.tv_sec,
                                        info.st_ctim.tv_nsec);
    }

    /** The tools put in place at the last preparation of this root, one line
        each: the tool's path and the stamps of its source and of its copy.
        A tool whose line still holds, and whose source and copy last changed
        before the record was written, is known to be in place without reading
        it: a start-up then reads no tool at all. A file that changed in the
        same tick of the file system's clock as the record was written might
        still carry the stamp it had then, so its tool is compared in full,
        and the record written again. */
    class PlacementRecord
    {
    public:
        PlacementRecord() : file (standInStateFolder().getChildFile ("placed-tools"))
        {
            const auto info = statOf (file);

            // A record this large is not one of ours; it is ignored.
            if (S_ISREG (info.st_mode) && info.st_size < 1024 * 1024)
            {
                known.addLines (file.loadFileAsString());
                known.removeEmptyStrings(); // the line break that ends the last line
                written = info.st_mtim;
            }
        }

        static juce::String lineFor (const juce::String& path, const struct stat& source, const struct stat& target)
        {
            return path + "\t" + stampOf (source) + "\t" + stampOf (target);
        }

        bool holds (const juce::String& line, const struct stat& source, const struct stat& target) const
        {
            return isOlder (source.st_ctim, written) && isOlder (target.st_ctim, written) && known.contains (line);
        }

        void add (const juce::String& line) { placed.add (line); }

        void markNotHeld() { allHeld = false; }

        void save() const
        {
            if (placed != known || ! allHeld)
                file.replaceWithText (placed.joinIntoString ("\n") + "\n", false, false, "\n");
        }

    private:
        juce::File file;
        juce::StringArray known, placed;
        struct timespec written
        {
        };
        bool allHeld = true;
    };

    // A tool already in place as a plain file with the same permission bits,
    // size and content is left alone. A link in its place is replaced, as it
    // may point anywhere. The contents are compared byte for byte, which
    // stops at the first difference.
    bool alreadyInPlace (const juce::File& source, const struct stat& sourceInfo, const juce::File& target)
    {
        const auto targetInfo = statOf (target);

        if (! S_ISREG (targetInfo.st_mode) || targetInfo.st_size != sourceInfo.st_size
            || (targetInfo.st_mode & 07777) != (sourceInfo.st_mode & 07777))
            return false;

        return source.hasIdenticalContentTo (target);
    }

    /** Copies through a temporary name and a rename, so a tool that is
        running while the root is prepared again keeps its old file, and two
        processes preparing the same root do not write into each other's copy. */
    bool putInPlace (const juce::File& source, const struct stat& info, const juce::File& target)
    {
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

        PlacementRecord record;

        for (const auto& tool : standInsFolder.findChildFiles (juce::File::findFiles, true))
        {
            const auto path = tool.getRelativePathFrom (standInsFolder);
            const auto target = root().getChildFile (path);
            const auto sourceInfo = statOf (tool, true);
            const auto targetInfo = statOf (target);

            if (const auto line = PlacementRecord::lineFor (path, sourceInfo, targetInfo); record.holds (line, sourceInfo, targetInfo))
            {
                record.add (line);
                continue;
            }

            record.markNotHeld();

            if (sourceInfo.st_mode == 0 || ! putInPlace (tool, sourceInfo, target))
                return juce::Result::fail ("Cannot copy " + tool.getFullPathName() + " to " + target.getFullPathName());

            record.add (PlacementRecord::lineFor (path, sourceInfo, statOf (target)));
        }

        record.save();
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
