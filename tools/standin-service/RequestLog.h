#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** What the service was asked, per test scope, so that tests can see the
    requests a program made (GET /__control/requests). Kept only with
    --test-faults. */
namespace kvl::standin
{
struct RequestRecord
{
    std::string method;
    std::string path; ///< below the site root (the scope prefix taken off), without query
    std::optional<std::string> range; ///< the Range header as sent
    int status = 0;

    /** Body bytes written so far: the count grows while a body is sent, so
        it is final once the client has seen the answer end. */
    std::atomic<juce::int64> bytesSent { 0 };
};

class RequestLog
{
public:
    /** The most requests kept per scope; older ones are forgotten. */
    static constexpr size_t keptPerScope = 200;

    /** A new record at the end of the scope's list, or nullptr when the
        tables are full. */
    std::shared_ptr<RequestRecord> add (const std::string& scope,
                                        const std::string& method,
                                        const std::string& path,
                                        std::optional<std::string> range,
                                        int status);

    /** The scope's records, oldest first. */
    std::vector<std::shared_ptr<const RequestRecord>> of (const std::string& scope) const;

    void reset (const std::string& scope);
    void resetAll();

private:
    mutable std::mutex lock;
    std::map<std::string, std::deque<std::shared_ptr<RequestRecord>>> scopes;
};
} // namespace kvl::standin
