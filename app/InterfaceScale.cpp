/*
 * Turns a chosen percent into the framework's global factor, after taking out the part the
 * platform's display factor already gives.
 */
#include "app/InterfaceScale.h"

#include "ui/settings/ScaleChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
namespace
{
    /** The primary display's factor without the program's own part. */
    double displayFactor()
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto* display = desktop.getDisplays().getPrimaryDisplay();
        const double factor = display != nullptr ? display->scale / desktop.getGlobalScaleFactor() : 1.0;
        return factor > 0.0 ? factor : 1.0;
    }
} // namespace

int InterfaceScale::ofDisplay()
{
    return nearestScaleStep (displayFactor());
}

void InterfaceScale::apply (int percent)
{
    // Example: 150 percent on a display whose own factor is 1.25 sets 1.2, because 1.25 × 1.2 =
    // 1.5.
    juce::Desktop::getInstance().setGlobalScaleFactor ((float) (percent / 100.0 / displayFactor()));
}
} // namespace kvl
