/*
 * Checks PlusText's two text helpers. friendlyError maps a response's HTTP status and JSON error
 * code to a fixed message in Spanish or English. durationText turns seconds into a clock label.
 * answer builds the responses, and u decodes the UTF-8 literals so accented Spanish text compares
 * equal.
 */
#include "plus/PlusText.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// The raw error text is set on every response so that any message passing it through would fail
// the comparison. The JSON body is attached only when a code is given.
kvl::ApiResponse answer (int status, const juce::String& code = {})
{
    kvl::ApiResponse response;
    response.status = status;
    response.error = "shown nowhere";

    if (code.isNotEmpty())
        response.json = kvl::object ({ { "code", code }, { "message", "x" } });

    return response;
}

// Decodes as UTF-8, so the \xc3\xad style escapes become the accented characters the messages
// contain.
juce::String u (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

TEST (FriendlyError, EveryRowInBothLanguages)
{
    struct Case
    {
        int status;
        juce::String code;
        const char *es, *en;
    };

    const char* const connectionEs = "No se pudo conectar con la biblioteca PLUS. Comprueba tu conexi\xc3\xb3n y reintenta.";
    const char* const connectionEn = "Could not connect to the PLUS library. Check your connection and try again.";
    const char* const serverEs = "El servidor de v\xc3\xad"
                                 "deos PLUS no est\xc3\xa1 disponible. Reintenta m\xc3\xa1s tarde.";
    const char* const serverEn = "The PLUS video server is unavailable. Try again later.";
    const char* const missingEs = "Este v\xc3\xad"
                                  "deo no existe, se ha retirado o ya no est\xc3\xa1 publicado.";
    const char* const missingEn = "This video does not exist, has been removed or is no longer published.";

    // The same code can give different messages under different statuses. rest_no_route means a
    // missing API under 404 but an unsupported format under 415. plus_dependencies_unavailable
    // under 502 falls back to the server message. A 401 or 404 without a code uses that status's
    // default. Statuses 0, 200, 400 and 499 all give the connection message, whatever the code.
    const Case cases[] {
        { 401, "media_access_expired", "El permiso temporal del v\xc3\xad"
                                       "deo ha caducado. Reintenta la reproducci\xc3\xb3n.",
          "Video access has expired. Try playing again." },
        { 401, "invalid_token", "Tu sesi\xc3\xb3n ha caducado. Vuelve a iniciar sesi\xc3\xb3n.", "Your session has expired. Sign in again." },
        { 401, {}, "Tu sesi\xc3\xb3n ha caducado. Vuelve a iniciar sesi\xc3\xb3n.", "Your session has expired. Sign in again." },
        { 403, "pilot_forbidden", "Esta cuenta no est\xc3\xa1 autorizada para el piloto de v\xc3\xad"
                                  "deos PLUS.",
          "This account is not authorised for the PLUS video pilot." },
        { 403, "not_in_plan", "Tu cuenta no tiene acceso a los v\xc3\xad"
                              "deos PLUS.",
          "Your account does not have access to PLUS videos." },
        { 404, "rest_no_route", "El servidor a\xc3\xban no tiene la API de v\xc3\xad"
                                "deos. Actualiza KVL Club PLUS Videos a 0.2.0 y pulsa Actualizar.",
          "The video API is missing on the server. Update KVL Club PLUS Videos to 0.2.0 and refresh." },
        { 404, "video_not_found", missingEs, missingEn },
        { 404, {}, missingEs, missingEn },
        { 503, "plus_dependencies_unavailable", "La API de v\xc3\xad"
                                                "deos est\xc3\xa1 instalada, pero falta activar KVL Center API o KVL Club Pilot Add-on en WordPress.",
          "The video API is installed, but KVL Center API or KVL Club Pilot Add-on is inactive in WordPress." },
        { 503, "service_unavailable", serverEs, serverEn },
        { 500, {}, serverEs, serverEn },
        { 502, "plus_dependencies_unavailable", serverEs, serverEn },
        { 415, "rest_no_route", "Formato de v\xc3\xad"
                                "deo incompatible. Utiliza MP4 H.264/AAC; H.265 requiere soporte del sistema.",
          "Unsupported video format. Use MP4 H.264/AAC; H.265 requires system support." },
        { 429, {}, "Espera unos segundos y vuelve a intentarlo.", "Wait a few seconds and try again." },
        { 0, {}, connectionEs, connectionEn },
        { 400, "media_access_expired", connectionEs, connectionEn },
        { 499, {}, connectionEs, connectionEn },
        { 200, {}, connectionEs, connectionEn },
    };

    for (const auto& c : cases)
    {
        // The second argument chooses the language: true gives the Spanish text and false the
        // English.
        EXPECT_EQ (kvl::plus::friendlyError (answer (c.status, c.code), true), u (c.es)) << c.status << " " << c.code;
        EXPECT_EQ (kvl::plus::friendlyError (answer (c.status, c.code), false), u (c.en)) << c.status << " " << c.code;
    }
}

TEST (DurationText, Labels)
{
    // Zero, negative, NaN and infinite values give an empty label. Fractions are dropped, so 59.9
    // gives 0:59 and 0.5 gives 0:00. Hours appear from 3600. Values past 86400 stay at 24:00:00,
    // so 1e12 gives the same label as 86400.
    const std::pair<double, const char*> cases[] {
        { 0.0, "" },
        { -5.0, "" },
        { std::numeric_limits<double>::quiet_NaN(), "" },
        { std::numeric_limits<double>::infinity(), "" },
        { 0.5, "0:00" },
        { 9.0, "0:09" },
        { 59.9, "0:59" },
        { 61.0, "1:01" },
        { 600.0, "10:00" },
        { 3599.0, "59:59" },
        { 3600.0, "1:00:00" },
        { 3661.0, "1:01:01" },
        { 36000.0, "10:00:00" },
        { 86400.0, "24:00:00" },
        { 1.0e12, "24:00:00" },
    };

    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ (kvl::plus::durationText (seconds), expected) << seconds;
}
