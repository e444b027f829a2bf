#include "ui/MainComponent.h"

namespace kvl
{
void MainComponent::install (int, bool, bool)
{
    // Downloading and installing need the install flow's job, which is not
    // part of the program yet; the cards' buttons start nothing until then.
}
} // namespace kvl
