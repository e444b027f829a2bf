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
    entries from its answer (or from the catalog and installations alone
    when there is no usable answer). */
void syncLibrary (ApiClient& client, MainComponent::Result& result);
} // namespace kvl
