#pragma once

#include <juce_core/juce_core.h>

/** What every stand-in for a macOS tool shares. */
namespace kvl::standin
{
/** The command line without the program name. */
juce::StringArray argumentsOf (int argc, char** argv);

/** Writes one line to standard output or standard error. */
void printLine (const juce::String& line);
void printError (const juce::String& line);

/** A path given on the command line as a file of this machine: an
    absolute path as it is, anything else relative to the working folder. */
juce::File fileArgument (const juce::String& path);
} // namespace kvl::standin
