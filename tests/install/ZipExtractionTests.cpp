/*
 * Tests the ZIP path of kvl::installPackage and kvl::openPackage, and calls kvl::checkZipEntries
 * and kvl::checkZipEntryNames directly. A fixture writes archives built by kvl::test::makeZip into
 * a temporary downloads folder and runs them through installPackage; an "outside" folder beside it
 * must stay empty. Archives refused before extraction, for names, links, entry counts, declared
 * size or free space, must leave no KVL-extracted-* folder. Sizes that prove false and entries
 * that clash are caught during extraction, and the folder is removed. Archives with harmless names
 * are unpacked into one fresh folder and then fail only because they hold no installer.
 */
#include "install/PackageInstaller.h"
#include "install/ZipEntryChecks.h"
#include "platform/ChildPath.h"
#include "tests/install/ZipFixture.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using kvl::test::makeZip;
using kvl::test::symbolicLinkAttributes;
using kvl::test::ZipEntrySpec;

// Expected error texts are compared in full against the installer's messages.
const juce::String unsafeText = "El ZIP contiene una ruta insegura.";
const juce::String invalidText = "El ZIP del instalador no es valido.";
const juce::String tooLargeText = "El ZIP supera el limite de extraccion de 8 GB.";
const juce::String incompleteText = "La extraccion esta incompleta. Comprueba el espacio libre y reintenta.";
const juce::String noInstallerText = "El paquete no contiene un instalador PKG o DMG automatico.";

class ZipExtraction : public testing::Test
{
protected:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kvl-zip-test-" + juce::Uuid().toString());
    juce::File downloads = folder.getChildFile ("downloads");
    juce::File outside = folder.getChildFile ("outside");

    void SetUp() override
    {
        ASSERT_TRUE (downloads.createDirectory().wasOk());
        ASSERT_TRUE (outside.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively (false); }

    /** Writes the ZIP into downloads and runs it through installPackage. */
    juce::Result install (const juce::MemoryBlock& zip, const juce::String& name = "package.zip")
    {
        const auto file = downloads.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (zip.getData(), zip.getSize()));

        // Set to true beforehand, so the check below proves installPackage clears it on each
        // result these tests reach.
        kvl::PackageInstallOutcome outcome;
        outcome.installed = true;
        const auto result = kvl::installPackage (file, {}, outcome, {});
        EXPECT_FALSE (outcome.installed);
        return result;
    }

    // Extraction folders are looked for only directly inside downloads.
    juce::Array<juce::File> extractionFolders() const
    {
        return downloads.findChildFiles (juce::File::findDirectories, false, "KVL-extracted-*");
    }
};

// Every entry built here holds "payload", which HarmlessNamesAreUnpacked reads back.
std::vector<ZipEntrySpec> oneEntry (const juce::String& name)
{
    return { { name, "payload" } };
}

TEST_F (ZipExtraction, RefusedArchivesWriteNothing)
{
    struct Case
    {
        const char* label;
        std::vector<ZipEntrySpec> entries;
        juce::String expected;
    };

    // 4097 one-byte entries, which the cases below expect to be refused as an invalid archive.
    std::vector<ZipEntrySpec> tooMany;

    for (int i = 0; i < 4097; ++i)
        tooMany.push_back ({ "f" + juce::String (i), "x" });

    // The central directory alone declares the sizes; nothing that large is stored.
    const std::vector<ZipEntrySpec> overLimit {
        { "a", "a", 0100644u << 16, 0xffffffffu },
        { "b", "b", 0100644u << 16, 0xffffffffu },
        { "c", "ccc" },
    };

    // In overLimit, 0100644u << 16 puts the Unix mode of a regular 0644 file in the upper half of
    // the external attributes. The two entries declaring 0xffffffff plus the 3-byte one total 2 ×
    // (2^32 − 1) + 3 = 2^33 + 1 bytes, one byte over 8 GiB.
    const std::vector<Case> cases {
        { "parent", oneEntry ("../evil"), unsafeText },
        { "nested parent", { { "ok.txt", "fine" }, { "dir/../../evil", "x" } }, unsafeText },
        { "absolute", oneEntry ("/abs/file"), unsafeText },
        { "drive", oneEntry ("C:stuff"), unsafeText },
        { "trailing dot", oneEntry ("dir./file"), unsafeText },
        { "trailing space", oneEntry ("dir /file"), unsafeText },
        { "trailing tab", oneEntry ("dir\t/file"), unsafeText },
        { "dot", oneEntry ("./file"), unsafeText },
        { "backslash parent", oneEntry ("dir\\..\\..\\evil"), unsafeText },
        { "backslash absolute", oneEntry ("\\abs\\file"), unsafeText },
        { "symbolic link", { { "link", outside.getFullPathName(), symbolicLinkAttributes } }, unsafeText },
        { "link then file through it",
          { { "link", outside.getFullPathName(), symbolicLinkAttributes }, { "link/evil", "x" } },
          unsafeText },
        { "link then file of the same name",
          { { "link", outside.getChildFile ("evil").getFullPathName(), symbolicLinkAttributes }, { "link", "x" } },
          unsafeText },
        { "4097 entries", tooMany, invalidText },
        { "no entries", {}, invalidText },
        { "8 GiB + 1 byte", overLimit, tooLargeText },
    };

    for (const auto& c : cases)
    {
        // After each refusal there must be no extraction folder, nothing in outside, and no "evil"
        // beside downloads; downloads is then emptied for the next case.
        EXPECT_EQ (install (makeZip (c.entries)).getErrorMessage(), c.expected) << c.label;
        EXPECT_TRUE (extractionFolders().isEmpty()) << c.label;
        EXPECT_TRUE (outside.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty()) << c.label;
        EXPECT_FALSE (folder.getChildFile ("evil").exists()) << c.label;
        downloads.deleteRecursively (false);
        downloads.createDirectory();
    }
}

TEST_F (ZipExtraction, DeclaredContentMustFitTheFreeSpaceWithRoomToSpare)
{
    constexpr juce::int64 gib = 1024 * 1024 * 1024;
    constexpr juce::int64 mib = 1024 * 1024;
    // Builds the Spanish free-space message from the two sizes as they are shown.
    const auto noSpace = [] (const char* needed, const char* free)
    { return "No hay espacio libre suficiente: se necesitan " + juce::String (needed) + " y hay " + juce::String (free) + " libres. Libera espacio en el disco y reintenta."; };

    // 6 GiB declared, within the 8 GiB cap, in a few bytes of archive: the
    // margin is 1 % of it. A small package needs only 16 MiB beside it, not
    // the 256 MiB that once refused every ZIP on a nearly full disk.
    juce::ZipFile large (new juce::MemoryInputStream (makeZip ({ { "a.pkg", "a", 0100644u << 16, 3 * 1024 * 1024 * 1024u },
                                                                 { "b.pkg", "b", 0100644u << 16, 3 * 1024 * 1024 * 1024u } }),
                                                      true),
                         true);
    // 137 bytes declared; 1 % of that is far below the 16 MiB margin the cases below require.
    juce::ZipFile small (new juce::MemoryInputStream (makeZip ({ { "a.pkg", juce::String::repeatedString ("a", 137) } }), true), true);
    // 6 GiB is 6,442,450,944 bytes; adding 6 GiB / 100 = 64,424,509 gives 6,506,875,453 bytes,
    // shown as "6,5 GB" in powers of 1000.
    const juce::int64 largeNeeds = 6 * gib + 6 * gib / 100;

    // Each case holds the archive, the free bytes given, and the expected message, where empty
    // means accepted. The small archive needs 16 MiB + 137 = 16,777,353 bytes, so one byte less is
    // refused even though both amounts show as "17 MB".
    const std::tuple<juce::ZipFile*, juce::int64, juce::String> cases[] = {
        { &large, 0, noSpace ("6,5 GB", "0 B") },
        { &large, 6 * gib, noSpace ("6,5 GB", "6,4 GB") },
        { &large, largeNeeds - 1, noSpace ("6,5 GB", "6,5 GB") },
        { &large, largeNeeds, "" },
        { &small, 16 * mib + 136, noSpace ("17 MB", "17 MB") },
        { &small, 16 * mib + 137, "" },
        { &small, 100 * mib, "" },
    };

    for (const auto& [zip, free, expected] : cases)
        EXPECT_EQ (kvl::checkZipEntries (*zip, free).getErrorMessage(), expected) << free;

    // Passing false gives the English text, with a point as decimal separator.
    EXPECT_EQ (kvl::checkZipEntries (large, 6 * gib, false).getErrorMessage(),
               "Not enough free space: 6.5 GB needed, 6.4 GB free. Free up space on the disk and try again.");

    // The path and size rules come first, whatever the free space.
    juce::ZipFile unsafe (new juce::MemoryInputStream (makeZip (oneEntry ("../evil")), true), true);
    // With no free space at all, an unsafe name still gives the path error rather than the space
    // error.
    EXPECT_EQ (kvl::checkZipEntries (unsafe, 0).getErrorMessage(), unsafeText);
}

// A ZIP of one entry named by the given bytes: written with a placeholder
// name of the same length, whose bytes are then replaced wherever the name
// is stored.
juce::MemoryBlock zipNamed (const std::string& bytes)
{
    // The placeholder has the same byte length, so every length field in the archive stays right
    // after the swap.
    const juce::String placeholder = juce::String::repeatedString ("Q", (int) bytes.size());
    auto zip = makeZip (oneEntry (placeholder));
    auto* data = static_cast<char*> (zip.getData());

    // Replaces each match, which covers both the local header and the central directory copy of
    // the name.
    for (size_t i = 0; i + bytes.size() <= zip.getSize(); ++i)
        if (std::memcmp (data + i, placeholder.toRawUTF8(), bytes.size()) == 0)
            std::memcpy (data + i, bytes.data(), bytes.size());

    return zip;
}

// Names whose bytes are not well-formed UTF-8 (cut, stray or overlong
// sequences) are refused before any text function reads them.
TEST_F (ZipExtraction, EntryNamesThatAreNotUtf8AreRefused)
{
    for (const char* bytes : { "dir/a\xc3", "\x80x", "a\xe2\x82/b", "\xc0\xae\xc0\xae" })
    {
        // Traced as hex because these bytes cannot be printed as text.
        SCOPED_TRACE (juce::String::toHexString (bytes, (int) std::strlen (bytes)));
        // Each name must be refused with unsafeText, and no extraction folder may be created.
        EXPECT_EQ (install (zipNamed (bytes)).getErrorMessage(), unsafeText);
        EXPECT_TRUE (extractionFolders().isEmpty());
    }
}

// The names are checked in the directory the framework's reader will read:
// the last end record of the archive, even after a comment, with the
// directory offset it corrects when it points past an entry's signature.
TEST (ZipEntryNames, AreCheckedWhereTheFrameworksReaderFindsThem)
{
    // Finds the last end-of-central-directory signature in the bytes.
    const auto endRecordOf = [] (std::string& zip)
    { return zip.rfind ("PK\x05\x06"); };
    const auto littleEndian32 = [] (std::string& zip, size_t at) -> juce::uint32
    { return juce::ByteOrder::littleEndianInt (zip.data() + at); };
    // Writes value as four little-endian bytes at the given offset.
    const auto setLittleEndian32 = [] (std::string& zip, size_t at, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            zip[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
    };

    // Offset 20 of the end record is the two-byte comment length, and writing 9 sets it to the
    // length of "a comment". Offset 16 is the central directory offset.
    const std::pair<const char*, std::function<void (std::string&)>> variants[] = {
        { "as written", [] (std::string&) {} },
        { "a comment after the end record", [&] (std::string& zip)
          {
              zip[endRecordOf (zip) + 20] = 9;
              zip += "a comment";
          } },
        { "an offset just past the entry's signature", [&] (std::string& zip)
          {
              const auto end = endRecordOf (zip);
              // Moves the directory offset 4 bytes forward, past the directory header's 4-byte
              // signature.
              setLittleEndian32 (zip, end + 16, littleEndian32 (zip, end + 16) + 4);
          } },
        // A decoy: an end record inside the entry's data, pointing at a
        // directory of a harmless name, before the real one.
        { "an earlier end record", [&] (std::string& zip)
          {
              const auto decoy = makeZip (oneEntry ("harmless"));
              std::string decoyBytes (static_cast<const char*> (decoy.getData()), decoy.getSize());
              // Prepends a whole second archive, so the real end record stays last and its
              // directory offset is shifted by the decoy's size to point at the real directory
              // again.
              zip.insert (0, decoyBytes);
              const auto end = endRecordOf (zip);
              setLittleEndian32 (zip, end + 16, littleEndian32 (zip, end + 16) + (juce::uint32) decoyBytes.size());
          } },
    };

    for (const auto& [label, change] : variants)
    {
        // Each variant is tried with a well-formed name and a name whose UTF-8 sequence is cut;
        // only the first may pass.
        for (const std::string name : { "fine.pkg", "bad\xc3.pkg" })
        {
            const auto block = zipNamed (name);
            std::string zip (static_cast<const char*> (block.getData()), block.getSize());
            change (zip);
            juce::MemoryInputStream archive (zip.data(), zip.size(), false);
            const bool text = name == "fine.pkg";

            EXPECT_EQ (kvl::checkZipEntryNames (archive).getErrorMessage(), text ? "" : unsafeText) << label;

            // The variant is one the framework's reader opens, and it finds the name there.
            if (text)
            {
                // For the well-formed name, juce::ZipFile must open the same bytes and show
                // "fine.pkg" as its last entry. This shows the directory the check read is the one
                // the reader uses.
                juce::ZipFile zipFile (new juce::MemoryInputStream (zip.data(), zip.size(), true), true);
                ASSERT_GE (zipFile.getNumEntries(), 1) << label;
                EXPECT_EQ (zipFile.getEntry (zipFile.getNumEntries() - 1)->filename, "fine.pkg") << label;
            }
        }
    }
}

TEST_F (ZipExtraction, FileThatIsNotAZipIsInvalid)
{
    // 26 is the length of the text, so the whole text and nothing more is written.
    const juce::MemoryBlock text ("just some text, no archive", 26);
    EXPECT_EQ (install (text).getErrorMessage(), invalidText);
    EXPECT_TRUE (extractionFolders().isEmpty());
}

TEST_F (ZipExtraction, HarmlessNamesAreUnpacked)
{
    struct Case
    {
        const char* label;
        std::vector<ZipEntrySpec> entries;
        const char* zipName;
        const char* expectedFile;
    };

    // "double slash" and "backslashes" are written as "dir/file". The upper-case ".ZIP" name must
    // still be taken as a ZIP.
    const std::vector<Case> cases {
        { "double slash", oneEntry ("dir//file"), "package.zip", "dir/file" },
        { "folder entry", { { "dir/", "" }, { "dir/file", "payload" } }, "package.zip", "dir/file" },
        { "backslashes", oneEntry ("dir\\file"), "package.zip", "dir/file" },
        { "dots inside a name", oneEntry ("v1.2/file..txt"), "package.zip", "v1.2/file..txt" },
        { "upper-case extension", oneEntry ("file"), "PACKAGE.ZIP", "file" },
        // Names the framework's own path joining would read as home folders.
        { "leading tilde", oneEntry ("~/file"), "package.zip", "~/file" },
        { "tilde and a user name", oneEntry ("~root/file"), "package.zip", "~root/file" },
    };

    // Were "~" read as the home folder, the files would land in outside.
    const kvl::test::ScopedEnvironment home ("HOME", outside.getFullPathName().toRawUTF8());

    // With HOME pointing at outside, any tilde read as the home folder would put files there,
    // which the check below forbids.
    for (const auto& c : cases)
    {
        // The payloads are not installers, so each install ends with noInstallerText, but unlike a
        // refusal it keeps its extraction folder.
        EXPECT_EQ (install (makeZip (c.entries), c.zipName).getErrorMessage(), noInstallerText) << c.label;

        const auto extracted = extractionFolders();
        ASSERT_EQ (extracted.size(), 1) << c.label;
        // kvl::platform::childPath joins the entry name to the extraction folder, and the file
        // must hold "payload".
        EXPECT_EQ (kvl::platform::childPath (extracted[0], c.expectedFile).loadFileAsString(), "payload") << c.label;
        EXPECT_TRUE (outside.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty()) << c.label;
        EXPECT_TRUE (extracted[0].getFileName().fromFirstOccurrenceOf ("KVL-extracted-", false, false).containsOnly ("0123456789abcdef"));
        // 14 is the length of "KVL-extracted-", followed by 32 lower-case hex characters.
        EXPECT_EQ (extracted[0].getFileName().length(), 14 + 32);
        downloads.deleteRecursively (false);
        downloads.createDirectory();
    }
}

TEST_F (ZipExtraction, SizesThatDoNotMatchTheDataAreRejectedAfterExtraction)
{
    struct Case
    {
        const char* label;
        std::vector<ZipEntrySpec> entries;
    };

    const std::vector<Case> cases {
        // Exactly 8 GiB declared passes the limit, but the data is not there.
        { "declares exactly 8 GiB", { { "a", "a", 0100644u << 16, 0xffffffffu }, { "b", "b", 0100644u << 16, 0xffffffffu }, { "c", "cc" } } },
        // An entry must not grow past what it declared.
        { "longer than declared", { { "file", "0123456789", 0100644u << 16, 2u } } },
    };

    // The first case declares 2^33 bytes, exactly 8 GiB, so it passes the limit but holds far less
    // data. The second declares 2 bytes and holds 10. Both fail during extraction, and the folder
    // is removed.
    for (const auto& c : cases)
    {
        EXPECT_EQ (install (makeZip (c.entries)).getErrorMessage(), incompleteText) << c.label;
        EXPECT_TRUE (extractionFolders().isEmpty()) << c.label;
    }
}

TEST_F (ZipExtraction, ConflictingEntriesFailAndLeaveNothing)
{
    // A file and then a folder of the same name cannot both be written.
    EXPECT_EQ (install (makeZip ({ { "clash", "file" }, { "clash/inner", "x" } })).getErrorMessage(),
               "No se pudo extraer el instalador.");
    EXPECT_TRUE (extractionFolders().isEmpty());
}

TEST_F (ZipExtraction, ChoiceOfInstallerInsideTheZip)
{
    // Two .pkg entries at the same level give no single installer to pick.
    EXPECT_EQ (install (makeZip ({ { "A.pkg", "x" }, { "B.pkg", "y" } })).getErrorMessage(),
               "El paquete contiene varios instaladores. No se puede elegir automaticamente.");
}

TEST_F (ZipExtraction, PackagesThatAreNotZipsGoToTheMacInstaller)
{
    const auto exe = downloads.getChildFile ("Setup.exe");
    ASSERT_TRUE (exe.replaceWithText ("MZ"));
    kvl::PackageInstallOutcome outcome;

    // A file that is not a ZIP goes to the macOS installer path, which refuses an .exe.
    EXPECT_EQ (kvl::installPackage (exe, {}, outcome, {}).getErrorMessage(),
               "El paquete no contiene un instalador automatico para macOS.");
    EXPECT_EQ (kvl::installPackage (downloads.getChildFile ("missing.pkg"), {}, outcome, {}).getErrorMessage(),
               "El paquete descargado no existe.");
    // The same .exe returns the cancellation instead of the refusal when the callback returns
    // true, so cancellation is checked first.
    EXPECT_EQ (kvl::installPackage (exe, {}, outcome, []
                                    { return true; })
                   .getErrorMessage(),
               "Instalacion cancelada.");
}

TEST_F (ZipExtraction, OpenPackageRefusesWhatItCannotOpen)
{
    juce::File opened;
    // openPackage checks that the file exists, refuses a type it cannot open, and applies the same
    // entry-name checks to a ZIP.
    EXPECT_EQ (kvl::openPackage (downloads.getChildFile ("missing.zip"), opened).getErrorMessage(),
               "El paquete descargado no existe.");

    const auto exe = downloads.getChildFile ("Setup.exe");
    ASSERT_TRUE (exe.replaceWithText ("MZ"));
    EXPECT_EQ (kvl::openPackage (exe, opened).getErrorMessage(),
               "El paquete no contiene un instalador compatible con este sistema.");

    const auto zip = downloads.getChildFile ("bad.zip");
    const auto bytes = makeZip (oneEntry ("../evil"));
    ASSERT_TRUE (zip.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (kvl::openPackage (zip, opened).getErrorMessage(), unsafeText);
}
} // namespace
