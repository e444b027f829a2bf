/*
 * Turns an application bundle folder into an installer package description and writes it as an
 * archive. describeApplicationPackage collects the bundle's entries under Applications/<name>.app
 * through addFolder, rewrites Contents/Info.plist with the requested version through
 * setBundleVersion, and, when a seed is given, has addCodeSignature digest every file and append
 * the seal. writeApplicationPackage then passes the finished description to writeArchive with its
 * own seed.
 */
#include "tools/mac-standins/format/ApplicationPackage.h"

#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "tools/mac-standins/format/CodeSignature.h"
#include "tools/mac-standins/format/SigningKeys.h"

#include <algorithm>

namespace kvl::macpkg
{
namespace
{
    // Replaces the value after the first matching key in place; a matching key with no value after
    // it is removed, and the pair is then added at the end, as it is when the key is absent.
    void setString (juce::XmlElement& dict, const juce::String& key, const juce::String& value)
    {
        auto string = std::make_unique<juce::XmlElement> ("string");
        string->addTextElement (value);

        for (auto* child = dict.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (! child->hasTagName ("key") || child->getAllSubText() != key)
                continue;

            if (auto* old = child->getNextElement(); old != nullptr && ! old->hasTagName ("key"))
            {
                dict.replaceChildElement (old, string.release());
                return;
            }

            // A key without a value: written anew at the end.
            dict.removeChildElement (child, true);
            // The loop has to stop here because child was just deleted and cannot be followed to
            // the next element.
            break;
        }

        dict.createNewChildElement ("key")->addTextElement (key);
        dict.addChildElement (string.release());
    }

    // Parses the plist, sets both version keys to the same text and replaces infoPlist with the
    // tree written out again, so the file that is stored is this rewritten XML.
    juce::Result setBundleVersion (juce::MemoryBlock& infoPlist, const juce::String& version)
    {
        const auto plist = kvl::platform::parsePropertyList (infoPlist.getData(), infoPlist.getSize());
        auto* dict = plist != nullptr ? plist->getChildByName ("dict") : nullptr;

        if (dict == nullptr)
            return juce::Result::fail ("Contents/Info.plist is not a property list with a dictionary");

        setString (*dict, "CFBundleShortVersionString", version);
        setString (*dict, "CFBundleVersion", version);

        juce::MemoryOutputStream out;
        plist->writeTo (out);
        infoPlist = out.getMemoryBlock();
        return juce::Result::ok();
    }

    bool hasEntry (const std::vector<Entry>& entries, const juce::String& path)
    {
        return std::any_of (entries.begin(), entries.end(), [&path] (const Entry& entry)
                            { return entry.path == path; });
    }

    // Seals only file entries; folders and links carry no digest.
    juce::Result addCodeSignature (std::vector<Entry>& entries, const juce::String& prefix, const juce::String& seedHex)
    {
        SealedFiles files;

        for (const auto& entry : entries)
        {
            if (entry.type != EntryType::file)
                continue;

            juce::MemoryInputStream in (entry.data, false);
            const auto digest = platform::sha256Of (in, (juce::int64) entry.data.getSize());

            if (! digest.has_value())
                return juce::Result::fail ("cannot digest " + entry.path);

            // Keys are paths inside the bundle: with prefix "Applications/My.app",
            // "Applications/My.app/Contents/Info.plist" is stored as "Contents/Info.plist".
            files.emplace (entry.path.fromFirstOccurrenceOf (prefix + "/", false, false).toStdString(),
                           platform::hexOf (*digest).toStdString());
        }

        juce::MemoryBlock seal;

        if (const auto made = makeCodeSignature (files, seedHex, seal); made.failed())
            return made;

        const auto sealPath = prefix + "/" + codeSignaturePath;
        const auto sealFolder = sealPath.upToLastOccurrenceOf ("/", false, false);

        // The bundle's own seal file was left out of the entries, but its folder may have stayed;
        // it is added only if it is missing, so no entry is duplicated.
        if (! hasEntry (entries, sealFolder))
            entries.push_back ({ sealFolder, EntryType::directory, 0755, {}, {} });

        entries.push_back ({ sealPath, EntryType::file, 0644, seal, {} });
        return juce::Result::ok();
    }
} // namespace

juce::Result describeApplicationPackage (const ApplicationPackageOptions& options, Description& description)
{
    const auto& bundle = options.bundle;

    // The bundle has to be an existing folder whose name ends in ".app".
    if (! bundle.isDirectory() || ! bundle.hasFileExtension ("app"))
        return juce::Result::fail (bundle.getFullPathName() + " is not an application bundle folder (name ending in .app)");

    if (options.version.isEmpty())
        return juce::Result::fail ("the application package needs a version");

    const auto prefix = "Applications/" + bundle.getFileName();
    description = {};
    description.kind = Kind::installerPackage;
    description.version = options.version;
    description.title = bundle.getFileNameWithoutExtension();
    // Without an identifier, the title is lowercased, its spaces are removed and it is appended to
    // a fixed prefix, so "My App" ends in "myapp".
    description.identifier = options.identifier.isNotEmpty()
                                 ? options.identifier
                                 : "com.tavrin.pkg." + description.title.toLowerCase().removeCharacters (" ");
    // The bundle folder itself is the first entry, ahead of everything inside it.
    description.entries.push_back ({ prefix, EntryType::directory, 0755, {}, {} });

    std::vector<Entry> contents;

    if (const auto added = addFolder (bundle, prefix, contents); added.failed())
        return added;

    const auto sealPath = prefix + "/" + codeSignaturePath;
    const auto infoPlistPath = prefix + "/Contents/Info.plist";
    bool versioned = false;

    for (auto& entry : contents)
    {
        // A single symbolic link anywhere in the bundle makes the whole package fail.
        if (entry.type == EntryType::link)
            return juce::Result::fail ("the bundle holds a symbolic link: " + entry.path);

        // An existing seal is dropped, so the package holds either a fresh seal or none at all.
        if (entry.path == sealPath)
            continue;

        // Info.plist is rewritten before the seal is made, so the seal covers the new version
        // text.
        if (entry.path == infoPlistPath && entry.type == EntryType::file)
        {
            if (const auto set = setBundleVersion (entry.data, options.version); set.failed())
                return set;

            versioned = true;
        }

        description.entries.push_back (std::move (entry));
    }

    if (! versioned)
        return juce::Result::fail ("the bundle has no Contents/Info.plist");

    // The seal is added last, after every other entry, so that all files are already final.
    if (options.codeSigningSeedHex.isNotEmpty())
        return addCodeSignature (description.entries, prefix, options.codeSigningSeedHex);

    return juce::Result::ok();
}

juce::Result writeApplicationPackage (const ApplicationPackageOptions& options, const juce::File& target)
{
    Description description;

    if (const auto described = describeApplicationPackage (options, description); described.failed())
        return described;

    // The archive's own seed is packageSeedHex, which is separate from the seed used for the
    // bundle seal.
    return writeArchive (description, target, options.packageSeedHex);
}
} // namespace kvl::macpkg
