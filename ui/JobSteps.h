#pragma once

#include "ui/MainComponent.h"

namespace kvl
{
/** Steps that several of the main view's jobs share. They run on the job
    worker and touch only the client and the result. */

/** The job's last request answered 2xx without a failure text. */
bool succeeded (const MainComponent::Result& result);

/** The response becomes the job's last request. */
void takeResponse (MainComponent::Result& result, ApiResponse response);

/** GET "/library" into the result when the client holds a session, and the
    entries from its answer. Without a session (none, or the answer ended
    it) the entries are the catalog and installations alone. A failed
    answer while the session lasts says nothing about the purchases: the
    result then keeps the view's entries (an empty list), unless
    `viewHasEntries` is false and the catalog must show. */
void syncLibrary (ApiClient& client, MainComponent::Result& result, bool viewHasEntries);
} // namespace kvl
