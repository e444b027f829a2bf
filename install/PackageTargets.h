#pragma once

#include "catalog/Catalog.h"

#include <juce_core/juce_core.h>

namespace kvl
{
/** Where a product's package is saved: "Club/<slug>" below the download
    folder for a Club download, "Free/<slug>" for a free product, else the
    download folder itself. */
juce::File packageFolder (const Product& product, bool fromClub);

/** Where the companion effect installed with the flagship is saved:
    "Club/tavrin-velmira-fx" for a Club download, else "Velmira-FX". */
juce::File companionPackageFolder (bool fromClub);

/** folder/fileName, or, when that exists, the first free name made by
    appending 2, 3, ... to the name before its extension ("_2", "_3", ...
    when that name ends in a digit), so no earlier download is replaced. */
juce::File freePackageTarget (const juce::File& folder, const juce::String& fileName);
} // namespace kvl
