// Reading an archive's directory and checking its entries before anything
// is written, the names before the framework's reader sees them; that reader
// must then find only those names. An accepted archive's entries are also
// read back.
#include "install/ZipEntryChecks.h"
#include "platform/UntrustedJson.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As the installer does: the framework's reader opens only archives whose
    // entry names are text.
    if (juce::MemoryInputStream archive (data, size, false); kvl::checkZipEntryNames (archive).failed())
        return 0;

    juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& name = zip.getEntry (i)->filename;

        if (! kvl::platform::isStrictUtf8 (name.toRawUTF8(), name.getNumBytesAsUTF8()))
            __builtin_trap(); // the name check walked another directory than the reader
    }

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
