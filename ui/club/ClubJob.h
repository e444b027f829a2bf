#pragma once

#include "ui/MainComponent.h"
#include "ui/UiLanguage.h"

namespace kvl
{
/** The Club job's body, on the job worker: the account's Club document
    (GET "/club") when the client holds a session, else the public prices
    (GET "/club/prices"), and with a session the library re-read too. A
    failed request still loads an empty document, so the section falls back
    to its public view; the status line then reads the failure. */
MainComponent::Result fetchClub (ApiClient& client, UiLanguage language);
} // namespace kvl
