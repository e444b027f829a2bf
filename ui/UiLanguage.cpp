#include "ui/UiLanguage.h"

#include "platform/UntrustedJson.h"

namespace kvl
{
const std::array<LanguageItem, 6>& languageItems()
{
    static const std::array<LanguageItem, 6> items { {
        { 1, "Espa\xc3\xb1ol", "es" },
        { 2, "English", "en" },
        { 3, "Deutsch", "de" },
        { 4, "Fran\xc3\xa7"
             "ais",
          "fr" },
        { 5, "Italiano", "it" },
        { 6, "Portugu\xc3\xaas", "pt" },
    } };
    return items;
}

int languageIdForCode (const juce::String& code)
{
    const auto lower = code.toLowerCase();

    // English is the fallback, so only the other five codes are looked for.
    for (const auto& item : languageItems())
        if (item.id != 2 && lower.startsWith (item.code))
            return item.id;

    return 2;
}

UiLanguage uiLanguageForId (int languageId)
{
    if (languageId >= 1 && languageId <= 6)
        return static_cast<UiLanguage> (languageId - 1);

    return UiLanguage::English;
}

juce::String systemLanguageCode()
{
#if JUCE_MAC
    return juce::SystemStats::getUserLanguage();
#else
    // The framework reports the locale's language by its English name here
    // ("Portuguese"), and nothing at all when the locale is not generated,
    // so the code is taken from the POSIX locale variables in their order of
    // precedence for messages.
    for (const auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const auto value = platform::environmentText (name); value.isNotEmpty())
            return value;

    return {};
#endif
}
} // namespace kvl
