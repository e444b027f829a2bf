/*
 * Helpers that shape what a screen reader says. spokenCaption lowers all-capital captions to
 * sentence case with its own Latin-1 tables, and nameButtonsFor applies it to each text button of
 * a card. PaintedTextHandler answers a screen reader's title and description through optional
 * callbacks. sentences and shortcutText build description and help texts.
 */
#include "ui/Accessibility.h"

#include "platform/Bilingual.h"

namespace kvl
{
namespace
{
    bool isUpperLatin (juce::juce_wchar c)
    {
        // Latin-1 capitals: A–Z plus 0xc0–0xde, leaving out 0xd7, the one non-letter in that
        // range.
        return (c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7);
    }

    bool isLowerLatin (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 0xdf && c <= 0xff && c != 0xf7);
    }

    juce::juce_wchar lowerLatin (juce::juce_wchar c)
    {
        // Latin-1 capitals sit 0x20 below their lowercase forms: 'A' (0x41) becomes 'a' (0x61),
        // and 0xc0 becomes 0xe0.
        return isUpperLatin (c) ? c + 0x20 : c;
    }

    class PaintedTextHandler : public juce::AccessibilityHandler
    {
    public:
        PaintedTextHandler (juce::Component& c, juce::AccessibilityRole shownAs, std::function<juce::String()> t, std::function<juce::String()> d)
            : juce::AccessibilityHandler (c, shownAs),
              title (std::move (t)),
              description (std::move (d))
        {
        }

        // An empty function falls back to the base handler, which reads the component's own title.
        juce::String getTitle() const override { return title ? title() : juce::AccessibilityHandler::getTitle(); }
        juce::String getDescription() const override { return description ? description() : juce::AccessibilityHandler::getDescription(); }

    private:
        std::function<juce::String()> title, description;
    };
} // namespace

juce::String spokenCaption (const juce::String& caption)
{
    bool capitals = false;

    for (auto c : caption)
    {
        // A single lowercase letter marks mixed-case text, which is returned unchanged.
        if (isLowerLatin (c))
            return caption;

        capitals = capitals || isUpperLatin (c);
    }

    // Text with no capital at all, such as "123", is returned unchanged.
    if (! capitals)
        return caption;

    juce::String spoken;
    bool first = true;

    for (auto c : caption)
    {
        spoken += first ? c : lowerLatin (c);
        // first stays true until the first capital has been copied, so leading non-letters and
        // that capital keep their form: "DOWNLOAD DEMO" becomes "Download demo".
        first = first && ! isUpperLatin (c);
    }

    return spoken;
}

void nameButtonsFor (juce::Component& card, const juce::String& subject)
{
    // Only direct children are titled; buttons nested deeper keep their titles.
    for (auto* child : card.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->setTitle (spokenCaption (button->getButtonText()) + " " + subject);
}

std::unique_ptr<juce::AccessibilityHandler> paintedTextHandler (juce::Component& component,
                                                                juce::AccessibilityRole role,
                                                                std::function<juce::String()> title,
                                                                std::function<juce::String()> description)
{
    return std::make_unique<PaintedTextHandler> (component, role, std::move (title), std::move (description));
}

juce::String sentences (std::initializer_list<juce::String> parts)
{
    juce::StringArray said;

    // Parts are trimmed, and blank ones are dropped: {"Up to date ", "  ", "v2"} gives "Up to
    // date. v2".
    for (const auto& part : parts)
        if (part.trim().isNotEmpty())
            said.add (part.trim());

    return said.joinIntoString (". ");
}

juce::String shortcutText (const juce::KeyPress& key, bool spanish)
{
    return platform::bilingual (spanish, "Atajo: ", "Shortcut: ") + key.getTextDescriptionWithIcons();
}
} // namespace kvl
