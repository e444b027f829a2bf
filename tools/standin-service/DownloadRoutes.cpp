#include "ByteRanges.h"
#include "HttpAnswers.h"
#include "Routes.h"

#include <fstream>
#include <vector>

namespace kvl::standin
{
namespace
{
    constexpr size_t readSize = 65536;

    /** Streams bytes first..first+length-1 of the file. The range logic
        is ours (the library's own writes wrong Content-Range headers), so
        the library only ever sees a plain body of a known length. */
    void streamBytes (httplib::Response& response, const juce::File& file, std::uint64_t first, std::uint64_t length)
    {
        if (length == 0)
        {
            response.set_content (std::string(), "application/octet-stream");
            return;
        }

        auto input = std::make_shared<std::ifstream> (file.getFullPathName().toStdString(), std::ios::binary);

        response.set_content_provider (static_cast<size_t> (length), "application/octet-stream", [input, first] (size_t offset, size_t remaining, httplib::DataSink& sink)
                                       {
                std::vector<char> buffer (std::min (remaining, readSize));
                input->seekg (static_cast<std::streamoff> (first + offset));
                input->read (buffer.data(), static_cast<std::streamsize> (buffer.size()));

                const auto count = input->gcount();

                // A file cut short while being served ends the connection
                // rather than sending fewer bytes than announced.
                return count > 0 && sink.write (buffer.data(), static_cast<size_t> (count)); });
    }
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
                return streamBytes (response, *file, range.first, range.last - range.first + 1);

            case ByteRangeRequest::Kind::whole:
                response.status = 200;
                return streamBytes (response, *file, 0, size);
        }
    }
} // namespace

void addDownloadRoutes (Routes& routes)
{
    routes.get (R"(/downloads/([^/]+))", package);
}
} // namespace kvl::standin
