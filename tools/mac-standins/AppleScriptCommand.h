#pragma once

#include <juce_core/juce_core.h>

/** The one kind of AppleScript the script runner stand-in understands, read
    the way the real runner would read it:

        on run argv
        set packagePath to item 1 of argv
        [set otherPath to item 2 of argv ...]
        do shell script "..." & quoted form of packagePath & "..." with administrator privileges [with prompt "..."]
        end run

    with any names for the variables, one "set" line for each argument used,
    any number of pieces joined by "&", and the "with" clauses in either
    order. */
namespace kvl::standin
{
struct ShellScriptCall
{
    /** The command text as the script builds it. */
    juce::String command;
    bool withAdministratorPrivileges = false;
    juce::String prompt;
};

/** The script's shell command, built with the script's arguments; on
    failure the message in the real runner's form ("0:12: syntax error: ...
    (-2741)" or "0:40: execution error: ... (-1728)"). */
juce::Result readShellScriptCall (const juce::String& script, const juce::StringArray& arguments, ShellScriptCall& call);

/** The other form it understands: one elevated run over every argument,
    each command's failure caught so that the others still run, and the
    loop left when the administrator prompt is dismissed:

        on run argv
        repeat with i from 1 to count of argv
        set packagePath to item i of argv
        try
        do shell script "..." & quoted form of packagePath & "..." with administrator privileges [with prompt "..."]
        log "..." & i & "..."
        on error errorText number errorNumber
        log "..." & i & "..." & errorNumber
        if errorNumber is -128 then exit repeat
        end try
        end repeat
        end run
*/
struct BatchShellScript
{
    /** withAdministratorPrivileges and prompt; the command is per argument. */
    ShellScriptCall call;

    /** Per argument, in order: its command, the line logged when it
        succeeds, and the line logged when it fails, with "{error}" and
        "{number}" standing for the error's text and number. */
    juce::StringArray commands, doneLines, errorLines;

    /** The error number that ends the loop. */
    int cancelNumber = -128;
};

/** Reads the batch form; failures as readShellScriptCall's. */
juce::Result readBatchShellScript (const juce::String& script, const juce::StringArray& arguments, BatchShellScript& batch);

/** AppleScript's "quoted form of": the text in single quotes, each single
    quote inside written as '\''. */
juce::String quotedForm (const juce::String& text);

/** The words of a simple shell command (quotes and backslashes resolved);
    fails for anything a simple command does not hold: pipes, lists,
    redirections, substitutions, globs, unbalanced quotes. */
juce::Result splitSimpleCommand (const juce::String& command, juce::StringArray& words);
} // namespace kvl::standin
