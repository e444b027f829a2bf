#pragma once

#include "install/PackageDownload.h"
#include "platform/HttpStream.h"
#include "service/SecureStore.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kvl
{
/** The result of one request to the account service. */
struct ApiResponse
{
    int status = 0;
    juce::var json;
    juce::String error;

    /** The answer's Date header in Unix seconds: the service's own clock
        when it answered. Empty without an answer or a readable date. */
    std::optional<juce::int64> date;
};

/** A JSON object with the given properties, in order. */
juce::var object (std::initializer_list<std::pair<juce::String, juce::var>> pairs);

/** The HTTPS JSON client of the vendor's account service, with its session. */
class ApiClient
{
public:
    enum class SessionPolicy
    {
        ManageStored = 0,
        KeepStored = 1
    };

    explicit ApiClient (juce::String baseUrl);
    ~ApiClient();

    juce::Result restoreSession (SessionPolicy policy);
    juce::Result acceptSession (const juce::var& json);
    juce::Result forgetSession();

    /** Ends on the service the session that a sign-in answer refused by
        acceptSession names, so that a token this program could not keep (its
        Keychain refused it, say) does not stay valid on the service. The
        logout carries the answer's token when it has the form of one, and
        none otherwise; its answer is ignored. The client holds no token
        afterwards and the stored session is left alone. */
    void revokeRefusedSession (const juce::var& answer);

    /** Aborts the request or download in flight and fails every later one.
        Safe from any thread. */
    void cancel();

    /** One JSON request, bounded to 20 seconds; `stop` (optional, asked
        every 50 ms from another thread) ends it sooner, as a cancel() that
        concerns this request alone. */
    ApiResponse request (const juce::String& method,
                         const juce::String& path,
                         const juce::var& body,
                         SessionPolicy policy,
                         const std::function<bool()>& stop = {});

    /** A download has no overall time limit (a package may take as long as
        the line needs), but one that receives no byte for this long fails
        as interrupted: long enough for a congested line or a busy server to
        recover, short enough that a dead one does not hold the job runner. */
    static constexpr std::chrono::milliseconds defaultDownloadStallLimit { 60000 };

    /** Fetches a package from an HTTPS address into file, in one attempt
        (see the other form); progress gets -1 while the size is unknown,
        else the share held, and 1 once the package is in place. */
    juce::Result download (const juce::String& url,
                           const juce::File& file,
                           std::function<void (double)> progress);

    /** One attempt at a package download. It continues the package's
        partial when the server still has the same file (Range and If-Range),
        starts again from zero when it does not, and keeps the partial when
        the connection fails, drops or stalls (DownloadEnd::retryable), when
        the program closes, or when control (may be null) pauses it; control
        stops it within 100 ms. */
    DownloadOutcome download (const PackageDownloadRequest& request,
                              const DownloadControl* control,
                              const TransferReport& report);

    /** Replaces defaultDownloadStallLimit for this client's downloads;
        tests use it to see a stall end without waiting a minute. */
    void setDownloadStallLimit (std::chrono::milliseconds limit) { downloadStallLimit = limit; }

    /** The most a request's answer may weigh: 1 MiB, except for the PLUS
        catalogue (GET "/club/plus/videos"), whose largest valid document
        (plus/VideoCatalog.h) is checked against its own bound when built. */
    static constexpr size_t largestServiceAnswerBytes = 1048576;
    static constexpr size_t largestCatalogueAnswerBytes = 32 * 1048576;
    static size_t largestAnswerBytes (const juce::String& method, const juce::String& path);

    /** True while the client holds a session token. */
    bool hasSession() const { return token.isNotEmpty(); }

    /** Who the session belongs to (sessionAccountOf its sign-in answer);
        empty without a session or when the answer named nobody. */
    juce::String sessionAccount() const { return hasSession() ? account : juce::String(); }

    bool isCancelled() const { return cancelled.load(); }

    const juce::String& getBaseUrl() const { return baseUrl; }

private:
    class ActiveStreamGuard;

    /** The outcome of an answer to a package request that carries no
        package: another 2xx, a redirect, or an error with its message. */
    static DownloadOutcome refusedPackageAnswer (platform::HttpStream& stream);

    juce::String baseUrl;
    juce::String token;
    juce::String account;
    SecureStore store;
    std::atomic<bool> cancelled { false };
    std::mutex streamLock;
    std::shared_ptr<platform::HttpStream> activeStream;
    std::chrono::milliseconds downloadStallLimit = defaultDownloadStallLimit;

    JUCE_DECLARE_NON_COPYABLE (ApiClient)
};
} // namespace kvl
