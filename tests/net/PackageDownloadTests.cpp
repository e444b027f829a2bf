#include "install/PackageDownload.h"
#include "platform/Locations.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <thread>

namespace
{
const juce::String oldPackage = "old package";

/** A body handed over in fixed pieces, each after a delay, optionally
    ending in a read error; onRead runs before every read. */
class ScriptedStream final : public juce::InputStream
{
public:
    ScriptedStream (std::vector<std::string> pieces, bool failAtEnd = false, std::chrono::milliseconds delay = {})
        : script (std::move (pieces)),
          fail (failAtEnd),
          pause (delay)
    {
    }

    int read (void* destination, [[maybe_unused]] int maxBytes) override
    {
        std::this_thread::sleep_for (pause);

        if (next == script.size())
            return fail ? -1 : 0;

        const auto& piece = script[next++];
        jassert ((int) piece.size() <= maxBytes);
        std::memcpy (destination, piece.data(), piece.size());
        position += (juce::int64) piece.size();
        return (int) piece.size();
    }

    bool isExhausted() override { return next == script.size() && ! fail; }
    juce::int64 getTotalLength() override { return -1; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

private:
    std::vector<std::string> script;
    size_t next = 0;
    bool fail;
    std::chrono::milliseconds pause;
    juce::int64 position = 0;
};

/** Files in the folder other than the target. */
juce::StringArray strayFiles (const juce::File& target)
{
    juce::StringArray names;

    for (const auto& file : target.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
        if (file != target)
            names.add (file.getFileName());

    return names;
}

class PackageDownloadTest : public ::testing::Test
{
protected:
    kvl::test::TemporaryRoot root;
    juce::File target = root.folder().getChildFile ("Downloads/Free/velmira/Velmira.pkg");

    /** Saves body into target, which already holds an older package, and
        checks at every progress report that the target is replaced only
        by the final 1.0. */
    juce::Result save (juce::InputStream& body, juce::int64 expected, std::function<bool()> cancelled = {})
    {
        target.getParentDirectory().createDirectory();
        target.replaceWithText (oldPackage);
        progress.clear();

        return kvl::savePackageDownload (
            body, expected, target, [this] (double value)
            {
                                                 progress.push_back (value);
                                                 EXPECT_EQ (value == 1.0, target.loadFileAsString() != oldPackage) << value; },
            std::move (cancelled));
    }

    std::vector<double> progress;
};
} // namespace

//==============================================================================
TEST (SafePackageFilename, KeepsOnlyASafeNameWithAnInstallerExtension)
{
    const std::pair<juce::String, juce::String> cases[] = {
        { "../../Velmira 1.2 (macOS).pkg", "Velmira 1.2 macOS.pkg" },
        { "C:\\setup\\Velmira.exe", "Velmira.exe" },
        { "https://host/dl/Velmira_2-0.dmg", "Velmira_2-0.dmg" },
        { "Velmira.PKG", "Velmira.PKG" },
        { "Velmira.sh.zip", "Velmira.sh.zip" },
        { "Vel\x01mira;rm -rf *.msi", "Velmirarm -rf .msi" },
        { juce::CharPointer_UTF8 ("\xe2\x86\x92Velmira\xe2\x9c\x93.pkg"), "Velmira.pkg" },
        { "Velmira.sh", "" },
        { "Velmira.pkg.sh", "" },
        { "Velmira", "" },
        { "pkg", "" },
        { "..", "" },
        { "dl/", "" },
        { "", "" },
        { juce::String::repeatedString ("a", 176) + ".pkg", juce::String::repeatedString ("a", 176) + ".pkg" },
        { juce::String::repeatedString ("a", 177) + ".pkg", "" },
        // The limit applies to what is left after filtering.
        { "((" + juce::String::repeatedString ("a", 176) + ".pkg", juce::String::repeatedString ("a", 176) + ".pkg" },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (kvl::safePackageFilename (name), expected) << name;
}

TEST (SafePackageFilename, KeepsLettersAndDigitsOfEveryScriptInAnyLocale)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Velm\xc3\xadra 1.0.pkg", "Velm\xc3\xadra 1.0.pkg" },
        { "\xc3\x9c"
          "ber-Gr\xc3\xb6\xc3\x9f"
          "e_\xc3\x89t\xc3\xa9.dmg",
          "\xc3\x9c"
          "ber-Gr\xc3\xb6\xc3\x9f"
          "e_\xc3\x89t\xc3\xa9.dmg" },
        { "\xd0\x92\xd0\xb5\xd0\xbb\xd1\x8c\xd0\xbc\xd0\xb8\xd1\x80\xd0\xb0.zip", "\xd0\x92\xd0\xb5\xd0\xbb\xd1\x8c\xd0\xbc\xd0\xb8\xd1\x80\xd0\xb0.zip" }, // Cyrillic
        { "\xce\x92\xce\xb5\xce\xbb 2.pkg", "\xce\x92\xce\xb5\xce\xbb 2.pkg" }, // Greek
        { "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.pkg", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.pkg" }, // Hebrew
        { "\xd9\x85\xd8\xb2\xd8\xac \xd9\xa1\xd9\xa2.pkg", "\xd9\x85\xd8\xb2\xd8\xac \xd9\xa1\xd9\xa2.pkg" }, // Arabic letters and digits
        { "\xe6\xb7\xb7\xe9\x9f\xb3\xe5\x99\xa8 \xe3\x81\x8b\xe3\x81\xaa.dmg", "\xe6\xb7\xb7\xe9\x9f\xb3\xe5\x99\xa8 \xe3\x81\x8b\xe3\x81\xaa.dmg" }, // CJK and kana
        { "\xe0\xa4\xb5\xe0\xa5\x87\xe0\xa4\xb2 \xe0\xa5\xa7.pkg", "\xe0\xa4\xb5\xe0\xa5\x87\xe0\xa4\xb2 \xe0\xa5\xa7.pkg" }, // Devanagari with a vowel sign and digit
        // Symbols, arrows and emoji are still dropped.
        { "Velm\xc3\xadra\xe2\x86\x92\xf0\x9f\x98\x80\xc2\xa9.pkg", "Velm\xc3\xadra.pkg" },
    };

    // The program runs in whatever locale it was started in; "C" is the
    // default of a process that never sets one.
    for (const char* locale : { "C", "C.UTF-8" })
    {
        SCOPED_TRACE (locale);
        ASSERT_NE (std::setlocale (LC_CTYPE, locale), nullptr);

        for (const auto& [name, expected] : cases)
            EXPECT_EQ (kvl::safePackageFilename (juce::String::fromUTF8 (name)), juce::String::fromUTF8 (expected)) << name;
    }

    std::setlocale (LC_CTYPE, "C");
}

TEST (PackageDownloadDirectory, IsCreatedInsideTheUsersLibrary)
{
    kvl::test::TemporaryRoot root;
    auto folder = kvl::packageDownloadDirectory();

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder, kvl::platform::userLibrary().getChildFile ("TAVRIN Software/Software Center/Downloads"));
    EXPECT_TRUE (folder.isAChildOf (root.folder()));
}

//==============================================================================
TEST_F (PackageDownloadTest, BodyShapesAndTheirOutcomes)
{
    struct Case
    {
        const char* name;
        juce::int64 expected;
        std::vector<std::string> pieces;
        bool readError;
        juce::String error;
        std::vector<double> progress;
    };

    const std::string twelve = "abcdefghijkl";
    const Case cases[] = {
        { "unknown size", -1, { "abc" }, false, {}, { -1.0, 1.0 } },
        { "known size", 3, { "a", "bc" }, false, {}, { 0.0, 1.0 } },
        { "short", 10, { "abc" }, false, "Descarga incompleta (3 de 10 bytes). Reintenta la instalacion.", { 0.0 } },
        { "long", 10, { twelve }, false, "El tamano del instalador no coincide con la descarga.", { 0.0 } },
        { "announced empty, body sent", 0, { "abc" }, false, "El tamano del instalador no coincide con la descarga.", { -1.0 } },
        { "empty", 0, {}, false, "El servidor ha devuelto una descarga vacia. Reintenta la instalacion.", { -1.0 } },
        { "empty, unknown size", -1, {}, false, "El servidor ha devuelto una descarga vacia. Reintenta la instalacion.", { -1.0 } },
        { "read error", 6, { "abc" }, true, "La descarga se interrumpio. Reintenta la instalacion.", { 0.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedStream body (c.pieces, c.readError);
        auto result = save (body, c.expected);

        EXPECT_EQ (result.getErrorMessage(), c.error);
        EXPECT_EQ (progress, c.progress);
        std::string whole;

        for (const auto& piece : c.pieces)
            whole += piece;

        EXPECT_EQ (target.loadFileAsString(), c.error.isEmpty() ? juce::String (whole) : oldPackage);
        EXPECT_EQ (strayFiles (target), juce::StringArray());
    }
}

TEST_F (PackageDownloadTest, AnnouncedSizeOverEightGiBIsRefusedBeforeAnythingIsCreated)
{
    auto unmade = root.folder().getChildFile ("Downloads/Club/new/Velmira.pkg");
    juce::MemoryInputStream body ("abc", 3, false);

    auto result = kvl::savePackageDownload (body, 8589934593LL, unmade, {}, {});

    EXPECT_EQ (result.getErrorMessage(), "El instalador supera el limite de 8 GB.");
    EXPECT_FALSE (unmade.getParentDirectory().exists());
    EXPECT_EQ (body.getPosition(), 0);
}

TEST_F (PackageDownloadTest, CancellationStopsBeforeTheNextReadAndAfterTheLast)
{
    for (int cancelAtPoll : { 2, 3 })
    {
        SCOPED_TRACE (cancelAtPoll);
        ScriptedStream body ({ "abc", "def" });
        int polls = 0;
        auto result = save (body, 6, [&]
                            { return ++polls >= cancelAtPoll; });

        EXPECT_EQ (result.getErrorMessage(), "Descarga cancelada o interrumpida. Reintenta la instalacion.");
        EXPECT_EQ (body.getPosition(), cancelAtPoll == 2 ? 3 : 6);
        EXPECT_EQ (target.loadFileAsString(), oldPackage);
        EXPECT_EQ (strayFiles (target), juce::StringArray());
    }
}

TEST_F (PackageDownloadTest, WritesToAFreshPartFileBesideTheTarget)
{
    ScriptedStream body ({ "abc", "def" });
    juce::StringArray seen;

    auto result = save (body, 6, [&]
                        {
                            seen.addArray (strayFiles (target));
                            return false; });

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_FALSE (seen.isEmpty());
    seen.removeDuplicates (false);
    ASSERT_EQ (seen.size(), 1);
    EXPECT_TRUE (std::regex_match (seen[0].toStdString(), std::regex ("Velmira\\.pkg-[0-9a-f]{32}\\.part")));
    EXPECT_EQ (strayFiles (target), juce::StringArray());
}

TEST_F (PackageDownloadTest, ProgressIsThrottledAndStaysBelowOneUntilTheRename)
{
    // Each piece takes longer than the report interval, so each one is reported.
    ScriptedStream body ({ "ab", "cd", "ef" }, false, std::chrono::milliseconds (120));
    auto result = save (body, 6);

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_EQ (progress.size(), 5u);
    EXPECT_EQ (progress[0], 0.0);
    EXPECT_NEAR (progress[1], 1.0 / 3.0, 1e-9);
    EXPECT_NEAR (progress[2], 2.0 / 3.0, 1e-9);
    EXPECT_EQ (progress[3], 0.99);
    EXPECT_EQ (progress[4], 1.0);

    // Fast pieces are not reported one by one.
    std::vector<std::string> many (200, std::string (100, 'x'));
    ScriptedStream fast (many);
    ASSERT_TRUE (save (fast, 20000).wasOk());
    EXPECT_LE (progress.size(), 4u);
}

TEST_F (PackageDownloadTest, FailuresToCreateOrFinishLeaveNothingBehind)
{
    {
        SCOPED_TRACE ("folder is a file");
        auto blocked = root.folder().getChildFile ("blocked");
        blocked.replaceWithText ("x");
        juce::MemoryInputStream body ("abc", 3, false);

        auto result = kvl::savePackageDownload (body, 3, blocked.getChildFile ("Velmira.pkg"), {}, {});
        EXPECT_EQ (result.getErrorMessage(), "No se pudo crear la carpeta de descarga.");
    }

    {
        SCOPED_TRACE ("target is a folder with content");
        auto occupied = root.folder().getChildFile ("Downloads/Velmira.pkg");
        occupied.getChildFile ("inside").create();
        juce::MemoryInputStream body ("abc", 3, false);

        auto result = kvl::savePackageDownload (body, 3, occupied, {}, {});
        EXPECT_EQ (result.getErrorMessage(), "No se pudo finalizar la descarga. Comprueba los permisos de la carpeta.");
        EXPECT_TRUE (occupied.getChildFile ("inside").existsAsFile());
        EXPECT_EQ (strayFiles (occupied), juce::StringArray());
    }
}
