#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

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

/** The AppleScript command that installs several packages in one elevated
    run (one administrator prompt), each outcome logged on its own. */
juce::StringArray macBatchInstallerCommand (const juce::Array<juce::File>& packages);

/** A package made ready for the system installer: its work folder made,
    a disk image mounted and the one package inside it found, and the
    package accepted by Gatekeeper. Everything but the privileged step, so
    that several can go through one administrator prompt. A mounted image
    is detached when the object goes, unless the installer was left running
    from it. */
class PreparedMacPackage
{
public:
    /** executor may be empty: the default runner with the cancellation
        test (a detach is never cancelled). */
    PreparedMacPackage (const juce::File& package, const std::function<bool()>& cancelled, const MacCommandExecutor& executor);
    ~PreparedMacPackage();

    PreparedMacPackage (const PreparedMacPackage&) = delete;
    PreparedMacPackage& operator= (const PreparedMacPackage&) = delete;

    /** How the preparation went; the rest is meaningful only when it worked. */
    const juce::Result& result() const;

    /** The package the system installer is to run. */
    const juce::File& installer() const;

    /** Where the logs of this installation go. */
    const juce::File& workFolder() const;

    /** The installer was left running from the mounted image: keep it mounted. */
    void keepMounted();

private:
    juce::Result prepare (const juce::File& package, const std::function<bool()>& cancelled);

    struct Parts;
    std::unique_ptr<Parts> parts;
};

/** Installs prepared packages through one run of the system installer
    behind one administrator prompt, with its log in a new work folder beside
    the first package's. outcomes gets one entry per package; the result of
    each package comes back in the same order. One package's failure does
    not stop the others; a dismissed prompt stops them all. executor may be
    empty (the default runner, with time for every package). */
std::vector<juce::Result> installPreparedMacPackages (const std::vector<PreparedMacPackage*>& packages,
                                                      std::vector<PackageInstallOutcome>& outcomes,
                                                      const std::function<bool()>& cancelled,
                                                      const MacCommandExecutor& executor);

/** Installs a ".pkg"/".mpkg" package, or the single package inside a
    ".dmg" disk image, through the system installer. executor may be empty
    (the default runner with the cancellation test). */
juce::Result installMacPackage (const juce::File& package,
                                PackageInstallOutcome& outcome,
                                const std::function<bool()>& cancelled,
                                const MacCommandExecutor& executor);
} // namespace kvl::detail
