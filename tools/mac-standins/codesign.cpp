// Stand-in for the code-signing tool, verification only:
//   codesign --verify [--deep] [--strict] [--verbose[=N]] PATH
// checks the seal of one of our bundles (format/CodeSignature.h): any intact
// signature is valid, whoever made it, as with the real tool, which asks
// about the signer only when given a requirement; whether the signer is
// trusted is Gatekeeper's question. The seal always covers every file of the
// bundle, so the check is as deep and strict as the options ask whether they
// are given or not. Valid: exit 0 and nothing on standard output; otherwise a
// line on standard error and exit 1.

#include "tools/mac-standins/StandIn.h"
#include "tools/mac-standins/format/CodeSignature.h"

#include <sys/stat.h>

namespace
{
using namespace kvl::standin;
using kvl::macpkg::CodeSignatureState;

constexpr int usageError = 2;

int fail (const juce::String& path, const juce::String& reason, const juce::StringArray& details = {})
{
    printError (path + ": " + reason);

    for (const auto& detail : details)
        printError (detail);

    return 1;
}

int verify (const juce::String& path, bool verbose)
{
    const auto bundle = fileArgument (path);
    struct stat info
    {
    };

    if (::stat (bundle.getFullPathName().toRawUTF8(), &info) != 0)
        return fail (path, "No such file or directory");

    // A plain file can carry no seal of ours.
    if (! S_ISDIR (info.st_mode))
        return fail (path, "code object is not signed at all");

    const auto check = kvl::macpkg::checkBundleSignature (bundle);

    switch (check.state)
    {
        case CodeSignatureState::notABundle:
            return fail (path, "bundle format unrecognized, invalid, or unsuitable");
        case CodeSignatureState::notSigned:
            return fail (path, "code object is not signed at all");
        case CodeSignatureState::invalidSignature:
            return fail (path, "invalid signature (code or signature have been modified)");
        case CodeSignatureState::resourcesModified:
            return fail (path, "a sealed resource is missing or invalid", check.problems);
        case CodeSignatureState::valid:
            break;
    }

    if (verbose)
    {
        printError (path + ": valid on disk");
        printError (path + ": satisfies its Designated Requirement");
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = argumentsOf (argc, argv);
    bool verifying = false, verbose = false;
    juce::String path;

    for (const auto& argument : arguments)
    {
        if (argument == "--verify" || argument == "-v")
            verifying = true;
        else if (argument == "--deep" || argument == "--strict")
            continue;
        else if (argument == "--verbose" || argument.startsWith ("--verbose="))
            verbose = true;
        else if (! argument.startsWithChar ('-') && path.isEmpty())
            path = argument;
        else
        {
            printError ("codesign: unrecognized option or extra argument \"" + argument + "\"");
            return usageError;
        }
    }

    if (! verifying || path.isEmpty())
    {
        printError ("Usage: codesign --verify [--deep] [--strict] [--verbose] <path>");
        return usageError;
    }

    return verify (path, verbose);
}
