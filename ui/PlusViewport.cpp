/*
 * Forwards each visible-area change to the optional callback.
 */
#include "ui/PlusViewport.h"

namespace kvl
{
void PlusViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged();
}
} // namespace kvl
