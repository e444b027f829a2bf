// Makes installer packages and disk images in the stand-ins' format, and the
// Ed25519 keys that sign packages. See README.md beside this file.

#include "tools/mac-standins/format/ApplicationPackage.h"
#include "tools/mac-standins/format/CodeSignature.h"
#include "tools/mac-standins/format/MacArchive.h"
#include "tools/mac-standins/format/SigningKeys.h"

#include <iostream>
#include <sys/stat.h>

namespace
{
using namespace kvl::macpkg;

// Printed alone for an unknown or missing command, and appended to the argument errors of pkg,
// dmg, app and codesign.
const char* const usage =
    "Usage:\n"
    "  kvl-pkgbuild keygen <seed file>      write a new signing key's seed (mode 0600), print its public key\n"
    "  kvl-pkgbuild pubkey <seed file>      print the public key of a seed file\n"
    "  kvl-pkgbuild pkg --root <folder> --identifier <id> --version <v> [--title <t>] [--sign <seed file>] <out.pkg>\n"
    "                                       a package whose payload is the folder's tree, laid out from \"/\"\n"
    "  kvl-pkgbuild dmg --folder <folder> [--volume-name <name>] [--sign <seed file>] <out.dmg>\n"
    "                                       a read-only disk image holding the folder's tree\n"
    "  kvl-pkgbuild app --bundle <folder.app> --version <v> [--identifier <id>] [--sign <seed file>]\n"
    "                   [--codesign <seed file>] <out.pkg>\n"
    "                                       a package that installs the bundle into /Applications, its\n"
    "                                       Info.plist set to the version and the bundle code-signed\n"
    "  kvl-pkgbuild codesign --sign <seed file> <folder.app>\n"
    "                                       code-sign a bundle in place\n"
    "  kvl-pkgbuild inspect <file>          print what a package or disk image holds\n";

// Returns 1 so that each subcommand can end with return fail(...).
int fail (const juce::String& message)
{
    std::cerr << "kvl-pkgbuild: " << message.toStdString() << std::endl;
    return 1;
}

// Relative paths resolve against the current working directory; getChildFile uses absolute paths
// as they are.
juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// arguments[0] is the subcommand itself, so exactly two items means one seed file.
int keygen (const juce::StringArray& arguments)
{
    if (arguments.size() != 2)
        return fail ("keygen needs exactly one seed file");

    const auto file = fileArgument (arguments[1]);

    // Refusing an existing file means keygen never overwrites a seed that is already in use.
    if (file.exists())
        return fail (file.getFullPathName() + " exists already");

    const auto key = generateSigningKey();

    // An empty seedHex means key generation failed. The trailing newline is trimmed away again by
    // readSigningKeyFile.
    if (key.seedHex.isEmpty() || ! file.replaceWithText (key.seedHex + "\n", false, false, "\n")
        || ::chmod (file.getFullPathName().toRawUTF8(), 0600) != 0)
        return fail ("cannot write " + file.getFullPathName());

    // Only the public key goes to stdout, so it can be redirected into a ".pub" file for
    // trustedKeysIn.
    std::cout << key.publicKeyHex << std::endl;
    return 0;
}

int pubkey (const juce::StringArray& arguments)
{
    SigningKey key;

    if (arguments.size() != 2)
        return fail ("pubkey needs exactly one seed file");

    if (const auto read = readSigningKeyFile (fileArgument (arguments[1]), key); read.failed())
        return fail (read.getErrorMessage());

    std::cout << key.publicKeyHex << std::endl;
    return 0;
}

// Serves both pkg and dmg. Package-only options fall through to the error branch for disk images:
// "dmg --identifier x out.dmg" fails on "--identifier", which starts with "--".
int build (Kind kind, const juce::StringArray& arguments)
{
    Description description;
    description.kind = kind;
    juce::String folder, seedPath, output;
    const auto folderOption = kind == Kind::diskImage ? "--folder" : "--root";

    for (int i = 1; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // hasValue keeps arguments[++i] in range. An option left without a value at the end falls
        // through to the unknown-option branch.
        const auto hasValue = i + 1 < arguments.size();

        if (argument == folderOption && hasValue)
            folder = arguments[++i];
        else if (argument == "--identifier" && hasValue && kind == Kind::installerPackage)
            description.identifier = arguments[++i];
        else if (argument == "--version" && hasValue && kind == Kind::installerPackage)
            description.version = arguments[++i];
        else if ((argument == "--title" || argument == "--volume-name") && hasValue)
            description.title = arguments[++i];
        else if (argument == "--sign" && hasValue)
            seedPath = arguments[++i];
        else if (! argument.startsWith ("--") && output.isEmpty())
            output = argument;
        else
            return fail ("unknown option or extra argument \"" + argument + "\"\n" + usage);
    }

    // Folder and output are always required; identifier and version are required only for
    // packages.
    if (folder.isEmpty() || output.isEmpty()
        || (kind == Kind::installerPackage && (description.identifier.isEmpty() || description.version.isEmpty())))
        return fail (juce::String ("missing arguments\n") + usage);

    const auto source = fileArgument (folder);

    if (! source.isDirectory())
        return fail (source.getFullPathName() + " is not a folder");

    // Default title: the folder's name for a disk image, the identifier for a package.
    if (description.title.isEmpty())
        description.title = kind == Kind::diskImage ? source.getFileName() : description.identifier;

    // An empty prefix makes entry paths relative to the folder itself.
    if (const auto added = addFolder (source, {}, description.entries); added.failed())
        return fail (added.getErrorMessage());

    // Without --sign the key stays default with an empty seedHex, and writeArchive then writes an
    // unsigned archive.
    SigningKey key;

    if (seedPath.isNotEmpty())
        if (const auto read = readSigningKeyFile (fileArgument (seedPath), key); read.failed())
            return fail (read.getErrorMessage());

    if (const auto written = writeArchive (description, fileArgument (output), key.seedHex); written.failed())
        return fail (written.getErrorMessage());

    return 0;
}

/** Reads the seed of an optional "--sign"/"--codesign" file into seedHex. */
juce::Result readOptionalSeed (const juce::String& path, juce::String& seedHex)
{
    // With no path given, seedHex is left untouched and the call succeeds.
    if (path.isEmpty())
        return juce::Result::ok();

    SigningKey key;

    if (const auto read = readSigningKeyFile (fileArgument (path), key); read.failed())
        return read;

    seedHex = key.seedHex;
    return juce::Result::ok();
}

// Unlike build, --identifier is optional here and no folder option is taken; signing seeds are
// read separately for the package and for code signing.
int application (const juce::StringArray& arguments)
{
    ApplicationPackageOptions options;
    juce::String bundle, packageSeedPath, codeSeedPath, output;

    for (int i = 1; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto hasValue = i + 1 < arguments.size();

        if (argument == "--bundle" && hasValue)
            bundle = arguments[++i];
        else if (argument == "--version" && hasValue)
            options.version = arguments[++i];
        else if (argument == "--identifier" && hasValue)
            options.identifier = arguments[++i];
        else if (argument == "--sign" && hasValue)
            packageSeedPath = arguments[++i];
        else if (argument == "--codesign" && hasValue)
            codeSeedPath = arguments[++i];
        else if (! argument.startsWith ("--") && output.isEmpty())
            output = argument;
        else
            return fail ("unknown option or extra argument \"" + argument + "\"\n" + usage);
    }

    if (bundle.isEmpty() || options.version.isEmpty() || output.isEmpty())
        return fail (juce::String ("missing arguments\n") + usage);

    options.bundle = fileArgument (bundle);

    // Each seed path is paired with a pointer to its destination field, so both go through the
    // same read and the first failure stops the command.
    for (const auto& [path, seed] : { std::pair (packageSeedPath, &options.packageSeedHex), std::pair (codeSeedPath, &options.codeSigningSeedHex) })
        if (const auto read = readOptionalSeed (path, *seed); read.failed())
            return fail (read.getErrorMessage());

    if (const auto written = writeApplicationPackage (options, fileArgument (output)); written.failed())
        return fail (written.getErrorMessage());

    return 0;
}

int codesign (const juce::StringArray& arguments)
{
    // Takes only the fixed form {"codesign", "--sign", seed, bundle}, in that order.
    if (arguments.size() != 4 || arguments[1] != "--sign")
        return fail (juce::String ("codesign needs --sign <seed file> <bundle>\n") + usage);

    juce::String seedHex;

    if (const auto read = readOptionalSeed (arguments[2], seedHex); read.failed())
        return fail (read.getErrorMessage());

    if (const auto signedBundle = signBundle (fileArgument (arguments[3]), seedHex); signedBundle.failed())
        return fail (signedBundle.getErrorMessage());

    return 0;
}

int inspect (const juce::StringArray& arguments)
{
    if (arguments.size() != 2)
        return fail ("inspect needs exactly one file");

    Archive archive;

    // readArchive has already checked the structure and digest; signature validity is only
    // reported below.
    if (const auto read = readArchive (fileArgument (arguments[1]), archive); read.failed())
        return fail (read.getErrorMessage());

    // A signed archive whose signature fails still prints its key, marked invalid, and the command
    // still exits 0.
    std::cout << "kind: " << (archive.kind == Kind::diskImage ? "disk image" : "installer package") << "\n"
              << "identifier: " << archive.identifier << "\n"
              << "version: " << archive.version << "\n"
              << "title: " << archive.title << "\n"
              << "signer: " << (archive.signerKeyHex.isEmpty() ? juce::String ("unsigned") : archive.signerKeyHex)
              << (archive.signerKeyHex.isNotEmpty() && ! archive.signatureValid ? " (INVALID SIGNATURE)" : "") << "\n";

    for (const auto& entry : archive.entries)
    {
        // The labels are four characters wide ("dir " is padded) so the columns line up.
        const auto type = entry.type == EntryType::directory ? "dir " : entry.type == EntryType::link ? "link"
                                                                                                      : "file";
        // The mode is printed in octal, so 420 prints as 644; std::dec switches back before the
        // size.
        std::cout << type << " " << std::oct << entry.mode << std::dec << " " << entry.size << " " << entry.path
                  << (entry.type == EntryType::link ? " -> " + entry.linkTarget : juce::String()) << "\n";
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // With no arguments, arguments[0] is an empty string, so the checks below fall through to the
    // usage message.
    const auto command = arguments[0];

    if (command == "keygen")
        return keygen (arguments);

    if (command == "pubkey")
        return pubkey (arguments);

    if (command == "pkg")
        return build (Kind::installerPackage, arguments);

    if (command == "dmg")
        return build (Kind::diskImage, arguments);

    if (command == "app")
        return application (arguments);

    if (command == "codesign")
        return codesign (arguments);

    if (command == "inspect")
        return inspect (arguments);

    std::cerr << usage;
    // Exits 1 when no command is given and 2 for an unrecognised one.
    return command.isEmpty() ? 1 : 2;
}
