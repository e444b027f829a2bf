#include "platform/JsonText.h"

namespace kvl::platform
{
juce::String jsonText (const juce::var& value, int maximumDecimalPlaces)
{
    const auto written = juce::JSON::toString (value, true, maximumDecimalPlaces);

    if (! written.contains ("\\a"))
        return written;

    // The writer escapes every backslash of the text itself, so each
    // backslash here starts an escape of two characters; only "\a" is
    // rewritten, a "\\" followed by an "a" stays as it is.
    juce::String text;
    text.preallocateBytes (written.getNumBytesAsUTF8() + 16);

    for (auto p = written.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c != '\\' || p.isEmpty())
        {
            text += juce::String::charToString (c);
            continue;
        }

        const auto escaped = p.getAndAdvance();
        text += escaped == 'a' ? juce::String ("\\u0007") : "\\" + juce::String::charToString (escaped);
    }

    return text;
}
} // namespace kvl::platform
