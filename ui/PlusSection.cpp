#include "ui/MainComponent.h"

#include "ui/MainLayout.h"

namespace kvl
{
// The PLUS video library is not part of the program yet: its tab shows the
// section's title over an empty area, and nothing is requested.

void MainComponent::refreshPlus()
{
}

void MainComponent::rebuildPlus()
{
    const auto stack = stackCards ({}, rowsViewport.getWidth(), rowsViewport.getHeight());
    rowsContent.setSize (stack.content.getWidth(), stack.content.getHeight());
}

void MainComponent::loadPlusThumbnails()
{
}
} // namespace kvl
