/*
 * Builds the manage menu of an installed product's card, with captions in the row's language.
 * Verify and Uninstall need only that no job runs; Repair also needs an installable product and a
 * connection. anyEnabled tells whether the menu's button has anything to offer.
 */
#include "ui/library/ManageMenu.h"

#include "platform/Bilingual.h"
#include "ui/library/CardModel.h"

#include <algorithm>

namespace kvl
{
std::vector<ManageItem> manageMenu (bool installed, bool canInstall, const RowContext& c)
{
    // Nothing installed means no menu at all, so callers can test for an empty vector.
    if (! installed)
        return {};

    const auto t = [spanish = c.spanish] (const char* es, const char* en)
    { return platform::bilingual (spanish, es, en); };
    const bool idle = ! c.busy;

    juce::String repair = t ("Reparar", "Repair");

    // Only one reason is appended, checked in this order: offline, then signed out, then not in
    // the account.
    if (c.offline)
        repair << t (" (sin conexión)", " (offline)");
    else if (! c.signedIn)
        repair << t (" (inicia sesión)", " (sign in first)");
    else if (! canInstall)
        repair << t (" (no está en tu cuenta)", " (not in your account)");

    return {
        { ManageAction::verify, t ("Verificar", "Verify"), idle },
        { ManageAction::repair, repair, idle && canInstall && ! c.offline },
        { ManageAction::uninstall, t ("Desinstalar…", "Uninstall…"), idle },
    };
}

bool anyEnabled (const std::vector<ManageItem>& items)
{
    return std::any_of (items.begin(), items.end(), [] (const ManageItem& item)
                        { return item.enabled; });
}
} // namespace kvl
