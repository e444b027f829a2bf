/*
 * Serves the store's plain HTML pages: four routes map shop, product and account paths to handlers
 * that all end in answerPage, which builds one small escaped Spanish page. The two product routes
 * capture a lowercase slug, look it up in the fixtures and answer 404 for an unknown one. The
 * account and shop pages ignore the request and always answer 200 with fixed text.
 */
#include "HttpAnswers.h"
#include "Routes.h"

namespace kvl::standin
{
namespace
{
    // Title and text both go through htmlEscaped, so fixture names or query values can't inject
    // markup; only the fixed frame and footer are raw.
    void answerPage (httplib::Response& response, int status, const juce::String& title, const juce::String& text)
    {
        response.status = status;
        response.set_content (("<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\"><title>"
                               + htmlEscaped (title) + utf8 (" · TAVRIN</title></head>\n<body><h1>") + htmlEscaped (title)
                               + "</h1>\n<p>" + htmlEscaped (text) + "</p>\n<p><small>Servicio local de pruebas de TAVRIN.</small></p></body></html>\n")
                                  .toStdString(),
                              "text/html; charset=utf-8");
    }

    /** The product page of a slug; the store's pages also name a demo
        of it by the platform the link asked for. */
    void productPage (Routes& routes, const httplib::Request& request, httplib::Response& response, const juce::String& section)
    {
        // matches[1] is the slug captured by the route pattern, limited there to a-z, 0-9, "_" and
        // "-".
        const auto* product = routes.context.fixtures.findProduct (request.matches[1]);

        if (product == nullptr)
            return answerPage (response, 404, utf8 ("Página no encontrada"), "Este producto no existe en la tienda.");

        // For example, section "Tienda", product name "Velmira" and version "2.1" give "Tienda:
        // Velmira 2.1.".
        auto text = section + ": " + juce::String (product->name) + " " + juce::String (product->currentVersion) + ".";

        // The query value is appended as given; answerPage escapes it before it reaches the page.
        if (request.has_param ("attribute_plataforma"))
            text << utf8 (" Versión: ") << juce::String (request.get_param_value ("attribute_plataforma")) << ".";

        answerPage (response, 200, product->name, text);
    }

    void storePage (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope&)
    {
        productPage (routes, request, response, "Tienda");
    }

    void productSitePage (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope&)
    {
        productPage (routes, request, response, "Producto");
    }

    void accountPage (Routes&, const httplib::Request&, httplib::Response& response, const RequestScope&)
    {
        answerPage (response, 200, "Mi cuenta", utf8 ("Aquí se gestionan la suscripción Club, los pedidos y las descargas."));
    }

    void shopPage (Routes&, const httplib::Request&, httplib::Response& response, const RequestScope&)
    {
        answerPage (response, 200, "Tienda TAVRIN", "Instrumentos y efectos de TAVRIN.");
    }
} // namespace

void addPageRoutes (Routes& routes)
{
    // The optional trailing "/?" makes each path match with or without a closing slash.
    routes.get (R"(/tienda/producto/([a-z0-9_-]+)/?)", storePage);
    routes.get (R"(/productos/([a-z0-9_-]+)/?)", productSitePage);
    routes.get (R"(/tienda/my-account/?)", accountPage);
    // Matches "/", "/tienda" and "/tienda/": the whole "tienda/" part is optional.
    routes.get (R"(/(tienda/?)?)", shopPage);
}
} // namespace kvl::standin
