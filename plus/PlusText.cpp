/*
 * Turns PLUS endpoint failures into user messages and seconds into clock-style text, each in
 * Spanish or English through the bilingual helper. friendlyError tests specific status and code
 * pairs before the bare status, so the order of its checks decides the message.
 */
#include "plus/PlusText.h"

#include "platform/Bilingual.h"

#include <algorithm>
#include <cmath>

namespace kvl::plus
{
juce::String friendlyError (const ApiResponse& response, bool spanish)
{
    const auto status = response.status;
    // A missing code gives empty text, which matches no code test and leaves the status alone to
    // decide.
    const auto code = response.json.getProperty ("code", {}).toString();
    const auto say = [spanish] (const char* es, const char* en)
    { return platform::bilingual (spanish, es, en); };

    // Must stay before the bare 401 test, or expired media access would read as an expired
    // session.
    if (status == 401 && code == "media_access_expired")
        return say ("El permiso temporal del v\xc3\xad"
                    "deo ha caducado. Reintenta la reproducci\xc3\xb3n.",
                    "Video access has expired. Try playing again.");

    if (status == 401)
        return say ("Tu sesi\xc3\xb3n ha caducado. Vuelve a iniciar sesi\xc3\xb3n.",
                    "Your session has expired. Sign in again.");

    if (status == 403 && code == "pilot_forbidden")
        return say ("Esta cuenta no est\xc3\xa1 autorizada para el piloto de v\xc3\xad"
                    "deos PLUS.",
                    "This account is not authorised for the PLUS video pilot.");

    // Any other refusal is about the account's plan, not the connection.
    if (status == 403)
        return say ("Tu cuenta no tiene acceso a los v\xc3\xad"
                    "deos PLUS.",
                    "Your account does not have access to PLUS videos.");

    // Must stay before the bare 404 test, which would otherwise call a missing route a missing
    // video.
    if (status == 404 && code == "rest_no_route")
        return say ("El servidor a\xc3\xban no tiene la API de v\xc3\xad"
                    "deos. Actualiza KVL Club PLUS Videos a 0.2.0 y pulsa Actualizar.",
                    "The video API is missing on the server. Update KVL Club PLUS Videos to 0.2.0 and refresh.");

    if (status == 503 && code == "plus_dependencies_unavailable")
        return say ("La API de v\xc3\xad"
                    "deos est\xc3\xa1 instalada, pero falta activar KVL Center API o KVL Club Pilot Add-on en WordPress.",
                    "The video API is installed, but KVL Center API or KVL Club Pilot Add-on is inactive in WordPress.");

    if (status == 415)
        return say ("Formato de v\xc3\xad"
                    "deo incompatible. Utiliza MP4 H.264/AAC; H.265 requiere soporte del sistema.",
                    "Unsupported video format. Use MP4 H.264/AAC; H.265 requires system support.");

    if (status == 404)
        return say ("Este v\xc3\xad"
                    "deo no existe, se ha retirado o ya no est\xc3\xa1 publicado.",
                    "This video does not exist, has been removed or is no longer published.");

    if (status == 429)
        return say ("Espera unos segundos y vuelve a intentarlo.", "Wait a few seconds and try again.");

    // Every remaining status below 500 lands here, including 400 and any status that is not a real
    // HTTP answer.
    if (status < 500)
        return say ("No se pudo conectar con la biblioteca PLUS. Comprueba tu conexi\xc3\xb3n y reintenta.",
                    "Could not connect to the PLUS library. Check your connection and try again.");

    // Reached by 500 and above, including a 503 whose code is not the dependency one.
    return say ("El servidor de v\xc3\xad"
                "deos PLUS no est\xc3\xa1 disponible. Reintenta m\xc3\xa1s tarde.",
                "The PLUS video server is unavailable. Try again later.");
}

juce::String durationText (double seconds)
{
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return {};

    // Fractions are dropped and the value is clamped: 59.9 gives "0:59", 86400 or more gives
    // "24:00:00".
    const auto total = (juce::int64) std::min (seconds, 86400.0);
    const auto twoDigits = [] (juce::int64 n)
    { return juce::String (n).paddedLeft ('0', 2); };

    // Minutes are not padded below an hour: 65 gives "1:05", 600 gives "10:00".
    if (total < 3600)
        return juce::String (total / 60) + ":" + twoDigits (total % 60);

    // Example: 3725 gives 1, 2 and 5, shown as "1:02:05".
    return juce::String (total / 3600) + ":" + twoDigits (total / 60 % 60) + ":" + twoDigits (total % 60);
}
} // namespace kvl::plus
