#pragma once

#include "ui/library/CardModel.h"

namespace kvl
{
/** A card of the kept library, shown while the service cannot be reached:
    the buttons that download from it (install, update, download) are
    disabled, and the install button's hint says why. */
void withoutService (CardModel& model, bool spanish);
} // namespace kvl
