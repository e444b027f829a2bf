#include "tests/support/TemporaryRoot.h"

#include "platform/Locations.h"

#include <cstdlib>

namespace kvl::test
{
    TemporaryRoot::TemporaryRoot()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("kvl-test-root-" + juce::Uuid().toDashedString()))
    {
        root.createDirectory();

        if (const char* value = std::getenv ("KVL_PLATFORM_ROOT"))
        {
            previous = value;
            hadPrevious = true;
        }

        ::setenv ("KVL_PLATFORM_ROOT", root.getFullPathName().toRawUTF8(), 1);
    }

    TemporaryRoot::~TemporaryRoot()
    {
        if (hadPrevious)
            ::setenv ("KVL_PLATFORM_ROOT", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("KVL_PLATFORM_ROOT");

        root.deleteRecursively (false);
    }

    juce::File TemporaryRoot::mac (const juce::String& absoluteMacPath) const
    {
        return kvl::platform::macPath (absoluteMacPath);
    }
}
