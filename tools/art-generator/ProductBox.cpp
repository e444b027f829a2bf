/*
 * Paints a product's box picture: the front and spine are each painted flat on their own large
 * image, then drawInPerspective maps each onto a face of a canvas supersample times the final
 * size. Shadows go down first, then the spine, then the front, then highlights on the lit edges,
 * and downsample returns the picture to boxWidth × boxHeight. The two faces share the near edge at
 * x = nearX. In each flat painter, later fills cover earlier ones.
 */
#include "tools/art-generator/ProductBox.h"

#include "tools/art-generator/ArtKit.h"
#include "tools/art-generator/VendorMark.h"

namespace kvl::art
{
namespace
{
    // The flat artwork is drawn larger than it appears, then sampled onto the
    // faces; the whole box is drawn at `supersample` times the final size.
    constexpr int frontWidth = 640, frontHeight = 800, spineWidth = 150;
    // With 4, the canvas is 960 × 1008, and offsets and line widths drawn on it are scaled by the
    // same factor.
    constexpr int supersample = 4;

    // Box corners in final picture coordinates: the near vertical edge between
    // spine and front, and the far edges of both faces, which are shorter because
    // they recede (eye level at y = eyeLevel).
    constexpr float eyeLevel = 104.0f;
    constexpr float nearX = 50.0f, nearTop = 12.0f, nearBottom = 234.0f;
    // For the front, the far top corner lands at 104 + (12 − 104) × 0.95 = 16.6 and the far bottom
    // at 227.5, giving a far edge 210.9 tall against the near edge's 222.
    constexpr float frontFarX = 226.0f, frontFarScale = 0.95f;
    constexpr float spineFarX = 22.0f, spineFarScale = 0.92f;

    // Pulls a point toward the eye-level line by scale; a point already on that line stays put.
    juce::Point<float> receded (float x, float nearY, float scale)
    {
        return { x, eyeLevel + (nearY - eyeLevel) * scale };
    }

    Quad frontQuad()
    {
        return { { nearX, nearTop }, receded (frontFarX, nearTop, frontFarScale), receded (frontFarX, nearBottom, frontFarScale), { nearX, nearBottom } };
    }

    // The near edge is this quad's right side, so the spine sits to the left of the front.
    Quad spineQuad()
    {
        return { receded (spineFarX, nearTop, spineFarScale), { nearX, nearTop }, { nearX, nearBottom }, receded (spineFarX, nearBottom, spineFarScale) };
    }

    Quad scaledQuad (const Quad& quad, float factor)
    {
        return { quad.topLeft * factor, quad.topRight * factor, quad.bottomRight * factor, quad.bottomLeft * factor };
    }

    void fillBackground (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
    {
        g.setGradientFill (juce::ColourGradient (design.top, area.getX(), area.getY(), design.bottom, area.getRight() * 0.3f, area.getBottom(), false));
        g.fillRect (area);
    }

    void paintBrandLine (juce::Graphics& g, juce::Rectangle<float> area, juce::Justification justification)
    {
        // The word fills the area minus a left strip 1.6 heights wide. The mark, 1.3 heights
        // square and raised by 0.2 heights, sits 1.6 heights left of where the word actually
        // starts, which leaves a 0.3-height gap.
        const auto word = placed (textOutline ("TAVRIN", true, 0.28f), area.withTrimmedLeft (area.getHeight() * 1.6f), justification);
        const auto markArea = juce::Rectangle<float> (word.getBounds().getX() - area.getHeight() * 1.6f, area.getY() - area.getHeight() * 0.2f, area.getHeight() * 1.3f, area.getHeight() * 1.3f);
        drawVendorMark (g, markArea);
        g.setColour (palette::text.withAlpha (0.9f));
        g.fillPath (word);
    }

    void paintLettering (juce::Graphics& g, const BoxDesign& design)
    {
        constexpr float left = 44.0f, right = frontWidth - 44.0f;
        constexpr float y = 580.0f;

        // The name and its suffix share one line and one cap height, shrunk
        // together when they would not fit, and sit on a common baseline so
        // that long names leave no gap above the category.
        constexpr float capHeight = 86.0f;
        auto name = textOutline (design.name, true, 0.02f);
        const auto nameWidth = name.getBounds().getRight();
        juce::Path suffix;

        if (design.suffix.isNotEmpty())
        {
            suffix = textOutline (design.suffix, true, 0.02f);
            suffix.applyTransform (juce::AffineTransform::translation (nameWidth + 22.0f, 0.0f));
        }

        juce::Path line;
        line.addPath (name);
        line.addPath (suffix);
        const auto lineBounds = line.getBounds();
        const auto scale = juce::jmin (capHeight / lineBounds.getHeight(), (right - left) / lineBounds.getWidth());
        // The bounds are moved to the origin, scaled, then shifted so their bottom always sits at
        // y + capHeight = 666; in the example above, the top lands at 597.
        const auto transform = juce::AffineTransform::translation (-lineBounds.getX(), -lineBounds.getY()).scaled (scale).translated (left, y + capHeight - lineBounds.getHeight() * scale);
        name.applyTransform (transform);
        suffix.applyTransform (transform);

        const auto nameBounds = name.getBounds();

        if (design.prefix.isNotEmpty())
        {
            // The prefix sits 50 above the name's top, so it follows the name down when the name
            // shrinks.
            const auto prefix = placed (textOutline (design.prefix, true, 0.3f), { left, nameBounds.getY() - 50.0f, right - left, 30.0f }, juce::Justification::centredLeft);
            g.setColour (design.accent);
            g.fillPath (prefix);
        }

        softShadow (g, name, juce::Colours::black.withAlpha (0.6f), 10, { 0, 4 });
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, 0.0f, nameBounds.getY(), palette::text.interpolatedWith (design.accent2, 0.25f), 0.0f, nameBounds.getBottom(), false));
        g.fillPath (name);

        if (! suffix.isEmpty())
        {
            g.setGradientFill (juce::ColourGradient (design.accent2, 0.0f, nameBounds.getY(), design.accent, 0.0f, nameBounds.getBottom(), false));
            g.fillPath (suffix);
        }

        // The category and the accent bar stay at fixed heights below the name's bottom at 666.
        const auto category = placed (textOutline (design.category, true, 0.32f), { left, 700.0f, right - left, 22.0f }, juce::Justification::centredLeft);
        g.setColour (palette::muted);
        g.fillPath (category);

        g.setGradientFill (juce::ColourGradient (design.accent, left, 0.0f, design.accent2, left + 120.0f, 0.0f, false));
        g.fillRect (left, 750.0f, 120.0f, 6.0f);
    }

    juce::Image paintFront (const BoxDesign& design)
    {
        auto image = blankImage (frontWidth, frontHeight);
        juce::Graphics g (image);
        const juce::Rectangle<float> face { 0.0f, 0.0f, (float) frontWidth, (float) frontHeight };

        fillBackground (g, face, design);
        // A radial glow centred at (320, 300) that fades out by radius 380.
        g.setGradientFill (juce::ColourGradient (design.accent.withAlpha (0.30f), frontWidth * 0.5f, 300.0f, design.accent.withAlpha (0.0f), frontWidth * 0.5f + 380.0f, 300.0f, true));
        g.fillRect (face);

        {
            // The state is restored at the end of this block, so any clip, transform or fill the
            // motif sets does not carry over to the lettering.
            juce::Graphics::ScopedSaveState state (g);
            const juce::Rectangle<float> motifArea { 30.0f, 96.0f, frontWidth - 60.0f, 410.0f };
            design.motif (g, motifArea, design);
        }

        // Darken under the lettering so the name reads over any motif.
        g.setGradientFill (juce::ColourGradient (design.bottom.withAlpha (0.0f), 0.0f, 440.0f, design.bottom.withAlpha (0.92f), 0.0f, 600.0f, false));
        // Fully clear at 440, reaching 92% of the bottom colour from 600 down.
        g.fillRect (face.withTop (440.0f));

        paintBrandLine (g, { 44.0f, 40.0f, frontWidth - 88.0f, 26.0f }, juce::Justification::centredLeft);
        paintLettering (g, design);

        // Gloss of the printed card, and a fine edge.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), 0.0f, 0.0f, juce::Colours::white.withAlpha (0.0f), frontWidth * 0.55f, frontHeight * 0.45f, false));
        g.fillRect (face);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.drawRect (face, 3.0f);
        return image;
    }

    juce::Image paintSpine (const BoxDesign& design)
    {
        auto image = blankImage (spineWidth, frontHeight);
        juce::Graphics g (image);
        const juce::Rectangle<float> face { 0.0f, 0.0f, (float) spineWidth, (float) frontHeight };

        fillBackground (g, face, design);
        g.setColour (design.accent);
        g.fillRect (face.withHeight (14.0f));

        drawVendorMark (g, { 35.0f, 44.0f, 80.0f, 80.0f });

        juce::Path name;
        // Prefix, name and suffix are joined by single spaces, and each optional part is left out
        // when empty.
        name.addPath (textOutline ((design.prefix.isNotEmpty() ? design.prefix + " " : juce::String()) + design.name + (design.suffix.isNotEmpty() ? " " + design.suffix : juce::String()), true, 0.08f));
        // A quarter turn anticlockwise makes the text read from bottom to top along the spine.
        name.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi));
        name = placed (name, { 40.0f, 170.0f, 70.0f, 580.0f }, juce::Justification::centredBottom);
        g.setColour (palette::text.withAlpha (0.85f));
        g.fillPath (name);

        // The spine faces away from the light.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.62f), 0.0f, 0.0f, juce::Colours::black.withAlpha (0.40f), (float) spineWidth, 0.0f, false));
        g.fillRect (face);
        return image;
    }

    void drawEdgeLight (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float alpha, float thickness)
    {
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.drawLine ({ from, to }, thickness);
    }
} // namespace

juce::Image drawProductBox (const BoxDesign& design)
{
    constexpr auto factor = static_cast<float> (supersample);
    auto canvas = blankImage (boxWidth * supersample, boxHeight * supersample);
    const auto front = scaledQuad (frontQuad(), factor);
    const auto spine = scaledQuad (spineQuad(), factor);

    {
        juce::Graphics g (canvas);

        // A wide soft shadow of the whole box, then a darker one where it
        // meets the floor.
        juce::Path silhouette;
        silhouette.addPath (front.outline());
        silhouette.addPath (spine.outline());
        // Blur and offset are scaled by supersample: 14 final pixels of blur, shifted 5 right and
        // 6 down.
        softShadow (g, silhouette, juce::Colours::black.withAlpha (0.45f), 14 * supersample, { 5 * supersample, 6 * supersample });

        juce::Path floor;
        // In canvas pixels this runs from x = 128, y = 912, is 816 wide and 48 tall, so it ends 10
        // final pixels past the front's far corner at x = 904.
        floor.addEllipse (spine.bottomLeft.x + 10 * factor, front.bottomLeft.y - 6 * factor, front.bottomRight.x - spine.bottomLeft.x, 12 * factor);
        softShadow (g, floor, juce::Colours::black.withAlpha (0.7f), 5 * supersample, { 0, 0 });
    }

    // The spine is drawn first, so the front covers the shared near edge.
    drawInPerspective (canvas, paintSpine (design), spine);
    drawInPerspective (canvas, paintFront (design), front);

    {
        juce::Graphics g (canvas);
        // The highlight is brightest and thickest on the near vertical edge, fainter on the
        // front's top edge, and faintest on the spine's top edge.
        drawEdgeLight (g, front.topLeft, front.bottomLeft, 0.35f, 1.2f * factor);
        drawEdgeLight (g, front.topLeft, front.topRight, 0.22f, 1.0f * factor);
        drawEdgeLight (g, spine.topLeft, spine.topRight, 0.10f, 1.0f * factor);
    }

    // Brings the canvas back down by 4 to 240 × 252.
    return downsample (canvas, supersample);
}
} // namespace kvl::art
