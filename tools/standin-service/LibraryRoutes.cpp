#include "Entitlements.h"
#include "HttpAnswers.h"
#include "Packages.h"
#include "Routes.h"

namespace kvl::standin
{
namespace
{
    void library (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto* account = routes.requireAccount (request, response, scope);

        if (account == nullptr || ! requestedPlatform (request, response, "macos"))
            return;

        answerJson (response, 200, object ({ { "email", juce::String (account->email) }, { "display_name", juce::String (account->displayName) }, { "products", libraryProducts (routes.context.fixtures, *account) } }));
    }

    void productDownloads (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto* account = routes.requireAccount (request, response, scope);

        if (account == nullptr)
            return;

        const auto platform = requestedPlatform (request, response, {});

        if (! platform)
            return;

        const auto* product = routes.context.fixtures.findProduct (request.matches[1]);

        if (product == nullptr)
            return answerError (response, 404, "unknown_product", "Producto no encontrado.");

        if (! mayDownload (*account, *product))
            return answerError (response, 403, "not_owned", "Tu cuenta no tiene una compra de este producto.");

        const auto first = routes.context.faults.switchValue (scope.name, offerSwitch (product->slug, *platform));
        answerJson (response, 200, downloadsAnswer (routes.context.fixtures, *product, *platform, scope.siteUrl, first));
    }
} // namespace

void addLibraryRoutes (Routes& routes)
{
    routes.apiGet ("/library", library);
    routes.apiGet (R"(/products/([a-z0-9_-]+)/downloads)", productDownloads);
}
} // namespace kvl::standin
