/*
 * Keeps, per file name, the fingerprint and size recorded when the service built a file. The
 * records are loaded from ".built.json" in the folder at construction and written back only by
 * save. isCurrent and built compare a file on disk against its record. remember updates the record
 * in memory only, so save must follow for it to outlast the object. fingerprintOf turns the list
 * of texts a file is made from into the single hash that isCurrent and remember take.
 */
#include "BuildRecords.h"

#include "Crypto.h"
#include "StateFolder.h"

namespace kvl::standin
{
BuildRecords::BuildRecords (const juce::File& folder)
    : document (folder.getChildFile (".built.json"))
{
    // A missing or unreadable document gives an empty string, whose parse yields no object, so the
    // folder starts with no records.
    const auto parsed = juce::JSON::parse (document.loadFileAsString());

    if (auto* object = parsed.getDynamicObject())
        for (const auto& property : object->getProperties())
            records[property.name.toString().toStdString()] = { property.value["fingerprint"].toString().toStdString(),
                                                                static_cast<juce::int64> (property.value["size"]) };
}

bool BuildRecords::isCurrent (const juce::File& file, const std::string& fingerprint) const
{
    const auto found = records.find (file.getFileName().toStdString());
    return found != records.end() && found->second.fingerprint == fingerprint && file.existsAsFile()
           && file.getSize() == found->second.size;
}

bool BuildRecords::built (const juce::File& file) const
{
    const auto found = records.find (file.getFileName().toStdString());
    return found != records.end() && file.getSize() == found->second.size;
}

void BuildRecords::remember (const juce::File& file, const std::string& fingerprint)
{
    records[file.getFileName().toStdString()] = { fingerprint, file.getSize() };
}

juce::Result BuildRecords::save() const
{
    auto object = std::make_unique<juce::DynamicObject>();

    for (const auto& [name, record] : records)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("fingerprint", juce::String (record.fingerprint));
        entry->setProperty ("size", record.size);
        object->setProperty (juce::Identifier (juce::String (name)), juce::var (entry.release()));
    }

    return writeFileAtomically (document, juce::JSON::toString (juce::var (object.release())).toStdString() + "\n");
}

std::string fingerprintOf (const juce::StringArray& parts)
{
    // Each part with its length, so that no two lists give the same text.
    juce::String text;

    for (const auto& part : parts)
        text << part.getNumBytesAsUTF8() << ":" << part << "\n";

    // Example: the list ["a:b"] gives "3:a:b\n" while ["a", "b"] gives "1:a\n1:b\n", so the two
    // lists hash differently.
    return sha256Hex (text.toStdString());
}
} // namespace kvl::standin
