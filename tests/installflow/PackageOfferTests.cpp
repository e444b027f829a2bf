/*
 * Unit tests for the functions that turn a downloads answer into one package offer or a failure
 * text. They cover the product and Club readers, readDownloads, which picks between their rules by
 * product and route, and chooseCompanionPackage. Each case builds an ApiResponse from JSON text
 * and an optional error and finds the product in the catalog or makes a stub. It then compares a
 * one-line description of the reading with the expected text. So each expectation fixes the chosen
 * file name, URL and version, or the exact failure wording and whether it is reported as an error
 * or a message.
 */
#include "install/PackageOffer.h"

#include <gtest/gtest.h>

using kvl::ApiResponse;
using kvl::Product;

namespace
{
// JUCE takes a plain char* as ASCII, so expected texts with accents are decoded as UTF-8.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// A catalog product if the slug is listed, so its real kind and rules apply; otherwise a stub with
// the slug and the given kind.
Product product (const char* slug, const char* kind = "full")
{
    for (const auto& p : kvl::catalog())
        if (p.slug == slug)
            return p;

    Product p;
    p.slug = slug;
    p.kind = kind;
    return p;
}

ApiResponse answered (const char* json, const char* error = "")
{
    ApiResponse response;
    // A non-empty error marks the response as a failed request with status 404; the JSON is parsed
    // either way.
    response.status = juce::String (error).isEmpty() ? 200 : 404;
    response.json = juce::JSON::parse (juce::String (json));
    response.error = error;
    return response;
}

/** A reading as one line: the offer's name, address and version, or the
    failure with "error:" or "message:" before it. */
juce::String describe (const kvl::PackageReading& reading)
{
    // With an offer, the reading becomes its name, URL and version joined by " | ".
    if (reading.offer)
        return reading.offer->fileName + " | " + reading.offer->url + " | " + reading.offer->version;

    // With no offer, the prefix shows whether the failure is an error or a message, which the job
    // reports in different fields.
    return (reading.failureIsError ? "error: " : "message: ") + reading.failure;
}

struct ReadingCase
{
    const char* name;
    const char* slug;
    const char* json;
    const char* error;
    const char* expected;
};

// Takes the reader as a function pointer so the product and Club tables share one loop; each
// failure is tagged with its case name.
void checkReadings (const std::vector<ReadingCase>& cases, kvl::PackageReading (*read) (const ApiResponse&, const Product&))
{
    for (const auto& c : cases)
        EXPECT_EQ (describe (read (answered (c.json, c.error), product (c.slug))), utf8 (c.expected)) << c.name;
}
} // namespace

// Product rules: a failed request becomes an error, and the first package wins. A package without
// a version takes current_version. A path-like filename is cut down to a plain name. The product
// and platform of an ordinary answer are ignored, and free products must name this platform.
TEST (ProductPackage, FirstPackageOfAnOrdinaryAnswerOrTheTextThatEndsTheJob)
{
    checkReadings ({
                       { "request failed", "drumforge_pro", "{}", "No existe", "error: No existe" },
                       { "first package, its version", "drumforge_pro", R"({"downloads":[{"filename":"Drumforge.pkg","url":"https://h/D.pkg","version":"1.0.54"},{"filename":"Other.pkg","url":"https://h/O.pkg","version":"2"}]})", "", "Drumforge.pkg | https://h/D.pkg | 1.0.54" },
                       { "answer version when the package has none", "drumforge_pro", R"({"current_version":"1.1","downloads":[{"filename":"D.pkg","url":"https://h/D.pkg"}]})", "", "D.pkg | https://h/D.pkg | 1.1" },
                       { "server path reduced to a safe name", "drumforge_pro", R"({"downloads":[{"filename":"../../Velmira 1.2 (macOS).pkg","url":"https://h/x","version":"1"}]})", "", "Velmira 1.2 macOS.pkg | https://h/x | 1" },
                       { "ordinary answer for another product is not checked", "drumforge_pro", R"({"product":"other","platform":"windows","downloads":[{"filename":"D.pkg","url":"https://h/D.pkg","version":"1"}]})", "", "D.pkg | https://h/D.pkg | 1" },
                       { "no downloads", "drumforge_pro", R"({"downloads":[],"message":"Nada"})", "", "message: No hay un instalador compatible publicado para esta compra." },
                       { "downloads not a list", "drumforge_pro", R"({"downloads":{"filename":"D.pkg"}})", "", "message: No hay un instalador compatible publicado para esta compra." },
                       { "shell script", "drumforge_pro", R"({"downloads":[{"filename":"Velmira.sh","url":"https://h/V.sh","version":"1"}]})", "", "message: El servidor devolvió un paquete no permitido." },
                       { "plain HTTP", "drumforge_pro", R"({"downloads":[{"filename":"Velmira.pkg","url":"http://h/V.pkg","version":"1"}]})", "", "message: El servidor devolvió un paquete no permitido." },
                       { "scheme in capitals", "drumforge_pro", R"({"downloads":[{"filename":"Velmira.pkg","url":"HTTPS://h/V.pkg","version":"1"}]})", "", "message: El servidor devolvió un paquete no permitido." },
                       { "free answer without platform", "kvl-levelscope", R"({"downloads":[{"filename":"L.pkg","url":"https://h/L.pkg","version":"1.1"}]})", "", "error: El servidor devolvio una plataforma incorrecta para Levelscope." },
                       { "free answer for another platform", "kvl-levelscope", R"({"platform":"windows","downloads":[{"filename":"L.pkg","url":"https://h/L.pkg","version":"1.1"}]})", "", "error: El servidor devolvio una plataforma incorrecta para Levelscope." },
                       { "free answer for this platform", "kvl-levelscope", R"({"platform":"macos","downloads":[{"filename":"L.pkg","url":"https://h/L.pkg","version":"1.1"}]})", "", "L.pkg | https://h/L.pkg | 1.1" },
                       { "free product explains the missing package", "kvl-levelscope", R"({"platform":"macos","downloads":[],"message":"Sin build para macOS"})", "", "message: Sin build para macOS" },
                       { "free product without an explanation", "kvl-levelscope", R"({"platform":"macos"})", "", "message: No hay un instalador compatible publicado para esta compra." },
                   },
                   kvl::readProductPackage);
}

// Club rules: a failed request is only a message. Platform and product must match when given, a
// capitalised scheme is accepted, and an address needs a host.
TEST (ClubPackage, AnswerMustBeForThisPlatformAndProductAndOfferAnUsablePackage)
{
    checkReadings ({
                       { "request failed", "drumforge_pro", "{}", "Sin Club", "message: Sin Club" },
                       { "matching answer", "drumforge_pro", R"({"platform":"macos","product":"drumforge_pro","downloads":[{"filename":"D.dmg","url":"https://h/D.dmg","version":"1.2"}]})", "", "D.dmg | https://h/D.dmg | 1.2" },
                       { "platform and product may be left out", "drumforge_pro", R"({"platform":"","downloads":[{"filename":"D.dmg","url":"https://h/D.dmg"}],"current_version":"1.3"})", "", "D.dmg | https://h/D.dmg | 1.3" },
                       { "scheme in capitals", "drumforge_pro", R"({"downloads":[{"filename":"D.pkg","url":"HTTPS://h/D.pkg","version":"1"}]})", "", "D.pkg | HTTPS://h/D.pkg | 1" },
                       { "another platform", "drumforge_pro", R"({"platform":"windows","downloads":[{"filename":"D.pkg","url":"https://h/D.pkg"}]})", "", "message: El servidor devolvió una plataforma Club incorrecta." },
                       { "another product", "drumforge_pro", R"({"product":"tavrin-velmira","downloads":[{"filename":"D.pkg","url":"https://h/D.pkg"}]})", "", "message: El servidor devolvió otro producto Club." },
                       { "nothing offered, with a text", "drumforge_pro", R"({"downloads":[],"message":"Fuera del plan"})", "", "message: Fuera del plan" },
                       { "nothing offered", "drumforge_pro", R"({})", "", "message: No hay instalador Club compatible publicado." },
                       { "plain HTTP", "drumforge_pro", R"({"downloads":[{"filename":"D.pkg","url":"http://h/D.pkg"}]})", "", "message: El servidor devolvió un ticket Club o paquete no permitido." },
                       { "address without a host", "drumforge_pro", R"({"downloads":[{"filename":"D.pkg","url":"https:///D.pkg"}]})", "", "message: El servidor devolvió un ticket Club o paquete no permitido." },
                       { "shell script", "drumforge_pro", R"({"downloads":[{"filename":"D.sh","url":"https://h/D.sh"}]})", "", "message: El servidor devolvió un ticket Club o paquete no permitido." },
                       { "companion skips a combined package", "tavrin-velmira-fx", R"({"downloads":[{"filename":"Velmira + Velmira FX.zip","url":"https://h/both.zip","version":"3.0.18"},{"filename":"Velmira FX.pkg","url":"https://h/fx.pkg","version":"3.0.18"}]})", "", "Velmira FX.pkg | https://h/fx.pkg | 3.0.18" },
                       { "companion with nothing of its own", "tavrin-velmira-fx", R"({"downloads":[{"filename":"Velmira.pkg","url":"https://h/v.pkg","version":"3.1"}]})", "", "message: El servidor no ha publicado un instalador Velmira FX para esta plataforma." },
                   },
                   kvl::readClubPackage);
}

TEST (DownloadsRoute, CompanionAndClubAnswersFollowTheClubRulesOthersTheProductRules)
{
    // The answer names a product other than both slugs, so only the Club rules refuse it.
    const auto forOtherProduct = answered (R"({"product":"someone-else","downloads":[{"filename":"Velmira FX.pkg","url":"https://h/fx.pkg","version":"3.0.18"}]})");
    const auto otherProduct = utf8 ("message: El servidor devolvió otro producto Club.");

    // The companion follows the Club rules even when the Club flag is false.
    EXPECT_EQ (describe (kvl::readDownloads (forOtherProduct, product ("tavrin-velmira-fx"), false)), otherProduct);
    EXPECT_EQ (describe (kvl::readDownloads (forOtherProduct, product ("tavrin-velmira"), true)), otherProduct);
    // The flagship off the Club route follows the product rules, which ignore the product field.
    EXPECT_EQ (describe (kvl::readDownloads (forOtherProduct, product ("tavrin-velmira"), false)), "Velmira FX.pkg | https://h/fx.pkg | 3.0.18");

    // The Club rules accept the scheme in capitals; the job does not, on any route.
    const auto capitals = answered (R"({"downloads":[{"filename":"Velmira FX.pkg","url":"HTTPS://h/fx.pkg","version":"3.0.18"}]})");
    const auto refused = utf8 ("message: El servidor devolvió un paquete no permitido.");

    // The same refusal on all three routes, even though the Club rules alone accept a capitalised
    // scheme.
    EXPECT_EQ (describe (kvl::readDownloads (capitals, product ("tavrin-velmira-fx"), false)), refused);
    EXPECT_EQ (describe (kvl::readDownloads (capitals, product ("tavrin-velmira"), true)), refused);
    EXPECT_EQ (describe (kvl::readDownloads (capitals, product ("tavrin-velmira"), false)), refused);
}

// Returns the chosen index into the list, or -1 when no entry is the companion's own installer for
// this platform.
TEST (CompanionPackage, OnlyItsOwnInstallerForThisPlatformPreferringTheCatalogVersion)
{
    struct Case
    {
        const char* name;
        const char* downloads;
        int expected;
    };

    // "catalog version second" gives 1 because 3.0.18 is preferred over the earlier 3.0.17.
    // "catalog version for another platform" gives 1 because the Windows entry is skipped before
    // versions are compared.
    const Case cases[] = {
        { "combined package first, own package second", R"([{"filename":"Velmira_VelmiraFX_3.0.18.zip","version":"3.0.18"},{"filename":"Velmira FX 3.0.18.pkg","version":"3.0.18"}])", 1 },
        { "catalog version second", R"([{"filename":"Velmira-FX-3.0.17.pkg","version":"3.0.17"},{"filename":"Velmira-FX-3.0.18.dmg","version":"3.0.18"}])", 1 },
        { "no catalog version: first match", R"([{"filename":"Velmira.pkg","version":"3.0.18"},{"filename":"VelmiraFX-3.0.16.zip","version":"3.0.16"},{"filename":"VelmiraFX-3.0.17.zip","version":"3.0.17"}])", 1 },
        { "flagship after the companion's name", R"([{"filename":"VelmiraFX with Velmira.pkg","version":"3.0.18"}])", -1 },
        { "name repeated", R"([{"filename":"velmira_fx-velmirafx.PKG","version":"1"}])", 0 },
        { "path in the name", R"([{"filename":"../mac/Velmira FX.pkg"}])", 0 },
        { "flagship only", R"([{"filename":"Velmira 3.1.pkg","version":"3.0.18"}])", -1 },
        { "Windows installer", R"([{"filename":"Velmira FX.exe","version":"3.0.18"}])", -1 },
        { "script", R"([{"filename":"Velmira FX.sh","version":"3.0.18"}])", -1 },
        { "another platform", R"([{"filename":"Velmira FX.pkg","version":"3.0.18","platform":"windows"}])", -1 },
        { "this platform", R"([{"filename":"Velmira FX.pkg","platform":"macos"}])", 0 },
        { "empty platform", R"([{"filename":"Velmira FX.pkg","platform":""}])", 0 },
        { "catalog version for another platform", R"([{"filename":"Velmira FX.pkg","version":"3.0.18","platform":"windows"},{"filename":"Velmira FX.pkg","version":"3.0.17"}])", 1 },
        { "not a list", R"({"filename":"Velmira FX.pkg"})", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kvl::chooseCompanionPackage (juce::JSON::parse (juce::String (c.downloads)), "3.0.18"), c.expected) << c.name;
}
