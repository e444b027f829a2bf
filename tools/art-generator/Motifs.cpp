/*
 * Paints the motifs of the box pictures, one function per motif. Each function draws into a given
 * area using a BoxDesign's accent and accent2 colours, except threeRings, which uses fixed
 * colours. Four helpers are shared: sampledCurve turns a function of x in 0..1 into a polyline,
 * glowStroke and glowDot lay faint wide passes under a bright core, onCircle places points by
 * angle, and metal builds an off-centre radial gradient. Every motif paints strictly in order, so
 * later layers cover earlier ones. Any clip change is wrapped in a ScopedSaveState, so the clip is
 * back to normal when the function returns.
 */
#include "tools/art-generator/Motifs.h"

#include <cmath>

#include "tools/art-generator/ArtKit.h"

namespace kvl::art::motifs
{
namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // A stroke with a soft halo: two wide faint passes under the line itself.
    void glowStroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
    {
        // The widest, faintest pass goes first so the narrower ones land on top. With width 2.0
        // the passes are 14, 6 and 2 px wide at 7%, 18% and full alpha.
        g.setColour (colour.withMultipliedAlpha (0.07f));
        g.strokePath (path, juce::PathStrokeType (width * 7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (colour.withMultipliedAlpha (0.18f));
        g.strokePath (path, juce::PathStrokeType (width * 3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void glowDot (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
    {
        // The halo gradient reaches full transparency at 4 × radius, exactly the edge of the 8 ×
        // radius ellipse, so the halo has no hard rim. For example, radius 5 gives a 40 px halo
        // around a 10 px core.
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.45f), centre, colour.withAlpha (0.0f), centre.translated (radius * 4.0f, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (radius * 8.0f, radius * 8.0f).withCentre (centre));
        // The core is tinted halfway towards white, so even a dark colour gives a bright centre.
        g.setColour (colour.interpolatedWith (juce::Colours::white, 0.5f));
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    }

    juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
    {
        // Angles run clockwise from twelve o'clock, as the framework's arcs do.
        return centre.getPointOnCircumference (radius, angle);
    }

    // Samples the function at steps + 1 evenly spaced values, from 0 to 1 inclusive, and joins
    // them with straight lines. With steps 0 the loop does not run and the path holds only its
    // start point.
    juce::Path sampledCurve (int steps, const std::function<juce::Point<float> (float)>& point)
    {
        juce::Path path;
        path.startNewSubPath (point (0.0f));

        for (int i = 1; i <= steps; ++i)
            path.lineTo (point (static_cast<float> (i) / static_cast<float> (steps)));

        return path;
    }

    // Brushed metal: a radial highlight towards the top left.
    juce::ColourGradient metal (juce::Point<float> centre, float radius, juce::Colour light, juce::Colour dark)
    {
        // The bright point sits up and left of centre, and the gradient fades to dark at about
        // 1.98 × radius, the distance between the two points. This puts a highlight on a disc of
        // that radius while its lower right goes dark.
        return juce::ColourGradient (light, centre.translated (-radius * 0.45f, -radius * 0.55f), dark, centre.translated (radius * 0.9f, radius * 0.9f), true);
    }
} // namespace

// Draws 18 wavy strands that meet at the area's left and right edges and fan out in the middle,
// then three glowing dots.
void silkWaves (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    const auto centreY = area.getCentreY() - 10.0f;
    constexpr int strands = 18;

    for (int i = 0; i < strands; ++i)
    {
        // t runs from 0 for the first strand to 1 for the last, and sets each strand's offset,
        // amplitude, colour and width.
        const auto t = static_cast<float> (i) / (strands - 1);
        const auto strand = sampledCurve (160, [&] (float x)
                                          {
                                              // sin(πx) is zero at both ends, so every strand's
                                              // wave dies out at the area's edges. Raising it to
                                              // 1.3 narrows the bulge a little.
                                              const auto envelope = std::pow (juce::jmax (0.0f, std::sin (pi * x)), 1.3f);
                                              // Two sines of different frequency, each with a
                                              // phase that shifts with t, so neighbouring strands
                                              // drift apart. The sum stays within ±163 px.
                                              const auto wave = 115.0f * std::sin (twoPi * (x * 1.15f + t * 0.32f)) + 48.0f * std::sin (twoPi * (x * 2.6f - t * 0.18f));
                                              // At x = 0 the envelope is zero, so the strand
                                              // starts at centreY + (t − 0.5) × 70. This spreads
                                              // the ends 70 px apart, from −35 to +35.
                                              return juce::Point<float> (area.getX() + x * area.getWidth(), centreY + envelope * wave * (0.55f + 0.45f * t) + (t - 0.5f) * 70.0f); });
        // A horizontal gradient from accent to accent2. Later strands get a stronger accent and a
        // weaker accent2, for example 0.25/0.85 alpha at t = 0 and 0.85/0.35 at t = 1.
        g.setGradientFill (juce::ColourGradient (design.accent.withAlpha (0.25f + 0.6f * t), area.getX(), 0.0f, design.accent2.withAlpha (0.85f - 0.5f * t), area.getRight(), 0.0f, false));
        // Only the last strand, at t = 1, is thick, which makes it the leading edge of the bundle.
        g.strokePath (strand, juce::PathStrokeType (i == strands - 1 ? 4.5f : 2.2f));
    }

    glowDot (g, { area.getX() + area.getWidth() * 0.30f, centreY - 70.0f }, 5.0f, design.accent2);
    glowDot (g, { area.getX() + area.getWidth() * 0.72f, centreY + 58.0f }, 4.0f, design.accent);
    glowDot (g, { area.getX() + area.getWidth() * 0.55f, centreY - 118.0f }, 3.0f, juce::Colours::white);
}

// Draws a synth-style dial in layers: a wobbling waveform ring, a tick scale, a value arc, a metal
// body with a cap, and a pointer. The scale sweeps 270°, from −0.75π through twelve o'clock to
// +0.75π, and the value sits at 0.42π.
void effectKnob (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    const auto centre = area.getCentre().translated (0.0f, 6.0f);
    constexpr float start = -0.75f * pi, end = 0.75f * pi, value = 0.42f * pi;

    // A waveform wrapped around the dial.
    for (int layer = 0; layer < 2; ++layer)
    {
        const auto ring = sampledCurve (360, [&] (float x)
                                        {
                                            const auto angle = x * twoPi;
                                            // The radius wobbles by up to ±12 px around 182. The
                                            // second layer's 1.7 rad phase shift keeps the two
                                            // rings from lying on top of each other.
                                            const auto radius = 182.0f + 12.0f * std::sin (angle * 9.0f + static_cast<float> (layer) * 1.7f) * std::sin (angle * 2.0f + 0.6f);
                                            return onCircle (centre, radius, angle); });
        glowStroke (g, ring, (layer == 0 ? design.accent2 : design.accent).withAlpha (0.55f), 2.0f);
    }

    // 31 ticks, 0.05π apart. A tick is lit when its angle ≤ value, which gives ticks 0 to 23 (tick
    // 23 is at 0.40π and tick 24 at 0.45π). Every fifth tick is longer and thicker.
    for (int i = 0; i <= 30; ++i)
    {
        const auto angle = start + (end - start) * static_cast<float> (i) / 30.0f;
        const auto lit = angle <= value;
        g.setColour (lit ? design.accent : palette::text.withAlpha (0.25f));
        g.drawLine ({ onCircle (centre, 146.0f, angle), onCircle (centre, i % 5 == 0 ? 164.0f : 157.0f, angle) }, i % 5 == 0 ? 4.0f : 2.5f);
    }

    juce::Path arc;
    // The value arc runs at radius 133, inside the ticks' inner end at 146, from the scale's start
    // to the current value.
    arc.addCentredArc (centre.x, centre.y, 133.0f, 133.0f, 0.0f, start, value, true);
    g.setGradientFill (juce::ColourGradient (design.accent2, centre.x - 133.0f, centre.y, design.accent, centre.x + 133.0f, centre.y - 100.0f, false));
    g.strokePath (arc, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto body = juce::Rectangle<float> (220.0f, 220.0f).withCentre (centre);
    juce::Path bodyPath;
    bodyPath.addEllipse (body);
    // Shadowed so the body appears raised above the rings and the arc. At 220 px the body covers
    // everything inside radius 110.
    softShadow (g, bodyPath, juce::Colours::black.withAlpha (0.8f), 24, { 0, 12 });
    g.setGradientFill (metal (centre, 110.0f, juce::Colour (0xff4a5260), juce::Colour (0xff0e1116)));
    g.fillEllipse (body);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawEllipse (body.reduced (1.0f), 2.0f);

    // The cap is inset 34 px, leaving a 152 px disc with its own top-to-bottom shading.
    const auto cap = body.reduced (34.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2b313a), 0.0f, cap.getY(), juce::Colour (0xff151a20), 0.0f, cap.getBottom(), false));
    g.fillEllipse (cap);

    juce::Path pointer;
    // The pointer is built pointing straight up, from 104 to 52 px above the centre. Rotating it
    // by value uses the same clockwise-from-twelve direction as onCircle, so it lines up with the
    // last lit tick. Its tip, at 104 px, stays within the 110 px body and outside the 76 px cap.
    pointer.addRoundedRectangle (-5.0f, -104.0f, 10.0f, 52.0f, 5.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (value).translated (centre));
    g.setColour (design.accent);
    g.fillPath (pointer);
}

// Three overlapping rings in fixed blue, green and pink, with a white dot at their shared centre.
// The design's colours are not used.
void threeRings (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign&)
{
    const juce::Colour ringColours[] { juce::Colour (0xff3fa9ff), juce::Colour (0xff3ee89a), juce::Colour (0xffff4f9a) };
    const auto centre = area.getCentre().translated (0.0f, 10.0f);
    constexpr float radius = 112.0f;

    for (int i = 0; i < 3; ++i)
    {
        // The centres sit 78 px from the middle at −120°, 0° and +120° clockwise from twelve. This
        // puts blue at lower left, green at the top and pink at lower right. With a radius of 112
        // the discs overlap.
        const auto ringCentre = onCircle (centre, 78.0f, static_cast<float> (i) * twoPi / 3.0f - twoPi / 3.0f);
        const auto colour = ringColours[i];
        // The fill is faint at each ring's centre and strongest at its edge, so the overlaps read
        // as rings rather than solid discs.
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.05f), ringCentre, colour.withAlpha (0.38f), ringCentre.translated (radius, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (ringCentre));

        juce::Path ring;
        ring.addEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (ringCentre));
        glowStroke (g, ring, colour, 4.0f);

        for (int inner = 1; inner <= 2; ++inner)
        {
            // Two fainter inner rings at radii 90 and 68, at half the alpha each step in: 0.35,
            // then 0.175.
            const auto r = radius - 22.0f * static_cast<float> (inner);
            g.setColour (colour.withAlpha (0.35f / static_cast<float> (inner)));
            g.drawEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (ringCentre), 2.0f);
        }
    }

    glowDot (g, centre, 6.0f, juce::Colours::white);
}

// Draws five tilted elliptical orbits around a glowing core, with one planet dot on each orbit.
void orbits (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    const auto centre = area.getCentre().translated (0.0f, 8.0f);
    const auto tilt = juce::AffineTransform::rotation (-0.32f, centre.x, centre.y);

    g.setGradientFill (juce::ColourGradient (design.accent2.withAlpha (0.9f), centre, design.accent.withAlpha (0.0f), centre.translated (110.0f, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (220.0f, 220.0f).withCentre (centre));
    g.setColour (juce::Colours::white);
    g.fillEllipse (juce::Rectangle<float> (34.0f, 34.0f).withCentre (centre));

    for (int i = 0; i < 5; ++i)
    {
        // The orbits widen by 48 px each, with rx from 95 to 287, and get slightly rounder. For
        // example, the outermost has ry = 287 × 0.42 ≈ 120.
        const auto rx = 95.0f + 48.0f * static_cast<float> (i);
        const auto ry = rx * (0.30f + 0.03f * static_cast<float> (i));
        juce::Path orbit;
        orbit.addEllipse (centre.x - rx, centre.y - ry, rx * 2.0f, ry * 2.0f);
        // All orbits are tilted by the same rotation about the centre, 0.32 rad anticlockwise.
        orbit.applyTransform (tilt);
        glowStroke (g, orbit, design.accent.withAlpha (0.85f - 0.12f * static_cast<float> (i)), 2.5f);

        const auto angle = 0.9f + 1.7f * static_cast<float> (i);
        // The point is taken on the untilted ellipse with a standard cos/sin parameter, then
        // tilted by the same transform, so it lies exactly on the drawn orbit.
        const auto planet = juce::Point<float> (centre.x + rx * std::cos (angle), centre.y + ry * std::sin (angle)).transformedBy (tilt);
        // Planet dots shrink from radius 6.0 to 3.6, alternating between accent2 and white.
        glowDot (g, planet, 6.0f - 0.6f * static_cast<float> (i), i % 2 == 0 ? design.accent2 : juce::Colours::white);
    }
}

// Draws a 15 × 11 grid of dots whose size and alpha follow a sine pattern and fade out towards the
// area's edges. The colour shifts from accent on the left to accent2 on the right.
void dotField (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    constexpr int columns = 15, rows = 11;
    // Rows use the same step as columns, so the grid is square. Rows are offset by 0.3 of a step
    // instead of 0.5.
    const auto step = area.getWidth() / columns;
    const auto centre = area.getCentre();

    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < columns; ++column)
        {
            const juce::Point<float> at { area.getX() + step * (static_cast<float> (column) + 0.5f), area.getY() + step * (static_cast<float> (row) + 0.3f) };
            // Normalised so the area's edges are at ±1 and its centre at 0.
            const auto dx = (at.x - centre.x) / (area.getWidth() * 0.5f);
            const auto dy = (at.y - centre.y) / (area.getHeight() * 0.5f);
            // Full strength inside an oval around the centre, 0.45 at the midpoint of a side edge
            // (1.2 − 0.75), and 0 at the corners, where 1.2 − 1.5 is clamped.
            const auto fade = juce::jlimit (0.0f, 1.0f, 1.2f - (dx * dx + dy * dy) * 0.75f);
            const auto level = 0.5f + 0.5f * std::sin ((at.x - centre.x) / 62.0f + 1.6f * std::sin ((at.y - centre.y) / 58.0f));
            // At most 0.44 of a step, so neighbouring dots never touch. Small levels and faded
            // positions shrink a dot down to 0.18 × 0.35 of that size.
            const auto radius = step * 0.44f * (0.18f + 0.82f * level) * (0.35f + 0.65f * fade);
            // (dx + 1) / 2 maps the left edge to pure accent and the right edge to pure accent2.
            const auto colour = design.accent.interpolatedWith (design.accent2, (dx + 1.0f) * 0.5f);
            g.setColour (colour.withAlpha (fade * (0.25f + 0.75f * level)));
            g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (at));
        }
    }
}

void ribbon (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    const auto centre = area.getCentre().translated (0.0f, 6.0f);
    constexpr int strands = 14;

    // A 3:2 figure traced again and again with a drifting phase, which reads
    // as a twisted band.
    for (int i = 0; i < strands; ++i)
    {
        const auto t = static_cast<float> (i) / (strands - 1);
        // Phases are spread across ±0.14 rad around π/2, so the 14 strands sit close together like
        // the fibres of one band.
        const auto phase = 0.5f * pi + 0.28f * (t - 0.5f);
        // 800 samples because the 3:2 figure crosses itself several times and needs enough points
        // to keep its loops smooth.
        const auto curve = sampledCurve (800, [&] (float x)
                                         {
                                             const auto a = x * twoPi;
                                             return juce::Point<float> (centre.x + 200.0f * std::sin (3.0f * a + phase), centre.y + 155.0f * std::sin (2.0f * a + 0.35f * t)); });
        // Middle strands are the most opaque and the outer ones the faintest: t = 0 gives 0.18 and
        // t = 0.5 gives 0.88.
        const auto alpha = 0.18f + 0.7f * std::sin (pi * t);
        g.setGradientFill (juce::ColourGradient (design.accent.withAlpha (alpha), centre.x - 200.0f, centre.y - 150.0f, design.accent2.withAlpha (alpha), centre.x + 200.0f, centre.y + 150.0f, false));
        // Strand 7 (t ≈ 0.54) is thicker and marks the band's core.
        g.strokePath (curve, juce::PathStrokeType (i == strands / 2 ? 3.0f : 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    glowDot (g, centre, 6.0f, design.accent2);
}

// Draws a five-piece drum kit seen from above, with sparks thrown outwards behind it. Each drum
// has a metal shell, a shaded head, two rings and lugs spaced evenly around its rim.
void drumHeads (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    const auto c = area.getCentre();
    struct Drum
    {
        float x, y, radius;
        int lugs;
    };
    // Offsets are relative to the area's centre. Drums are painted in array order, so the large
    // centre drum, drawn last, overlaps its neighbours.
    const Drum drums[] { { -72.0f, -104.0f, 62.0f, 8 }, { 72.0f, -104.0f, 62.0f, 8 }, { -168.0f, 34.0f, 78.0f, 10 }, { 168.0f, 42.0f, 88.0f, 10 }, { 0.0f, 58.0f, 112.0f, 12 } };

    // Sparks thrown out from the centre.
    juce::Random random (7);
    // The fixed seed 7 gives the same 26 sparks on every run. Each spark starts 150 to 190 px out,
    // ends 190 to 260 px out along the same angle, and fades in from a transparent inner end.
    for (int i = 0; i < 26; ++i)
    {
        const auto angle = random.nextFloat() * twoPi;
        const auto from = onCircle (c, 150.0f + random.nextFloat() * 40.0f, angle);
        const auto to = onCircle (c, 190.0f + random.nextFloat() * 70.0f, angle);
        g.setGradientFill (juce::ColourGradient (design.accent2.withAlpha (0.0f), from, design.accent2.withAlpha (0.8f), to, false));
        g.drawLine ({ from, to }, 2.0f + random.nextFloat() * 1.5f);
    }

    for (const auto& drum : drums)
    {
        const juce::Point<float> centre { c.x + drum.x, c.y + drum.y };
        const auto shell = juce::Rectangle<float> (drum.radius * 2.0f, drum.radius * 2.0f).withCentre (centre);
        juce::Path shellPath;
        shellPath.addEllipse (shell);
        softShadow (g, shellPath, juce::Colours::black.withAlpha (0.9f), 18, { 0, 10 });

        g.setGradientFill (metal (centre, drum.radius, juce::Colour (0xffd9d4cc), juce::Colour (0xff4a4038)));
        g.fillEllipse (shell);

        // The head is inset by 10% of the shell's radius, leaving a metal hoop around it.
        const auto head = shell.reduced (drum.radius * 0.1f);
        juce::ColourGradient skin (design.accent.withAlpha (0.55f), centre, juce::Colour (0xff1a0d07), centre.translated (head.getWidth() * 0.5f, 0.0f), true);
        // A dark brown stop at 55% makes the head's accent-coloured centre fall off quickly into a
        // dark edge.
        skin.addColour (0.55, juce::Colour (0xff3a1a0c));
        g.setGradientFill (skin);
        g.fillEllipse (head);
        g.setColour (design.accent.withAlpha (0.8f));
        g.drawEllipse (head, 2.5f);
        g.setColour (design.accent2.withAlpha (0.25f));
        g.drawEllipse (head.reduced (drum.radius * 0.22f), 1.5f);

        for (int lug = 0; lug < drum.lugs; ++lug)
        {
            // Lugs sit at 95% of the radius, over the hoop, with the first at twelve o'clock. For
            // example, 8 lugs are 45° apart.
            const auto at = onCircle (centre, drum.radius * 0.95f, twoPi * static_cast<float> (lug) / static_cast<float> (drum.lugs));
            g.setColour (juce::Colour (0xff1b1714));
            g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (at));
        }
    }

    // The glow sits on the centre drum, which is offset 58 px down.
    glowDot (g, { c.x, c.y + 58.0f }, 9.0f, design.accent2);
}

// Draws a retro sunset in layers: a glow, a banded sun cut off at the horizon, a perspective floor
// grid, and an envelope curve over the sky. The horizon is 96 px above the area's bottom, and the
// sun's centre is 40 px above the horizon.
void sunset (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    const auto horizon = area.getBottom() - 96.0f;
    const juce::Point<float> sunCentre { area.getCentreX(), horizon - 40.0f };
    constexpr float radius = 150.0f;

    // The glow's gradient radius, 1.9 × 150 = 285, matches the half-width of the 3.8 × radius
    // ellipse, so it fades out at its edge.
    g.setGradientFill (juce::ColourGradient (design.accent2.withAlpha (0.45f), sunCentre, design.accent2.withAlpha (0.0f), sunCentre.translated (radius * 1.9f, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (radius * 3.8f, radius * 3.8f).withCentre (sunCentre));

    {
        // The sun's lower half is cut by bands that widen towards the horizon.
        juce::Graphics::ScopedSaveState state (g);
        // Everything below the horizon is clipped, so the lower 110 px of the 150 px sun (150 −
        // 40) is cut off.
        g.reduceClipRegion (area.withBottom (horizon).toNearestInt());

        for (int band = 0; band < 6; ++band)
        {
            // Band n starts 6 + 24n px below the sun's centre and is 3 + 2.6n px tall. For
            // example, band 1 spans 30 to 35.6 px below the centre.
            const auto y = sunCentre.y + 6.0f + static_cast<float> (band) * 24.0f;
            // Excluding these strips from the clip leaves gaps in the sun fill that follows. The
            // ScopedSaveState restores the clip afterwards.
            g.excludeClipRegion (juce::Rectangle<float> (area.getX(), y, area.getWidth(), 3.0f + static_cast<float> (band) * 2.6f).toNearestInt());
        }

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffe08a), 0.0f, sunCentre.y - radius, design.accent2, 0.0f, sunCentre.y + radius * 0.6f, false));
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (sunCentre));
    }

    // A floor of lines running to the horizon.
    g.setColour (design.accent2.withAlpha (0.5f));
    g.drawLine (area.getX(), horizon, area.getRight(), horizon, 2.5f);

    for (int line = 1; line < 7; ++line)
    {
        const auto t = static_cast<float> (line) / 6.0f;
        const auto y = horizon + (area.getBottom() + 30.0f - horizon) * t * t;
        g.setColour (design.accent2.withAlpha (0.15f + 0.35f * t));
        g.drawLine (area.getX(), y, area.getRight(), y, 1.5f + t);
    }

    for (int line = -7; line <= 7; ++line)
    {
        const auto x = sunCentre.x + static_cast<float> (line) * 70.0f;
        g.setColour (design.accent2.withAlpha (0.35f));
        // Each line runs from 14 px spacing at the horizon to 70 px spacing at 60 px below the
        // bottom. This makes them fan out from under the sun, as a floor seen in perspective.
        g.drawLine (sunCentre.x + static_cast<float> (line) * 14.0f, horizon, x, area.getBottom() + 60.0f, 1.5f);
    }

    // An envelope drawn over the sky.
    const auto envelope = sampledCurve (200, [&] (float x)
                                        {
                                            // A shape like attack–decay–sustain–release. It rises
                                            // linearly to 1 at x = 0.18 and decays towards 0.62.
                                            // At x = 0.5 the decay is 0.62 + 0.38 × e^−2.88 ≈
                                            // 0.64, so the curve sits about 167 px above the
                                            // horizon. Past x = 0.78 it falls off quickly.
                                            const auto attack = juce::jmin (1.0f, x / 0.18f);
                                            const auto decay = x < 0.18f ? 1.0f : 0.62f + 0.38f * std::exp (-(x - 0.18f) * 9.0f);
                                            const auto release = x > 0.78f ? std::exp (-(x - 0.78f) * 16.0f) : 1.0f;
                                            // The curve is inset 30 px from each side of the area.
                                            return juce::Point<float> (area.getX() + 30.0f + x * (area.getWidth() - 60.0f), horizon - 20.0f - 230.0f * attack * decay * release); });
    glowStroke (g, envelope, palette::text.withAlpha (0.85f), 2.5f);
}

// Draws a guitar amplifier: a carry handle, a cabinet, a control panel with five knobs and a jewel
// lamp, a woven grille cloth with a vignette, and a maker's plate.
void ampGrille (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    const auto amp = area.reduced (40.0f, 0.0f).withTrimmedTop (46.0f).withTrimmedBottom (10.0f);

    juce::Path handle;
    // The handle reaches 16 px below the cabinet's top. It is stroked before the cabinet is
    // filled, so the cabinet hides its lower part.
    handle.addRoundedRectangle (amp.getCentreX() - 70.0f, amp.getY() - 34.0f, 140.0f, 50.0f, 18.0f);
    g.setColour (juce::Colour (0xff50545c));
    g.strokePath (handle, juce::PathStrokeType (12.0f));

    juce::Path cabinet;
    cabinet.addRoundedRectangle (amp, 22.0f);
    softShadow (g, cabinet, juce::Colours::black.withAlpha (0.9f), 24, { 0, 12 });
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff26272b), 0.0f, amp.getY(), juce::Colour (0xff0e0f11), 0.0f, amp.getBottom(), false));
    g.fillPath (cabinet);
    g.setColour (design.accent2.withAlpha (0.35f));
    g.strokePath (cabinet, juce::PathStrokeType (3.0f));

    // The control panel is the top 76 px of the cabinet, inset 18 px.
    const auto panel = amp.reduced (18.0f).removeFromTop (76.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5e66), 0.0f, panel.getY(), juce::Colour (0xff23262b), 0.0f, panel.getBottom(), false));
    g.fillRoundedRectangle (panel, 8.0f);

    for (int knob = 0; knob < 5; ++knob)
    {
        // Knobs are 70 px apart, starting 46 px in. For example, the fifth knob's centre is 326 px
        // from the panel's left edge.
        const juce::Point<float> centre { panel.getX() + 46.0f + static_cast<float> (knob) * 70.0f, panel.getCentreY() };
        const auto body = juce::Rectangle<float> (44.0f, 44.0f).withCentre (centre);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        // A dark disc 4 px below each knob acts as its shadow.
        g.fillEllipse (body.translated (0.0f, 4.0f));
        g.setGradientFill (metal (centre, 22.0f, design.accent2, juce::Colour (0xff3b3f46)));
        g.fillEllipse (body);
        g.setColour (juce::Colour (0xff15171a));
        // Pointer angles step by 0.85 rad: −2.0, −1.15, −0.3, 0.55 and 1.4. This makes each knob
        // look set differently.
        g.drawLine ({ centre, onCircle (centre, 18.0f, -2.0f + static_cast<float> (knob) * 0.85f) }, 4.0f);
    }

    const juce::Point<float> jewel { panel.getRight() - 40.0f, panel.getCentreY() };
    glowDot (g, jewel, 11.0f, design.accent);
    g.setColour (design.accent);
    g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (jewel));

    // Grille cloth: a diagonal weave over the shape of the speaker behind it.
    const auto grille = amp.reduced (18.0f).withTrimmedTop (90.0f);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (grille.toNearestInt());
        g.setColour (juce::Colour (0xff2b2622));
        g.fillRect (grille);
        // The end colour is the cloth colour at zero alpha, and the gradient radius of 130 equals
        // the ellipse's radius. This makes a soft bulge where the speaker sits.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a4036), grille.getCentre(), juce::Colour (0x002b2622), grille.getCentre().translated (130.0f, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (260.0f, 260.0f).withCentre (grille.getCentre()));

        // Starting at −height makes the 45° lines, each spanning height px across, also cover the
        // grille's left corner. Light lines rise to the right and dark lines fall to the right, 8
        // px apart, forming a weave. The clip trims the overhang.
        for (float offset = -grille.getHeight(); offset < grille.getWidth(); offset += 8.0f)
        {
            g.setColour (design.accent2.withAlpha (0.16f));
            g.drawLine (grille.getX() + offset, grille.getBottom(), grille.getX() + offset + grille.getHeight(), grille.getY(), 2.0f);
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.drawLine (grille.getX() + offset, grille.getY(), grille.getX() + offset + grille.getHeight(), grille.getBottom(), 2.0f);
        }

        // A vignette that is clear at the centre and 55% black at the corners. Its radius is the
        // distance from the centre to a corner.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.0f), grille.getCentre(), juce::Colours::black.withAlpha (0.55f), grille.getTopLeft(), true));
        g.fillRect (grille);
    }

    g.setColour (design.accent2.withAlpha (0.55f));
    g.drawRect (grille, 3.0f);

    // The maker's plate in the corner of the cloth.
    const auto plate = juce::Rectangle<float> (grille.getRight() - 104.0f, grille.getBottom() - 44.0f, 84.0f, 24.0f);
    g.setGradientFill (metal (plate.getCentre(), 40.0f, design.accent2, juce::Colour (0xff6a6f78)));
    g.fillRoundedRectangle (plate, 5.0f);
    g.setColour (design.accent);
    // Insetting 10 by 9 px leaves a 64 × 6 px accent bar on the plate.
    g.fillRoundedRectangle (plate.reduced (10.0f, 9.0f), 3.0f);
}

// Draws a brass horn bell seen down its bore, with three sound-wave arcs on each side. The bell
// has a 158 px radius.
void hornBell (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    const auto centre = area.getCentre().translated (0.0f, 6.0f);
    constexpr float radius = 158.0f;

    for (int side = -1; side <= 1; side += 2)
    {
        for (int arc = 0; arc < 3; ++arc)
        {
            const auto r = radius + 26.0f + static_cast<float> (arc) * 26.0f;
            // ±π/2 is three o'clock and nine o'clock in onCircle's convention. Each arc spans
            // ±0.45 rad around it, at radii 184, 210 and 236.
            const auto middle = static_cast<float> (side) * pi * 0.5f;
            juce::Path wave;
            wave.addCentredArc (centre.x, centre.y, r, r, 0.0f, middle - 0.45f, middle + 0.45f, true);
            glowStroke (g, wave, design.accent.withAlpha (0.75f - 0.2f * static_cast<float> (arc)), 3.0f);
        }
    }

    const auto bell = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
    juce::Path bellPath;
    bellPath.addEllipse (bell);
    softShadow (g, bellPath, juce::Colours::black.withAlpha (0.8f), 26, { 0, 12 });

    // Brass seen down the bore: dark throat, bright flare, polished rim.
    juce::ColourGradient brass (juce::Colour (0xff0c0804), centre, juce::Colour (0xff6b4a14), centre.translated (radius, 0.0f), true);
    brass.addColour (0.18, juce::Colour (0xff2a1a08));
    brass.addColour (0.45, juce::Colour (0xff8a6220));
    brass.addColour (0.72, design.accent);
    brass.addColour (0.86, design.accent2);
    brass.addColour (0.93, juce::Colour (0xff9a6e22));
    g.setGradientFill (brass);
    g.fillEllipse (bell);

    juce::Path shine;
    // A highlight arc at 80% of the radius, between −1.3 and −0.2 rad, which is upper left.
    shine.addCentredArc (centre.x, centre.y, radius * 0.8f, radius * 0.8f, 0.0f, -1.3f, -0.2f, true);
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.strokePath (shine, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (design.accent2);
    g.drawEllipse (bell.reduced (3.0f), 6.0f);
}

// Draws a level meter: a faint grid, 18 segmented bars sloping down from left to right with a peak
// marker on each, and an oscilloscope trace across the top third.
void meterBars (juce::Graphics& g, juce::Rectangle<float> area, const BoxDesign& design)
{
    const auto meter = area.reduced (30.0f, 8.0f);

    g.setColour (design.accent.withAlpha (0.10f));
    // Nine grid lines, rows 0 to 8, divide the meter into eighths.
    for (int row = 0; row <= 8; ++row)
        g.drawHorizontalLine (juce::roundToInt (meter.getY() + meter.getHeight() * static_cast<float> (row) / 8.0f), meter.getX(), meter.getRight());

    constexpr int bars = 18;
    const auto pitch = meter.getWidth() / bars;
    // The gradient is set in absolute coordinates, red at the top and green at the bottom. A
    // segment's colour therefore depends on its height, not on its bar.
    const juce::ColourGradient levels (juce::Colour (0xffff4f5e), 0.0f, meter.getY(), juce::Colour (0xff39d27d), 0.0f, meter.getBottom(), false);

    for (int bar = 0; bar < bars; ++bar)
    {
        const auto x = static_cast<float> (bar) / (bars - 1);
        // A falling slope plus ripples, clamped to the range 0.08 to 0.95. Bar 0 gets 0.78 + 0.08
        // = 0.86. The last bar gets about 0.78 − 0.45 − 0.16 − 0.06 ≈ 0.11.
        const auto level = juce::jlimit (0.08f, 0.95f, 0.78f - 0.45f * x + 0.16f * std::sin (x * 11.0f) + 0.08f * std::cos (x * 29.0f));
        // Bars are pitch wide with 3 px trimmed from each side, leaving 6 px gaps between them.
        const auto column = juce::Rectangle<float> (meter.getX() + pitch * static_cast<float> (bar) + 3.0f, meter.getY(), pitch - 6.0f, meter.getHeight());

        // The base gradient is const, so each bar copies it to add the yellow stop at 32%.
        auto gradient = levels;
        gradient.addColour (0.32, juce::Colour (0xffffd23f));
        g.setGradientFill (gradient);

        // Segments are 11 px tall every 15 px, starting 12 px above the bottom. They stack upwards
        // while a segment's top edge is still below the level line.
        for (auto y = column.getBottom() - 12.0f; y > column.getBottom() - column.getHeight() * level; y -= 15.0f)
            g.fillRect (column.getX(), y, column.getWidth(), 11.0f);

        g.setColour (palette::text.withAlpha (0.8f));
        // The peak marker sits 9 percentage points above the level, capped at the top of the
        // column.
        g.fillRect (column.getX(), column.getBottom() - column.getHeight() * juce::jmin (1.0f, level + 0.09f), column.getWidth(), 4.0f);
    }

    const auto scope = sampledCurve (300, [&] (float x)
                                     {
                                         const auto y = 0.5f * std::sin (x * 38.0f) * std::sin (x * 3.1f + 0.4f) + 0.25f * std::sin (x * 97.0f);
                                         // The trace is centred 32% of the way down the meter. Its
                                         // combined sines stay within ±0.75, so it swings at most
                                         // ±45 px.
                                         return juce::Point<float> (meter.getX() + x * meter.getWidth(), meter.getY() + meter.getHeight() * 0.32f + y * 60.0f); });
    glowStroke (g, scope, design.accent, 2.5f);
}
} // namespace kvl::art::motifs
