#include "platform/PaintMarkers.h"

#include <gtest/gtest.h>

namespace
{
using kvl::platform::parsePaintMarker;

// A benchmark reads every line a program writes to its error stream; only
// whole marker lines count.
TEST (PaintMarkers, OnlyWholeMarkerLinesAreRead)
{
    const auto marker = parsePaintMarker ("kvl-paint library-signed-in 123456789012");
    ASSERT_TRUE (marker.has_value());
    EXPECT_EQ (marker->name, "library-signed-in");
    EXPECT_EQ (marker->microseconds, 123456789012);

    for (const char* line : { "", "kvl-paint", "kvl-paint first-paint", "kvl-paint  12", "kvl-paint first-paint 12 more", "kvl-paint first-paint 12x", "kvl-paint first-paint -", "JUCE Assertion failure in x.cpp:1", " kvl-paint first-paint 12" })
        EXPECT_FALSE (parsePaintMarker (line).has_value()) << line;
}
} // namespace
