/*
 * Tests kvl::installWindowsVst3Payload, which takes an extracted archive folder, a kvl::Product
 * and a destination VST3 folder. A fixture builds synthetic Windows executable headers, lays out
 * bundles of the form <name>.vst3/Contents/x86_64-win/<name>.vst3 under a unique temporary folder,
 * and adds older installed copies marked by a version.txt. The tests require that binaries and the
 * product's member list are checked before the destination is created, and that placed plug-ins
 * replace old copies while unrelated ones stay. They also require symbolic links in the
 * destination path to be refused, and a failed replacement to roll back earlier plug-ins and leave
 * no backup or staging folder.
 */
#include "install/PackageInstaller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
// Error texts are compared in full, so these must match the installer's messages exactly.
const juce::String invalidBinaryText = "El ZIP no contiene un VST3 Windows x64 valido para este producto.";
const juce::String incompleteText = "El ZIP no contiene todos los VST3 de este producto.";

/** A Windows executable header for the given machine, padded or cut to size. */
juce::MemoryBlock windowsBinary (juce::uint16 machine, juce::uint32 headerOffset = 64, size_t size = 128)
{
    // Allocates enough room to write every field, even when the size asked for is smaller. For
    // example, headerOffset 124 with size 128 allocates max(128, 130, 64) = 130 zeroed bytes.
    juce::MemoryBlock bytes (juce::jmax (size, (size_t) headerOffset + 6, (size_t) 64), true);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    data[0] = 'M';
    data[1] = 'Z';

    // Offset 60 holds the PE header offset as four little-endian bytes, as the PE format lays it
    // out.
    for (size_t i = 0; i < 4; ++i)
        data[60 + i] = (juce::uint8) (headerOffset >> (8 * i));

    // Writes the "PE\0\0" signature, then the two-byte machine field in little-endian order;
    // 0x8664 is x64 and 0x014c is 32-bit x86.
    std::memcpy (data + headerOffset, "PE\0\0", 4);
    data[headerOffset + 4] = (juce::uint8) (machine & 0xff);
    data[headerOffset + 5] = (juce::uint8) (machine >> 8);

    // Cuts the block to the size asked for after writing. With offset 124 and size 128 this drops
    // the machine field at bytes 128 and 129, giving the "header offset past the end" case; with
    // size 63 it drops the whole header at 64.
    bytes.setSize (size);
    return bytes;
}

// Builds a product with only the slug and the plug-in file names set.
kvl::Product productWith (const juce::StringArray& fileNames, const juce::String& slug = "tavrin-velmira")
{
    kvl::Product product;
    product.slug = slug;
    product.fileNames = fileNames;
    return product;
}

// No file names are given; the tests below install KVL Orvane, KVL Pellum and KVL Quirra with this
// product and refuse it when only two of them are present.
const kvl::Product effectBundle = productWith ({}, "tavrin-kvl-bundle");

class Vst3Payload : public testing::Test
{
protected:
    // A fresh Uuid gives each test its own folder, which TearDown removes.
    juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kvl-vst3-test-" + juce::Uuid().toString());
    juce::File extracted = base.getChildFile ("extracted");
    juce::File vst3 = base.getChildFile ("VST3");

    void TearDown() override { base.deleteRecursively (false); }

    /** A bundle folder "<relative>/<name>.vst3" with its Windows binary. */
    void addBundle (const juce::String& relative, const juce::MemoryBlock& binary, const juce::String& version = "new") const
    {
        const auto bundle = extracted.getChildFile (relative);
        // The binary takes the bundle folder's own name, e.g.
        // Velmira.vst3/Contents/x86_64-win/Velmira.vst3.
        const auto file = bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
        ASSERT_TRUE (file.create().wasOk());
        // Written in place: a temporary sibling name could be too long for the file system.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.write (binary.getData(), binary.getSize()));
        ASSERT_TRUE (bundle.getChildFile ("Contents/version.txt").replaceWithText (version));
    }

    // Puts an already installed copy in the destination, holding only version.txt, so
    // installedVersion can show whether it was replaced.
    void addOldCopy (const juce::String& name, const juce::String& version = "old") const
    {
        ASSERT_TRUE (vst3.getChildFile (name + ".vst3/Contents/version.txt").create().wasOk());
        ASSERT_TRUE (vst3.getChildFile (name + ".vst3/Contents/version.txt").replaceWithText (version));
    }

    juce::String installedVersion (const juce::String& name) const
    {
        return vst3.getChildFile (name + ".vst3/Contents/version.txt").loadFileAsString();
    }

    // Looks only directly inside the VST3 folder for ".kvl-stage-*" directories; they must be gone
    // after both success and failure.
    bool stagingLeft() const
    {
        return ! vst3.findChildFiles (juce::File::findDirectories, false, ".kvl-stage-*").isEmpty();
    }
};

TEST_F (Vst3Payload, BinariesAndMembersAreCheckedBeforeAnythingIsPlaced)
{
    const auto x64 = windowsBinary (0x8664);

    struct Case
    {
        const char* label;
        std::vector<std::pair<juce::String, juce::MemoryBlock>> bundles;
        kvl::Product product;
        juce::String expected;
    };

    // The first five cases break the binary: wrong machine, cut to 63 bytes, header offset 32,
    // header past the end, and all zeros without "MZ". The rest break the member list: two copies,
    // a foreign name, a name differing only in case, a bundle nested inside another, and two of
    // three members.
    const std::vector<Case> cases {
        { "32-bit binary", { { "Velmira.vst3", windowsBinary (0x014c) } }, productWith ({ "Velmira" }), invalidBinaryText },
        { "too short", { { "Velmira.vst3", windowsBinary (0x8664, 64, 63) } }, productWith ({ "Velmira" }), invalidBinaryText },
        { "header offset below 64", { { "Velmira.vst3", windowsBinary (0x8664, 32) } }, productWith ({ "Velmira" }), invalidBinaryText },
        { "header offset past the end", { { "Velmira.vst3", windowsBinary (0x8664, 124) } }, productWith ({ "Velmira" }), invalidBinaryText },
        { "not an executable", { { "Velmira.vst3", juce::MemoryBlock (128, true) } }, productWith ({ "Velmira" }), invalidBinaryText },
        { "two copies", { { "a/Velmira.vst3", x64 }, { "b/Velmira.vst3", x64 } }, productWith ({ "Velmira" }), "El ZIP contiene varias copias del mismo plugin." },
        { "another product's plug-in", { { "Other.vst3", x64 } }, productWith ({ "Velmira" }), incompleteText },
        { "name differs in case", { { "velmira.vst3", x64 } }, productWith ({ "Velmira" }), incompleteText },
        { "nested inside another bundle", { { "Shell.vst3/Contents/Velmira.vst3", x64 } }, productWith ({ "Velmira" }), incompleteText },
        { "bundle with two of three members",
          { { "KVL Orvane.vst3", x64 }, { "KVL Pellum.vst3", x64 } },
          effectBundle,
          incompleteText },
    };

    for (const auto& c : cases)
    {
        for (const auto& [path, binary] : c.bundles)
            addBundle (path, binary);

        // Because the destination must not even exist after a refusal, every check runs before
        // anything is created. The extracted folder is cleared so the next case starts empty.
        EXPECT_EQ (kvl::installWindowsVst3Payload (extracted, c.product, vst3).getErrorMessage(), c.expected) << c.label;
        EXPECT_FALSE (vst3.exists()) << c.label;
        extracted.deleteRecursively (false);
    }
}

TEST_F (Vst3Payload, PlugInsArePlacedAndOldCopiesReplaced)
{
    const auto x64 = windowsBinary (0x8664);
    // The bundles sit at three depths, so the search covers nested folders. Pellum has an old copy
    // to replace, and "Unrelated" belongs to no product and must keep its version.
    addBundle ("Effects/KVL Orvane.vst3", x64);
    addBundle ("KVL Pellum.vst3", x64);
    addBundle ("deep/er/KVL Quirra.vst3", x64);
    addOldCopy ("KVL Pellum");
    addOldCopy ("Unrelated", "untouched");

    const auto result = kvl::installWindowsVst3Payload (extracted, effectBundle, vst3);

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    for (const auto* name : { "KVL Orvane", "KVL Pellum", "KVL Quirra" })
    {
        EXPECT_EQ (installedVersion (name), "new") << name;
        EXPECT_TRUE (vst3.getChildFile (juce::String (name) + ".vst3/Contents/x86_64-win/" + name + ".vst3").existsAsFile()) << name;
    }

    EXPECT_EQ (installedVersion ("Unrelated"), "untouched");
    EXPECT_FALSE (stagingLeft());
}

TEST_F (Vst3Payload, SingleFilePlugInIsCopied)
{
    // The header sits at the last place it fits.
    const auto binary = windowsBinary (0x8664, 128 - 6);
    // A single file named like a bundle rather than a folder; it is copied to the destination as a
    // file of the same size.
    ASSERT_TRUE (extracted.getChildFile ("Velmira.vst3").create().wasOk());
    ASSERT_TRUE (extracted.getChildFile ("Velmira.vst3").replaceWithData (binary.getData(), binary.getSize()));

    ASSERT_TRUE (kvl::installWindowsVst3Payload (extracted, productWith ({ "Velmira" }), vst3).wasOk());
    EXPECT_EQ (vst3.getChildFile ("Velmira.vst3").getSize(), (juce::int64) binary.getSize());
}

TEST_F (Vst3Payload, SymbolicLinksOnTheWayAreRefused)
{
    addBundle ("Velmira.vst3", windowsBinary (0x8664));
    const auto elsewhere = base.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());

    // The destination bundle is a link to a folder outside.
    ASSERT_TRUE (vst3.createDirectory().wasOk());
    // Makes the destination bundle a link to "elsewhere"; the install must refuse it, write
    // nothing through it, and leave no staging folder.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), vst3.getChildFile ("Velmira.vst3").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (kvl::installWindowsVst3Payload (extracted, productWith ({ "Velmira" }), vst3).getErrorMessage(),
               "La ruta VST3 contiene un enlace simbolico.");
    EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    EXPECT_FALSE (stagingLeft());

    // The VST3 folder itself is a link.
    const auto linkedVst3 = base.getChildFile ("LinkedVST3");
    // Here the whole destination is a link, and the refusal is the message about creating the
    // user's VST3 folder.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), linkedVst3.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (kvl::installWindowsVst3Payload (extracted, productWith ({ "Velmira" }), linkedVst3).getErrorMessage(),
               "No se pudo crear la carpeta VST3 del usuario.");
    EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

TEST_F (Vst3Payload, FailedReplacementRollsBackEarlierPlugIns)
{
    // The file system refuses a name of 256 bytes, so the old copy of this
    // plug-in cannot be moved to its ".backup" name.
    const auto longName = juce::String::repeatedString ("L", 255 - 5);
    const auto x64 = windowsBinary (0x8664);
    addBundle (longName + ".vst3", x64);
    addOldCopy (longName, "old long");

    // Plug-ins are taken in listing order: add short ones until one is
    // listed before the failing one, so there is something to roll back.
    juce::StringArray names { longName };

    // Tries at most 64 times. Each pass adds a short bundle with an old copy, and the loop stops
    // once the first directory in the listing is no longer the long one.
    for (int i = 0; i < 64 && extracted.findChildFiles (juce::File::findDirectories, false).getFirst().getFileName() == longName + ".vst3"; ++i)
    {
        names.add ("Short" + juce::String (i));
        addBundle (names[names.size() - 1] + ".vst3", x64);
        addOldCopy (names[names.size() - 1], "old");
    }

    // Both asserts confirm that the loop found a short bundle listed first.
    ASSERT_GT (names.size(), 1);
    ASSERT_NE (extracted.findChildFiles (juce::File::findDirectories, false).getFirst().getFileName(), longName + ".vst3");

    // Every name, long and short, is a file name of the product.
    EXPECT_EQ (kvl::installWindowsVst3Payload (extracted, productWith (names), vst3).getErrorMessage(),
               "No se pudo sustituir el plugin. Cierra el DAW y reintenta.");

    // After the rollback, the long plug-in and every short one placed before the failure carry
    // their old version again. No ".backup" entry or staging folder is left.
    EXPECT_EQ (installedVersion (longName), "old long");

    for (int i = 1; i < names.size(); ++i)
        EXPECT_EQ (installedVersion (names[i]), "old") << names[i];

    EXPECT_TRUE (vst3.findChildFiles (juce::File::findFilesAndDirectories, false, "*.backup").isEmpty());
    EXPECT_FALSE (stagingLeft());
}
} // namespace
