#include "ui/MainComponent.h"

#include "service/OfflineLibrary.h"
#include "ui/library/KeptLibrary.h"

namespace kvl
{
void MainComponent::applyLibraryReach (const Result& result)
{
    // Only a library sync changes whether the view is offline; other jobs'
    // outcomes keep their own status text, unless it is only the failure
    // to reach the service.
    if (! signedIn)
    {
        keptLibraryFrom = juce::Time();
    }
    else if (result.keptLibrary.has_value())
    {
        keptLibraryFrom = *result.keptLibrary;

        if (isOffline())
            setStatus (offlineLibraryText (keptLibraryFrom, spanish));
    }
    else if (isOffline() && result.message.isEmpty() && serviceOutOfReach (result.status, result.error))
    {
        // Another job that could not reach the service says what the
        // offline line already says, with less.
        setStatus (offlineLibraryText (keptLibraryFrom, spanish));
    }
}

void MainComponent::showOfflineControls()
{
    retryButton.setButtonText (t ("Reintentar", "Retry"));
    retryButton.setTitle (t ("Reintentar la conexión con el servicio", "Retry connecting to the service"));
    retryButton.setVisible (isOffline() && signedIn);
    retryButton.setEnabled (! busy);
}

void MainComponent::layOutStatusLine (juce::Rectangle<int> area)
{
    constexpr int retryWidth = 132;

    if (! retryButton.isVisible())
    {
        statusLabel.setBounds (area);
        return;
    }

    retryButton.setBounds (area.removeFromRight (retryWidth).withSizeKeepingCentre (retryWidth, 32));
    statusLabel.setBounds (area.withTrimmedRight (12));
}
} // namespace kvl
