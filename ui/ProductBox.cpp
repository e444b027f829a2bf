#include "ui/ProductBox.h"

#include "KvlBinaryData.h"

#include <future>

namespace kvl
{
namespace
{
    juce::String recordedName (const char* originalFilename)
    {
        return juce::String::fromUTF8 (originalFilename).replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    }

    juce::Image decodedResource (const char* resourceName, bool throughCache)
    {
        int size = 0;
        const auto* data = KvlBinaryData::getNamedResource (resourceName, size);

        if (data == nullptr || size <= 0)
            return {};

        return throughCache ? juce::ImageCache::getFromMemory (data, size) : juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    std::shared_future<juce::Image> sidebarLogoDecoding()
    {
        // Outside the image cache, whose timer belongs to the message thread.
        static const auto decoding = std::async (std::launch::async, []
                                                 { return decodedResource ("TAVRINSoftwareTransparentLogo_png", false); })
                                         .share();
        return decoding;
    }
} // namespace

juce::Image productBox (const juce::String& fileName)
{
    if (fileName.isEmpty())
        return {};

    for (int i = 0; i < KvlBinaryData::namedResourceListSize; ++i)
        if (recordedName (KvlBinaryData::originalFilenames[i]) == fileName)
            return decodedResource (KvlBinaryData::namedResourceList[i], true);

    return {};
}

juce::Image sidebarLogo()
{
    return sidebarLogoDecoding().get();
}

void startDecodingSidebarLogo()
{
    sidebarLogoDecoding();
}
} // namespace kvl
