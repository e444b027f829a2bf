/*
 * TransferProgress keeps timed byte samples in a deque. start resets them; update trims them to
 * the speed window and writes speed and time left into the current snapshot; finish marks the
 * snapshot complete. progressFraction and transferText turn a snapshot into a bar value and a line
 * of text.
 */
#include "install/TransferProgress.h"

#include "install/ByteSizeText.h"
#include "platform/Bilingual.h"

namespace kvl
{
void TransferProgress::start (double nowMs, juce::int64 received, juce::int64 total)
{
    samples.clear();
    samples.emplace_back (nowMs, received);
    startedMs = nowMs;
    current = {};
    current.received = received;
    current.total = total;
}

void TransferProgress::update (double nowMs, juce::int64 received)
{
    samples.emplace_back (nowMs, received);

    // The window's base is the last report at or before its start, so the
    // speed always spans the whole window once there is that much history.
    while (samples.size() > 2 && samples[1].first <= nowMs - speedWindowMs)
        samples.pop_front();

    current.received = received;

    const auto& base = samples.front();
    const auto spanMs = nowMs - base.first;
    // Base at 0 ms with 0 bytes and now 5000 ms with 10 MB gives 2 MB/s; reports under 1 ms apart
    // leave the speed at -1 rather than divide by almost zero.
    current.bytesPerSecond = spanMs >= 1.0 ? (double) (received - base.second) * 1000.0 / spanMs : -1.0;

    const auto knowsEnough = nowMs - startedMs >= timeLeftAfterMs && current.total >= 0 && current.bytesPerSecond > 0.0;
    // 6 MB left at 2 MB/s gives 3 s; bytes received beyond the total clamp to 0 seconds.
    current.secondsLeft = knowsEnough ? (double) juce::jmax ((juce::int64) 0, current.total - received) / current.bytesPerSecond : -1.0;
}

void TransferProgress::finish()
{
    // An unknown total stays -1, so the text shows only the bytes received.
    if (current.total >= 0)
        current.received = current.total;

    current.secondsLeft = 0.0;
    current.complete = true;
}

double progressFraction (const TransferSnapshot& snapshot)
{
    if (snapshot.complete)
        return 1.0;

    if (snapshot.total <= 0)
        return -1.0;

    return juce::jmin (0.99, (double) snapshot.received / (double) snapshot.total);
}

juce::String transferText (const TransferSnapshot& snapshot, bool spanish)
{
    const juce::String separator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    auto text = byteSizeText (snapshot.received, spanish);

    if (snapshot.total >= 0)
        text << (spanish ? " de " : " of ") << byteSizeText (snapshot.total, spanish);

    // Speed and time left are dropped once the snapshot is complete, leaving only received of
    // total.
    if (snapshot.bytesPerSecond >= 0.0 && ! snapshot.complete)
        text << separator << byteSizeText ((juce::int64) snapshot.bytesPerSecond, spanish) << "/s";

    if (snapshot.secondsLeft >= 0.0 && ! snapshot.complete)
        text << separator << (spanish ? "quedan " + durationText (snapshot.secondsLeft) : durationText (snapshot.secondsLeft) + " left");

    return text;
}

juce::String installingText (double elapsedSeconds, bool spanish)
{
    return platform::bilingual (spanish, "Instalando\xe2\x80\xa6 ", "Installing\xe2\x80\xa6 ") + durationText (elapsedSeconds);
}
} // namespace kvl
