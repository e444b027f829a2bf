/*
 * Routes std::cerr through a streambuf that passes all output on unchanged to the original buffer
 * and scans it line by line. A line holding the framework's assertion marker raises the shared
 * counter and adds a gtest failure. FrameworkAssertions owns the Watch, so the redirection lasts
 * exactly from its construction to its destruction.
 */
#include "tests/support/FrameworkAssertions.h"

#include <gtest/gtest.h>

#include <iostream>
#include <streambuf>
#include <string>

namespace kvl::test
{
// Sits between std::cerr and its buffer: passes every character on, and
// looks at each line, gathered per thread so that lines of several threads
// never mix.
class FrameworkAssertions::Watch : public std::streambuf
{
public:
    // The original buffer is captured and cerr redirected in one initialiser, so nothing written
    // in between is lost.
    explicit Watch (std::atomic<int>& firedCount)
        : fired (firedCount),
          original (std::cerr.rdbuf (this))
    {
    }

    ~Watch() override { std::cerr.rdbuf (original); }

protected:
    int_type overflow (int_type c) override
    {
        // An eof argument means a flush request, not a character, so it is passed on as a sync.
        if (traits_type::eq_int_type (c, traits_type::eof()))
            return original->pubsync() == 0 ? traits_type::not_eof (c) : traits_type::eof();

        look (traits_type::to_char_type (c));
        return original->sputc (traits_type::to_char_type (c));
    }

    std::streamsize xsputn (const char* text, std::streamsize count) override
    {
        for (std::streamsize i = 0; i < count; ++i)
            look (text[i]);

        return original->sputn (text, count);
    }

    int sync() override { return original->pubsync(); }

private:
    std::atomic<int>& fired;
    std::streambuf* original;

    void look (char c)
    {
        // Per-thread, so partial lines from different threads never join; text without a final
        // newline is never checked.
        thread_local std::string line;

        if (c != '\n')
        {
            line += c;
            return;
        }

        if (line.find ("JUCE Assertion failure in ") != std::string::npos)
        {
            ++fired;
            ADD_FAILURE() << "the framework asserted: " << line;
        }

        line.clear();
    }
};

FrameworkAssertions::FrameworkAssertions()
    : watch (std::make_unique<Watch> (fired))
{
}

// Defined here, where Watch is complete, because unique_ptr needs the full type to delete it.
FrameworkAssertions::~FrameworkAssertions() = default;
} // namespace kvl::test
