/*
 * Serves the update channel over HTTP. addUpdateRoutes registers one GET route for the manifest
 * and one for installer packages below updateFolderPath. Each request reads its scope's update
 * test switch to pick an UpdateVariant. The manifest handler answers 404, 302 or the signed
 * document from UpdateChannel. The installer handler streams the named package, with one extra
 * byte for the extraByte variant.
 */
#include "HttpAnswers.h"
#include "Routes.h"

#include <fstream>
#include <vector>

namespace kvl::standin
{
namespace
{
    UpdateVariant variantOf (const Routes& routes, const RequestScope& scope)
    {
        // An unset switch or an unrecognised name falls back to normal, so a scope without a test
        // switch gets the real channel.
        return updateVariantNamed (routes.context.faults.switchValue (scope.name, updateSwitch)).value_or (UpdateVariant::normal);
    }

    void manifest (Routes& routes, const httplib::Request&, httplib::Response& response, const RequestScope& scope)
    {
        const auto& channel = routes.context.updates;
        const auto variant = variantOf (routes, scope);

        // Set before any branch so that the 404 and 302 answers carry it too, and clients do not
        // cache one variant's answer.
        response.set_header ("Cache-Control", "no-store");

        if (! channel.isOpen() || variant == UpdateVariant::notFound)
            return answerError (response, 404, "not_published", "El canal de actualizaciones no está publicado.");

        if (variant == UpdateVariant::redirect)
        {
            answerError (response, 302, "moved", "El manifiesto se ha movido.");
            // answerError fills the status and body; Location is added afterwards and points to a
            // sibling file in the same folder.
            response.set_header ("Location", scope.siteUrl + updateFolderPath + "stable-moved.json");
            return;
        }

        response.status = 200;
        // Only variants other than notFound and redirect reach this point, which matches what
        // manifest() expects.
        response.set_content (channel.manifest (scope.siteUrl, variant), "application/json");
    }

    /** The whole file and one byte more, in chunks without a total length:
        only a client that bounds what it reads by the signed size notices. */
    void streamWithOneByteMore (httplib::Response& response, const juce::File& file)
    {
        // Both are shared pointers because the provider lambda is copied and called again after
        // this function returns; the stream and the flag must outlive it.
        auto input = std::make_shared<std::ifstream> (file.getFullPathName().toStdString(), std::ios::binary);
        auto extraSent = std::make_shared<bool> (false);

        response.set_chunked_content_provider ("application/octet-stream", [input, extraSent] (size_t, httplib::DataSink& sink)
                                               {
                std::vector<char> buffer (65536);
                input->read (buffer.data(), static_cast<std::streamsize> (buffer.size()));

                // A short final read is still forwarded. Only when a read yields nothing does the
                // extra newline go out, once, and the call after that ends the stream.
                if (const auto count = input->gcount(); count > 0)
                    return sink.write (buffer.data(), static_cast<size_t> (count));

                if (! *extraSent)
                {
                    *extraSent = true;
                    return sink.write ("\n", 1);
                }

                sink.done();
                return true; });
    }

    void installer (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        // matches[1] is the route's capture, one path segment ending in .pkg; installer() returns
        // empty for any name that is not a release.
        const auto file = routes.context.updates.installer (request.matches[1]);

        if (! file)
            return answerError (response, 404, "unknown_file", "Archivo no encontrado.");

        response.status = 200;

        if (variantOf (routes, scope) == UpdateVariant::extraByte)
            return streamWithOneByteMore (response, *file);

        streamFileBytes (response, *file, 0, static_cast<std::uint64_t> (file->getSize()));
    }
} // namespace

void addUpdateRoutes (Routes& routes)
{
    // Dots are escaped because the route path is a regular expression; otherwise "." would match
    // any character.
    const auto folder = juce::String (updateFolderPath).replace (".", "\\.").toStdString();
    routes.get (folder + juce::String (updateManifestName).replace (".", "\\.").toStdString(), manifest);
    routes.get (folder + R"(([^/]+\.pkg))", installer);
}
} // namespace kvl::standin
