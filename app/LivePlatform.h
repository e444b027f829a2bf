#pragma once

namespace kvl
{
/** Makes the stand-in macOS file system ready before the live main view
    starts looking for installations and tools in it. */
void prepareLivePlatform();
} // namespace kvl
