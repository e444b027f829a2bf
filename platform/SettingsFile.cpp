/*
 * Finds the user's settings folder and reads and rewrites a small JSON settings file. readObject
 * reads at most maxBytes + 1 bytes, checks strict UTF-8 and parses with a nesting limit. On any
 * problem it returns an empty object and a reason. read logs that reason, while write drops it,
 * sets one member and replaces the file atomically, turning each write error into a message.
 */
#include "platform/SettingsFile.h"

#include "platform/AppLog.h"
#include "platform/AtomicFile.h"
#include "platform/JsonText.h"
#include "platform/UntrustedJson.h"

namespace kvl::platform
{
namespace
{
    constexpr int maxDepth = 16;
} // namespace

juce::File userConfigFolder()
{
    auto config = environmentText ("XDG_CONFIG_HOME");

    // A value that is not an absolute path falls back to .config in the home folder.
    if (! juce::File::isAbsolutePath (config))
        config = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config").getFullPathName();

    return juce::File (config).getChildFile ("kvl-software-center");
}

void logNote (const juce::String& text)
{
    // The standard error stream too (the framework's logger writes there):
    // the choices are read before the program's log may be open.
    juce::Logger::writeToLog ("KVL Software Center: " + text);
    appLog (text);
}

SettingsFile::SettingsFile (juce::File f) : file (std::move (f)) {}

juce::var SettingsFile::readObject (juce::String& problem) const
{
    if (! file.existsAsFile())
        return new juce::DynamicObject();

    juce::MemoryBlock bytes;
    juce::FileInputStream in (file);

    if (! in.openedOk())
        problem = "it cannot be read";
    else if (in.readIntoMemoryBlock (bytes, maxBytes + 1); in.getStatus().failed())
        problem = "it cannot be read";
    else if ((juce::int64) bytes.getSize() > maxBytes)
        problem = "it is larger than " + juce::String (maxBytes) + " bytes";

    juce::String text;

    if (problem.isEmpty() && ! textFromUtf8 (bytes.getData(), bytes.getSize(), text))
        problem = "it is not UTF-8 text";

    if (problem.isNotEmpty())
        return new juce::DynamicObject();

    // Nesting is limited to maxDepth levels; any result that is not an object, such as an array,
    // is refused below.
    auto parsed = parseUntrustedJson (text, maxDepth);

    if (parsed.getDynamicObject() == nullptr)
    {
        problem = "it is not a JSON object";
        return new juce::DynamicObject();
    }

    return parsed;
}

juce::var SettingsFile::read() const
{
    juce::String problem;
    auto members = readObject (problem);

    if (problem.isNotEmpty())
        logNote ("the settings file " + file.getFullPathName() + " is ignored: " + problem);

    return members;
}

juce::Result SettingsFile::write (const juce::String& name, const juce::var& value) const
{
    // A damaged file gives way to one that holds the new member alone.
    juce::String ignored;
    auto members = readObject (ignored);
    // readObject returns an object on every path, even for a damaged file, so getDynamicObject is
    // not null here.
    members.getDynamicObject()->setProperty (name, value);
    const auto bytes = (jsonText (members, 6) + "\n").toStdString();

    switch (replaceFileAtomically (file, bytes.data(), bytes.size()))
    {
        case FileWriteError::none:
            return juce::Result::ok();
        case FileWriteError::cannotCreate:
            return juce::Result::fail ("cannot create " + file.getFullPathName());
        case FileWriteError::diskFull:
            return juce::Result::fail ("the disk is full");
        case FileWriteError::writeFailed:
            return juce::Result::fail ("cannot write " + file.getFullPathName());
        case FileWriteError::cannotReplace:
            // cannotReplace reaches the message after the switch, which also covers any value not
            // listed.
            break;
    }

    return juce::Result::fail ("cannot replace " + file.getFullPathName());
}
} // namespace kvl::platform
