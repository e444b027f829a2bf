/*
 * Checks the Club text helpers against tables of inputs and expected outputs. formatClubPrice
 * turns an amount in minor units, a currency code, an interval and a UI language into one price
 * string. clubText looks up a per-language text by exact key. clubPlanPrices reads a JSON plan
 * list and yields the club and plus price lines. Each test walks a case array and streams the
 * case's inputs after the check, so a failure names its input. The expected strings fix the
 * conventions: the euro sign before the amount in English and after it elsewhere, comma decimals
 * outside English, and English for any language value outside the six.
 */
#include "UiTestSupport.h"
#include "ui/club/ClubText.h"

#include <gtest/gtest.h>

using kvl::UiLanguage;
using kvl::test::json;
using kvl::test::utf8;

namespace
{
// The languages each key must have a text in; the key test loops over exactly these, so a language
// left out here goes unchecked.
constexpr UiLanguage allLanguages[] = { UiLanguage::Spanish, UiLanguage::English, UiLanguage::German, UiLanguage::French, UiLanguage::Italian, UiLanguage::Portuguese };
} // namespace

// Other currencies keep their code after the amount, and intervals other than month stay
// untranslated, as in 12,50 USD/year for French. Negative amounts split by truncating division:
// -1005 gives whole part -1005/100 = -10 and remainder -5, written as 05, so -10,05. For the
// lowest int, -2147483648 / 100 = -21474836 and the remainder -48 becomes 48, so no value
// overflows.
TEST (ClubPrice, FormatsEveryLanguageCurrencyAndSign)
{
    const struct
    {
        // Amount in hundredths: 999 is written as 9.99 and 7 as 0.07, the fraction always padded
        // to two digits.
        int minor;
        const char* currency;
        const char* interval;
        UiLanguage language;
        const char* expected;
    } cases[] = {
        { 999, "EUR", "month", UiLanguage::English, "€9.99/month" },
        { 999, "EUR", "month", UiLanguage::Spanish, "9,99 €/mes" },
        { 999, "EUR", "month", UiLanguage::German, "9,99 €/Monat" },
        { 999, "EUR", "month", UiLanguage::French, "9,99 €/mois" },
        { 999, "EUR", "month", UiLanguage::Italian, "9,99 €/mese" },
        { 999, "EUR", "month", UiLanguage::Portuguese, "9,99 €/mês" },
        { 1250, "USD", "year", UiLanguage::French, "12,50 USD/year" },
        { 1250, "USD", "month", UiLanguage::English, "12.50 USD/month" },
        { 1005, "EUR", "month", UiLanguage::English, "€10.05/month" },
        { 1499, "EUR", "week", UiLanguage::Spanish, "14,99 €/week" },
        { 0, "EUR", "month", UiLanguage::English, "€0.00/month" },
        { 7, "EUR", "month", UiLanguage::Spanish, "0,07 €/mes" },
        { 100, "EUR", "month", UiLanguage::English, "€1.00/month" },
        // Truncated toward zero, the remainder's absolute value as the fraction.
        { -999, "EUR", "month", UiLanguage::English, "€-9.99/month" },
        { -1005, "GBP", "month", UiLanguage::German, "-10,05 GBP/Monat" },
        // A whole part of 0 carries no sign, so the sign is written for it.
        { -5, "EUR", "month", UiLanguage::Spanish, "-0,05 €/mes" },
        { 2147483647, "EUR", "month", UiLanguage::English, "€21474836.47/month" },
        { -2147483647 - 1, "EUR", "month", UiLanguage::English, "€-21474836.48/month" },
        // Outside the six languages: English.
        { 999, "EUR", "month", static_cast<UiLanguage> (9), "€9.99/month" },
        { 999, "EUR", "month", static_cast<UiLanguage> (-1), "€9.99/month" },
    };

    // The streamed minor, currency and language value identify which row failed.
    for (const auto& c : cases)
        EXPECT_EQ (kvl::formatClubPrice (c.minor, c.currency, c.interval, c.language), utf8 (c.expected)) << c.minor << " " << c.currency << " " << (int) c.language;
}

// Each key must be listed once and must resolve, in every language, to a non-empty text different
// from the key.
TEST (ClubText, EveryKeyHasSixDistinctlyLookedUpTexts)
{
    const auto keys = kvl::clubTextKeys();
    // Pins the table at 34 keys; adding or removing a key means changing this count.
    EXPECT_EQ (keys.size(), 34);

    for (const auto& key : keys)
    {
        // Searches again from just after the first hit, with case-sensitive comparison; -1 means
        // the key has no second copy.
        EXPECT_EQ (keys.indexOf (key, false, keys.indexOf (key) + 1), -1) << key << " appears twice";

        for (const auto language : allLanguages)
        {
            const auto text = kvl::clubText (language, key);
            // A text equal to the key would mean the lookup fell back, since a missing row returns
            // the key itself.
            EXPECT_TRUE (text.isNotEmpty() && text != key) << key << " " << (int) language;
        }
    }
}

// Each language reads its own column, cast language values 6 and -3 get the English text, and keys
// that differ by case, by a trailing space or are empty come back unchanged.
TEST (ClubText, LooksUpColumnsExactlyAndFallsBack)
{
    const struct
    {
        UiLanguage language;
        const char* key;
        const char* expected;
    } cases[] = {
        { UiLanguage::Spanish, "manage", "GESTIONAR SUSCRIPCIÓN" },
        { UiLanguage::English, "manage", "MANAGE SUBSCRIPTION" },
        { UiLanguage::German, "manage", "ABONNEMENT VERWALTEN" },
        { UiLanguage::French, "manage", "GÉRER L'ABONNEMENT" },
        { UiLanguage::Italian, "manage", "GESTISCI ABBONAMENTO" },
        { UiLanguage::Portuguese, "manage", "GERIR SUBSCRIÇÃO" },
        { UiLanguage::French, "standalone_app_separate", "Application autonome %s : mise à jour séparée." },
        { UiLanguage::German, "tax_included", "inkl. MwSt." },
        { UiLanguage::Portuguese, "per_month", "/mês" },
        { UiLanguage::Italian, "checking", "Controllo di Tavrin Club..." },
        { UiLanguage::French, "no_plugins", "Le serveur ne confirme aucun plugin d'abonnement." },
        { UiLanguage::Spanish, "version_up_to_date", "AL DÍA" },
        { UiLanguage::Portuguese, "club_package_unavailable", "Transferência indisponível. Atualiza o Club." },
        { static_cast<UiLanguage> (6), "version_up_to_date", "UP TO DATE" },
        { static_cast<UiLanguage> (-3), "plus_need", "Available only with a current Club PLUS plan" },
        // Keys compare exactly: a missing row gives the key back.
        { UiLanguage::German, "no_such_key", "no_such_key" },
        { UiLanguage::Spanish, "Manage", "Manage" },
        { UiLanguage::Spanish, "manage ", "manage " },
        { UiLanguage::Spanish, "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kvl::clubText (c.language, c.key), utf8 (c.expected)) << c.key << " " << (int) c.language;
}

// A plan gets a price only when price_minor is a positive integer that fits an int, currency is
// exactly EUR, interval is month and tax_included is the boolean true. Any other entry leaves the
// shop fallback. Among valid entries for the same plan the later one wins, an invalid later entry
// leaves the earlier price, non-object elements are skipped, and a document that is not an array
// yields no prices.
TEST (ClubPlans, OnlyWellFormedMonthlyEuroPlansWithTaxShowAPrice)
{
    // English expectations, since every table case below asks for UiLanguage::English.
    const auto unavailable = utf8 ("Price available in the shop");
    const auto club = utf8 ("€9.99/month · VAT included");
    const auto plus = utf8 ("€14.99/month · VAT included");

    // club and plus hold the expected line for each plan; what names the case in failure messages.
    const struct
    {
        const char* plans;
        juce::String club, plus;
        const char* what;
    } cases[] = {
        { R"([{"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":true},
              {"plan":"plus","price_minor":1499,"currency":"EUR","interval":"month","tax_included":true}])",
          club,
          plus,
          "both valid" },
        { R"([{"plan":"club","price_minor":"999","currency":"EUR","interval":"month","tax_included":true}])", unavailable, unavailable, "price as a string" },
        { R"([{"plan":"club","price_minor":9.99,"currency":"EUR","interval":"month","tax_included":true}])", unavailable, unavailable, "price as a fraction" },
        { R"([{"plan":"club","price_minor":0,"currency":"EUR","interval":"month","tax_included":true}])", unavailable, unavailable, "price zero" },
        { R"([{"plan":"club","price_minor":-999,"currency":"EUR","interval":"month","tax_included":true}])", unavailable, unavailable, "negative price" },
        { R"([{"plan":"club","price_minor":99999999999,"currency":"EUR","interval":"month","tax_included":true}])", unavailable, unavailable, "price beyond an int" },
        { R"([{"plan":"club","currency":"EUR","interval":"month","tax_included":true}])", unavailable, unavailable, "price missing" },
        { R"([{"plan":"club","price_minor":999,"currency":"USD","interval":"month","tax_included":true}])", unavailable, unavailable, "other currency" },
        { R"([{"plan":"club","price_minor":999,"currency":"eur","interval":"month","tax_included":true}])", unavailable, unavailable, "currency in lower case" },
        { R"([{"plan":"club","price_minor":999,"currency":"EUR","interval":"year","tax_included":true}])", unavailable, unavailable, "other interval" },
        { R"([{"plan":"club","price_minor":999,"currency":"EUR","interval":"month"}])", unavailable, unavailable, "tax_included missing" },
        { R"([{"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":false}])", unavailable, unavailable, "tax not included" },
        { R"([{"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":"true"}])", unavailable, unavailable, "tax_included as a string" },
        { R"([{"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":1}])", unavailable, unavailable, "tax_included as a number" },
        { R"([{"plan":"gold","price_minor":999,"currency":"EUR","interval":"month","tax_included":true}])", unavailable, unavailable, "unknown plan" },
        { R"([{"plan":"club","price_minor":899,"currency":"EUR","interval":"month","tax_included":true},
              {"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":true}])",
          club,
          unavailable,
          "two club plans: the later wins" },
        { R"([{"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":true},
              {"plan":"club","price_minor":"1299","currency":"EUR","interval":"month","tax_included":true}])",
          club,
          unavailable,
          "an invalid later plan does not overwrite" },
        { R"([null, 5, "club", [], {"plan":"plus","price_minor":1499,"currency":"EUR","interval":"month","tax_included":true}])", unavailable, plus, "junk elements are skipped" },
        { R"({"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":true})", unavailable, unavailable, "an object instead of an array" },
        { "null", unavailable, unavailable, "no plans" },
    };

    for (const auto& c : cases)
    {
        const auto prices = kvl::clubPlanPrices (json (c.plans), UiLanguage::English);
        EXPECT_EQ (prices.club, c.club) << c.what;
        EXPECT_EQ (prices.plus, c.plus) << c.what;
    }

    // The language shapes both the price line and the fallback: German writes comma decimals, the
    // euro sign after the amount, and its own tax and shop texts.
    const auto german = kvl::clubPlanPrices (json (R"([{"plan":"plus","price_minor":1499,"currency":"EUR","interval":"month","tax_included":true}])"), UiLanguage::German);
    EXPECT_EQ (german.plus, utf8 ("14,99 €/Monat · inkl. MwSt."));
    EXPECT_EQ (german.club, utf8 ("Preis im Shop verfügbar"));
}
