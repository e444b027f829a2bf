#pragma once

#include "tests/support/TemporaryRoot.h"
#include "tools/mac-standins/format/SigningKeys.h"

#include <juce_core/juce_core.h>

/** An emulated Mac with this build's stand-ins, and the application bundles
    and packages that tests install on it. */
namespace kvl::test
{
/** How one run of a tool ended. */
struct ToolRun
{
    /** Exit status 0-255; -1 when it could not start or a signal ended it. */
    int exitCode = -1;
    juce::String out, err;
};

/** Runs arguments[0] (absolute path) and collects its standard output and
    error apart; standard input is empty. */
ToolRun runTool (const juce::StringArray& arguments);

/** The Contents/Info.plist text of a bundle: CFBundleExecutable and, when
    not empty, CFBundleShortVersionString. */
juce::String bundleInfoPlist (const juce::String& executable, const juce::String& version);

/** Writes the bundle "<name>.app" in folder: an Info.plist with version and
    an executable "/bin/sh" script with body. */
juce::File writeAppBundle (const juce::File& folder, const juce::String& name, const juce::String& version, const juce::String& body);

/** A temporary root prepared with this build's stand-ins, one trusted
    installer-signing key and one trusted code-signing key, plus keys that
    are trusted for nothing. */
class PreparedMac
{
public:
    PreparedMac();

    /** A folder outside the root's system folders for test files. */
    juce::File work() const;

    /** The path of a stand-in, e.g. tool ("/usr/bin/open"). */
    juce::String tool (const char* macPath) const;

    /** The application folder the packages install into. */
    juce::File installedApp (const juce::String& name = "KVL Software Center") const;

    /** Writes an application package of a bundle made by writeAppBundle,
        signed and code-signed with the given seeds (empty: unsigned). */
    juce::File appPackage (const juce::String& fileName,
                           const juce::String& version,
                           const juce::String& body,
                           const juce::String& packageSeed,
                           const juce::String& codeSeed) const;

    /** Sets a switch file of the stand-in state folder; empty removes it. */
    void setSwitch (const juce::String& name, const juce::String& value) const;

    /** The Installer application's log lines. */
    juce::StringArray installLog() const;

    /** Waits until the Installer application logged a line containing text. */
    bool installerLogged (const juce::String& text, int timeoutMs = 10000) const;

    TemporaryRoot root;
    kvl::macpkg::SigningKey packageKey, codeKey, strangerKey;
    juce::Result prepared { juce::Result::ok() };
};
} // namespace kvl::test

namespace juce
{
// Readable failure messages for string lists.
inline void PrintTo (const StringArray& lines, std::ostream* out)
{
    *out << "[\"" << lines.joinIntoString ("\", \"") << "\"]";
}
} // namespace juce
