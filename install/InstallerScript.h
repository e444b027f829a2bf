#pragma once

namespace kvl::detail
{
/** The AppleScript that runs the system installer with administrator rights
    on the package named by its first argument. The path stays an argument,
    never part of the script text, so no file name can change what runs. The
    emulated Mac's script runner accepts exactly this text. */
inline constexpr const char* installerScript =
    "on run argv\n"
    "set packagePath to item 1 of argv\n"
    "do shell script \"/usr/sbin/installer -pkg \" & quoted form of packagePath & \" -target / -verboseR\""
    " with administrator privileges with prompt \"KVL Software Center necesita instalar el software TAVRIN.\"\n"
    "end run";

/** The script of one elevated run over several packages (its arguments):
    each is installed in turn with the same command, and the outcome of each
    is logged on a line of its own ("KVL-PACKAGE <n> OK", or "KVL-PACKAGE <n>
    ERROR <number>", n counting from 1), so one failure does not stop the
    others. macOS asks for the password once for the run; when the user
    dismisses that prompt (-128) nothing more is tried. */
inline constexpr const char* batchInstallerScript =
    "on run argv\n"
    "repeat with packageIndex from 1 to count of argv\n"
    "set packagePath to item packageIndex of argv\n"
    "try\n"
    "do shell script \"/usr/sbin/installer -pkg \" & quoted form of packagePath & \" -target / -verboseR\""
    " with administrator privileges with prompt \"KVL Software Center necesita instalar el software TAVRIN.\"\n"
    "log \"KVL-PACKAGE \" & packageIndex & \" OK\"\n"
    "on error errorText number errorNumber\n"
    "log \"KVL-PACKAGE \" & packageIndex & \" ERROR \" & errorNumber\n"
    "if errorNumber is -128 then exit repeat\n"
    "end try\n"
    "end repeat\n"
    "end run";

/** The line that starts a package's outcome in the batch script's log. */
inline constexpr const char* batchOutcomePrefix = "KVL-PACKAGE ";
} // namespace kvl::detail
