#pragma once

#include "tests/support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

namespace kvl::test
{
/** A fresh temporary folder that stands for the Mac's "/" while it lives:
    KVL_PLATFORM_ROOT points at it, and is restored and the folder deleted
    on destruction. Tests never touch the real home or "/". */
class TemporaryRoot
{
public:
    TemporaryRoot();
    ~TemporaryRoot();

    const juce::File& folder() const { return root; }

    /** The file for an absolute macOS path inside this root. */
    juce::File mac (const juce::String& absoluteMacPath) const;

private:
    juce::File root;
    ScopedEnvironment platformRoot;

    JUCE_DECLARE_NON_COPYABLE (TemporaryRoot)
};
} // namespace kvl::test
