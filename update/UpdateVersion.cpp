/*
 * Validates dotted version strings and compares them group by group as numbers.
 */
#include "update/UpdateDetail.h"

#include <algorithm>
#include <regex>

namespace kvl::update
{
namespace detail
{
    bool validVersion (const juce::String& text)
    {
        static const std::regex pattern (R"(\d{1,4}\.\d{1,4}\.\d{1,4}(?:\.\d{1,4})?)", std::regex::ECMAScript);
        // regex_match needs the whole text to fit, so 1.2.3-beta and 12345.0.0 are refused; the
        // pattern is compiled only once.
        return std::regex_match (text.toStdString(), pattern);
    }
} // namespace detail

bool newerVersion (const juce::String& candidate, const juce::String& current)
{
    if (! detail::validVersion (candidate) || ! detail::validVersion (current))
        return false;

    const auto a = juce::StringArray::fromTokens (candidate, ".", {});
    const auto b = juce::StringArray::fromTokens (current, ".", {});

    for (int i = 0; i < std::max (a.size(), b.size()); ++i)
    {
        // A group that one version lacks counts as 0, so 1.2.3.0 equals 1.2.3.
        const auto x = a[i].getIntValue();
        const auto y = b[i].getIntValue();

        // Numeric comparison orders 1.10.0 above 1.9.9; equal versions return false.
        if (x != y)
            return x > y;
    }

    return false;
}
} // namespace kvl::update
