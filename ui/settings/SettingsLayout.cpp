#include "ui/settings/SettingsLayout.h"

#include <algorithm>

namespace kvl
{
SettingsLayout settingsLayout (int w, int h)
{
    using R = juce::Rectangle<int>;
    // The rows of facts (name, version, system, interface scale) come
    // first; everything below them moves down with the scale's row.
    constexpr int scaleRow = 36;
    constexpr int cardHeight = 408 + scaleRow;

    const int k = std::min (w, 608) - 48;
    const int left = (w - k) / 2;
    const int top = (h - cardHeight) / 2;
    const int inner = std::max (k - 56, 0);
    const int innerLeft = left + 28;

    const int closeWidth = std::min (128, inner);
    const int rest = inner - closeWidth;

    SettingsLayout l;
    l.card = R (left, top, k, cardHeight);
    l.outline = { (float) left + 0.5f, (float) top + 0.5f, (float) std::max (k - 1, 0), (float) (cardHeight - 1) };
    l.closeButton = R (innerLeft + inner - closeWidth, top + scaleRow + 346, closeWidth, 40);
    l.checkButton = R (innerLeft, top + scaleRow + 346, std::min (252, rest - std::min (12, rest)), 40);
    l.downloadButton = R (innerLeft, top + scaleRow + 284, inner, 40);
    l.updateProgressBar = R (innerLeft, top + scaleRow + 256, inner, 18);
    l.scaleBox = R (innerLeft + 220, top + 194, std::min (140, std::max (inner - 220, 0)), 28);
    // Right of the system's row, whose value is a single short word.
    l.diagnosticsButton = R (innerLeft + inner - std::min (220, inner), top + 156, std::min (220, inner), 32);
    l.closeGlyph = R (left + k - 46, top + 14, 32, 32);
    l.accentBar = R (innerLeft, top + 26, 42, 3);
    l.title = R (innerLeft, top + 38, std::max (inner - 36, 0), 40);
    l.content = R (innerLeft, top + 78, inner, scaleRow + 308);
    return l;
}
} // namespace kvl
