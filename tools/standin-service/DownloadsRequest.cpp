/*
 * Shared steps of the downloads endpoints. readDownloadsRequest checks the account, the platform
 * and the product in order and stops at the first failure, which has already been answered.
 * answerDownloads reads the scope's offer switch for that product and platform, set by
 * /__control/offer, and lists that package first.
 */
#include "DownloadsRequest.h"

#include "Entitlements.h"
#include "HttpAnswers.h"
#include "Packages.h"

namespace kvl::standin
{
std::optional<DownloadsRequest> readDownloadsRequest (Routes& routes,
                                                      const httplib::Request& request,
                                                      httplib::Response& response,
                                                      const RequestScope& scope,
                                                      const std::string& slug)
{
    DownloadsRequest wanted;
    wanted.account = routes.requireAccount (request, response, scope);

    // requireAccount has already answered, so the caller just returns.
    if (wanted.account == nullptr)
        return std::nullopt;

    const auto platform = requestedPlatform (request, response, {});

    if (! platform)
        return std::nullopt;

    wanted.platform = *platform;
    // Looked up by slug only; whether this account may have the product is left to the caller
    // between the two calls.
    wanted.product = routes.context.fixtures.findProduct (slug);

    if (wanted.product == nullptr)
    {
        answerError (response, 404, "unknown_product", "Producto no encontrado.");
        return std::nullopt;
    }

    return wanted;
}

void answerDownloads (Routes& routes, httplib::Response& response, const RequestScope& scope, const DownloadsRequest& wanted)
{
    // An empty switch value means no package is put first.
    const auto first = routes.context.faults.switchValue (scope.name, offerSwitch (wanted.product->slug, wanted.platform));
    answerJson (response, 200, downloadsAnswer (routes.context.fixtures, *wanted.product, wanted.platform, scope.siteUrl, first));
}
} // namespace kvl::standin
