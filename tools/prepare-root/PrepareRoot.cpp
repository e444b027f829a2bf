// kvl-prepare-root [--trust-installer-key HEX]... [--trust-installer-key-file FILE]...
//                  [--trust-codesign-key HEX]... [--trust-codesign-key-file FILE]...
//
// Prepares the emulated Mac named by KVL_PLATFORM_ROOT with the same code the
// program runs at start: the folder skeleton, this build's stand-ins for the
// macOS tools, the installer-signing keys that Gatekeeper is to trust and the
// code-signing keys that codesign is to trust (the local stand-in service's
// keys, for the demo).

#include "kvl/BuildSettings.h"
#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: kvl-prepare-root [--trust-installer-key HEX]... [--trust-installer-key-file FILE]...\n"
                 "                        [--trust-codesign-key HEX]... [--trust-codesign-key-file FILE]...\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray installerKeys, codeSigningKeys;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]);

        if (i + 1 >= argc)
            return usage();

        const juce::String value (argv[++i]);
        const auto fileValue = [&value]
        { return juce::File::getCurrentWorkingDirectory().getChildFile (value).loadFileAsString().trim(); };

        if (option == "--trust-installer-key")
            installerKeys.add (value.trim());
        else if (option == "--trust-installer-key-file")
            installerKeys.add (fileValue());
        else if (option == "--trust-codesign-key")
            codeSigningKeys.add (value.trim());
        else if (option == "--trust-codesign-key-file")
            codeSigningKeys.add (fileValue());
        else
            return usage();
    }

    const auto prepared = kvl::platform::prepareEmulatedRoot (juce::File (kvl::build::macStandInsDir), installerKeys, codeSigningKeys);

    if (prepared.failed())
    {
        std::cerr << "kvl-prepare-root: " << prepared.getErrorMessage() << "\n";
        return 1;
    }

    std::cout << "Emulated Mac prepared at " << kvl::platform::root().getFullPathName() << "\n";
    return 0;
}
