/*
 * Turns a library card's download buttons grey and disabled while the service is unreachable, and
 * puts the reason in the install hint in the row's language.
 */
#include "ui/library/OfflineCard.h"

#include "platform/Bilingual.h"
#include "ui/Palette.h"

namespace kvl
{
void withoutService (CardModel& m, bool spanish)
{
    const auto off = [] (CardButton& button)
    {
        button.enabled = false;
        button.colour = palette::field;
        button.textColour = palette::muted;
    };

    off (m.install);

    // The primary button is switched off only when its action downloads a package.
    if (m.primaryAction == PrimaryAction::downloadPackage)
        off (m.primary);

    m.installTooltip = platform::bilingual (spanish,
                                            "Sin conexión: instalar necesita el servicio TAVRIN. Pulsa Reintentar cuando vuelva la conexión.",
                                            "Offline: installing needs the TAVRIN service. Press Retry once the connection is back.");
}
} // namespace kvl
