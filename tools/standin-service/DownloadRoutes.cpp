#include "ByteRanges.h"
#include "HttpAnswers.h"
#include "Routes.h"

namespace kvl::standin
{
namespace
{
    void package (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope&)
    {
        const auto file = routes.context.packages.find (request.matches[1]);

        if (! file)
            return answerError (response, 404, "unknown_package", "Paquete no encontrado.");

        const auto size = static_cast<std::uint64_t> (file->getSize());
        const auto range = resolveByteRange (request.get_header_value ("Range"), size);

        response.set_header ("Accept-Ranges", "bytes");

        switch (range.kind)
        {
            case ByteRangeRequest::Kind::unsatisfiable:
                response.set_header ("Content-Range", "bytes */" + std::to_string (size));
                return answerError (response, 416, "range_not_satisfiable", "El rango pedido no está dentro del paquete.");

            case ByteRangeRequest::Kind::partial:
                response.status = 206;
                response.set_header ("Content-Range", "bytes " + std::to_string (range.first) + "-" + std::to_string (range.last) + "/" + std::to_string (size));
                return streamFileBytes (response, *file, range.first, range.last - range.first + 1);

            case ByteRangeRequest::Kind::whole:
                response.status = 200;
                return streamFileBytes (response, *file, 0, size);
        }
    }
} // namespace

void addDownloadRoutes (Routes& routes)
{
    routes.get (R"(/downloads/([^/]+))", package);
}
} // namespace kvl::standin
