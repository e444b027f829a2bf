/*
 * Checks the Club PLUS section model's pure functions. The headline text is derived from the
 * signed-in state, whether the list is loaded, any message and the video count, in Spanish or
 * English. The tests also cover the sorted list of distinct categories, exact category matching,
 * and the bookkeeping that caps loaded thumbnails at 24 and evicts the oldest first. `item` builds
 * entries that carry only an id and categories.
 */
#include "ui/plus/PlusModel.h"

#include <gtest/gtest.h>

namespace
{
// Only the id and categories are set; every other field keeps its default.
kvl::PlusItem item (const juce::String& id, juce::StringArray categories)
{
    kvl::PlusItem result;
    result.video.id = id;
    result.video.categories = std::move (categories);
    return result;
}

TEST (PlusModel, HeadlineFollowsTheSectionState)
{
    // The two flags, the message and the count go in; `es` and `en` are the headlines expected
    // with the language flag true and false.
    struct Case
    {
        bool signedIn, loaded;
        const char* message;
        size_t count;
        const char* es;
        const char* en;
    };

    // A non-empty message is shown unchanged in both languages, even when signed out. A count of 1
    // takes the same plural wording as 100.
    const Case cases[] = {
        { false, false, "", 0, "Inicia sesión para ver Club PLUS", "Sign in to view Club PLUS" },
        { true, false, "", 0, "Consulta el contenido disponible", "Load available content" },
        { true, true, "", 0, "No hay vídeos publicados todavía", "No videos published yet" },
        { true, true, "", 1, "1 vídeos disponibles", "1 videos available" },
        { true, true, "", 100, "100 vídeos disponibles", "100 videos available" },
        { true, true, "Espera unos segundos y vuelve a intentarlo.", 3, "Espera unos segundos y vuelve a intentarlo.", "Espera unos segundos y vuelve a intentarlo." },
        { false, true, "Inicia sesión para acceder a tu biblioteca PLUS.", 0, "Inicia sesión para acceder a tu biblioteca PLUS.", "Inicia sesión para acceder a tu biblioteca PLUS." },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (kvl::plusHeadline (c.signedIn, c.loaded, juce::String::fromUTF8 (c.message), c.count, true), juce::String::fromUTF8 (c.es));
        EXPECT_EQ (kvl::plusHeadline (c.signedIn, c.loaded, juce::String::fromUTF8 (c.message), c.count, false), juce::String::fromUTF8 (c.en));
    }
}

TEST (PlusModel, CategoriesAreListedOnceSortedIgnoringCaseAndMatchedExactly)
{
    const std::vector<kvl::PlusItem> items { item ("a", { "Mezcla", juce::String::fromUTF8 ("Síntesis") }),
                                             item ("b", { "Mezcla" }),
                                             item ("c", { juce::String::fromUTF8 ("batería"), "Mezcla avanzada" }),
                                             item ("d", {}) };

    // Case is ignored in the sort, so "batería" comes before "Mezcla". Each name appears once, and
    // "d" adds nothing.
    const juce::StringArray sorted { juce::String::fromUTF8 ("batería"), juce::String ("Mezcla"), juce::String ("Mezcla avanzada"), juce::String::fromUTF8 ("Síntesis") };
    EXPECT_EQ (kvl::plusCategories (items), sorted);

    juce::StringArray shown;

    for (const auto& i : items)
        if (kvl::inPlusCategory (i, "Mezcla"))
            shown.add (i.video.id);

    EXPECT_EQ (shown, juce::StringArray ({ "a", "b" }));
    // Matching is exact and case-sensitive. An empty category matches every item, even one with no
    // categories.
    EXPECT_FALSE (kvl::inPlusCategory (items[0], "mezcla"));
    EXPECT_TRUE (kvl::inPlusCategory (items[3], {}));
}

// `loaded` runs oldest first and is capped at 24. `keepThumbnail` returns the ids it evicted and
// drops them from `requested` too.
TEST (PlusModel, HoldsAtMost24ThumbnailsEvictingTheLeastRecentlyLoaded)
{
    juce::StringArray loaded, requested;

    for (int i = 0; i < 30; ++i)
    {
        requested.add (juce::String (i));
        const auto evicted = kvl::keepThumbnail (loaded, requested, juce::String (i));
        // Loads 0..23 fill the list. Loads 24..29 each evict one, namely 0..5, which leaves "6" as
        // the oldest.
        EXPECT_EQ (evicted.size(), i < 24 ? 0 : 1);
        EXPECT_LE (loaded.size(), 24);
    }

    EXPECT_EQ (loaded[0], "6");
    EXPECT_FALSE (requested.contains ("5")); // evicted ones may be requested again
    EXPECT_TRUE (requested.contains ("6"));

    // A thumbnail loaded again counts as the newest.
    kvl::keepThumbnail (loaded, requested, "6");
    // Loading "6" again moves it to the newest place, so loading "30" evicts "7".
    EXPECT_EQ (loaded[23], "6");
    EXPECT_EQ (kvl::keepThumbnail (loaded, requested, "30"), juce::StringArray ("7"));
}
} // namespace
