#pragma once

namespace kvl::bench
{
/** Fills the emulated Mac (KVL_PLATFORM_ROOT) as a user's might be: every
    catalog product installed as a VST3 plug-in in version 1.0.0, and a
    hundred plug-ins of other vendors around them (half of them Audio Units,
    a third with binary Info.plist files). */
void installPlugIns();
} // namespace kvl::bench
