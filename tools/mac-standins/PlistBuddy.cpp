// Stand-in for the property list editor, reduced to what is asked of it here:
// -c 'Print :Key' FILE prints the value of a top-level key. Strings, numbers,
// dates and data print as their text, booleans as true/false, arrays and
// dictionaries in the nested "Array {" / "Dict {" form. Errors go to standard
// error with exit status 1.

#include "platform/PropertyList.h"
#include "tools/mac-standins/PropertyListValue.h"
#include "tools/mac-standins/StandIn.h"

namespace
{
using namespace kvl::standin;

const char* const usage = "Usage: PlistBuddy -c \"Print :<top-level key>\" <file.plist>";

// Four spaces per nesting level: depth 2 gives eight spaces.
juce::String indent (int depth)
{
    return juce::String::repeatedString ("    ", depth);
}

// Declared ahead because valueText and containerText call each other for nested containers.
juce::String valueText (const juce::XmlElement& value, int depth);

juce::String containerText (const juce::XmlElement& container, int depth)
{
    const auto isDict = container.hasTagName ("dict");
    juce::String text = isDict ? "Dict {\n" : "Array {\n";
    // In a dict, the text of the key element last seen, which names the next value; a value with
    // no key before it prints with an empty name.
    juce::String pendingKey;

    for (auto* child = container.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            continue;

        // Key elements print nothing themselves; they only set the name that the following value
        // line uses.
        if (isDict && child->hasTagName ("key"))
        {
            pendingKey = child->getAllSubText();
            continue;
        }

        // Example: <dict><key>A</key><array><string>x</string></array></dict> at depth 0 gives
        // "Dict {", "    A = Array {", "        x", "    }", "}".
        text << indent (depth + 1) << (isDict ? pendingKey + " = " : juce::String()) << valueText (*child, depth + 1) << "\n";
    }

    return text + indent (depth) + "}";
}

juce::String valueText (const juce::XmlElement& value, int depth)
{
    if (value.hasTagName ("dict") || value.hasTagName ("array"))
        return containerText (value, depth);

    // Booleans are empty elements, so their tag name is the only text to print; every other scalar
    // prints the text it holds in the tree.
    if (value.hasTagName ("true") || value.hasTagName ("false"))
        return value.getTagName();

    return value.getAllSubText();
}

int print (const juce::String& key, const juce::String& path)
{
    const auto file = fileArgument (path);
    // The same message serves both a missing file and a missing key.
    const auto missingEntry = "Print: Entry, \":" + key + "\", Does Not Exist";

    if (! file.exists())
    {
        printError ("File Doesn't Exist, Will Create: " + path);
        printError (missingEntry);
        return 1;
    }

    const auto plist = kvl::platform::readPropertyListFile (file);

    if (plist == nullptr)
    {
        printError ("Error Reading File: " + path);
        return 1;
    }

    // For a repeated key this is its last value.
    const auto* value = topLevelValue (*plist, key);

    if (value == nullptr)
    {
        printError (missingEntry);
        return 1;
    }

    printLine (valueText (*value, 0));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = argumentsOf (argc, argv);

    if (arguments.size() != 3 || arguments[0] != "-c")
    {
        printError (usage);
        return 1;
    }

    const auto command = arguments[1].trim();
    // Everything after the first "Print": for "Print :CFBundleVersion" this is ":CFBundleVersion".
    const auto entry = command.fromFirstOccurrenceOf ("Print", false, false).trim();

    // Requires "Print " with its space, a leading colon and at least one character after it, so
    // "Print :" alone is refused.
    if (! command.startsWith ("Print ") || ! entry.startsWithChar (':') || entry.length() < 2)
    {
        printError ("Unrecognized Command");
        printError (usage);
        return 1;
    }

    const auto key = entry.substring (1);

    // A path such as ":A:B" would reach into a nested entry, which this tool does not do.
    if (key.containsChar (':'))
    {
        printError ("PlistBuddy: this system prints top-level entries only");
        return 1;
    }

    return print (key, arguments[2]);
}
