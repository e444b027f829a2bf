/*
 * Provides the generator's drawing helpers: text turned into outlines and fitted into areas, soft
 * shadows, and a painter that maps a flat image onto any four-cornered shape. drawInPerspective
 * builds the square-to-quad projective matrix and inverts it with its adjoint. For each target
 * pixel inside the quad, it finds the texture point, samples it bilinearly and blends it over what
 * is there. Colour sums stay premultiplied, and downsample averages the same way to smooth the
 * hard edges this leaves.
 */
#include "tools/art-generator/ArtKit.h"

#include <array>
#include <cmath>

namespace kvl::art
{
namespace
{
    juce::PixelARGB* pixelAt (juce::Image::BitmapData& data, int x, int y)
    {
        return reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
    }

    // Rounds and clamps an accumulated channel to a byte: 255.6 gives 255 and -0.4 gives 0.
    juce::uint8 channel (float value)
    {
        return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (value)));
    }

    // Maps the unit square onto a quadrilateral: (u, v) -> (x, y), as the 3 × 3
    // matrix of a projective transform (row-major, last element 1).
    std::array<double, 9> squareToQuad (const Quad& quad)
    {
        const double x0 = quad.topLeft.x, y0 = quad.topLeft.y;
        const double x1 = quad.topRight.x, y1 = quad.topRight.y;
        const double x2 = quad.bottomRight.x, y2 = quad.bottomRight.y;
        const double x3 = quad.bottomLeft.x, y3 = quad.bottomLeft.y;

        const double dx1 = x1 - x2, dx2 = x3 - x2, dx3 = x0 - x1 + x2 - x3;
        const double dy1 = y1 - y2, dy2 = y3 - y2, dy3 = y0 - y1 + y2 - y3;
        const double det = dx1 * dy2 - dx2 * dy1;
        // For the unit square itself dx3 and dy3 are 0, so g = h = 0 and the matrix is the
        // identity; any parallelogram likewise gives a purely affine matrix.
        const double g = (dx3 * dy2 - dx2 * dy3) / det;
        const double h = (dx1 * dy3 - dx3 * dy1) / det;

        // Row-major, so x = (m0 u + m1 v + m2) / (g u + h v + 1) and likewise for y; (0, 0) lands
        // on topLeft and (1, 1) on bottomRight.
        return { x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1.0 };
    }

    // The inverse up to a scale factor, which a projective transform ignores.
    std::array<double, 9> adjoint (const std::array<double, 9>& m)
    {
        // The adjugate satisfies M × adj(M) = det(M) × I; drawInPerspective divides by w, so the
        // det factor cancels.
        return { m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4], m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5], m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3] };
    }

    // JUCE keeps ARGB pixels premultiplied, so weighted sums of the stored channels mix colour in
    // proportion to coverage.
    struct Premultiplied
    {
        float a = 0, r = 0, g = 0, b = 0;

        void add (const juce::PixelARGB& p, float weight)
        {
            a += weight * p.getAlpha();
            r += weight * p.getRed();
            g += weight * p.getGreen();
            b += weight * p.getBlue();
        }
    };

    Premultiplied sampleBilinear (juce::Image::BitmapData& texture, double x, double y)
    {
        const auto clampX = [&] (int value)
        { return juce::jlimit (0, texture.width - 1, value); };
        const auto clampY = [&] (int value)
        { return juce::jlimit (0, texture.height - 1, value); };
        // Pixel centres sit at whole coordinates here: x = 2.25 takes 0.75 of column 2 and 0.25 of
        // column 3. Clamping repeats the edge pixels beyond the border.
        const auto left = static_cast<int> (std::floor (x));
        const auto top = static_cast<int> (std::floor (y));
        const auto fx = static_cast<float> (x - left);
        const auto fy = static_cast<float> (y - top);

        Premultiplied sum;
        sum.add (*pixelAt (texture, clampX (left), clampY (top)), (1 - fx) * (1 - fy));
        sum.add (*pixelAt (texture, clampX (left + 1), clampY (top)), fx * (1 - fy));
        sum.add (*pixelAt (texture, clampX (left), clampY (top + 1)), (1 - fx) * fy);
        sum.add (*pixelAt (texture, clampX (left + 1), clampY (top + 1)), fx * fy);
        return sum;
    }

    void blendOver (juce::PixelARGB& destination, const Premultiplied& source)
    {
        // Premultiplied over: the destination keeps only the share the source leaves uncovered, so
        // an opaque sample replaces it and a zero-alpha sample leaves it unchanged.
        const auto keep = 1.0f - source.a / 255.0f;
        destination.setARGB (channel (source.a + destination.getAlpha() * keep),
                             channel (source.r + destination.getRed() * keep),
                             channel (source.g + destination.getGreen() * keep),
                             channel (source.b + destination.getBlue() * keep));
    }
} // namespace

juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

juce::Image downsample (const juce::Image& source, int factor)
{
    // Integer division drops leftover edges: a 1001-pixel width at factor 4 gives 250 pixels, and
    // the last column is never read.
    auto result = blankImage (source.getWidth() / factor, source.getHeight() / factor);
    juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const auto weight = 1.0f / static_cast<float> (factor * factor);

    for (int y = 0; y < out.height; ++y)
    {
        for (int x = 0; x < out.width; ++x)
        {
            Premultiplied sum;

            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                    sum.add (*pixelAt (in, x * factor + dx, y * factor + dy), weight);

            pixelAt (out, x, y)->setARGB (channel (sum.a), channel (sum.r), channel (sum.g), channel (sum.b));
        }
    }

    return result;
}

juce::Font typeface (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Path textOutline (const juce::String& text, bool bold, float tracking)
{
    juce::GlyphArrangement glyphs;
    // The outline is made at height 100 from the origin; placed rescales it later, so only its
    // proportions matter.
    glyphs.addLineOfText (typeface (100.0f, bold).withExtraKerningFactor (tracking), text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline;
}

juce::Path placed (juce::Path outline, juce::Rectangle<float> area, juce::Justification justification)
{
    const auto bounds = outline.getBounds();

    // An empty outline would give a zero size to divide by, so it is returned unchanged.
    if (bounds.isEmpty())
        return outline;

    // The smaller ratio wins: a 200 × 50 outline in a 100 × 100 area gets min (2, 0.5) = 0.5 and
    // becomes 100 × 25 before it is aligned.
    const auto scale = juce::jmin (area.getHeight() / bounds.getHeight(), area.getWidth() / bounds.getWidth());
    const auto target = justification.appliedToRectangle (juce::Rectangle<float> (bounds.getWidth() * scale, bounds.getHeight() * scale), area);
    outline.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()).scaled (scale).translated (target.getX(), target.getY()));
    return outline;
}

juce::Path Quad::outline() const
{
    juce::Path path;
    path.startNewSubPath (topLeft);
    path.lineTo (topRight);
    path.lineTo (bottomRight);
    path.lineTo (bottomLeft);
    path.closeSubPath();
    return path;
}

void drawInPerspective (juce::Image& target, const juce::Image& texture, const Quad& quad)
{
    const auto inverse = adjoint (squareToQuad (quad));
    // Only pixels inside both the quad's bounding box and the target are visited, so no pixel
    // outside the target is addressed.
    const auto area = quad.outline().getBounds().getSmallestIntegerContainer().getIntersection (target.getBounds());

    juce::Image::BitmapData source (texture, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData destination (target, juce::Image::BitmapData::readWrite);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto px = x + 0.5, py = y + 0.5;
            const auto w = inverse[6] * px + inverse[7] * py + inverse[8];
            const auto u = (inverse[0] * px + inverse[1] * py + inverse[2]) / w;
            const auto v = (inverse[3] * px + inverse[4] * py + inverse[5]) / w;

            // A pixel centre whose (u, v) falls outside the unit square lies outside the quad and
            // is left untouched, which gives the hard edges.
            if (u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0)
                continue;

            // Turns unit coordinates into the sampler's pixel-centre coordinates: u = 0 maps to
            // -0.5, the left edge of the first texel, and u = 1 maps to width - 0.5.
            const auto sample = sampleBilinear (source, u * source.width - 0.5, v * source.height - 0.5);
            blendOver (*pixelAt (destination, x, y), sample);
        }
    }
}

void softShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius, juce::Point<int> offset)
{
    juce::DropShadow (colour, radius, offset).drawForPath (g, shape);
}
} // namespace kvl::art
