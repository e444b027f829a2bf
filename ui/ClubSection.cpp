#include "ui/MainComponent.h"

#include "ui/MainLayout.h"

namespace kvl
{
bool MainComponent::clubFresh() const
{
    const auto available = clubState["available"];
    return signedIn && clubLoadedAt > 0 && available.isBool() && (bool) available;
}

void MainComponent::refreshClub()
{
    // The Club overview's request and cards are not part of the program
    // yet: the section shows its title over an empty area.
}

void MainComponent::rebuildClub()
{
    const auto stack = stackCards ({}, rowsViewport.getWidth(), rowsViewport.getHeight());
    rowsContent.setSize (stack.content.getWidth(), stack.content.getHeight());
}
} // namespace kvl
