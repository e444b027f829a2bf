/*
 * Turns download fractions into whole percentages and lets through only rising ones.
 */
#include "ui/settings/UpdateProgress.h"

namespace kvl
{
int updatePercent (double fraction)
{
    const double percent = 100.0 * fraction;

    // Written as a negation so that NaN also gives 0.
    if (! (percent >= 1.0))
        return 0;

    if (percent > 100.0)
        return 100;

    return static_cast<int> (percent);
}

std::optional<int> UpdateProgressSteps::next (double fraction)
{
    const int percent = updatePercent (fraction);

    if (percent <= lastShown)
        return std::nullopt;

    lastShown = percent;
    return percent;
}
} // namespace kvl
