/*
 * Writes a dictionary of string values either as XML text built by hand or as binary bytes through
 * the property list library; binaryPlist builds the library's tree and hands it to binaryOf, which
 * converts it and frees it.
 */
#include "tools/mac-standins/PropertyListWriter.h"

namespace kvl::standin
{
namespace
{
    juce::String escaped (const juce::String& text)
    {
        // The ampersand is replaced first; replacing it later would turn the "&lt;" and "&gt;"
        // just written into "&amp;lt;" and "&amp;gt;".
        return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;");
    }
} // namespace

juce::String xmlPlist (const PlistEntries& entries)
{
    juce::String text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         << "<plist version=\"1.0\">\n<dict>\n";

    // Entries are written in their given order, and a repeated key appears twice in the text.
    for (const auto& [key, value] : entries)
        text << "\t<key>" << escaped (key) << "</key>\n\t<string>" << escaped (value) << "</string>\n";

    return text << "</dict>\n</plist>\n";
}

juce::MemoryBlock binaryPlist (const PlistEntries& entries)
{
    auto* dict = plist_new_dict();

    for (const auto& [key, value] : entries)
        plist_dict_set_item (dict, key.toRawUTF8(), plist_new_string (value.toRawUTF8()));

    return binaryOf (dict);
}

juce::MemoryBlock binaryOf (plist_t root)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin (root, &bytes, &length);
    juce::MemoryBlock result (bytes, length);
    plist_to_bin_free (bytes);
    // The tree is freed here, so the caller must not use root after this call.
    plist_free (root);
    return result;
}
} // namespace kvl::standin
