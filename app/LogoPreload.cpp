/*
 * Starts decoding the sidebar logo at construction; the destructor joins that thread.
 */
#include "app/LogoPreload.h"

#include "ui/ProductBox.h"

namespace kvl
{
LogoPreload::LogoPreload()
    : worker ([]
              { sidebarLogo(); })
{
}

LogoPreload::~LogoPreload()
{
    worker.join();
}
} // namespace kvl
