#pragma once

#include "install/InstallFlow.h"
#include "ui/MainComponent.h"

namespace kvl
{
/** Steps that several of the main view's jobs share. They run on the job
    worker and touch only the client and the result. */

/** The job's last request answered 2xx without a failure text. */
bool succeeded (const MainComponent::Result& result);

/** The response becomes the job's last request. */
void takeResponse (MainComponent::Result& result, ApiResponse response);

/** What an install or repair job hands back, as the view applies it. */
MainComponent::Result resultOf (InstallJobResult outcome);

/** GET "/library" into the result when the client holds a session, and the
    entries from its answer, which is kept for the account. Without a session
    (none, or the answer ended it) the entries are the catalog and
    installations alone. When the service cannot be reached the account's
    kept library is shown, if there is one. Another failed answer while the
    session lasts says nothing about the purchases: the result then keeps
    the view's entries (an empty list), unless `viewHasEntries` is false and
    the catalog must show. */
void syncLibrary (ApiClient& client, MainComponent::Result& result, bool viewHasEntries);
} // namespace kvl
