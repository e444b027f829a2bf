#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace kvl::test
{
/** Sets an environment variable for the scope, then restores its old state.
    A null value unsets the variable; an empty one sets it empty, which the
    program must tell apart from unset in places (the locale variables). */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const char* value);
    ~ScopedEnvironment();

private:
    std::string variable, previous;
    bool hadPrevious = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};
} // namespace kvl::test
