/*
 * Paints the 1024 × 1024 application icon in layers from back to front. The layers are a shadow,
 * the rounded dark body, a glow and sheen clipped to the body, a faint rim, the shadowed vendor
 * mark, and the "KVL" lettering. Each layer is painted over the ones before it, so the order of
 * the calls sets what shows on top.
 */
#include "tools/art-generator/Icon.h"

#include "tools/art-generator/ArtKit.h"
#include "tools/art-generator/VendorMark.h"

namespace kvl::art
{
juce::Image drawIconArt()
{
    constexpr float size = 1024.0f;
    auto image = blankImage (1024, 1024);
    juce::Graphics g (image);

    // A 100 px margin on every side: 100 + 824 + 100 = 1024.
    const juce::Rectangle<float> body { 100.0f, 100.0f, 824.0f, 824.0f };
    constexpr float corner = 185.0f;
    juce::Path shape;
    shape.addRoundedRectangle (body, corner);

    // The shadow is painted before the body so the body covers all of it except the offset fringe.
    softShadow (g, shape, juce::Colours::black.withAlpha (0.55f), 36, { 0, 14 });

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222b34), 0.0f, body.getY(), juce::Colour (0xff0a0e12), 0.0f, body.getBottom(), false));
    g.fillPath (shape);

    // A warm glow behind the mark, kept inside the body.
    {
        // The clip confines both gradient fills to the rounded shape, so filling the whole body
        // rectangle leaves the corners transparent.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (shape);
        // A radial glow centred at (512, 400) that fades out at a radius of 380 px.
        g.setGradientFill (juce::ColourGradient (palette::accent.withAlpha (0.30f), size / 2, 400.0f, palette::accent.withAlpha (0.0f), size / 2 + 380.0f, 400.0f, true));
        g.fillRect (body);

        // Top sheen.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.08f), 0.0f, body.getY(), juce::Colours::white.withAlpha (0.0f), 0.0f, body.getCentreY(), false));
        g.fillRect (body);
    }

    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.strokePath (shape, juce::PathStrokeType (4.0f));

    // Centred horizontally: 312 + 400 / 2 = 512. It sits in the upper part of the body, above the
    // lettering.
    const juce::Rectangle<float> markArea { 312.0f, 196.0f, 400.0f, 400.0f };
    softShadow (g, vendorMark (markArea), juce::Colours::black.withAlpha (0.5f), 30, { 0, 16 });
    drawVendorMark (g, markArea);

    // The lettering is fitted into a 624 × 132 box centred at x = 512, below the mark.
    const auto name = placed (textOutline ("KVL", true, 0.16f), { 200.0f, 676.0f, 624.0f, 132.0f }, juce::Justification::centred);
    g.setColour (palette::text);
    g.fillPath (name);
    return image;
}
} // namespace kvl::art
