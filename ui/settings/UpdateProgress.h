#pragma once

#include <optional>

namespace kvl
{
/** The whole percentage shown for a download fraction: truncated, and
    kept within 0..100 (anything below 1 %, or no number at all, is 0). */
int updatePercent (double fraction);

/** Which progress reports of one download are worth a message to the view:
    only those whose whole percentage is greater than every one before.
    However often the download reports, and whatever it reports, at most
    101 messages (0 to 100) follow. */
class UpdateProgressSteps
{
public:
    /** The percentage to show for fraction, or nothing when it does not grow. */
    std::optional<int> next (double fraction);

private:
    int lastShown = -1;
};
} // namespace kvl
