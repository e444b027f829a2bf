#include "tools/art-generator/Logo.h"

#include "tools/art-generator/ArtKit.h"
#include "tools/art-generator/VendorMark.h"

namespace kvl::art
{
juce::Image drawVendorLogo()
{
    // Twice the sidebar's 138 x 126: sharp on a display of double density,
    // and four times fewer pixels to decode at every start than at four times.
    constexpr int width = 276, height = 252;
    auto image = blankImage (width, height);
    juce::Graphics g (image);

    // The design is laid out on a 552 x 504 grid.
    g.addTransform (juce::AffineTransform::scale (0.5f));

    drawVendorMark (g, { 186.0f, 18.0f, 180.0f, 180.0f });

    const auto word = placed (textOutline ("TAVRIN", true, 0.12f), { 40.0f, 240.0f, 472.0f, 106.0f }, juce::Justification::centred);
    g.setColour (palette::text);
    g.fillPath (word);

    const auto tagline = placed (textOutline ("SOFTWARE", true, 0.5f), { 126.0f, 402.0f, 300.0f, 34.0f }, juce::Justification::centred);
    g.setColour (palette::muted);
    g.fillPath (tagline);

    // Short accent rules either side of the tagline tie it to the mark.
    const auto taglineBounds = tagline.getBounds();
    constexpr float ruleLength = 52.0f, gap = 26.0f;
    g.setColour (palette::accent);
    g.fillRoundedRectangle (taglineBounds.getX() - gap - ruleLength, taglineBounds.getCentreY() - 3.0f, ruleLength, 6.0f, 3.0f);
    g.fillRoundedRectangle (taglineBounds.getRight() + gap, taglineBounds.getCentreY() - 3.0f, ruleLength, 6.0f, 3.0f);
    return image;
}
} // namespace kvl::art
