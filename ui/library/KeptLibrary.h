#pragma once

#include "ui/MainComponent.h"

namespace kvl
{
/** No answer came from the account service: it could not be reached, or
    did not answer in time. */
bool serviceOutOfReach (int status, const juce::String& error);

/** Keeps a library answer under the client's account, for a start without
    the service. On the job's thread. */
void keepLibrary (const ApiClient& client, const juce::var& answer);

/** When a library request of a signed-in client got no answer and the
    account's library was kept: that library (with the installations found
    now) becomes the result's entries, and keptLibrary says from when. False
    otherwise (nothing changed). On the job's thread. */
bool takeKeptLibrary (const ApiClient& client, MainComponent::Result& result);
} // namespace kvl
