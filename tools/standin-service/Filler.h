#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

/** Deterministic filler bytes: the same name always gives the same bytes, so
    that a range of a package can be compared with a full download made in an
    earlier run. They look random, so compression does not shrink them. */
namespace kvl::standin
{
class Filler
{
public:
    explicit Filler (const std::string& name);

    void fill (char* bytes, size_t count);

    /** Writes count bytes of filler; false when writing fails. */
    bool writeTo (juce::OutputStream& output, juce::int64 count);

private:
    std::uint64_t state;
};
} // namespace kvl::standin
