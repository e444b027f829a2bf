#pragma once

#include <juce_core/juce_core.h>

/** Tiny shell programs that stand in for a system tool in one test. */
namespace kvl::test::update
{
/** Writes an executable "#!/bin/sh" script with body to file, creating its folder. */
void writeStub (const juce::File& file, const juce::String& body);

/** The lines of a log file written by a stub; empty when there is none. */
juce::StringArray logLines (const juce::File& log);

/** Waits up to timeoutMs for condition, checking it every few milliseconds. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000);
} // namespace kvl::test::update

namespace juce
{
// Readable failure messages for string lists.
inline void PrintTo (const StringArray& lines, std::ostream* out)
{
    *out << "[\"" << lines.joinIntoString ("\", \"") << "\"]";
}
} // namespace juce
