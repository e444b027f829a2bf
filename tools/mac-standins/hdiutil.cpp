// Stand-in for the disk-image tool: "attach" unpacks one of our read-only disk
// images at a mount point and takes the write permission away; "detach"
// empties a mount point that attach filled. Which folders are mounted is kept
// in the emulated root, so detach never empties a folder it did not fill.
//
// Taking write permission away does not stop root, and tests may run as
// root, so attach also records a digest of everything it unpacked and detach
// refuses a volume whose contents changed: whatever wrote into the "read-only"
// volume is caught there, as it would have failed on a real one.

#include "platform/EmulatedRoot.h"
#include "platform/Sha256.h"
#include "tools/mac-standins/StandIn.h"
#include "tools/mac-standins/format/MacArchive.h"

#include <sys/stat.h>

#include <algorithm>

#include <unistd.h>

namespace
{
using namespace kvl::standin;

juce::File mountRecordFor (const juce::File& mountPoint)
{
    const auto key = juce::String::toHexString (mountPoint.getFullPathName().hashCode64());
    return kvl::platform::standInStateFolder().getChildFile ("mounts").getChildFile (key + ".mount");
}

bool isLink (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

/** Adds or removes write permission below folder, never through a link. */
void setWritable (const juce::File& folder, bool writable)
{
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        struct stat info
        {
        };

        if (::lstat (child.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode))
            continue;

        if (S_ISDIR (info.st_mode))
        {
            if (writable)
                ::chmod (child.getFullPathName().toRawUTF8(), info.st_mode | S_IWUSR);

            setWritable (child, writable);
        }

        const auto mode = writable ? (info.st_mode | S_IWUSR) : (info.st_mode & ~(mode_t) 0222);
        ::chmod (child.getFullPathName().toRawUTF8(), mode & 07777);
    }
}

/** One line per entry below folder, in name order, with what would show
    any change: kind, permission bits, and the content's digest or the
    link's target. */
void listContents (const juce::File& folder, const juce::String& prefix, juce::StringArray& lines)
{
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName() < b.getFileName(); });

    for (const auto& child : children)
    {
        struct stat info
        {
        };

        const auto path = prefix + child.getFileName();

        if (::lstat (child.getFullPathName().toRawUTF8(), &info) != 0)
        {
            lines.add (path + "\tunreadable");
            continue;
        }

        const auto mode = juce::String::toHexString ((int) (info.st_mode & 07777));

        if (S_ISLNK (info.st_mode))
        {
            char target[4096] {};
            const auto length = ::readlink (child.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
            lines.add (path + "\tlink\t" + juce::String::fromUTF8 (target, (int) std::max<ssize_t> (0, length)));
        }
        else if (S_ISDIR (info.st_mode))
        {
            lines.add (path + "\tfolder\t" + mode);
            listContents (child, path + "/", lines);
        }
        else if (S_ISREG (info.st_mode))
        {
            lines.add (path + "\tfile\t" + mode + "\t" + kvl::platform::sha256HexOfFile (child));
        }
        else
        {
            lines.add (path + "\tother\t" + mode);
        }
    }
}

/** A digest of everything below the mount point. */
juce::String contentsDigest (const juce::File& mountPoint)
{
    juce::StringArray lines;
    listContents (mountPoint, {}, lines);

    const auto text = lines.joinIntoString ("\n");
    juce::MemoryInputStream in (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
    const auto digest = kvl::platform::sha256Of (in, (juce::int64) text.getNumBytesAsUTF8());
    return digest.has_value() ? kvl::platform::hexOf (*digest) : juce::String();
}

void empty (const juce::File& mountPoint)
{
    setWritable (mountPoint, true);

    for (const auto& child : mountPoint.findChildFiles (juce::File::findFilesAndDirectories, false))
        child.deleteRecursively (false);
}

int attach (const juce::StringArray& arguments)
{
    juce::String mountPointPath, imagePath;
    juce::StringArray required { "-readonly", "-nobrowse", "-noautoopen" };

    for (int i = 1; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (required.contains (argument))
        {
            required.removeString (argument);
            continue;
        }

        if (argument == "-quiet")
            continue;

        if (argument == "-mountpoint" && i + 1 < arguments.size())
            mountPointPath = arguments[++i];
        else if (! argument.startsWithChar ('-') && imagePath.isEmpty())
            imagePath = argument;
        else
        {
            printError ("hdiutil: attach: unknown option or extra argument \"" + argument + "\"");
            return 1;
        }
    }

    if (imagePath.isEmpty() || mountPointPath.isEmpty())
    {
        printError ("Usage: hdiutil attach -readonly -nobrowse -noautoopen -mountpoint <path> <image>");
        return 1;
    }

    // This system mounts images only as the program must ask for them:
    // unwritable, hidden from the desktop and without opening any window.
    if (! required.isEmpty())
    {
        printError ("hdiutil: attach failed - this system attaches images only with " + required.joinIntoString (" ") + " given");
        return 1;
    }

    const auto image = fileArgument (imagePath);
    const auto mountPoint = fileArgument (mountPointPath);
    kvl::macpkg::Archive archive;

    if (const auto read = kvl::macpkg::readArchive (image, archive); read.failed() || archive.kind != kvl::macpkg::Kind::diskImage)
    {
        printError ("hdiutil: attach failed - image not recognized"
                    + (read.failed() ? " (" + read.getErrorMessage() + ")" : juce::String()));
        return 1;
    }

    if (isLink (mountPoint) || mountRecordFor (mountPoint).exists()
        || (mountPoint.exists() && ! mountPoint.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty()))
    {
        printError ("hdiutil: attach failed - Resource busy (" + mountPoint.getFullPathName() + ")");
        return 1;
    }

    if (mountPoint.createDirectory().failed())
    {
        printError ("hdiutil: attach failed - cannot create the mount point " + mountPoint.getFullPathName());
        return 1;
    }

    if (const auto unpacked = kvl::macpkg::unpackArchive (image, archive, mountPoint, true); unpacked.failed())
    {
        empty (mountPoint);
        printError ("hdiutil: attach failed - " + unpacked.getErrorMessage());
        return 1;
    }

    const auto record = mountRecordFor (mountPoint);
    setWritable (mountPoint, false);

    if (! record.getParentDirectory().createDirectory()
        || ! record.replaceWithText (mountPoint.getFullPathName() + "\n" + image.getFullPathName() + "\n" + contentsDigest (mountPoint) + "\n", false, false, "\n"))
    {
        empty (mountPoint);
        printError ("hdiutil: attach failed - cannot record the mount in " + record.getFullPathName());
        return 1;
    }

    printLine ("/dev/kvl-image\tKVL_read_only_volume\t" + mountPoint.getFullPathName());
    return 0;
}

int detach (const juce::StringArray& arguments)
{
    juce::StringArray targets;

    for (int i = 1; i < arguments.size(); ++i)
        if (arguments[i] != "-force" && arguments[i] != "-quiet")
            targets.add (arguments[i]);

    if (targets.size() != 1)
    {
        printError ("Usage: hdiutil detach [-force] <mount point>");
        return 1;
    }

    const auto mountPoint = fileArgument (targets[0]);
    const auto record = mountRecordFor (mountPoint);

    if (! record.existsAsFile() || isLink (mountPoint) || ! mountPoint.isDirectory())
    {
        printError ("hdiutil: detach failed - No such file or directory");
        return 1;
    }

    // The volume is left as it is, for whoever looks into what wrote to it.
    const auto recorded = juce::StringArray::fromLines (record.loadFileAsString());

    if (recorded[2] != contentsDigest (mountPoint))
    {
        printError ("hdiutil: detach failed - the read-only volume at " + mountPoint.getFullPathName() + " was modified while attached");
        return 1;
    }

    empty (mountPoint);
    record.deleteFile();
    printLine ("\"" + mountPoint.getFullPathName() + "\" ejected.");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = argumentsOf (argc, argv);

    if (arguments[0] == "attach")
        return attach (arguments);

    if (arguments[0] == "detach")
        return detach (arguments);

    printError ("Usage: hdiutil <verb> <options>; this system knows the verbs attach and detach");
    return 1;
}
