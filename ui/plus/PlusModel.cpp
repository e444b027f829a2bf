/*
 * Helpers behind the PLUS section's list: the header text, the category list and filter, and the
 * bookkeeping that caps how many thumbnails stay loaded. keepThumbnail keeps the loaded ids
 * ordered from oldest to newest. It also drops evicted ids from the requested list, so a later
 * scan asks for them again.
 */
#include "ui/plus/PlusModel.h"

#include "platform/Bilingual.h"

namespace kvl
{
juce::String plusHeadline (bool signedIn, bool loaded, const juce::String& message, size_t videoCount, bool spanish)
{
    const auto t = [spanish] (const char* es, const char* en)
    { return platform::bilingual (spanish, es, en); };

    // A message from the last load or from the sign-in state wins over every other case.
    if (message.isNotEmpty())
        return message;

    if (! signedIn)
        return t ("Inicia sesión para ver Club PLUS", "Sign in to view Club PLUS");

    if (! loaded)
        return t ("Consulta el contenido disponible", "Load available content");

    if (videoCount == 0)
        return t ("No hay vídeos publicados todavía", "No videos published yet");

    // Example: 3 videos in English give "3 videos available".
    return juce::String ((juce::int64) videoCount) + t (" vídeos disponibles", " videos available");
}

juce::StringArray plusCategories (const std::vector<PlusItem>& items)
{
    juce::StringArray categories;

    for (const auto& item : items)
        for (const auto& category : item.video.categories)
            categories.addIfNotAlreadyThere (category);

    categories.sort (true);
    return categories;
}

bool inPlusCategory (const PlusItem& item, const juce::String& filter)
{
    return filter.isEmpty() || item.video.categories.contains (filter);
}

juce::StringArray keepThumbnail (juce::StringArray& loaded, juce::StringArray& requested, const juce::String& id)
{
    // Removing and then adding moves a repeated id to the newest end instead of listing it twice.
    loaded.removeString (id);
    loaded.add (id);
    juce::StringArray evicted;

    // With 24 held and a 25th arriving, one pass evicts index 0, the oldest.
    while (loaded.size() > maxHeldThumbnails)
    {
        evicted.add (loaded[0]);
        requested.removeString (loaded[0]);
        loaded.remove (0);
    }

    return evicted;
}
} // namespace kvl
