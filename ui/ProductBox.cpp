/*
 * Finds embedded images either by the bare file name recorded for a resource or, for the sidebar
 * logo, by resource name, and decodes them through the JUCE image cache.
 */
#include "ui/ProductBox.h"

#include "KvlBinaryData.h"

namespace kvl
{
namespace
{
    juce::String recordedName (const char* originalFilename)
    {
        // Backslashes become slashes first, so both separators split: "img\\box.png" gives
        // "box.png".
        return juce::String::fromUTF8 (originalFilename).replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    }

    juce::Image imageOfResource (const char* resourceName)
    {
        int size = 0;

        if (const auto* data = KvlBinaryData::getNamedResource (resourceName, size); data != nullptr && size > 0)
            return juce::ImageCache::getFromMemory (data, size);

        return {};
    }
} // namespace

juce::Image productBox (const juce::String& fileName)
{
    if (fileName.isEmpty())
        return {};

    // A linear scan where the first resource with that bare name wins; missing or empty data
    // yields an invalid image.
    for (int i = 0; i < KvlBinaryData::namedResourceListSize; ++i)
        if (recordedName (KvlBinaryData::originalFilenames[i]) == fileName)
            return imageOfResource (KvlBinaryData::namedResourceList[i]);

    return {};
}

juce::Image sidebarLogo()
{
    return imageOfResource ("TAVRINSoftwareTransparentLogo_png");
}
} // namespace kvl
