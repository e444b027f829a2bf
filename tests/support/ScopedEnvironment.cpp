/*
 * Saves the variable's prior value, sets or unsets it, and on destruction restores exactly that
 * state.
 */
#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>

namespace kvl::test
{
ScopedEnvironment::ScopedEnvironment (const char* name, const char* value) : variable (name)
{
    if (const auto* old = std::getenv (name))
    {
        // Copied, because setenv may invalidate getenv's pointer.
        previous = old;
        hadPrevious = true;
    }

    if (value != nullptr)
        ::setenv (name, value, 1);
    else
        ::unsetenv (name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (hadPrevious)
        ::setenv (variable.c_str(), previous.c_str(), 1);
    else
        ::unsetenv (variable.c_str());
}
} // namespace kvl::test
