#pragma once

/** Whether this program is the foreground process (the framework's test). */
namespace kvl::platform
{
bool isForegroundProcess();
}
