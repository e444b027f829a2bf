#pragma once

#include <array>

namespace kvl
{
/** The interface scales the settings offer, in percent of the program's
    design size: how many of the screen's pixels one design pixel takes. */
inline constexpr std::array<int, 4> scaleSteps { 100, 125, 150, 200 };

/** Whether percent is one of the offered scales. */
bool isScaleStep (int percent);

/** The offered scale nearest to a display's scale factor (1.0 for an
    ordinary display, 2.0 for a double-density one); halfway between two
    steps gives the larger one. */
int nearestScaleStep (double displayScale);
} // namespace kvl
