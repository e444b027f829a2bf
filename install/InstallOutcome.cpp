#include "install/InstallOutcome.h"

#include "catalog/InstallationScanner.h"
#include "install/PackageOffer.h"
#include "platform/Bilingual.h"

namespace kvl
{
namespace
{
    namespace text
    {
        const juce::String companionPrefix = juce::CharPointer_UTF8 (" Velmira FX: ");
        const juce::String companionNotDetected = juce::CharPointer_UTF8 (" Velmira FX: el instalador termin\xc3\xb3, pero no se detecta AU/VST3.");
        const juce::String companionInstalled = juce::CharPointer_UTF8 (" Velmira FX instalado tambi\xc3\xa9n.");
    } // namespace text

    /** After an update of the free metering application, every entry of it
        is checked against the version just installed; a passing entry's
        library item takes that version so its row shows it as current. The
        first failure's text, or empty. */
    juce::String confirmFreeUpdate (std::vector<LibraryEntry>& entries, const juce::String& slug, const juce::String& version)
    {
        juce::String failure;

        for (auto& entry : entries)
        {
            if (entry.product.slug != slug)
                continue;

            if (const auto valid = validateLevelScopeUpdate (entry.product, entry.installations, version); valid.failed())
            {
                if (failure.isEmpty())
                    failure = valid.getErrorMessage();

                continue;
            }

            if (version.isNotEmpty() && entry.item.isObject())
            {
                // The item object is shared with the view's own entries; the
                // copy changed here must not be seen there before the result
                // is applied.
                entry.item = entry.item.clone();
                entry.item.getDynamicObject()->setProperty ("current_version", version);
            }
        }

        return failure;
    }

    juce::String companionSentence (const juce::String& problem, const std::vector<LibraryEntry>& entries)
    {
        if (problem.isNotEmpty())
            return text::companionPrefix + problem;

        const auto* companion = findEntry (entries, companionSlug);

        if (companion == nullptr || companion->installations.empty())
            return text::companionNotDetected;

        return text::companionInstalled;
    }

} // namespace

juce::String installOutcomeMessage (std::vector<LibraryEntry>& entries,
                                    size_t index,
                                    const juce::String& version,
                                    bool spanish,
                                    const std::optional<juce::String>& companionProblem)
{
    const auto& product = entries[index].product;
    const bool detected = ! entries[index].installations.empty();
    const auto validation = product.kind == "free" ? confirmFreeUpdate (entries, product.slug, version) : juce::String();
    juce::String message;

    if (validation.isNotEmpty())
        message = validation;
    else if (detected)
        message = platform::bilingual (spanish, "Plugin instalado. Vuelve a abrir tu DAW para utilizarlo.", "Plugin installed. Reopen your DAW to use it.");
    else
        message = platform::bilingual (spanish,
                                       "El instalador ha terminado, pero no se detecta el plugin. Comprueba su registro en Descargas.",
                                       "The installer finished, but the plugin was not detected. Check its log in Downloads.");

    if (companionProblem)
        message += companionSentence (*companionProblem, entries);

    return message;
}
} // namespace kvl
