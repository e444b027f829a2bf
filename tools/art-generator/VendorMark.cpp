/*
 * Builds the vendor mark as a rounded bar over a rounded triangle on a 100-unit grid, then scales
 * it into the given area; drawVendorMark fills it with a diagonal two-colour gradient.
 */
#include "tools/art-generator/VendorMark.h"

#include "tools/art-generator/ArtKit.h"

namespace kvl::art
{
juce::Path vendorMark (juce::Rectangle<float> area)
{
    // Drawn on a 100 × 100 grid, then fitted.
    juce::Path bar;
    bar.addRoundedRectangle (8.0f, 10.0f, 84.0f, 20.0f, 6.0f);

    juce::Path wedge;
    wedge.startNewSubPath (24.0f, 38.0f);
    wedge.lineTo (76.0f, 38.0f);
    wedge.lineTo (50.0f, 92.0f);
    wedge.closeSubPath();
    wedge = wedge.createPathWithRoundedCorners (6.0f);

    juce::Path mark;
    mark.addPath (bar);
    mark.addPath (wedge);
    // Passing true keeps the proportions, so a non-square area leaves space beside the mark
    // instead of stretching it.
    mark.applyTransform (mark.getTransformToScaleToFit (area, true));
    return mark;
}

void drawVendorMark (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto mark = vendorMark (area);
    const auto bounds = mark.getBounds();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffa35c), bounds.getX(), bounds.getY(), juce::Colour (0xffff5a14), bounds.getRight(), bounds.getBottom(), false));
    g.fillPath (mark);
}
} // namespace kvl::art
