#pragma once

#include <vector>

#include "tools/art-generator/ProductBox.h"

namespace kvl::art
{
// One design per box picture the catalog names, in resource order.
std::vector<BoxDesign> boxDesigns();
} // namespace kvl::art
