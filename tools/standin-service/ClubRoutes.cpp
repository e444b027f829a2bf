/*
 * Registers the three Club endpoints on Routes. Each handler reads the scope's "club" switch
 * through the context's faults and maps it to a ClubVariant, treating an unknown or unset name as
 * normal. The variant reshapes the plans built from the fixture prices, or, for serverError,
 * replaces /club and /club/prices with a 503. /club and /club/downloads answer for an account
 * taken from the request, while /club/prices needs none.
 */
#include "ClubVariants.h"
#include "DownloadsRequest.h"
#include "Entitlements.h"
#include "HttpAnswers.h"
#include "Routes.h"

namespace kvl::standin
{
namespace
{
    ClubVariant variantOf (const Routes& routes, const RequestScope& scope)
    {
        return clubVariantNamed (routes.context.faults.switchValue (scope.name, clubSwitch)).value_or (ClubVariant::normal);
    }

    /** Answers for the variants that replace the whole answer; false when
        the ordinary answer is to follow. */
    bool answeredByVariant (ClubVariant variant, httplib::Response& response)
    {
        if (variant != ClubVariant::serverError)
            return false;

        answerError (response, 503, "club_unavailable", "El servicio Club no está disponible en este momento.");
        return true;
    }

    void prices (Routes& routes, const httplib::Request&, httplib::Response& response, const RequestScope& scope)
    {
        const auto variant = variantOf (routes, scope);

        if (! answeredByVariant (variant, response))
            answerJson (response, 200, object ({ { "plans", clubPrices (routes.context.fixtures.prices, variant) } }));
    }

    void club (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto* account = routes.requireAccount (request, response, scope);

        if (account == nullptr)
            return;

        const auto variant = variantOf (routes, scope);

        if (answeredByVariant (variant, response))
            return;

        const auto& fixtures = routes.context.fixtures;
        const auto plans = clubPrices (fixtures.prices, variant);

        // In the unavailable variant the account's plan is not looked at; only the price list goes
        // out.
        if (variant == ClubVariant::unavailable)
            return answerJson (response, 200, object ({ { "available", false }, { "plans", plans } }));

        const auto* plan = fixtures.planOf (*account);

        // Without a plan the answer still says available, with plan and status "none", no products
        // and an empty exclusive content list.
        answerJson (response, 200, object ({ { "available", true }, { "plan", juce::String (plan != nullptr ? account->club : "none") }, { "status", plan != nullptr ? "active" : "none" }, { "plans", plans }, { "products", stringArray (plan != nullptr ? plan->products : std::vector<std::string>()) }, { "exclusive_content", plan != nullptr ? plan->exclusiveContent : juce::var (juce::Array<juce::var>()) } }));
    }

    void clubDownloads (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        // The product comes from the "product" query parameter; an empty result ends the handler
        // without an answer being written here.
        const auto wanted = readDownloadsRequest (routes, request, response, scope, request.get_param_value ("product"));

        if (! wanted)
            return;

        const auto& fixtures = routes.context.fixtures;

        // The no-plan check comes first, so an account without Club gets no_club even for a
        // product no plan includes. This route never consults the Club variant.
        if (fixtures.planOf (*wanted->account) == nullptr)
            return answerError (response, 403, "no_club", "Tu cuenta no tiene una suscripción Club activa.");

        if (! clubIncludes (fixtures, *wanted->account, *wanted->product))
            return answerError (response, 403, "not_in_plan", "Este producto no está incluido en tu plan Club.");

        answerDownloads (routes, response, scope, *wanted);
    }
} // namespace

void addClubRoutes (Routes& routes)
{
    routes.apiGet ("/club/prices", prices);
    routes.apiGet ("/club", club);
    routes.apiGet ("/club/downloads", clubDownloads);
}
} // namespace kvl::standin
