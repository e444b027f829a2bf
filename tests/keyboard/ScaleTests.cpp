#include "Screens.h"

namespace
{
/** The characters a text is drawn with, spaces left out: a text that the
    framework had to cut to fit ends in "..." and so differs. */
juce::String drawnCharacters (const juce::GlyphArrangement& glyphs)
{
    juce::String drawn;

    for (const auto& glyph : glyphs)
        if (! glyph.isWhitespace())
            drawn += glyph.getCharacter();

    return drawn;
}

juce::String withoutSpaces (const juce::String& text)
{
    return text.removeCharacters (" \t\r\n");
}

/** Lays text out as the framework draws it in area (fitted, at most
    lines lines, squeezed down to minimumScale at most) and says whether it
    was cut. */
bool cut (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, juce::Justification justification, int lines, float minimumScale)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(), justification, lines, minimumScale);
    return drawnCharacters (glyphs) != withoutSpaces (text);
}

/** A label's text, laid out as its look and feel paints it. */
bool labelCut (juce::Label& label)
{
    auto& look = label.getLookAndFeel();
    const auto font = look.getLabelFont (label);
    const auto area = look.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    return cut (label.getText(), font, area, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
}

/** A text button's caption, laid out as the framework's look paints it
    (squeezed as far as the framework's default allows). */
bool captionCut (juce::TextButton& button)
{
    const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const juce::Rectangle<int> area (leftIndent, yIndent, button.getWidth() - leftIndent - rightIndent, button.getHeight() - yIndent * 2);
    return area.getWidth() > 0 && cut (button.getButtonText(), font, area, juce::Justification::centred, 2, 0.0f);
}

/** Whether any ink of an image of a component reaches its right or bottom
    edge (the outer two pixels). */
bool inkAtTheEdges (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if ((x >= image.getWidth() - 2 || y >= image.getHeight() - 2) && pixels.getPixelColour (x, y).getAlpha() > 64)
                return true;

    return false;
}

/** The shown texts of a screen that do not fit their box. */
void clippedTexts (juce::Component& parent, juce::StringArray& found)
{
    for (auto* c : parent.getChildren())
    {
        if (! c->isVisible() || c->getWidth() <= 0 || c->getHeight() <= 0)
            continue;

        const auto name = (c->getComponentID().isNotEmpty() ? c->getComponentID() : juce::String (typeid (*c).name()));

        if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getText().isNotEmpty())
        {
            // A label has no background of its own: at 200 % its text's ink
            // stays off its right and bottom edges.
            const bool painted = label->findColour (juce::Label::backgroundColourId).isTransparent();

            if (labelCut (*label) || (painted && inkAtTheEdges (label->createComponentSnapshot (label->getLocalBounds(), true, 2.0f))))
                found.add (name + ": " + label->getText());
        }

        if (auto* button = dynamic_cast<juce::TextButton*> (c); button != nullptr && captionCut (*button))
            found.add (name + ": " + button->getButtonText());

        clippedTexts (*c, found);
    }
}
} // namespace

TEST (InterfaceScale, EveryTextOfEveryScreenFitsItsBoxAt200PercentInBothLanguages)
{
    for (const auto* language : { "es_ES.UTF-8", "en_US.UTF-8" })
    {
        SCOPED_TRACE (language);

        for (const auto& screen : kvl::test::allScreens())
        {
            SCOPED_TRACE (screen.name);
            kvl::test::ViewSurroundings surroundings (language);
            kvl::MainComponent view (false);
            view.setSize (1160, 800);
            screen.show (view);

            // The whole screen as the window draws it at 200 %.
            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 2.0f);
            EXPECT_EQ (image.getWidth(), 2320);

            juce::StringArray found;
            clippedTexts (view, found);
            EXPECT_EQ (found.joinIntoString ("\n"), "");
        }
    }
}
