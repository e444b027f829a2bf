#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kvl
{
struct RowContext;

/** What an item of a card's manage menu does. */
enum class ManageAction
{
    verify = 1,
    repair,
    uninstall
};

struct ManageItem
{
    ManageAction action;
    juce::String text; // a disabled item says why
    bool enabled = false;
};

/** The manage menu of an installed product's card: Verify, Repair and
    Uninstall…; empty when nothing of it is installed. Verifying and
    uninstalling need only the disk. Repairing fetches the recorded version
    again, so it needs a product the account may install and the service.
    While a job runs nothing is enabled. */
std::vector<ManageItem> manageMenu (bool installed, bool canInstall, const RowContext& context);

/** Whether the menu has an item to choose (its button is enabled). */
bool anyEnabled (const std::vector<ManageItem>& items);
} // namespace kvl
