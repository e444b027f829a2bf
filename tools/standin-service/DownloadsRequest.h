#pragma once

#include "Routes.h"

#include <optional>
#include <string>

/** The two downloads endpoints (a purchase's, the Club's): the same checks
    of who asks for what, and the same answer once the account may have it. */
namespace kvl::standin
{
struct DownloadsRequest
{
    const Account* account = nullptr;
    const Product* product = nullptr;
    std::string platform;
};

/** The signed-in account, the requested platform and the product named by
    slug, checked in that order; answers 401, 400 or 404 and gives nothing
    when one of them is missing. */
std::optional<DownloadsRequest> readDownloadsRequest (Routes& routes,
                                                      const httplib::Request& request,
                                                      httplib::Response& response,
                                                      const RequestScope& scope,
                                                      const std::string& slug);

/** Answers the product's downloads on the platform, with the package that
    the scope's test switch puts first. */
void answerDownloads (Routes& routes, httplib::Response& response, const RequestScope& scope, const DownloadsRequest& wanted);
} // namespace kvl::standin
