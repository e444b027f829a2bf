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
} // namespace kvl::detail
