#include "tools/mac-standins/StandIn.h"

#include <iostream>

namespace kvl::standin
{
juce::StringArray argumentsOf (int argc, char** argv)
{
    juce::StringArray arguments;

    // Starts at 1 to leave out argv[0], the program name.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return arguments;
}

void printLine (const juce::String& line)
{
    std::cout << line.toStdString() << std::endl;
}

void printError (const juce::String& line)
{
    std::cerr << line.toStdString() << std::endl;
}

juce::File fileArgument (const juce::String& path)
{
    // getChildFile keeps an absolute path unchanged and joins a relative one to the working
    // folder.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace kvl::standin
