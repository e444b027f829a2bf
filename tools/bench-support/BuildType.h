#pragma once

namespace kvl::bench
{
/** Prints the build type the benchmark was built with, and a warning when
    it is not optimized, as the first line of its output. */
void printBuildType();
} // namespace kvl::bench
