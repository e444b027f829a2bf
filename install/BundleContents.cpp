/*
 * Lists one bundle folder inside the emulated Mac as BundleItem records without following links.
 * readBundleContents takes the symlink status of the top path and adds it first through the add
 * lambda; only when it is a real folder does it walk everything below with a recursive iterator
 * that is not told to follow links. Each entry's native path is decoded to text and mapped to its
 * macOS path by describe. Entries that fail either step are skipped and mark the result
 * incomplete, while the item cap or a cancellation stops the walk. The helpers at the end count
 * and total a finished list.
 */
#include "install/BundleContents.h"

#include "platform/Locations.h"
#include "platform/Sha256.h"
#include "platform/UntrustedJson.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kvl
{
namespace
{
    namespace fs = std::filesystem;

    // Decodes the path's native bytes as UTF-8; false when platform::textFromUtf8 rejects them,
    // which add and describe treat as an unreadable entry.
    bool textOf (const fs::path& path, juce::String& text)
    {
        const auto& native = path.native();
        return platform::textFromUtf8 (native.data(), native.size(), text);
    }

    // An empty cancellation function means the reading is never cancelled.
    bool isCancelled (const std::function<bool()>& cancelled)
    {
        return cancelled && cancelled();
    }

    /** The item for one directory entry (hostPath: its path here), read
        without following it; false when it is none of the three kinds (a
        device, a socket) or lies outside the emulated Mac. */
    bool describe (const fs::path& path, const juce::String& hostPath, const fs::file_status& status, BundleItem& item)
    {
        // A host path outside the emulated Mac gives an empty macOS path, and the entry is
        // rejected before its type is looked at.
        item.path = platform::macPathOf (juce::File (hostPath));

        if (item.path.isEmpty())
            return false;

        std::error_code error;
        const auto type = status.type();

        if (type == fs::file_type::directory)
        {
            item.type = BundleItem::Type::folder;
            return true;
        }

        if (type == fs::file_type::regular)
        {
            item.type = BundleItem::Type::file;
            // file_size reports failure through the error code instead of throwing; a failure
            // drops the item, and add then clears complete.
            item.size = (juce::int64) fs::file_size (path, error);
            return ! error;
        }

        if (type == fs::file_type::symlink)
        {
            item.type = BundleItem::Type::link;
            // Only the text stored in the link is read; its target is never opened, so a dangling
            // link is still listed.
            const auto target = fs::read_symlink (path, error);
            return ! error && textOf (target, item.linkTarget);
        }

        // Devices, sockets and pipes are nothing an installer places.
        return false;
    }
} // namespace

BundleContents readBundleContents (const juce::File& bundle,
                                   bool withDigests,
                                   const std::function<void (juce::int64)>& fileDone,
                                   const std::function<bool()>& cancelled)
{
    BundleContents contents;
    const fs::path top (bundle.getFullPathName().toStdString());
    std::error_code error;
    // symlink_status rather than status, so a bundle that is itself a link is reported as a link
    // and not as what it points at.
    const auto topStatus = fs::symlink_status (top, error);

    if (error || ! fs::exists (topStatus))
        return contents;

    // Returns false to stop the walk (item cap reached or cancelled) and true to go on, including
    // after an entry skipped as unreadable; both cases clear complete.
    const auto add = [&contents, withDigests, &fileDone, &cancelled] (const fs::path& path, const fs::file_status& status)
    {
        if (contents.items.size() >= maxBundleItems || isCancelled (cancelled))
        {
            contents.complete = false;
            return false;
        }

        BundleItem item;
        juce::String hostPath;

        if (! textOf (path, hostPath) || ! describe (path, hostPath, status, item))
        {
            contents.complete = false;
            return true;
        }

        if (withDigests && item.type == BundleItem::Type::file)
        {
            item.sha256 = platform::sha256HexOfFile (juce::File (hostPath));
            // An empty digest is counted as a failed read: the item stays listed, but the list is
            // no longer complete.
            contents.complete = contents.complete && item.sha256.isNotEmpty();

            if (fileDone)
                fileDone (item.size);
        }

        contents.items.push_back (std::move (item));
        return true;
    };

    // The top is added before the walk so that it comes first; a file or link at the top ends the
    // reading here with that single item.
    if (! add (top, topStatus) || topStatus.type() != fs::file_type::directory)
        return contents;

    // The iterator does not enter linked folders unless told to.
    fs::recursive_directory_iterator walk (top, fs::directory_options::none, error);

    if (error)
        contents.complete = false;

    // increment with an error code stops at the first folder that cannot be listed instead of
    // throwing, so the rest of the tree is left out and complete is cleared below.
    for (; ! error && walk != fs::recursive_directory_iterator(); walk.increment (error))
    {
        const auto status = walk->symlink_status (error);

        if (error || ! add (walk->path(), status))
            break;
    }

    if (error)
        contents.complete = false;

    // Only the items after the first are ordered, by their macOS path text.
    std::sort (contents.items.begin() + 1, contents.items.end(), [] (const BundleItem& a, const BundleItem& b)
               { return a.path < b.path; });
    return contents;
}

// Links count as files because only folders are excluded.
int countFiles (const std::vector<BundleItem>& items)
{
    return (int) std::count_if (items.begin(), items.end(), [] (const BundleItem& item)
                                { return item.type != BundleItem::Type::folder; });
}

// Only regular files carry a size; links and folders add nothing.
juce::int64 totalFileBytes (const std::vector<BundleItem>& items)
{
    juce::int64 total = 0;

    for (const auto& item : items)
        total += item.type == BundleItem::Type::file ? item.size : 0;

    return total;
}

const char* bundleItemTypeName (BundleItem::Type type)
{
    switch (type)
    {
        case BundleItem::Type::folder:
            return "folder";
        case BundleItem::Type::file:
            return "file";
        case BundleItem::Type::link:
            return "link";
    }

    // Reached only for a value outside the three enumerators.
    return "file";
}
} // namespace kvl
