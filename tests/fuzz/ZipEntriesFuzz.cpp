// Reading an archive's directory and checking its entries before anything
// is written; an accepted archive's entries are also read back.
#include "install/ZipEntryChecks.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

    if (kvl::checkZipEntries (zip, std::numeric_limits<juce::int64>::max()).failed())
        return 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (i));
        char buffer[4096];

        // Bounded: a declared size may be anything up to the cap.
        if (entry != nullptr)
            for (int chunk = 0; chunk < 16 && entry->read (buffer, sizeof (buffer)) > 0; ++chunk)
            {
            }
    }

    return 0;
}
