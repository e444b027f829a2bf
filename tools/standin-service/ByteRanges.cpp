/*
 * Turns the text of a Range header into one inclusive byte span within a file of the given size,
 * or into "whole" or "unsatisfiable". Only the single forms "first-last", "first-" and "-suffix"
 * after "bytes=" are parsed. Any other prefix, or a list containing a comma, falls back to the
 * whole file.
 */
#include "ByteRanges.h"

#include <cctype>
#include <optional>

namespace kvl::standin
{
namespace
{
    std::string_view trimmed (std::string_view text)
    {
        while (! text.empty() && std::isspace (static_cast<unsigned char> (text.front())) != 0)
            text.remove_prefix (1);

        while (! text.empty() && std::isspace (static_cast<unsigned char> (text.back())) != 0)
            text.remove_suffix (1);

        return text;
    }

    /** Decimal digits only, without overflow. */
    std::optional<std::uint64_t> number (std::string_view digits)
    {
        // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the loop
        // cannot overflow.
        if (digits.empty() || digits.size() > 19)
            return std::nullopt;

        std::uint64_t value = 0;

        for (auto c : digits)
        {
            if (c < '0' || c > '9')
                return std::nullopt;

            value = value * 10 + static_cast<std::uint64_t> (c - '0');
        }

        return value;
    }

    ByteRangeRequest unsatisfiable()
    {
        return { ByteRangeRequest::Kind::unsatisfiable, 0, 0 };
    }
} // namespace

ByteRangeRequest resolveByteRange (std::string_view header, std::uint64_t size)
{
    header = trimmed (header);

    if (header.rfind ("bytes=", 0) != 0)
        return {};

    const auto set = trimmed (header.substr (6));

    if (set.find (',') != std::string_view::npos)
        return {};

    const auto dash = set.find ('-');

    if (dash == std::string_view::npos)
        return unsatisfiable();

    const auto firstText = trimmed (set.substr (0, dash));
    const auto lastText = trimmed (set.substr (dash + 1));

    if (firstText.empty())
    {
        const auto suffix = number (lastText);

        if (! suffix || *suffix == 0 || size == 0)
            return unsatisfiable();

        // Example with size 1000: "-300" gives 700..999, and "-5000" is larger than the file, so
        // it starts at 0.
        return { ByteRangeRequest::Kind::partial, *suffix >= size ? 0 : size - *suffix, size - 1 };
    }

    const auto first = number (firstText);
    // An open end stands for the largest value and is then cut to the last byte, so with size 1000
    // "900-" gives 900..999.
    const auto last = lastText.empty() ? std::optional<std::uint64_t> (UINT64_MAX) : number (lastText);

    if (! first || ! last || *first > *last || *first >= size)
        return unsatisfiable();

    return { ByteRangeRequest::Kind::partial, *first, *last < size ? *last : size - 1 };
}
} // namespace kvl::standin
