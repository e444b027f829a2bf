#include "app/LivePlatform.h"

#include "kvl/BuildSettings.h"
#include "platform/EmulatedRoot.h"

namespace kvl
{
LivePlatform::LivePlatform()
    : worker ([]
              {
                  // A root that cannot be prepared still opens the window: scans
                  // then find nothing and installs report their own failures.
                  platform::prepareEmulatedRoot (juce::File (build::macStandInsDir), {}); })
{
}

LivePlatform::~LivePlatform()
{
    worker.join();
}
} // namespace kvl
