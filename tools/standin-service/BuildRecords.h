#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

/** Which files of a folder the service built itself, and from what: a small
    JSON document in that folder maps each file name to the fingerprint of
    what it was built from and the size it had. A file is rebuilt only when
    its fingerprint changes; a file the service did not build (one put there
    by hand) is never overwritten. */
namespace kvl::standin
{
class BuildRecords
{
public:
    /** Reads the records of folder, if there are any. */
    explicit BuildRecords (const juce::File& folder);

    /** True when the file exists, was built from fingerprint and still has
        the size it was built with. */
    bool isCurrent (const juce::File& file, const std::string& fingerprint) const;

    /** True when the file is one the service built (from whatever), that
        is, nobody has put another file in its place since. */
    bool built (const juce::File& file) const;

    void remember (const juce::File& file, const std::string& fingerprint);

    juce::Result save() const;

private:
    struct Record
    {
        std::string fingerprint;
        juce::int64 size = 0;
    };

    juce::File document;
    std::map<std::string, Record> records;
};

/** SHA-256 (hex) of texts that together describe how a file is made. */
std::string fingerprintOf (const juce::StringArray& parts);
} // namespace kvl::standin
