/*
 * Builds a package file from a PackageRecipe in a scratch folder beside the target, then moves the
 * finished file onto the target. buildPackage drives an Assembly. writePayload writes and
 * code-signs each bundle under the payload folder. assemble packs the payload into a pkg and may
 * wrap it in a dmg, a zip or both. When an exact size is asked, writeContent adds a filler file to
 * the payload and assemble runs again until the size matches. The Assembly's destructor deletes
 * the scratch folder, so it is removed on every return from buildPackage, whether the build
 * succeeded or failed.
 */
#include "PackageBuilder.h"

#include "Filler.h"
#include "tools/mac-standins/PropertyListWriter.h"
#include "tools/mac-standins/format/CodeSignature.h"
#include "tools/mac-standins/format/MacArchive.h"

namespace kvl::standin
{
namespace
{
    // CFBundleName reuses the executable name, and both version keys carry the same recipe
    // version.
    PlistEntries infoKeys (const BundleRecipe& bundle)
    {
        return { { "CFBundleDevelopmentRegion", "en" },
                 { "CFBundleExecutable", bundle.executable },
                 { "CFBundleIdentifier", bundle.identifier },
                 { "CFBundleName", bundle.executable },
                 { "CFBundlePackageType", bundle.packageType },
                 { "CFBundleShortVersionString", bundle.version },
                 { "CFBundleVersion", bundle.version } };
    }

    // The size comes from getNumBytesAsUTF8, so the block holds the plist text without a
    // terminating null byte.
    juce::MemoryBlock xmlBytes (const PlistEntries& entries)
    {
        const auto text = xmlPlist (entries);
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    juce::String shellQuoted (const juce::String& text)
    {
        // Each embedded single quote becomes '\'' (close the quote, add an escaped quote, reopen).
        // For example, it's gives 'it'\''s'.
        return "'" + text.replace ("'", "'\\''") + "'";
    }

    /** The parts of a build that happen in its scratch folder. */
    class Assembly
    {
    public:
        // A fresh Uuid in the scratch name keeps two builds beside the same target apart. Only the
        // path is chosen here; payload().createDirectory later creates the scratch folder together
        // with the payload folder.
        Assembly (const PackageRecipe& packageRecipe, const ServiceKeys& serviceKeys, const juce::File& target)
            : recipe (packageRecipe),
              keys (serviceKeys),
              stem (target.getFileNameWithoutExtension()),
              scratch (target.getSiblingFile (".build-" + juce::Uuid().toString()))
        {
        }

        // Removes any intermediate pkg, dmg or zip left in the scratch folder. A result already
        // moved to the target is no longer inside it.
        ~Assembly() { scratch.deleteRecursively(); }

        // Must run before assemble. Each bundle gets a version script as its executable and is
        // signed with the code-signing seed. The first failure stops the loop and is returned.
        juce::Result writePayload()
        {
            if (auto created = payload().createDirectory(); created.failed())
                return created;

            for (const auto& bundle : recipe.bundles)
            {
                const auto folder = payload().getChildFile (bundle.path);

                if (auto written = writeBundle (folder, bundle, versionScript (bundle.executable, bundle.version)); written.failed())
                    return written;

                // Signing runs on the finished folder, after writeBundle has put both the
                // Info.plist and the executable in place.
                if (auto signedBundle = macpkg::signBundle (folder, keys.codeSigning.seedHex); signedBundle.failed())
                    return signedBundle;
            }

            return juce::Result::ok();
        }

        /** Content that makes the package bigger, in the payload. */
        juce::Result writeContent (juce::int64 size)
        {
            const auto file = payload().getChildFile (recipe.contentPath);
            file.getParentDirectory().createDirectory();
            // FileOutputStream appends to an existing file, so deleting it first makes each round
            // replace the content file instead of growing it.
            file.deleteFile();

            juce::FileOutputStream output (file);
            Filler filler (recipe.contentPath.toStdString());

            if (! output.openedOk() || ! filler.writeTo (output, size))
                return juce::Result::fail ("cannot write " + file.getFullPathName());

            output.flush();
            return output.getStatus();
        }

        /** Packs the payload as the recipe says; gives the file made. */
        juce::Result assemble (juce::File& made)
        {
            // The pkg is always built from the current payload. A dmg or zip only wraps it, so
            // each call reflects the latest content file.
            const auto package = scratch.getChildFile (stem + ".pkg");

            if (auto written = writeInstallerPackage (package); written.failed())
                return written;

            // Container dmg, or container zip with inner dmg, needs an image. For example, zip
            // with inner dmg gives pkg, then dmg, then zip, while zip with inner pkg zips the pkg
            // directly.
            const auto wantsImage = recipe.container == PackageContainer::dmg
                                    || (recipe.container == PackageContainer::zip && recipe.inner == PackageContainer::dmg);
            auto inner = package;

            if (wantsImage)
            {
                inner = scratch.getChildFile (stem + ".dmg");

                if (auto written = writeDiskImage (package, inner); written.failed())
                    return written;
            }

            // For a pkg or dmg container the last file made is the result; only a zip adds another
            // layer.
            if (recipe.container != PackageContainer::zip)
            {
                made = inner;
                return juce::Result::ok();
            }

            made = scratch.getChildFile (stem + ".zip");
            return writeZip (inner, made);
        }

    private:
        juce::File payload() const { return scratch.getChildFile ("payload"); }

        juce::Result writeInstallerPackage (const juce::File& package) const
        {
            macpkg::Description description;
            description.identifier = recipe.identifier;
            description.version = recipe.version;
            description.title = recipe.title;

            // The whole payload tree becomes the description's entries.
            if (auto added = macpkg::addFolder (payload(), {}, description.entries); added.failed())
                return added;

            // The unsignedPackage defect passes an empty seed instead of the installer key's seed.
            const auto seed = recipe.defect == PackageDefect::unsignedPackage ? juce::String() : keys.installer.seedHex;
            return macpkg::writeArchive (description, package, seed);
        }

        juce::Result writeDiskImage (const juce::File& package, const juce::File& image) const
        {
            macpkg::Description description;
            description.kind = macpkg::Kind::diskImage;
            description.title = recipe.title;

            macpkg::Entry entry;
            entry.path = package.getFileName();

            // The disk image holds a single entry: the whole pkg, read into memory and stored
            // under its own file name.
            if (! package.loadFileAsData (entry.data))
                return juce::Result::fail ("cannot read " + package.getFullPathName());

            description.entries.push_back (std::move (entry));
            return macpkg::writeArchive (description, image, {});
        }

        juce::Result writeZip (const juce::File& inner, const juce::File& zip) const
        {
            // Stored, not compressed: the sizes stay what the recipe asks.
            juce::ZipFile::Builder builder;
            // Entries sit under a folder named after the stem. For example, stem Velmira-1.0 gives
            // Velmira-1.0/Velmira-1.0.pkg.
            builder.addFile (inner, 0, stem + "/" + inner.getFileName());

            // Adds the same file a second time under a new name, e.g. Velmira-1.0 Extras.pkg, so
            // the zip holds two identical installers.
            if (recipe.defect == PackageDefect::twoInstallers)
                builder.addFile (inner, 0, stem + "/" + inner.getFileNameWithoutExtension() + " Extras" + inner.getFileExtension());

            if (recipe.defect == PackageDefect::pathTraversal)
            {
                const juce::String note ("This file must never be written outside the folder the archive is unpacked into.\n");
                // The entry name starts with ../, so it points one level above the folder the zip
                // is unpacked into. The true flag makes the stream keep its own copy of the note.
                builder.addEntry (new juce::MemoryInputStream (note.toRawUTF8(), note.getNumBytesAsUTF8(), true), 0, "../" + stem + "-escaped.txt", juce::Time::getCurrentTime());
            }

            // FileOutputStream appends, so a zip left from an earlier round must be deleted before
            // it is written again.
            zip.deleteFile();
            juce::FileOutputStream output (zip);

            if (! output.openedOk() || ! builder.writeToStream (output, nullptr))
                return juce::Result::fail ("cannot write " + zip.getFullPathName());

            output.flush();
            return output.getStatus();
        }

        // These are references: the recipe and keys must outlive the Assembly. buildPackage
        // ensures this because it holds both as its own parameters.
        const PackageRecipe& recipe;
        const ServiceKeys& keys;
        const juce::String stem;
        const juce::File scratch;
    };
} // namespace

// For example, name Velmira and version 1.2 give "#!/bin/sh" followed by "echo 'Velmira 1.2'".
juce::MemoryBlock versionScript (const juce::String& name, const juce::String& version)
{
    const auto script = "#!/bin/sh\necho " + shellQuoted (name + " " + version) + "\n";
    return { script.toRawUTF8(), script.getNumBytesAsUTF8() };
}

juce::Result writeBundle (const juce::File& bundle, const BundleRecipe& recipe, const juce::MemoryBlock& executable)
{
    const auto binary = bundle.getChildFile ("Contents/MacOS").getChildFile (recipe.executable);
    const auto keys = infoKeys (recipe);
    // recipe.binaryPlist chooses the encoding. Both paths yield the same keys from infoKeys.
    const auto plist = recipe.binaryPlist ? binaryPlist (keys) : xmlBytes (keys);

    // Creating Contents/MacOS also creates the bundle and Contents folders, so Info.plist can be
    // written next.
    if (auto created = binary.getParentDirectory().createDirectory(); created.failed())
        return created;

    // The steps short-circuit at the first failure. The execute bit is set only after the bytes
    // are written.
    if (! bundle.getChildFile ("Contents/Info.plist").replaceWithData (plist.getData(), plist.getSize())
        || ! binary.replaceWithData (executable.getData(), executable.getSize()) || ! binary.setExecutePermission (true))
        return juce::Result::fail ("cannot write the bundle " + bundle.getFullPathName());

    return juce::Result::ok();
}

juce::Result buildPackage (const PackageRecipe& recipe, const ServiceKeys& keys, const juce::File& target)
{
    Assembly assembly (recipe, keys, target);
    juce::File made;

    if (auto written = assembly.writePayload(); written.failed())
        return written;

    if (auto assembled = assembly.assemble (made); assembled.failed())
        return assembled;

    // The content file grows the package byte for byte, except for its own
    // entry and where a size written inside the containers gains a digit; a
    // few rounds settle that.
    const auto natural = made.getSize();
    // Running total of filler bytes; each round adds the remaining gap. For example, a target of
    // 1,000,000 with a natural size of 40,000 writes 960,000 bytes. If the result is then
    // 1,000,003, the next round writes 959,997.
    juce::int64 content = 0;

    // The loop is skipped when exactSize is 0 or the natural size already matches.
    for (int round = 0; recipe.exactSize > 0 && made.getSize() != recipe.exactSize; ++round)
    {
        content += recipe.exactSize - made.getSize();

        // Gives up after four content writes (rounds 0 to 3). It also gives up when the target is
        // smaller than the package without content, which would need a negative amount.
        if (round == 4 || content < 0)
            return juce::Result::fail ("cannot make " + target.getFileName() + " exactly " + juce::String (recipe.exactSize)
                                       + " bytes large (without content it has " + juce::String (natural) + ")");

        if (auto written = assembly.writeContent (content); written.failed())
            return written;

        if (auto assembled = assembly.assemble (made); assembled.failed())
            return assembled;
    }

    // made lives in the scratch folder. Once it is moved, the destructor's deleteRecursively no
    // longer reaches it.
    if (! made.moveFileTo (target))
        return juce::Result::fail ("cannot move the package into place at " + target.getFullPathName());

    return juce::Result::ok();
}
} // namespace kvl::standin
