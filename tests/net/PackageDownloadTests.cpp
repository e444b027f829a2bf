/*
 * Tests the package download path: cleaning an installer's file name, choosing the downloads
 * folder, saving a response body through a partial file beside the target, and clearing leftover
 * partials. Most tests go through the fixture's save(), which first puts an old package at the
 * target. It then feeds a scripted stream into savePackageDownload with a PartialDownload,
 * recording each progress fraction and checking that the target changes only at the final report.
 * A PartialDownload claims, records and discards a partial's data file and its JSON record; tests
 * open a new one to read back what an earlier attempt left. DownloadControl carries pause and
 * cancel requests to a running attempt through StopAction.
 */
#include "install/PackageDownload.h"
#include "platform/FileLock.h"
#include "platform/Locations.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using kvl::DownloadEnd;
using kvl::ResumeVerdict;

// The text the target holds before each save; any other content at a report below 1.0 means the
// target was replaced too early.
const juce::String oldPackage = "old package";
// The identity every partial record in these tests is written for, unless a case names another.
const kvl::PackageIdentity velmira { "tavrin-velmira", "3.0.18" };

/** A body handed over in fixed pieces, each after a delay, optionally
    ending in a read error; onRead runs before every read. */
class ScriptedStream final : public juce::InputStream
{
public:
    // Pieces are handed out in order, one per read; failAtEnd makes the read after the last piece
    // return -1 instead of 0; delay is slept before every read, the final one included.
    ScriptedStream (std::vector<std::string> pieces, bool failAtEnd = false, std::chrono::milliseconds delay = {})
        : script (std::move (pieces)),
          fail (failAtEnd),
          pause (delay)
    {
    }

    // A piece is never split: each must fit the caller's buffer, which only the assertion checks.
    int read (void* destination, [[maybe_unused]] int maxBytes) override
    {
        // Runs before the sleep and before the piece is taken, so a stop set here arrives while
        // that piece is still on its way.
        if (onRead)
            onRead();

        std::this_thread::sleep_for (pause);

        // After the last piece, 0 marks a clean end and -1 a read error.
        if (next == script.size())
            return fail ? -1 : 0;

        const auto& piece = script[next++];
        jassert ((int) piece.size() <= maxBytes);
        std::memcpy (destination, piece.data(), piece.size());
        position += (juce::int64) piece.size();
        return (int) piece.size();
    }

    // Stays false while a failure is pending, so a reader that checks it keeps reading and meets
    // the -1.
    bool isExhausted() override { return next == script.size() && ! fail; }
    // Unknown length: the size has to come from PackageBody, not from the stream.
    juce::int64 getTotalLength() override { return -1; }
    juce::int64 getPosition() override { return position; }
    // Seeking is refused; the stream can only be read forward.
    bool setPosition (juce::int64) override { return false; }

    // Empty by default; the pause test sets it to make a stop at a chosen read.
    std::function<void()> onRead;

private:
    std::vector<std::string> script;
    // Index of the next piece; equals script.size() once all pieces are out.
    size_t next = 0;
    bool fail;
    std::chrono::milliseconds pause;
    // Bytes handed out so far, which getPosition returns.
    juce::int64 position = 0;
};

/** Files in the folder other than the target. */
juce::StringArray strayFiles (const juce::File& target)
{
    juce::StringArray names;

    // Files and directories, not recursive, so a leftover folder also counts as stray.
    for (const auto& file : target.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
        if (file != target)
            names.add (file.getFileName());

    // A case-sensitive sort gives a fixed order, matching keptPartial, whose shorter name sorts
    // first.
    names.sort (false);
    return names;
}

// What a kept partial leaves beside the target: its data and its JSON record. The checks against
// it run after save() has returned, and no lock file is expected then.
const juce::StringArray keptPartial { "Velmira.pkg.part", "Velmira.pkg.part.json" };

class PackageDownloadTest : public ::testing::Test
{
protected:
    // A fresh temporary folder per test; every download lands under it.
    kvl::test::TemporaryRoot root;
    // The target sits several folders deep, so its parent must be created; several tests delete
    // that parent to start clean.
    juce::File target = root.folder().getChildFile ("Downloads/Free/velmira/Velmira.pkg");

    kvl::PackageDownloadRequest request() const
    {
        kvl::PackageDownloadRequest made;
        made.target = target;
        made.identity = velmira;
        // Reads freeBytes at call time, so a test sets freeBytes before save and the space check
        // sees the new value.
        made.freeSpace = [this] (const juce::File&)
        { return freeBytes; };
        return made;
    }

    /** A partial of the target holding `bytes`, recorded for the package. */
    void leavePartial (const std::string& bytes, juce::int64 size, const juce::String& validator = "\"v1\"")
    {
        // begin writes the record for size and validator; the data file is then overwritten with
        // bytes, so a later claim finds bytes.size() held, e.g. 3 for "abc".
        kvl::PartialDownload partial (target.getParentDirectory(), target.getFileName(), velmira);
        ASSERT_TRUE (partial.begin (size, validator).wasOk());
        ASSERT_TRUE (partial.file().replaceWithData (bytes.data(), bytes.size()));
    }

    /** Saves body into target, which already holds an older package, and
        checks at every progress report that the target is replaced only
        by the final one. */
    kvl::DownloadOutcome save (juce::InputStream& stream,
                               juce::int64 size,
                               ResumeVerdict verdict = ResumeVerdict::startOver,
                               const kvl::DownloadControl* control = nullptr,
                               std::function<bool()> closing = {})
    {
        // The previous case may have deleted the folder.
        target.getParentDirectory().createDirectory();
        // Old content lets the progress check tell when the target is replaced.
        target.replaceWithText (oldPackage);
        // progress belongs to one save; later assertions compare the whole list.
        progress.clear();

        kvl::PartialDownload partial (target.getParentDirectory(), target.getFileName(), velmira);
        // The body always announces validator "v2", unlike leavePartial's default "v1", so a
        // started-over partial's record shows which answer wrote it.
        kvl::PackageBody body { stream, verdict, size, "\"v2\"", std::move (closing) };

        return kvl::savePackageDownload (body, partial, request(), control, [this] (const kvl::TransferSnapshot& snapshot)
                                         {
                                             // -1.0 when the size is unknown, as the BodyShapes
                                             // cases expect; otherwise a fraction of the announced
                                             // size.
                                             const auto value = kvl::progressFraction (snapshot);
                                             progress.push_back (value);
                                             // The target may differ from oldPackage only at a
                                             // report of exactly 1.0, so the rename must come
                                             // after every lower report and before the final one.
                                             EXPECT_EQ (value == 1.0, target.loadFileAsString() != oldPackage) << value; });
    }

    // Unlimited by default; RefusedBeforeTheFirstByte lowers it per case.
    juce::int64 freeBytes = std::numeric_limits<juce::int64>::max();
    std::vector<double> progress;
};
} // namespace

TEST (SafePackageFilename, KeepsOnlyASafeNameWithAnInstallerExtension)
{
    // Each pair is an input and the expected name; an empty result means refused. Path parts and
    // characters such as parentheses, semicolons, asterisks and control bytes are dropped, and
    // only installer extensions pass. 176 letters plus ".pkg" is 180 characters and kept; 177
    // letters make 181 and are refused.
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

    // Streaming the input shows which case failed.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (kvl::safePackageFilename (name), expected) << name;
}

TEST (SafePackageFilename, KeepsLettersAndDigitsOfEveryScriptInAnyLocale)
{
    // Inputs are UTF-8 bytes read through fromUTF8; every case but the last expects the name back
    // unchanged.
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
        // Names the locale in any failure.
        SCOPED_TRACE (locale);
        // Fails the test if the system lacks the locale rather than quietly testing only one.
        ASSERT_NE (std::setlocale (LC_CTYPE, locale), nullptr);

        for (const auto& [name, expected] : cases)
            EXPECT_EQ (kvl::safePackageFilename (juce::String::fromUTF8 (name)), juce::String::fromUTF8 (expected)) << name;
    }

    // Puts back the process default so later tests in the same process do not run under C.UTF-8.
    std::setlocale (LC_CTYPE, "C");
}

TEST (PackageDownloadDirectory, IsCreatedInsideTheUsersLibrary)
{
    // Created before the call so the folder is made inside the temporary root, as the last check
    // requires.
    kvl::test::TemporaryRoot root;
    // Expected to create the folder, not only to name it.
    auto folder = kvl::packageDownloadDirectory();

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder, kvl::platform::userLibrary().getChildFile ("TAVRIN Software/Software Center/Downloads"));
    EXPECT_TRUE (folder.isAChildOf (root.folder()));
}

//==============================================================================
TEST_F (PackageDownloadTest, BodyShapesAndTheirOutcomes)
{
    // expected is the announced size, -1 for unknown; readError ends the pieces with a failed
    // read; progress lists every reported fraction in order.
    struct Case
    {
        const char* name;
        juce::int64 expected;
        std::vector<std::string> pieces;
        bool readError;
        DownloadEnd end;
        juce::String error;
        std::vector<double> progress;
        juce::StringArray left; ///< files beside the target afterwards
    };

    const std::string twelve = "abcdefghijkl";
    // A completed body reports its starting value and 1.0 after the rename; a failed one reports
    // only its starting value. A known size starts at 0.0, while an unknown or zero size reports
    // -1.0. Twelve bytes against ten announced fail and keep nothing.
    const Case cases[] = {
        { "unknown size", -1, { "abc" }, false, DownloadEnd::completed, {}, { -1.0, 1.0 }, {} },
        { "known size", 3, { "a", "bc" }, false, DownloadEnd::completed, {}, { 0.0, 1.0 }, {} },
        // Ended early: what came is kept for the next attempt.
        { "short", 10, { "abc" }, false, DownloadEnd::retryable, "Descarga incompleta (3 de 10 bytes). Reintenta la instalacion.", { 0.0 }, keptPartial },
        { "read error", 6, { "abc" }, true, DownloadEnd::retryable, "La descarga se interrumpio. Reintenta la instalacion.", { 0.0 }, keptPartial },
        // Without a size nothing could check a continuation: nothing is kept.
        { "read error, unknown size", -1, { "abc" }, true, DownloadEnd::retryable, "La descarga se interrumpio. Reintenta la instalacion.", { -1.0 }, {} },
        { "long", 10, { twelve }, false, DownloadEnd::failed, "El tamano del instalador no coincide con la descarga.", { 0.0 }, {} },
        { "announced empty, body sent", 0, { "abc" }, false, DownloadEnd::failed, "El tamano del instalador no coincide con la descarga.", { -1.0 }, {} },
        { "empty", 0, {}, false, DownloadEnd::failed, "El servidor ha devuelto una descarga vacia. Reintenta la instalacion.", { -1.0 }, {} },
        { "empty, unknown size", -1, {}, false, DownloadEnd::failed, "El servidor ha devuelto una descarga vacia. Reintenta la instalacion.", { -1.0 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedStream body (c.pieces, c.readError);
        const auto outcome = save (body, c.expected);

        EXPECT_EQ (outcome.end, c.end);
        EXPECT_EQ (outcome.error, c.error);
        EXPECT_EQ (progress, c.progress);
        std::string whole;

        for (const auto& piece : c.pieces)
            whole += piece;

        // Only a completed save replaces the target; every other end leaves the old package.
        EXPECT_EQ (target.loadFileAsString(), c.end == DownloadEnd::completed ? juce::String (whole) : oldPackage);
        EXPECT_EQ (strayFiles (target), c.left);

        // A kept partial holds exactly the bytes that arrived, "abc" in both cases that keep one.
        if (c.left == keptPartial)
        {
            EXPECT_EQ (target.getSiblingFile ("Velmira.pkg.part").loadFileAsString(), juce::String (whole));
        }

        // Removes the folder, partials included, so each case starts without one.
        target.getParentDirectory().deleteRecursively();
    }
}

TEST_F (PackageDownloadTest, AContinuedPartialGetsTheRestAndAStartOverReplacesIt)
{
    {
        SCOPED_TRACE ("continued");
        // 3 of 6 bytes held under validator "v1".
        leavePartial ("abc", 6);
        ScriptedStream rest ({ "def" });
        // The body is appended to the partial: received counts only the 3 new bytes, and the first
        // report is 3 / 6 = 0.5.
        const auto outcome = save (rest, 6, ResumeVerdict::continuePartial);

        EXPECT_EQ (outcome.end, DownloadEnd::completed) << outcome.error;
        EXPECT_EQ (outcome.received, 3);
        EXPECT_EQ (target.loadFileAsString(), "abcdef");
        EXPECT_EQ (progress.front(), 0.5);
        // After the rename neither the data file nor its record remains.
        EXPECT_EQ (strayFiles (target), juce::StringArray());
    }

    {
        SCOPED_TRACE ("started over, then dropped");
        // Left by an earlier answer announcing 6 bytes.
        leavePartial ("xyz", 6);
        ScriptedStream whole ({ "ab" }, true);
        // With the default startOver verdict the old bytes are dropped; the new 5-byte answer
        // starts from zero and fails after "ab".
        const auto outcome = save (whole, 5);

        EXPECT_EQ (outcome.end, DownloadEnd::retryable);
        // Only the new answer's bytes, none of the old "xyz".
        EXPECT_EQ (target.getSiblingFile ("Velmira.pkg.part").loadFileAsString(), "ab");

        // The record is the new answer's.
        kvl::PartialDownload partial (target.getParentDirectory(), target.getFileName(), velmira);
        EXPECT_EQ (partial.state().held, 2);
        EXPECT_EQ (partial.state().size, 5);
        EXPECT_EQ (partial.state().validator, "\"v2\"");
    }
}

TEST_F (PackageDownloadTest, RefusedBeforeTheFirstByteWithoutRoomOrOverEightGiB)
{
    // free is what freeSpace reports for the case.
    struct Case
    {
        const char* name;
        juce::int64 size;
        juce::int64 free;
        ResumeVerdict verdict;
        juce::String error;
    };

    // 8589934593 is 8 GiB (8589934592) plus one byte. A fresh 1000-byte download is refused with
    // 16 MiB + 999 free. Continuing after the 3-byte partial leaves 997 to come: 16 MiB + 997 is
    // enough and 16 MiB + 996 is not, so the edge is 16 MiB plus the bytes still to come.
    const Case cases[] {
        { "over 8 GiB", 8589934593LL, std::numeric_limits<juce::int64>::max(), ResumeVerdict::startOver, "El instalador supera el limite de 8 GB." },
        { "no room", 1000, 16 * 1024 * 1024 + 999, ResumeVerdict::startOver, "No hay espacio libre suficiente: se necesitan 17 MB y hay 17 MB libres. Libera espacio en el disco y reintenta." },
        // Room for the rest of a partial is enough.
        { "room for the rest", 1000, 16 * 1024 * 1024 + 997, ResumeVerdict::continuePartial, "" },
        { "no room for the rest", 1000, 16 * 1024 * 1024 + 996, ResumeVerdict::continuePartial, "No hay espacio libre suficiente: se necesitan 17 MB y hay 17 MB libres. Libera espacio en el disco y reintenta." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Start without a partial unless the case leaves one.
        target.getParentDirectory().deleteRecursively();

        if (c.verdict == ResumeVerdict::continuePartial)
            leavePartial ("abc", c.size);

        freeBytes = c.free;
        // 997 bytes, exactly the rest after "abc" for a size of 1000, so the room-for-the-rest
        // case can complete; the true flag makes the stream copy the temporary string's bytes.
        juce::MemoryInputStream body (std::string (997, 'x').data(), 997, true);
        const auto outcome = save (body, c.size, c.verdict);

        EXPECT_EQ (outcome.error, c.error);

        if (c.error.isNotEmpty())
        {
            // The refusal comes before any read, so the stream is still at 0.
            EXPECT_EQ (body.getPosition(), 0) << "nothing read";
            // A refused continuation keeps its partial; a refused fresh start leaves nothing.
            EXPECT_EQ (strayFiles (target), c.verdict == ResumeVerdict::continuePartial ? keptPartial : juce::StringArray());
        }
    }
}

TEST_F (PackageDownloadTest, PauseKeepsThePartialCancelDeletesItAndClosingKeepsIt)
{
    struct Case
    {
        const char* name;
        // none stands for the program closing, which is signalled through the closing callback
        // instead of the control.
        kvl::DownloadControl::Stop stop;
        DownloadEnd end;
        juce::String error;
        juce::StringArray left;
    };

    const Case cases[] {
        { "pause", kvl::DownloadControl::Stop::pause, DownloadEnd::stopped, "Descarga en pausa.", keptPartial },
        { "cancel", kvl::DownloadControl::Stop::cancel, DownloadEnd::cancelled, "Descarga cancelada.", {} },
        { "program closing", kvl::DownloadControl::Stop::none, DownloadEnd::stopped, "Descarga cancelada o interrumpida. Reintenta la instalacion.", keptPartial },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        target.getParentDirectory().deleteRecursively();
        // Nine bytes in three pieces, matching the announced size of 9.
        ScriptedStream body ({ "abc", "def", "ghi" });
        kvl::DownloadControl control;
        bool closing = false;

        // The stop comes while the second piece is on its way.
        body.onRead = [&, reads = 0]() mutable
        {
            // Fires before the second read. The kept partial still holds "abcdef", so the piece in
            // flight is written before the stop is honoured.
            if (++reads == 2)
            {
                // Only the closing case sets the flag; the other two leave it false and request
                // pause or cancel.
                closing = c.stop == kvl::DownloadControl::Stop::none;
                (c.stop == kvl::DownloadControl::Stop::cancel ? control.cancel() : c.stop == kvl::DownloadControl::Stop::pause ? control.pause()
                                                                                                                               : void());
            }
        };

        // The closing callback reads the flag set in onRead.
        const auto outcome = save (body, 9, ResumeVerdict::startOver, &control, [&closing]
                                   { return closing; });

        EXPECT_EQ (outcome.end, c.end);
        EXPECT_EQ (outcome.error, c.error);
        // No kind of stop replaces the target.
        EXPECT_EQ (target.loadFileAsString(), oldPackage);
        EXPECT_EQ (strayFiles (target), c.left);

        if (! c.left.isEmpty())
        {
            // Pause and closing keep the first two pieces; cancel deletes them.
            EXPECT_EQ (target.getSiblingFile ("Velmira.pkg.part").loadFileAsString(), "abcdef");
        }
    }
}

TEST_F (PackageDownloadTest, ProgressIsThrottledAndStaysBelowOneUntilTheRename)
{
    // Each piece takes longer than the report interval, so each one is reported.
    ScriptedStream body ({ "ab", "cd", "ef" }, false, std::chrono::milliseconds (120));
    // Six bytes in three 2-byte pieces, each delayed 120 ms.
    const auto outcome = save (body, 6);

    ASSERT_EQ (outcome.end, DownloadEnd::completed) << outcome.error;
    // Five reports: 0.0 at the start, one after each of the first two pieces, 0.99 once all six
    // bytes are in but before the rename, then 1.0 after it.
    ASSERT_EQ (progress.size(), 5u);
    EXPECT_EQ (progress[0], 0.0);
    EXPECT_NEAR (progress[1], 1.0 / 3.0, 1e-9);
    EXPECT_NEAR (progress[2], 2.0 / 3.0, 1e-9);
    EXPECT_EQ (progress[3], 0.99);
    EXPECT_EQ (progress[4], 1.0);

    // Fast pieces are not reported one by one.
    std::vector<std::string> many (200, std::string (100, 'x'));
    // 200 pieces of 100 bytes make 20000, with no delay between reads.
    ScriptedStream fast (many);
    ASSERT_EQ (save (fast, 20000).end, DownloadEnd::completed);
    // Without delays most pieces share a report.
    EXPECT_LE (progress.size(), 4u);
}

TEST_F (PackageDownloadTest, ATargetThatCannotBeReplacedLeavesNothingBehind)
{
    // The target path is made a directory holding a file, so the final rename onto it cannot
    // succeed.
    auto occupied = root.folder().getChildFile ("Downloads/Velmira.pkg");
    occupied.getChildFile ("inside").create();
    juce::MemoryInputStream stream ("abc", 3, false);

    auto made = request();
    made.target = occupied;
    kvl::PartialDownload partial (occupied.getParentDirectory(), occupied.getFileName(), velmira);
    // Three bytes announced and three supplied, so the body itself is complete.
    kvl::PackageBody body { stream, ResumeVerdict::startOver, 3, "\"v\"", {} };

    const auto outcome = kvl::savePackageDownload (body, partial, made, nullptr, {});
    EXPECT_EQ (outcome.error, "No se pudo finalizar la descarga. Comprueba los permisos de la carpeta.");
    // The failed rename leaves the directory and its content in place.
    EXPECT_TRUE (occupied.getChildFile ("inside").existsAsFile());
    // partial is still in scope here, so its lock file remains, while the data file and record are
    // gone.
    EXPECT_EQ (strayFiles (occupied), juce::StringArray ("Velmira.pkg.part.lock"));
}

//==============================================================================
TEST_F (PackageDownloadTest, APartialIsKeptOnlyForItsOwnPackage)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::optional<std::string> record; ///< the record's text; nothing: none
        juce::int64 held; ///< what the claim finds; 0: deleted
    };

    // Builds record text with product, version, size and validator fields.
    const auto recordOf = [] (const char* product, juce::int64 size)
    {
        return "{\"product\": \"" + std::string (product) + "\", \"version\": \"3.0.18\", \"size\": " + std::to_string (size) + ", \"validator\": \"\\\"v1\\\"\"}";
    };

    // Only a readable record for the same product whose size exceeds the bytes held keeps the
    // partial: 3 of 6 is kept, while 7 of 6 and 6 of 6 are deleted.
    const Case cases[] {
        { "its own", "abc", recordOf ("tavrin-velmira", 6), 3 },
        { "another product's", "abc", recordOf ("tavrin-drumforge", 6), 0 },
        { "no record", "abc", std::nullopt, 0 },
        { "unreadable record", "abc", std::string ("{\"product\": "), 0 },
        { "a record that is not text", "abc", std::string ("\xff\xfe"), 0 },
        { "larger than the package", "abcdefg", recordOf ("tavrin-velmira", 6), 0 },
        { "the whole package", "abcdef", recordOf ("tavrin-velmira", 6), 0 },
    };

    const auto folder = target.getParentDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        folder.createDirectory();
        // The data file is written directly; nothing has claimed this folder yet.
        folder.getChildFile ("Velmira.pkg.part").replaceWithData (c.bytes.data(), c.bytes.size());

        if (c.record)
            folder.getChildFile ("Velmira.pkg.part.json").replaceWithData (c.record->data(), c.record->size());

        {
            // Scoped so the claim is released before the stray-file check.
            kvl::PartialDownload partial (folder, "Velmira.pkg", velmira);
            // The claim succeeds even when the partial it finds is unusable; held then reports 0.
            ASSERT_EQ (partial.claim(), kvl::PartialDownload::Claim::claimed);
            EXPECT_EQ (partial.state().held, c.held);
        }

        // A rejected partial goes together with its record.
        EXPECT_EQ (strayFiles (target), c.held > 0 ? keptPartial : juce::StringArray());
    }
}

TEST_F (PackageDownloadTest, OnlyOneHolderContinuesAPartial)
{
    leavePartial ("abc", 6);
    const auto folder = target.getParentDirectory();

    {
        // first holds the claim until the end of this block.
        kvl::PartialDownload first (folder, "Velmira.pkg", velmira);
        ASSERT_EQ (first.claim(), kvl::PartialDownload::Claim::claimed);

        // Another identity, but the same file name, so the same partial files.
        kvl::PartialDownload second (folder, "Velmira.pkg", { "tavrin-drumforge", "1.0" });
        // Refused while first is alive.
        EXPECT_EQ (second.claim(), kvl::PartialDownload::Claim::inUse);
        // The refused holder's discard must leave the partial alone, as the next check shows.
        second.discard();
        EXPECT_EQ (first.state().held, 3) << "the refused claim touched nothing";
    }

    // first has gone out of scope, so the claim is free again and the partial is intact.
    kvl::PartialDownload later (folder, "Velmira.pkg", velmira);
    EXPECT_EQ (later.claim(), kvl::PartialDownload::Claim::claimed);
    EXPECT_EQ (later.state().held, 3);

    // A folder that cannot be made is no claim.
    auto blocked = root.folder().getChildFile ("blocked");
    // A file named blocked stands where a folder would have to be made.
    blocked.replaceWithText ("x");
    // blocked/sub cannot be created under a file.
    EXPECT_EQ (kvl::PartialDownload (blocked.getChildFile ("sub"), "Velmira.pkg", velmira).claim(), kvl::PartialDownload::Claim::noFolder);
}

TEST_F (PackageDownloadTest, AProgramKilledMidWriteLeavesATrueBeginning)
{
    // A body of a known pattern that never ends, written by a child
    // process until it is killed.
    constexpr juce::int64 size = 1 << 30;
    // The byte expected at each offset: the letters a to z, repeating.
    const auto pattern = [] (juce::int64 offset)
    { return (char) ('a' + offset % 26); };

    target.getParentDirectory().createDirectory();
    // The child writes and the parent kills it mid-write.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        struct Endless final : public juce::InputStream
        {
            int read (void* destination, int maxBytes) override
            {
                auto* bytes = static_cast<char*> (destination);
                // At most 4099 bytes per read, each filled from the same offset pattern.
                const auto count = juce::jmin (maxBytes, 4099);

                for (int i = 0; i < count; ++i)
                    bytes[i] = (char) ('a' + (position + i) % 26);

                position += count;
                return count;
            }

            bool isExhausted() override { return false; }
            juce::int64 getTotalLength() override { return -1; }
            juce::int64 getPosition() override { return position; }
            bool setPosition (juce::int64) override { return false; }
            juce::int64 position = 0;
        } endless;

        kvl::PartialDownload partial (target.getParentDirectory(), target.getFileName(), velmira);
        // Announces 1 GiB, more than is written before the kill, so the save is still running when
        // the child dies.
        kvl::PackageBody body { endless, ResumeVerdict::startOver, size, "\"v1\"", {} };
        // If the save ever returns, _exit ends the child without running atexit handlers or static
        // destructors.
        kvl::savePackageDownload (body, partial, request(), nullptr, {});
        ::_exit (0);
    }

    const auto part = target.getSiblingFile ("Velmira.pkg.part");

    // Waits at most 1000 × 10 ms = 10 s for 3 MiB to be on disk.
    for (int i = 0; i < 1000 && part.getSize() < 3 * 1024 * 1024; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    ::kill (child, SIGKILL);
    // Waits until the child is gone, so its lock is released before the claim below.
    int status = 0;
    ::waitpid (child, &status, 0);
    // Checked after the kill so a slow writer fails the test instead of skipping the rest.
    ASSERT_GE (part.getSize(), 3 * 1024 * 1024) << "the child wrote too little";

    // The lock went with the process; the partial is a true beginning of
    // the package its record names.
    kvl::PartialDownload partial (target.getParentDirectory(), target.getFileName(), velmira);
    ASSERT_EQ (partial.claim(), kvl::PartialDownload::Claim::claimed);
    // The record still names the size and validator the child gave.
    const auto state = partial.state();
    EXPECT_EQ (state.size, size);
    EXPECT_EQ (state.validator, "\"v1\"");
    ASSERT_GT (state.held, 0);

    juce::MemoryBlock written;
    ASSERT_TRUE (part.loadFileAsData (written));
    const auto* bytes = static_cast<const char*> (written.getData());
    juce::int64 wrong = 0;

    // Every byte written, however many, must match the pattern at its offset; a single mismatch
    // means the data file is not a beginning of the body.
    for (juce::int64 i = 0; i < (juce::int64) written.getSize(); ++i)
        wrong += bytes[i] != pattern (i) ? 1 : 0;

    EXPECT_EQ (wrong, 0);
}

TEST_F (PackageDownloadTest, StalePartialsAreRemovedAndOthersLeftAlone)
{
    const auto downloads = root.folder().getChildFile ("Downloads");
    const auto now = juce::Time::getCurrentTime();
    // 15 days back; the fresh cases keep the current time.
    const auto oldTime = now - juce::RelativeTime::days (15);

    struct Case
    {
        const char* folder;
        const char* name;
        kvl::PackageIdentity identity;
        bool old;
        bool kept;
    };

    // The fresh velmira partial is kept and the old one removed. Another product's fresh partial
    // is kept, the 2.0.0 one is removed because the predicate rejects it, and Orphan is removed
    // because it has no record.
    const Case cases[] {
        { "", "Velmira.pkg", velmira, false, true },
        { "", "Old.pkg", velmira, true, false },
        { "Free/kvl-levelscope", "LevelScope.dmg", { "kvl-levelscope", "1.4.2" }, false, true },
        { "Club/tavrin-velmira", "Withdrawn.pkg", { "tavrin-velmira", "2.0.0" }, false, false },
        { "Velmira-FX", "Orphan.pkg", velmira, false, false },
    };

    for (const auto& c : cases)
    {
        // An empty folder name means downloads itself.
        const auto folder = downloads.getChildFile (c.folder);
        folder.createDirectory();

        // Orphan gets only a data file, with no record and no PartialDownload.
        if (juce::String (c.name) == "Orphan.pkg")
        {
            folder.getChildFile ("Orphan.pkg.part").replaceWithText ("abc");
            continue;
        }

        kvl::PartialDownload partial (folder, c.name, c.identity);
        // begin records size 10, then "abc" is written as data.
        ASSERT_TRUE (partial.begin (10, "\"v\"").wasOk());
        partial.file().replaceWithText ("abc");

        // Only the data file's time is moved back.
        if (c.old)
            partial.file().setLastModificationTime (oldTime);
    }

    // A record left alone by a program killed between two deletions.
    downloads.getChildFile ("Gone.pkg.part.json").replaceWithText ("{}");

    // One that another program is writing is never touched.
    downloads.getChildFile ("Busy.pkg.part").replaceWithText ("abc");
    // Held for the whole cleanup, as another running program would hold it.
    kvl::platform::FileLock busy (downloads.getChildFile ("Busy.pkg.part.lock"));
    ASSERT_TRUE (busy.isHeld());

    // The predicate decides which identities may keep partials; here every version except 2.0.0.
    kvl::removeStalePartials (downloads, now, [] (const kvl::PackageIdentity& identity)
                              { return identity.version != "2.0.0"; });

    for (const auto& c : cases)
        EXPECT_EQ (downloads.getChildFile (c.folder).getChildFile (juce::String (c.name) + ".part").existsAsFile(), c.kept) << c.name;

    // A record with no data file is removed too.
    EXPECT_FALSE (downloads.getChildFile ("Gone.pkg.part.json").exists());
    EXPECT_TRUE (downloads.getChildFile ("Busy.pkg.part").existsAsFile());
    // The cleanup leaves no lock file of its own behind.
    EXPECT_EQ (downloads.findChildFiles (juce::File::findFiles, true, "*.lock").size(), 1) << "only the busy one's lock";
}

TEST (DownloadControl, AStopReachesTheRunningAttemptAtOnceAndNeverAfterIt)
{
    kvl::DownloadControl control;
    int stops = 0;

    {
        // The action is registered for as long as running lives.
        const kvl::DownloadControl::StopAction running (control, [&stops]
                                                         { ++stops; });
        EXPECT_EQ (stops, 0);
        // Each pause or cancel runs the action at once.
        control.pause();
        EXPECT_EQ (stops, 1);
        control.cancel();
        EXPECT_EQ (stops, 2);
        EXPECT_EQ (control.requested(), kvl::DownloadControl::Stop::cancel);

        // A cancel is never turned back into a pause.
        control.pause();
        EXPECT_EQ (control.requested(), kvl::DownloadControl::Stop::cancel);
        // The later pause still runs the action, though the request stays cancel.
        EXPECT_EQ (stops, 3);
    }

    // running has been destroyed, so a stop now runs nothing.
    control.cancel();
    EXPECT_EQ (stops, 3) << "never after the attempt went";

    // An attempt that starts after the stop is stopped at once.
    kvl::DownloadControl early;
    early.pause();
    int late = 0;
    // Built after the pause, it runs its action once during construction.
    const kvl::DownloadControl::StopAction starting (early, [&late]
                                                      { ++late; });
    EXPECT_EQ (late, 1);
    // With a stop pending, waitFor returns false.
    EXPECT_FALSE (early.waitFor (std::chrono::seconds (10)));

    kvl::DownloadControl quiet;
    // With no stop requested, waitFor returns true once its limit passes.
    EXPECT_TRUE (quiet.waitFor (std::chrono::milliseconds (1)));
}
