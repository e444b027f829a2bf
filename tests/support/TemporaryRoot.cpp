/*
 * Creates a uniquely named temporary folder, points KVL_PLATFORM_ROOT at it, and deletes it again
 * on destruction.
 */
#include "tests/support/TemporaryRoot.h"

#include "platform/Locations.h"

namespace kvl::test
{
// root is declared before platformRoot, so its path exists when platformRoot reads it.
TemporaryRoot::TemporaryRoot()
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("kvl-test-root-" + juce::Uuid().toDashedString())),
      platformRoot ("KVL_PLATFORM_ROOT", root.getFullPathName().toRawUTF8())
{
    root.createDirectory();
}

TemporaryRoot::~TemporaryRoot()
{
    root.deleteRecursively (false);
}

juce::File TemporaryRoot::mac (const juce::String& absoluteMacPath) const
{
    return kvl::platform::macPath (absoluteMacPath);
}
} // namespace kvl::test
