#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kvl
{
/** What an installation achieved; filled by the installer. */
struct PackageInstallOutcome
{
    /** True only when the system installer reported success. */
    bool installed = false;
};
} // namespace kvl

/** The macOS installer tools run as child processes: mounting disk images,
    the Gatekeeper assessment and the system installer behind the
    administrator prompt. */
namespace kvl::detail
{
/** How one tool run ended. */
struct MacCommandResult
{
    /** Exit status 0-255, or -1 when not started, killed by a signal or
        still running. */
    int exitCode = -1;

    /** True when the runner stopped waiting and left the child running. */
    bool stillRunning = false;

    /** The end of the command's log (at most its last 262144 bytes). */
    juce::String output;
};

/** How long a command may run before it is stopped. */
inline constexpr int macCommandTimeLimitMs = 120000;

/** How long a command that may be left running is waited for. */
inline constexpr int leftRunningCommandTimeLimitMs = 1200000;

/** The most of a command's log that is read back. */
inline constexpr juce::int64 macCommandOutputLimit = 262144;

/** Runs a tool (first argument: its absolute path) without a shell, with
    standard output and error in logFile, which must not exist yet.
    leaveRunning selects the long time limit and leaves the child running
    in the background on time-out or cancellation instead of killing it.
    cancelled may be empty. */
MacCommandResult executeMacCommand (const juce::StringArray& arguments,
                                    const juce::File& logFile,
                                    bool leaveRunning,
                                    const std::function<bool()>& cancelled);

/** The same with an explicit time limit in milliseconds. */
MacCommandResult executeMacCommand (const juce::StringArray& arguments,
                                    const juce::File& logFile,
                                    bool leaveRunning,
                                    const std::function<bool()>& cancelled,
                                    int timeLimitMs);

/** Runs one command for the installer: arguments, log file, leave-running flag. */
using MacCommandExecutor = std::function<MacCommandResult (const juce::StringArray&, const juce::File&, bool)>;

/** Finds the single automatic installer (a package, else a disk image)
    inside an unpacked folder. */
juce::Result findMacInstaller (const juce::File& folder, juce::File& installer);

/** The AppleScript command that runs the system installer on package with
    administrator rights; the package path is the script's argument. */
juce::StringArray macInstallerCommand (const juce::File& package);

/** Installs a ".pkg"/".mpkg" package, or the single package inside a
    ".dmg" disk image, through the system installer. executor may be empty
    (the default runner with the cancellation test). */
juce::Result installMacPackage (const juce::File& package,
                                PackageInstallOutcome& outcome,
                                const std::function<bool()>& cancelled,
                                const MacCommandExecutor& executor);
} // namespace kvl::detail
