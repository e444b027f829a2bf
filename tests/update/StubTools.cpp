/*
 * Writes small executable "#!/bin/sh" scripts for tests, and reads a log file back as its
 * non-empty lines.
 */
#include "tests/update/StubTools.h"

#include <sys/stat.h>

namespace kvl::test::update
{
void writeStub (const juce::File& file, const juce::String& body)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    ::chmod (file.getFullPathName().toRawUTF8(), 0755);
}

juce::StringArray logLines (const juce::File& log)
{
    juce::StringArray lines;
    // A missing file loads as an empty string, so the result is then empty.
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}
} // namespace kvl::test::update
