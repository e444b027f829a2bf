#include "platform/SettingsFile.h"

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

    if (! juce::File::isAbsolutePath (config))
        config = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config").getFullPathName();

    return juce::File (config).getChildFile ("kvl-software-center");
}

void logNote (const juce::String& text)
{
    // Until the program keeps a log file of its own, its log is the standard
    // error stream (the framework's logger writes there).
    juce::Logger::writeToLog ("KVL Software Center: " + text);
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
    members.getDynamicObject()->setProperty (name, value);
    const auto text = jsonText (members, 6) + "\n";

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && ! folder.createDirectory())
        return juce::Result::fail ("cannot create " + folder.getFullPathName());

    juce::TemporaryFile sibling (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (sibling.getFile());

        if (! out.openedOk() || ! out.writeText (text, false, false, "\n"))
            return juce::Result::fail ("cannot write " + sibling.getFile().getFullPathName());

        // The framework's flush reaches the disk (fsync) before the rename.
        out.flush();

        if (out.getStatus().failed())
            return out.getStatus();
    }

    if (! sibling.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());

    return juce::Result::ok();
}
} // namespace kvl::platform
