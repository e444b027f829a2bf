#pragma once

namespace kvl
{
/** The whole percentage shown for a download fraction: truncated, and
        kept within 0..100. */
int updatePercent (double fraction);
} // namespace kvl
