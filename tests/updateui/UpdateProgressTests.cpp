/*
 * Checks how an update's fractional progress becomes the percentages the settings screen shows.
 * updatePercent turns one fraction into a whole percent, and UpdateProgressSteps filters a stream
 * of fractions so that a value is passed on only when it rises above the last one shown. Each test
 * feeds its fractions in order into one fresh UpdateProgressSteps, so earlier reports decide what
 * later ones may show.
 */
#include "ui/settings/UpdateProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Feeds every fraction to one UpdateProgressSteps in order and keeps only what next lets through,
// so the result is exactly the sequence a user would see.
std::vector<int> shownFor (const std::vector<double>& fractions)
{
    kvl::UpdateProgressSteps steps;
    std::vector<int> shown;

    for (const auto fraction : fractions)
        if (const auto percent = steps.next (fraction))
            shown.push_back (*percent);

    return shown;
}

// Yields count + 1 evenly spaced fractions from 0 to 1 inclusive: tinySteps (4) gives 0, 0.25,
// 0.5, 0.75 and 1.
std::vector<double> tinySteps (int count)
{
    std::vector<double> fractions;

    for (int i = 0; i <= count; ++i)
        fractions.push_back (static_cast<double> (i) / count);

    return fractions;
}

std::vector<int> zeroToHundred()
{
    std::vector<int> all;

    for (int i = 0; i <= 100; ++i)
        all.push_back (i);

    return all;
}

TEST (UpdatePercent, TruncatesAndClamps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    const struct
    {
        double fraction;
        int percent;
    } cases[] = {
        { 0.0, 0 },
        { 0.0099, 0 },
        { 0.01, 1 },
        { 0.4999, 49 },
        { 0.999999, 99 },
        { 1.0, 100 },
        { 1.5, 100 },
        { infinity, 100 },
        { -0.5, 0 },
        { -infinity, 0 },
        { nan, 0 },
    };

    // Truncation, not rounding: 0.4999 reads as 49.99 and shows 49, anything at or above 1 shows
    // 100, and anything below 0, NaN included, shows 0.
    for (const auto& c : cases)
        EXPECT_EQ (kvl::updatePercent (c.fraction), c.percent) << c.fraction;
}

TEST (UpdateProgressSteps, ShowsOnlyGrowingWholePercentages)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();

    const struct
    {
        const char* name;
        std::vector<double> fractions;
        std::vector<int> shown;
    } cases[] = {
        { "start only", { 0.0 }, { 0 } },
        { "a million tiny steps", tinySteps (1000000), zeroToHundred() },
        { "the same value again and again", std::vector<double> (5000, 0.42), { 42 } },
        { "values above one", { 0.5, 1.5, 2.0, 1.0, 100.0 }, { 50, 100 } },
        { "going back", { 0.3, 0.7, 0.5, 0.7, 0.71 }, { 30, 70, 71 } },
        { "below one percent and no number", { -1.0, nan, 0.001, 0.009, 0.01 }, { 0, 1 } },
        { "straight to the end", { 1.0, 1.0 }, { 100 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (shownFor (c.fractions), c.shown) << c.name;
}

TEST (UpdateProgressSteps, AtMostOneHundredAndOneForAnySequence)
{
    // Reports of every kind in random order: never more than 0..100, each
    // shown once and in rising order, each what its fraction reads as.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> anywhere (-0.5, 1.5);

    for (int round = 0; round < 50; ++round)
    {
        kvl::UpdateProgressSteps steps;
        int count = 0, last = -1;

        for (int i = 0; i < 20000; ++i)
        {
            // Every 97th report, starting with i = 0, is exactly 1.0, so 100 is reached in each
            // round and the last value shown must be 100.
            const double fraction = i % 97 == 0 ? 1.0 : anywhere (random);

            if (const auto percent = steps.next (fraction))
            {
                ++count;
                EXPECT_GT (*percent, last);
                EXPECT_EQ (*percent, kvl::updatePercent (fraction));
                last = *percent;
            }
        }

        EXPECT_LE (count, 101);
        EXPECT_EQ (last, 100);
    }
}
} // namespace
