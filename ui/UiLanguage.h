#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace kvl
{
/** The six interface languages. The main view speaks Spanish or English
    (every other language shows the English texts); the Club section
    speaks all six. */
enum class UiLanguage
{
    Spanish = 0,
    English = 1,
    German = 2,
    French = 3,
    Italian = 4,
    Portuguese = 5
};

/** One item of the language box: its id (1..6), text and language code. */
struct LanguageItem
{
    int id;
    const char* text;
    const char* code;
};

/** The language box items, in UiLanguage order. */
const std::array<LanguageItem, 6>& languageItems();

/** The language box id for a system language code such as "pt-BR" or
    "es_ES.UTF-8": the first of es, de, fr, it, pt that the lower-cased code
    starts with, else English (2). */
int languageIdForCode (const juce::String& code);

/** The UiLanguage of a language box id; an id outside 1..6 gives English. */
UiLanguage uiLanguageForId (int languageId);

/** The user's language code as the system reports it, possibly with a
    region ("pt_BR.UTF-8"); empty when the system names none. */
juce::String systemLanguageCode();
} // namespace kvl
