/*
 * Registers the library and per-product downloads routes. Both need a signed-in account. The
 * downloads route also needs mayDownload to pass, then answerDownloads builds the answer from what
 * readDownloadsRequest found.
 */
#include "DownloadsRequest.h"
#include "Entitlements.h"
#include "HttpAnswers.h"
#include "Routes.h"

namespace kvl::standin
{
namespace
{
    void library (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto* account = routes.requireAccount (request, response, scope);

        // When either check fails, this handler adds nothing further.
        if (account == nullptr || ! requestedPlatform (request, response, {}))
            return;

        answerJson (response, 200, object ({ { "email", juce::String (account->email) }, { "display_name", juce::String (account->displayName) }, { "products", libraryProducts (routes.context.fixtures, *account) } }));
    }

    void productDownloads (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        // request.matches[1] is the slug captured by the route pattern, whose character set is the
        // one isValidSlug allows.
        const auto wanted = readDownloadsRequest (routes, request, response, scope, request.matches[1]);

        if (! wanted)
            return;

        if (! mayDownload (*wanted->account, *wanted->product))
            return answerError (response, 403, "not_owned", "Tu cuenta no tiene una compra de este producto.");

        answerDownloads (routes, response, scope, *wanted);
    }
} // namespace

void addLibraryRoutes (Routes& routes)
{
    routes.apiGet ("/library", library);
    routes.apiGet (R"(/products/([a-z0-9_-]+)/downloads)", productDownloads);
}
} // namespace kvl::standin
