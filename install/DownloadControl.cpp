#include "install/DownloadControl.h"

namespace kvl
{
void DownloadControl::pause()
{
    ask (Stop::pause);
}

void DownloadControl::cancel()
{
    ask (Stop::cancel);
}

void DownloadControl::ask (Stop stop)
{
    {
        const std::lock_guard hold (lock);

        if (stopAsked != Stop::cancel)
            stopAsked = stop;
    }

    wake.notify_all();
}

DownloadControl::Stop DownloadControl::requested() const
{
    const std::lock_guard hold (lock);
    return stopAsked;
}

bool DownloadControl::waitFor (std::chrono::milliseconds duration) const
{
    std::unique_lock hold (lock);
    return ! wake.wait_for (hold, duration, [this]
                            { return stopAsked != Stop::none; });
}
} // namespace kvl
