#include "ui/settings/ScaleChoice.h"

#include <algorithm>
#include <cmath>

namespace kvl
{
bool isScaleStep (int percent)
{
    return std::find (scaleSteps.begin(), scaleSteps.end(), percent) != scaleSteps.end();
}

int nearestScaleStep (double displayScale)
{
    // Not a number (a display that reports nothing) reads as an ordinary one.
    const double percent = std::isfinite (displayScale) ? displayScale * 100.0 : 100.0;
    int nearest = scaleSteps.front();

    for (const int step : scaleSteps)
        if (std::abs (percent - step) <= std::abs (percent - nearest))
            nearest = step;

    return nearest;
}
} // namespace kvl
