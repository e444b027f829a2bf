/*
 * Prints the build type fixed at compile time, and warns when it is empty or Debug that the
 * timings mean little.
 */
#include "tools/bench-support/BuildType.h"

#include <cstdio>
#include <string_view>

namespace kvl::bench
{
void printBuildType()
{
    const std::string_view type (KVL_BENCH_BUILD_TYPE);
    const bool optimized = ! type.empty() && type != "Debug";
    std::printf ("Build type: %s%s\n", KVL_BENCH_BUILD_TYPE, optimized ? "" : " (not optimized: the figures do not tell the program's speed)");
}
} // namespace kvl::bench
