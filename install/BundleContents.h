#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kvl
{
/** One folder, file or symbolic link inside a product's bundle, named by its
    macOS path ("/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/Info.plist"). */
struct BundleItem
{
    enum class Type
    {
        folder,
        file,
        link
    };

    juce::String path;
    Type type = Type::file;

    /** Files: the size in bytes and, when asked for, the SHA-256 as 64
        lower-case hexadecimal characters. */
    juce::int64 size = 0;
    juce::String sha256;

    /** Links: the text the link holds (never followed). */
    juce::String linkTarget;
};

/** What is at and below one bundle folder. */
struct BundleContents
{
    /** The bundle itself first, then everything below it, sorted by path. */
    std::vector<BundleItem> items;

    /** False when something could not be read (a folder that cannot be
        listed, a name that is not UTF-8, too many items, a cancellation):
        the list then leaves something out. */
    bool complete = true;
};

/** The most items read from one bundle. */
inline constexpr size_t maxBundleItems = 200000;

/** Reads a bundle folder inside the emulated Mac without following any
    symbolic link: a bundle that is itself a link gives one link item, a
    missing one nothing, and a link inside is listed as a link, never
    entered. withDigests adds every file's SHA-256 (reading the files);
    fileDone (may be empty) is told the size of each file once it is
    hashed; cancelled (may be empty) stops the reading. */
BundleContents readBundleContents (const juce::File& bundle,
                                   bool withDigests,
                                   const std::function<void (juce::int64)>& fileDone = {},
                                   const std::function<bool()>& cancelled = {});

/** The files (regular files and links) among items. */
int countFiles (const std::vector<BundleItem>& items);

/** The total size of the files among items. */
juce::int64 totalFileBytes (const std::vector<BundleItem>& items);

/** The name of a type in stored records: "folder", "file", "link". */
const char* bundleItemTypeName (BundleItem::Type type);
} // namespace kvl
