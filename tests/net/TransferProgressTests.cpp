/*
 * Checks how byte counts, transfer progress, durations and free-space needs become numbers and
 * text in English and Spanish. TransferProgress is fed cumulative byte counts at millisecond times
 * and gives snapshots, which transferText and progressFraction turn into display values.
 * freeSpaceMargin, requiredFreeSpace and checkFreeSpace decide whether a download fits and word
 * the refusal when it does not.
 */
#include "install/ByteSizeText.h"
#include "install/FreeSpaceRule.h"
#include "install/TransferProgress.h"

#include <gtest/gtest.h>

namespace
{
// Builds a juce::String from UTF-8 bytes, needed for the middle dot and the ellipsis in the
// expected texts.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

constexpr juce::int64 mib = 1024 * 1024;
} // namespace

TEST (ByteSizeText, DecimalUnitsWithOneDecimalBelowTen)
{
    // Bytes, English text and Spanish text, in decimal units of 1000, with one decimal below ten
    // in the unit shown and none from ten up. 9950 rounds to 10 kB, and 999500000 rounds to 1000
    // MB, so it moves up to 1.0 GB. A negative count shows as 0 B, and Spanish uses a decimal
    // comma.
    const std::tuple<juce::int64, const char*, const char*> cases[] {
        { 0, "0 B", "0 B" },
        { 999, "999 B", "999 B" },
        { 1000, "1.0 kB", "1,0 kB" },
        { 9949, "9.9 kB", "9,9 kB" },
        { 9950, "10 kB", "10 kB" },
        { 412000000, "412 MB", "412 MB" },
        { 999499999, "999 MB", "999 MB" },
        { 999500000, "1.0 GB", "1,0 GB" },
        { 1200000000, "1.2 GB", "1,2 GB" },
        { 8589934592, "8.6 GB", "8,6 GB" },
        { -5, "0 B", "0 B" },
    };

    for (const auto& [bytes, english, spanish] : cases)
    {
        EXPECT_EQ (kvl::byteSizeText (bytes, false), english) << bytes;
        EXPECT_EQ (kvl::byteSizeText (bytes, true), spanish) << bytes;
    }
}

TEST (TransferProgress, TheIssuesExampleInBothLanguages)
{
    kvl::TransferSnapshot snapshot;
    snapshot.received = 412000000;
    snapshot.total = 1200000000;
    snapshot.bytesPerSecond = 38000000;
    // 20.7 seconds left is shown rounded, as 21 s.
    snapshot.secondsLeft = 20.7;

    EXPECT_EQ (kvl::transferText (snapshot, false), utf8 ("412 MB of 1.2 GB \xc2\xb7 38 MB/s \xc2\xb7 21 s left"));
    EXPECT_EQ (kvl::transferText (snapshot, true), utf8 ("412 MB de 1,2 GB \xc2\xb7 38 MB/s \xc2\xb7 quedan 21 s"));

    // What is not known yet is left out; a finished transfer shows no speed.
    snapshot.secondsLeft = -1;
    EXPECT_EQ (kvl::transferText (snapshot, false), utf8 ("412 MB of 1.2 GB \xc2\xb7 38 MB/s"));
    snapshot.bytesPerSecond = -1;
    snapshot.total = -1;
    // With neither speed nor total known, only the received amount remains.
    EXPECT_EQ (kvl::transferText (snapshot, true), "412 MB");
    snapshot.total = 412000000;
    snapshot.complete = true;
    snapshot.bytesPerSecond = 5;
    // The transfer is complete, so its speed of 5 bytes per second is not shown.
    EXPECT_EQ (kvl::transferText (snapshot, false), "412 MB of 412 MB");

    EXPECT_EQ (kvl::installingText (42.4, false), utf8 ("Installing\xe2\x80\xa6 42 s"));
    // 185 s is 3 min 5 s, and 7500 s below is 2 h 5 min.
    EXPECT_EQ (kvl::installingText (185, true), utf8 ("Instalando\xe2\x80\xa6 3 min 5 s"));
    EXPECT_EQ (kvl::durationText (7500), "2 h 5 min");
}

TEST (TransferProgress, SpeedSpansTheLastFiveSecondsAndTimeLeftWaitsForThree)
{
    kvl::TransferProgress progress;

    // A resumed download: 100 MB already held, then 10 MB/s for two
    // seconds and 20 MB/s after that.
    progress.start (0, 100000000, 400000000);
    EXPECT_EQ (progress.snapshot().received, 100000000);
    EXPECT_LT (progress.snapshot().bytesPerSecond, 0.0);

    juce::int64 held = 100000000;

    for (int ms = 100; ms <= 8000; ms += 100)
    {
        // Every 100 ms this adds 1 MB up to 2000 ms (10 MB/s), then 2 MB (20 MB/s), so held ends
        // at 100 + 20 + 120 = 240 MB.
        held += ms <= 2000 ? 1000000 : 2000000;
        progress.update (ms, held);
        const auto snapshot = progress.snapshot();

        // Before 3000 ms no time left is given; after that, it is the bytes still missing divided
        // by the current speed.
        if (ms < 3000)
            EXPECT_LT (snapshot.secondsLeft, 0.0) << ms;
        else
            EXPECT_NEAR (snapshot.secondsLeft, (double) (400000000 - held) / snapshot.bytesPerSecond, 1e-6) << ms;
    }

    // Only the last five seconds count: the slow start is forgotten.
    EXPECT_NEAR (progress.snapshot().bytesPerSecond, 20000000.0, 1.0);
    EXPECT_EQ (progress.snapshot().received, held);

    // finish marks the snapshot complete and sets received to the total, 400 MB.
    progress.finish();
    EXPECT_TRUE (progress.snapshot().complete);
    EXPECT_EQ (progress.snapshot().received, 400000000);
    EXPECT_EQ (kvl::progressFraction (progress.snapshot()), 1.0);
}

TEST (TransferProgress, FractionForAProgressBar)
{
    // Received, total, complete and the fraction expected. The fraction is -1 when the total is
    // unknown or zero, and received over total otherwise. 10 of 10 gives 0.99 until the transfer
    // is marked complete, which gives 1.0.
    const std::tuple<juce::int64, juce::int64, bool, double> cases[] {
        { 0, -1, false, -1.0 },
        { 0, 0, false, -1.0 },
        { 0, 10, false, 0.0 },
        { 5, 10, false, 0.5 },
        { 10, 10, false, 0.99 },
        { 10, 10, true, 1.0 },
    };

    for (const auto& [received, total, complete, fraction] : cases)
    {
        kvl::TransferSnapshot snapshot;
        snapshot.received = received;
        snapshot.total = total;
        snapshot.complete = complete;
        EXPECT_EQ (kvl::progressFraction (snapshot), fraction) << received << "/" << total;
    }
}

TEST (FreeSpaceRule, MarginIsOnePercentBetweenSixteenAndTwoHundredFiftySixMiB)
{
    // Size and margin: the margin is one percent of the size, truncated, and clamped to between 16
    // MiB and 256 MiB. 1677721600 is exactly where one percent reaches 16 MiB, and 8589934592
    // gives 85899345.92, kept as 85899345.
    const std::pair<juce::int64, juce::int64> cases[] {
        { 0, 16 * mib },
        { 137, 16 * mib },
        { 1677721600, 16 * mib },
        { 1677721700, 16777217 },
        { 8589934592, 85899345 },
        { 26843545600, 256 * mib },
        { 100000000000, 256 * mib },
    };

    for (const auto& [size, margin] : cases)
        EXPECT_EQ (kvl::freeSpaceMargin (size), margin) << size;

    // A continued download needs room for the rest only, the margin of the whole.
    EXPECT_EQ (kvl::requiredFreeSpace (1000000000 - 400000000, 1000000000), 600000000 + 16 * mib);
}

TEST (FreeSpaceRule, TheErrorSaysHowMuchIsNeededAndHowMuchIsFree)
{
    const juce::int64 size = 1200000000;
    // Nothing is held yet, so the rest is the whole size. Its one percent, 12,000,000, is under
    // the floor, so 16 MiB is added.
    const auto needed = kvl::requiredFreeSpace (size, size);

    // Exactly the needed amount free passes. One byte less fails, and both amounts then round to
    // 1,2 GB in the text.
    EXPECT_TRUE (kvl::checkFreeSpace (size, size, needed, true).wasOk());
    EXPECT_EQ (kvl::checkFreeSpace (size, size, needed - 1, true).getErrorMessage(),
               "No hay espacio libre suficiente: se necesitan 1,2 GB y hay 1,2 GB libres. Libera espacio en el disco y reintenta.");
    EXPECT_EQ (kvl::checkFreeSpace (size, size, 800000000, false).getErrorMessage(),
               "Not enough free space: 1.2 GB needed, 800 MB free. Free up space on the disk and try again.");
    // Free space of -1 is shown as 0 B, and 137 bytes plus the 16 MiB margin rounds to 17 MB.
    EXPECT_EQ (kvl::checkFreeSpace (137, 137, -1, false).getErrorMessage(),
               "Not enough free space: 17 MB needed, 0 B free. Free up space on the disk and try again.");
}
