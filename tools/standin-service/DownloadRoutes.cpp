#include "ByteRanges.h"
#include "HttpAnswers.h"
#include "Routes.h"

#include <ctime>

namespace kvl::standin
{
namespace
{
    /** The validators of a package file: a strong entity tag made of its
        size and modification time, and that time as an HTTP date. A
        replaced file gets new ones. */
    struct Validators
    {
        std::string etag;
        std::string lastModified;
    };

    std::string httpDate (std::time_t time)
    {
        std::tm utc {};
        gmtime_r (&time, &utc);

        char text[64] {};
        std::strftime (text, sizeof (text), "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return text;
    }

    Validators validatorsOf (const juce::File& file, bool replaced)
    {
        // The change_etag fault stands for a file replaced a day later.
        constexpr juce::int64 replacementDelaySeconds = 24 * 60 * 60;

        const auto modified = file.getLastModificationTime().toMilliseconds() / 1000 + (replaced ? replacementDelaySeconds : 0);
        const auto tag = juce::String::toHexString (file.getSize()) + "-" + juce::String::toHexString (modified) + (replaced ? "-replaced" : "");

        return { "\"" + tag.toStdString() + "\"", httpDate (static_cast<std::time_t> (modified)) };
    }

    bool hasFault (const RequestScope& scope, FaultKind kind)
    {
        return scope.fault && scope.fault->kind == kind;
    }

    /** The range asked for, unless If-Range names another version of the
        file (then the whole file is the answer, as HTTP has it) or the
        ignore_range fault is on. */
    ByteRangeRequest rangeToServe (const httplib::Request& request, const Validators& current, std::uint64_t size, const RequestScope& scope)
    {
        const auto condition = request.get_header_value ("If-Range");

        if (hasFault (scope, FaultKind::ignoreRange)
            || (! condition.empty() && condition != current.etag && condition != current.lastModified))
            return {};

        auto range = resolveByteRange (request.get_header_value ("Range"), size);

        // The wrong_range fault serves a range that starts one byte off.
        if (range.kind == ByteRangeRequest::Kind::partial && hasFault (scope, FaultKind::wrongRange) && size > 1)
        {
            range.first = range.first > 0 ? range.first - 1 : 1;
            range.last = std::max (range.last, range.first);
        }

        return range;
    }

    void package (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto file = routes.context.packages.find (request.matches[1]);

        if (! file)
            return answerError (response, 404, "unknown_package", "Paquete no encontrado.");

        const auto size = static_cast<std::uint64_t> (file->getSize());
        const auto validators = validatorsOf (*file, hasFault (scope, FaultKind::changeEtag));
        const auto range = rangeToServe (request, validators, size, scope);

        response.set_header ("Accept-Ranges", "bytes");
        response.set_header ("ETag", validators.etag);
        response.set_header ("Last-Modified", validators.lastModified);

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
