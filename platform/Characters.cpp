#include "platform/Characters.h"

#include <locale.h>
#include <wctype.h>

namespace kvl::platform
{
bool isLetterOrDigit (juce::juce_wchar c)
{
    // Made once and kept for the life of the process: a locale object is
    // safe to share between threads.
    static const locale_t utf8 = ::newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);

    if (utf8 == (locale_t) 0)
        return std::iswalnum ((wint_t) c) != 0;

    return ::iswalnum_l ((wint_t) c, utf8) != 0;
}
} // namespace kvl::platform
