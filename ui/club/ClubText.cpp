/*
 * Supplies the Club section's texts in six languages and turns server price data into display
 * strings. A fixed table maps each key to one text per language, and clubText picks the column for
 * the language, falling back to English for any value outside the six. formatClubPrice builds a
 * price string from minor units. clubPlanPrices walks a "plans" array, keeps only elements whose
 * fields pass strict type and value checks, and formats them through formatClubPrice.
 */
#include "ui/club/ClubText.h"

#include "platform/UntrustedJson.h"

#include <array>
#include <cstdlib>
#include <limits>

namespace kvl
{
namespace
{
    // One table row: a lookup key and its texts. texts is indexed by the integer value of
    // UiLanguage, so the column order here has to follow that enum's order.
    struct ClubTextRow
    {
        const char* key;
        std::array<const char*, 6> texts; // es, en, de, fr, it, pt
    };

    // clang-format off
    const ClubTextRow clubTextRows[] = {
        { "per_month", { "/mes", "/month", "/Monat", "/mois", "/mese", "/mês" } },
        { "subscription", { "Tu suscripción", "Your subscription", "Dein Abonnement", "Ton abonnement", "Il tuo abbonamento", "A tua subscrição" } },
        { "sign_in", { "Inicia sesión para consultar Club", "Sign in to check Club", "Melde dich an, um Club zu prüfen", "Connecte-toi pour consulter Club", "Accedi per controllare Club", "Inicia sessão para consultar o Club" } },
        { "club_name", { "Club", "Club", "Club", "Club", "Club", "Club" } },
        { "plus_name", { "Club PLUS", "Club PLUS", "Club PLUS", "Club PLUS", "Club PLUS", "Club PLUS" } },
        { "no_subscription", { "Sin suscripción Club activa", "No active Club subscription", "Kein aktives Club-Abonnement", "Aucun abonnement Club actif", "Nessun abbonamento Club attivo", "Sem subscrição Club ativa" } },
        { "unavailable", { "Servicio temporalmente no disponible", "Service temporarily unavailable", "Dienst vorübergehend nicht verfügbar", "Service temporairement indisponible", "Servizio temporaneamente non disponibile", "Serviço temporariamente indisponível" } },
        { "manage", { "GESTIONAR SUSCRIPCIÓN", "MANAGE SUBSCRIPTION", "ABONNEMENT VERWALTEN", "GÉRER L'ABONNEMENT", "GESTISCI ABBONAMENTO", "GERIR SUBSCRIÇÃO" } },
        { "included", { "Plugins incluidos", "Included plugins", "Enthaltene Plugins", "Plugins inclus", "Plugin inclusi", "Plugins incluídos" } },
        { "no_plugins", { "El servidor no confirma plugins de suscripción.", "The server does not confirm any subscription plugins.", "Der Server bestätigt keine Abo-Plugins.", "Le serveur ne confirme aucun plugin d'abonnement.", "Il server non conferma plugin in abbonamento.", "O servidor não confirma plugins da subscrição." } },
        { "version_installed", { "Instalada %s", "Installed %s", "Installiert %s", "Installée %s", "Installata %s", "Instalada %s" } },
        { "version_available", { "Disponible %s", "Available %s", "Verfügbar %s", "Disponible %s", "Disponibile %s", "Disponível %s" } },
        { "version_not_installed", { "SIN INSTALAR", "NOT INSTALLED", "NICHT INSTALLIERT", "NON INSTALLÉ", "NON INSTALLATO", "NÃO INSTALADO" } },
        { "version_unknown", { "VERSIÓN DESCONOCIDA", "VERSION UNKNOWN", "VERSION UNBEKANNT", "VERSION INCONNUE", "VERSIONE SCONOSCIUTA", "VERSÃO DESCONHECIDA" } },
        { "version_up_to_date", { "AL DÍA", "UP TO DATE", "AKTUELL", "À JOUR", "AGGIORNATO", "ATUALIZADO" } },
        { "version_update_available", { "ACTUALIZACIÓN DISPONIBLE", "UPDATE AVAILABLE", "UPDATE VERFÜGBAR", "MISE À JOUR DISPONIBLE", "AGGIORNAMENTO DISPONIBILE", "ATUALIZAÇÃO DISPONÍVEL" } },
        { "standalone_app_separate", { "App independiente %s: actualización separada.", "Standalone app %s: separate update.", "Eigenständige App %s: separates Update.", "Application autonome %s : mise à jour séparée.", "App autonoma %s: aggiornamento separato.", "App independente %s: atualização separada." } },
        { "club_preview_description", { "Disponible con una suscripción Club vigente.", "Available with a current Club subscription.", "Mit gültigem Club-Abonnement verfügbar.", "Disponible avec un abonnement Club en cours.", "Disponibile con un abbonamento Club attivo.", "Disponível com uma subscrição Club ativa." } },
        { "club_not_in_plan", { "Este plugin no está incluido en tu plan Club.", "This plugin is not included in your Club plan.", "Dieses Plugin ist nicht in deinem Club-Abo enthalten.", "Ce plugin n'est pas inclus dans votre formule Club.", "Questo plugin non è incluso nel tuo piano Club.", "Este plugin não está incluído no teu plano Club." } },
        { "club_package_unavailable", { "Descarga no disponible. Actualiza Club.", "Download unavailable. Refresh Club.", "Download nicht verfügbar. Club aktualisieren.", "Téléchargement indisponible. Actualisez Club.", "Download non disponibile. Aggiorna Club.", "Transferência indisponível. Atualiza o Club." } },
        { "install_plugin", { "DESCARGAR E INSTALAR", "DOWNLOAD AND INSTALL", "LADEN UND INSTALLIEREN", "TÉLÉCHARGER ET INSTALLER", "SCARICA E INSTALLA", "TRANSFERIR E INSTALAR" } },
        { "update_plugin", { "ACTUALIZAR", "UPDATE", "AKTUALISIEREN", "METTRE À JOUR", "AGGIORNA", "ATUALIZAR" } },
        { "reinstall_plugin", { "REINSTALAR", "REINSTALL", "NEU INSTALLIEREN", "RÉINSTALLER", "REINSTALLA", "REINSTALAR" } },
        { "plugins_body", { "Plugins actuales y futuros elegibles", "Current and future eligible plugins", "Aktuelle und künftige berechtigte Plugins", "Plugins actuels et futurs éligibles", "Plugin attuali e futuri idonei", "Plugins atuais e futuros elegíveis" } },
        { "plus_extra", { "Presets, tutoriales, samples y recursos PLUS", "Presets, tutorials, samples and PLUS resources", "Presets, Tutorials, Samples und PLUS-Inhalte", "Presets, tutoriels, samples et ressources PLUS", "Preset, tutorial, sample e risorse PLUS", "Presets, tutoriais, samples e recursos PLUS" } },
        { "plus_title", { "Contenido exclusivo PLUS", "PLUS exclusive content", "Exklusive PLUS-Inhalte", "Contenu exclusif PLUS", "Contenuto esclusivo PLUS", "Conteúdo exclusivo PLUS" } },
        { "plus_empty", { "Sin contenido PLUS confirmado por el servidor", "No PLUS content confirmed by the server", "Keine vom Server bestätigten PLUS-Inhalte", "Aucun contenu PLUS confirmé par le serveur", "Nessun contenuto PLUS confermato dal server", "Nenhum conteúdo PLUS confirmado pelo servidor" } },
        { "plus_need", { "Disponible solo con Club PLUS vigente", "Available only with a current Club PLUS plan", "Nur mit gültigem Club PLUS verfügbar", "Disponible seulement avec Club PLUS en cours", "Disponibile solo con Club PLUS vigente", "Disponível apenas com Club PLUS vigente" } },
        { "open_library", { "ABRIR BIBLIOTECA", "OPEN LIBRARY", "BIBLIOTHEK ÖFFNEN", "OUVRIR LA BIBLIOTHÈQUE", "APRI LIBRERIA", "ABRIR BIBLIOTECA" } },
        { "price_note", { "El precio informado no demuestra una suscripción activa.", "The displayed price does not prove an active subscription.", "Der angezeigte Preis beweist kein aktives Abonnement.", "Le prix affiché ne prouve pas un abonnement actif.", "Il prezzo mostrato non dimostra un abbonamento attivo.", "O preço apresentado não prova uma subscrição ativa." } },
        { "price_unavailable", { "Precio disponible en la tienda", "Price available in the shop", "Preis im Shop verfügbar", "Prix disponible en boutique", "Prezzo disponibile nel negozio", "Preço disponível na loja" } },
        { "tax_included", { "IVA incluido", "VAT included", "inkl. MwSt.", "TVA incluse", "IVA inclusa", "IVA incluído" } },
        { "checking", { "Consultando Tavrin Club...", "Checking Tavrin Club...", "Tavrin Club wird geprüft...", "Vérification de Tavrin Club...", "Controllo di Tavrin Club...", "A consultar o Tavrin Club..." } },
        { "consulted", { "Estado Club consultado en el servidor.", "Club status checked with the server.", "Club-Status beim Server geprüft.", "État Club vérifié auprès du serveur.", "Stato Club verificato sul server.", "Estado Club consultado no servidor." } },
    };
    // clang-format on

    int column (UiLanguage language)
    {
        // Any value outside 0 to 5 reads the English column, so an enum value beyond the six
        // columns never indexes past the array.
        const auto index = static_cast<int> (language);
        return index >= 0 && index <= 5 ? index : static_cast<int> (UiLanguage::English);
    }

    bool isTrue (const juce::var& value)
    {
        // Only a JSON boolean true passes. The string "true" or the number 1 do not, so a plan
        // needs a real boolean tax_included.
        return value.isBool() && static_cast<bool> (value);
    }

    bool isText (const juce::var& value, const char* expected)
    {
        // Exact, case-sensitive match on a string value. A number or a missing property fails even
        // if it would print as the expected text.
        return value.isString() && value.toString() == expected;
    }
} // namespace

juce::String clubText (UiLanguage language, const juce::String& key)
{
    // Linear search in which the first row with the key wins. The texts are UTF-8 literals with
    // accented characters, hence fromUTF8 rather than the plain char* constructor.
    for (const auto& row : clubTextRows)
        if (key == row.key)
            return juce::String::fromUTF8 (row.texts[(size_t) column (language)]);

    // An unknown key comes back as itself, so a missing row shows the raw key on screen instead of
    // an empty label.
    return key;
}

juce::StringArray clubTextKeys()
{
    juce::StringArray keys;

    // One key per row, in table order.
    for (const auto& row : clubTextRows)
        keys.add (row.key);

    return keys;
}

juce::String formatClubPrice (int minor, const juce::String& currency, const juce::String& interval, UiLanguage language)
{
    // Only English uses a decimal point and a leading euro sign. A language outside the six also
    // counts as English here, because it goes through column().
    const bool english = column (language) == static_cast<int> (UiLanguage::English);
    // Integer division truncates toward zero. 999 gives whole 9 and cents 99, while -105 gives
    // whole -1 and cents abs(-5) = 5, so the sign rides on whole and the result is "-1.05".
    const int whole = minor / 100;
    const int cents = std::abs (minor % 100);

    // The whole part of -0.05 is 0, which carries no sign of its own.
    const juce::String sign = minor < 0 && whole == 0 ? "-" : "";
    // Cents are padded to two digits, so 1205 reads 12.05 or 12,05, not 12.5.
    const auto number = sign + juce::String (whole) + (english ? "." : ",") + juce::String (cents).paddedLeft ('0', 2);
    // Only the interval "month" is translated. Any other interval is shown as given after a slash,
    // e.g. "/year".
    const auto period = interval == "month" ? clubText (language, "per_month") : "/" + interval;

    // EUR is the only currency shown with a symbol. English gives "€9.99/month" for 999, and other
    // languages give "9,99 €/mes" with a space before the sign.
    if (currency == "EUR")
        return english ? juce::String::fromUTF8 ("€") + number + period
                       : number + juce::String::fromUTF8 (" €") + period;

    // Other currencies put the code after the number. For example 1250, "USD", "year" in Spanish
    // gives "12,50 USD/year".
    return number + " " + currency + period;
}

ClubPrices clubPlanPrices (const juce::var& plans, UiLanguage language)
{
    ClubPrices prices;
    // Both prices start as the "price unavailable" text, so a plan with no valid element, or plans
    // that is not an array, still shows a label.
    prices.club = prices.plus = clubText (language, "price_unavailable");

    // getArray gives null for anything but an array, which skips the loop entirely.
    if (const auto* list = plans.getArray())
    {
        for (const auto& plan : *list)
        {
            const auto minor = plan["price_minor"];

            // Every condition must hold: an integer price above zero and no larger than the int
            // maximum, so the cast below keeps its value, plus EUR, monthly, and tax included. A
            // failing element is skipped, and the loop goes on.
            if (! platform::isJsonInteger (minor) || (juce::int64) minor <= 0 || (juce::int64) minor > std::numeric_limits<int>::max()
                || ! isText (plan["currency"], "EUR") || ! isText (plan["interval"], "month") || ! isTrue (plan["tax_included"]))
                continue;

            // Example: 999 in English becomes "€9.99/month · VAT included". The currency and
            // interval are passed as literals because the filter has already fixed them.
            const auto text = formatClubPrice ((int) minor, "EUR", "month", language) + juce::String::fromUTF8 (" · ") + clubText (language, "tax_included");

            // A later valid element for the same plan overwrites an earlier one. Elements whose
            // plan is neither "club" nor "plus" are formatted but dropped.
            if (isText (plan["plan"], "club"))
                prices.club = text;
            else if (isText (plan["plan"], "plus"))
                prices.plus = text;
        }
    }

    return prices;
}
} // namespace kvl
