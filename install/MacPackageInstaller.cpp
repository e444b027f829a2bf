/*
 * Prepares and runs macOS package installations through external tools, saving each tool's output
 * in a fresh log file. A PreparedMacPackage creates a work folder beside the download. If given a
 * disk image, it mounts the image read-only and picks the single package inside; then it has spctl
 * assess the installer. installMacPackage and installPreparedMacPackages run the system installer
 * with administrator rights through osascript, either one package at a time or several in one run,
 * with each package's outcome parsed from the log. Every tool call goes through a
 * MacCommandExecutor (by default executeMacCommand), which starts the child and waits within a
 * time limit, then ends it or leaves it running. A DiskImageMount held in Parts detaches the image
 * when destroyed, unless an installer still runs from it.
 */
#include "install/MacPackageInstaller.h"

#include "install/InstallerScript.h"
#include "platform/AppLog.h"
#include "platform/ChildProcess.h"
#include "platform/Locations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace kvl::detail
{
namespace
{
    // The starting folder is depth 0; folders more than this many levels below it are not
    // searched.
    constexpr int maximumSearchDepth = 12;
    // How often the child's end and the cancel test are checked.
    constexpr int pollIntervalMs = 100;

    juce::String freshUuid()
    {
        return juce::Uuid().toString().toLowerCase();
    }

    bool isCancelled (const std::function<bool()>& cancelled)
    {
        return cancelled && cancelled();
    }

    //==============================================================================
    /** Waits for the child and fills exitCode and stillRunning. */
    void waitForCommand (pid_t pid,
                         bool leaveRunning,
                         const std::function<bool()>& cancelled,
                         int timeLimitMs,
                         MacCommandResult& result)
    {
        // ended is false when the time limit passed or the cancel test fired before the child
        // exited.
        const auto finished = kvl::platform::awaitChild (pid, timeLimitMs, pollIntervalMs, [&cancelled]
                                                         { return isCancelled (cancelled); });

        if (finished.ended)
        {
            result.exitCode = finished.exitCode;
            return;
        }

        if (leaveRunning)
        {
            // The privileged installer is never interrupted halfway;
            // someone still has to collect it when it ends. Without a
            // thread of its own the ended child stays a zombie until the
            // program exits.
            result.stillRunning = true;
            kvl::platform::reapInBackground (pid);
        }
        else
        {
            // A hung or cancelled tool does not outlive the call; exitCode is then not filled.
            kvl::platform::killChild (pid);
        }
    }

    /** Length of the valid UTF-8 sequence at data, or 0 when it is not one. */
    size_t utf8SequenceLength (const juce::uint8* data, size_t available)
    {
        const auto lead = data[0];

        // ASCII except the zero byte. A zero lead falls through to the final else, so it is
        // replaced like any invalid byte.
        if (lead >= 0x01 && lead <= 0x7f)
            return 1;

        size_t length = 0;
        juce::uint8 secondLow = 0x80, secondHigh = 0xbf;

        // Leads 0xc0 and 0xc1 are excluded because they could only start overlong two-byte forms.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            // Per UTF-8, 0xe0 needs a second byte of at least 0xa0 to rule out overlong forms, and
            // 0xed at most 0x9f to rule out surrogates.
            secondLow = lead == 0xe0 ? 0xa0 : 0x80;
            secondHigh = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            // 0xf0 needs a second byte of at least 0x90 to rule out overlong forms, and 0xf4 at
            // most 0x8f to stay within the Unicode range; leads above 0xf4 are rejected.
            secondLow = lead == 0xf0 ? 0x90 : 0x80;
            secondHigh = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return 0;

        // length is tested against available first, so a sequence cut off at the buffer's end is
        // never read past. For example, E2 82 AC gives length 3 with second byte 0x82 in range.
        if (length > available || data[1] < secondLow || data[1] > secondHigh)
            return 0;

        for (size_t i = 2; i < length; ++i)
            if ((data[i] & 0xc0) != 0x80)
                return 0;

        return length;
    }

    /** Tools write whatever bytes they like, and the tail may start in the
        middle of a character: only valid UTF-8 is kept as it is. */
    juce::String textFromBytes (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const juce::uint8*> (bytes.getData());
        const auto size = bytes.getSize();
        juce::MemoryOutputStream clean;

        for (size_t i = 0; i < size;)
        {
            // A valid sequence is copied as it is; an invalid byte is replaced on its own and
            // scanning resumes at the next byte. A tail that starts mid-character therefore loses
            // only those few leading bytes.
            if (const auto length = utf8SequenceLength (data + i, size - i); length > 0)
            {
                clean.write (data + i, length);
                i += length;
            }
            else
            {
                // A fixed three-byte replacement sequence takes the invalid byte's place, so the
                // result is always valid UTF-8.
                clean.write ("\xef\xbf\xbd", 3);
                ++i;
            }
        }

        return clean.toUTF8();
    }

    juce::String readLogTail (const juce::File& logFile)
    {
        juce::FileInputStream in (logFile);

        if (! in.openedOk())
            return {};

        const auto length = in.getTotalLength();
        // A log longer than macCommandOutputLimit is read from its length minus the limit; a
        // shorter log is read from 0.
        const auto start = juce::jmax ((juce::int64) 0, length - macCommandOutputLimit);

        if (! in.setPosition (start))
            return {};

        juce::MemoryBlock bytes;
        in.readIntoMemoryBlock (bytes, (ssize_t) (length - start));
        return textFromBytes (bytes);
    }

    //==============================================================================
    void findPackages (const juce::File& folder,
                       juce::Array<juce::File>& packages,
                       juce::Array<juce::File>& diskImages,
                       int depth)
    {
        if (depth > maximumSearchDepth)
            return;

        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        {
            const auto name = child.getFileName();

            // Links are skipped so the search cannot leave the folder or loop. Dot-named entries
            // are skipped too.
            if (child.isSymbolicLink() || name.startsWithChar ('.'))
                continue;

            const auto lowerName = name.toLowerCase();

            // A name containing either fragment, in any letter case, is never offered as the
            // installer.
            if (lowerName.contains ("uninstall") || lowerName.contains ("desinstal"))
                continue;

            // A .pkg or .mpkg counts whether it is a file or a folder. Plug-in bundles and the
            // __MACOSX folder are not searched.
            if (child.hasFileExtension ("pkg;mpkg"))
                packages.add (child);
            else if (child.hasFileExtension ("dmg"))
                diskImages.add (child);
            else if (child.isDirectory() && ! child.hasFileExtension ("vst3;component") && name != "__MACOSX")
                findPackages (child, packages, diskImages, depth + 1);
        }
    }

    /** The tool (its macOS path), how it ended and where its output is. */
    void logCommand (const juce::String& tool, const MacCommandResult& result, const juce::File& logFile)
    {
        const auto macTool = kvl::platform::macPathOf (juce::File (tool));
        // Falls back to the raw tool path when it has no macOS form.
        kvl::platform::appLog ("installer tool " + (macTool.isNotEmpty() ? macTool : tool)
                               + (result.stillRunning ? juce::String (" left running") : " exited " + juce::String (result.exitCode))
                               + ", log " + logFile.getFullPathName());
    }

    MacCommandExecutor defaultExecutor (const std::function<bool()>& cancelled)
    {
        return [cancelled] (const juce::StringArray& arguments, const juce::File& logFile, bool leaveRunning)
        {
            // Detaching is clean-up: it must run even after a cancellation.
            const auto cancelTest = arguments.contains ("detach") ? std::function<bool()>() : cancelled;
            return executeMacCommand (arguments, logFile, leaveRunning, cancelTest);
        };
    }

    juce::Result failWithLog (const juce::String& message, const juce::File& workFolder)
    {
        // The work folder is appended so the tools' logs can be found.
        return juce::Result::fail (message + " Registro: " + workFolder.getFullPathName());
    }

    /** A disk image mounted for one installation; detached when it goes,
        unless the installer was left running from it. */
    class DiskImageMount
    {
    public:
        // The runner is kept by reference, so its owner must outlive the mount.
        DiskImageMount (const MacCommandExecutor& runner, const juce::File& logFolder)
            : run (runner),
              workFolder (logFolder)
        {
        }

        ~DiskImageMount()
        {
            // Nothing is detached if attach never got as far as creating the folder, or if the
            // installer was left running from the image.
            if (! mounted || keepMounted)
                return;

            const auto detached = run ({ kvl::platform::hdiutilTool().getFullPathName(), "detach", mountPoint.getFullPathName() },
                                       workFolder.getChildFile ("detach.log"),
                                       false);

            // A failed detach leaves the folder for the volume still in it.
            if (detached.exitCode == 0)
                mountPoint.deleteFile();
        }

        juce::Result attach (const juce::File& image)
        {
            // A fresh name per mount, inside the private temporary folder, so two mounts never
            // share a mount point.
            mountPoint = kvl::platform::privateTemp().getChildFile ("KVL-mount-" + freshUuid());

            if (! mountPoint.createDirectory())
                return juce::Result::fail ("No se pudo preparar el volumen del instalador.");

            // Set before hdiutil runs, so even a failed or partial attach gets a detach attempt on
            // destruction.
            mounted = true;

            // The image is mounted read-only at the chosen folder, without appearing in the Finder
            // or opening a window.
            const auto attached = run ({ kvl::platform::hdiutilTool().getFullPathName(),
                                         "attach",
                                         "-readonly",
                                         "-nobrowse",
                                         "-noautoopen",
                                         "-mountpoint",
                                         mountPoint.getFullPathName(),
                                         image.getFullPathName() },
                                       workFolder.getChildFile ("mount.log"),
                                       false);

            if (attached.exitCode != 0)
                return failWithLog ("No se pudo montar el instalador.", workFolder);

            return juce::Result::ok();
        }

        const juce::File& folder() const { return mountPoint; }

        void stayMounted() { keepMounted = true; }

    private:
        const MacCommandExecutor& run;
        juce::File workFolder;
        juce::File mountPoint;
        bool mounted = false;
        bool keepMounted = false;
    };

    /** Only an installer that is the one candidate is run: guessing among
        several could run the wrong one. */
    juce::Result onlyCandidate (const juce::Array<juce::File>& candidates,
                                const char* noneFound,
                                const char* severalFound,
                                juce::File& installer)
    {
        // With no candidate or several, installer is left untouched.
        if (candidates.isEmpty())
            return juce::Result::fail (noneFound);

        if (candidates.size() > 1)
            return juce::Result::fail (severalFound);

        installer = candidates.getFirst();
        return juce::Result::ok();
    }

    constexpr const char* dismissedPromptText = "Has cancelado el permiso de instalacion de macOS.";
    constexpr int dismissedPromptNumber = -128;

    /** Each package's logged outcome in the batch script's log: 0 when it
        was installed, the error number when it failed, nothing when no line
        names it (the run ended first). */
    std::vector<std::optional<int>> batchOutcomes (const juce::String& log, int count)
    {
        // One slot per package, all empty until a line names it.
        std::vector<std::optional<int>> ends ((size_t) count);

        for (const auto& line : juce::StringArray::fromLines (log))
        {
            if (! line.startsWith (batchOutcomePrefix))
                continue;

            const auto words = juce::StringArray::fromTokens (line.substring (juce::String (batchOutcomePrefix).length()), " ", {});
            const auto index = words[0].getIntValue();

            // The digit test rejects tokens such as "-1" or "2x"; an index outside 1..count is
            // ignored.
            if (index < 1 || index > count || ! words[0].containsOnly ("0123456789"))
                continue;

            if (words.size() == 2 && words[1] == "OK")
                ends[(size_t) index - 1] = 0;
            else if (words.size() == 3 && words[1] == "ERROR")
                ends[(size_t) index - 1] = words[2].getIntValue() != 0 ? words[2].getIntValue() : 1;
        }

        return ends;
    }

    juce::Result packageInsideImage (const juce::File& mountPoint, juce::File& installer)
    {
        juce::Array<juce::File> packages, diskImages;
        // Disk images nested inside the image are collected but not considered; only packages
        // count here.
        findPackages (mountPoint, packages, diskImages, 0);

        return onlyCandidate (packages,
                              "El DMG no contiene un paquete PKG para instalacion automatica.",
                              "El DMG contiene varios paquetes. No se puede elegir automaticamente el instalador.",
                              installer);
    }
} // namespace

//==============================================================================
MacCommandResult executeMacCommand (const juce::StringArray& arguments,
                                    const juce::File& logFile,
                                    bool leaveRunning,
                                    const std::function<bool()>& cancelled)
{
    // A command that may be left running gets the longer time limit.
    return executeMacCommand (arguments,
                              logFile,
                              leaveRunning,
                              cancelled,
                              leaveRunning ? leftRunningCommandTimeLimitMs : macCommandTimeLimitMs);
}

MacCommandResult executeMacCommand (const juce::StringArray& arguments,
                                    const juce::File& logFile,
                                    bool leaveRunning,
                                    const std::function<bool()>& cancelled,
                                    int timeLimitMs)
{
    MacCommandResult result;

    // With no command or an early cancel, nothing starts and the default result is returned.
    if (arguments.isEmpty() || isCancelled (cancelled))
        return result;

    // O_EXCL and O_NOFOLLOW make open fail if the log already exists or is a link, and then the
    // command is not run. The mode keeps the log readable only by its owner.
    const auto logFd = ::open (logFile.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600);

    if (logFd < 0)
        return result;

    kvl::platform::ChildOptions options;
    // Both output streams go to the log, so it holds the tool's output and anything it reports as
    // an error.
    options.standardOutput = logFd;
    options.standardError = logFd;
    const auto pid = kvl::platform::startChild (arguments, options);
    ::close (logFd);

    if (pid <= 0)
        return result;

    waitForCommand (pid, leaveRunning, cancelled, timeLimitMs, result);
    // Read even when the child was left running, so output holds whatever has been written so far.
    result.output = readLogTail (logFile);
    logCommand (arguments[0], result, logFile);
    return result;
}

juce::Result findMacInstaller (const juce::File& folder, juce::File& installer)
{
    juce::Array<juce::File> packages, diskImages;
    findPackages (folder, packages, diskImages, 0);

    // Packages win: disk images are considered only when no package was found. One package and two
    // images gives the package, while two packages fail.
    return onlyCandidate (packages.isEmpty() ? diskImages : packages,
                          "El paquete no contiene un instalador PKG o DMG automatico.",
                          "El paquete contiene varios instaladores. No se puede elegir automaticamente.",
                          installer);
}

juce::StringArray macInstallerCommand (const juce::File& package)
{
    // The package path follows the script as its own argument and becomes item 1 of argv.
    return { kvl::platform::osascriptTool().getFullPathName(), "-e", installerScript, package.getFullPathName() };
}

juce::StringArray macBatchInstallerCommand (const juce::Array<juce::File>& packages)
{
    juce::StringArray command { kvl::platform::osascriptTool().getFullPathName(), "-e", batchInstallerScript };

    for (const auto& package : packages)
        command.add (package.getFullPathName());

    return command;
}

//==============================================================================
struct PreparedMacPackage::Parts
{
    Parts (const juce::File& package, const std::function<bool()>& cancelled, const MacCommandExecutor& executor)
        : run (executor ? executor : defaultExecutor (cancelled)),
          work (package.getSiblingFile ("KVL-mac-install-" + freshUuid())),
          mount (run, work),
          installer (package)
    {
    }

    // Declared before mount, so it is destroyed after it and the mount's destructor can still run
    // the detach.
    MacCommandExecutor run;
    // A uniquely named folder beside the download, created by prepare, that collects this
    // package's logs.
    juce::File work;
    DiskImageMount mount;
    // Starts as the downloaded package; for a disk image, prepare replaces it with the package
    // found inside.
    juce::File installer;
    juce::Result result = juce::Result::ok();
};

PreparedMacPackage::PreparedMacPackage (const juce::File& package, const std::function<bool()>& cancelled, const MacCommandExecutor& executor)
    : parts (std::make_unique<Parts> (package, cancelled, executor))
{
    // Preparation happens in the constructor. On failure, the object still owns the mount, which
    // is detached when it goes.
    parts->result = prepare (package, cancelled);
}

PreparedMacPackage::~PreparedMacPackage() = default;

const juce::Result& PreparedMacPackage::result() const { return parts->result; }
const juce::File& PreparedMacPackage::installer() const { return parts->installer; }
const juce::File& PreparedMacPackage::workFolder() const { return parts->work; }
void PreparedMacPackage::keepMounted() { parts->mount.stayMounted(); }

juce::Result PreparedMacPackage::prepare (const juce::File& package, const std::function<bool()>& cancelled)
{
    // The cancel test is checked before work starts, after mounting, and after the assessment.
    if (isCancelled (cancelled))
        return juce::Result::fail ("Instalacion cancelada.");

    if (! package.exists())
        return juce::Result::fail ("El paquete descargado no existe.");

    if (! package.hasFileExtension ("pkg;mpkg;dmg"))
        return juce::Result::fail ("El paquete no contiene un instalador automatico para macOS.");

    if (! parts->work.createDirectory())
        return juce::Result::fail ("No se pudo preparar la instalacion de macOS.");

    if (package.hasFileExtension ("dmg"))
    {
        if (const auto attached = parts->mount.attach (package); attached.failed())
            return attached;

        if (const auto found = packageInsideImage (parts->mount.folder(), parts->installer); found.failed())
            return found;
    }

    if (isCancelled (cancelled))
        return juce::Result::fail ("Instalacion cancelada.");

    // For a disk image, it is the package inside that is assessed, not the image.
    const auto assessed = parts->run ({ kvl::platform::spctlTool().getFullPathName(), "--assess", "--type", "install", "--verbose=2", parts->installer.getFullPathName() },
                                      parts->work.getChildFile ("verification.log"),
                                      false);

    if (assessed.exitCode != 0)
        return failWithLog ("macOS no acepta la firma del instalador. Descarga una version firmada y notarizada.", parts->work);

    if (isCancelled (cancelled))
        return juce::Result::fail ("Instalacion cancelada.");

    return juce::Result::ok();
}

//==============================================================================
juce::Result installMacPackage (const juce::File& package,
                                PackageInstallOutcome& outcome,
                                const std::function<bool()>& cancelled,
                                const MacCommandExecutor& executor)
{
    // Reset first, so every failure path leaves installed false.
    outcome.installed = false;
    PreparedMacPackage prepared (package, cancelled, executor);

    if (prepared.result().failed())
        return prepared.result();

    const auto run = executor ? executor : defaultExecutor (cancelled);
    // leaveRunning is true, so the privileged installer is not killed at the time limit or on
    // cancel.
    const auto installed = run (macInstallerCommand (prepared.installer()), prepared.workFolder().getChildFile ("installation.log"), true);

    if (installed.stillRunning)
    {
        // Stops the return from detaching an image the installer may still be reading.
        prepared.keepMounted();
        return failWithLog ("La instalacion sigue en curso en macOS. Espera a que termine antes de reintentar.", prepared.workFolder());
    }

    if (installed.exitCode != 0)
    {
        // -128 is the code the script reports when the user dismisses the password prompt, and
        // that message comes without a log path.
        if (installed.output.contains ("(-128)"))
            return juce::Result::fail (dismissedPromptText);

        return failWithLog ("No se pudo completar la instalacion de macOS.", prepared.workFolder());
    }

    outcome.installed = true;
    return juce::Result::ok();
}

std::vector<juce::Result> installPreparedMacPackages (const std::vector<PreparedMacPackage*>& packages,
                                                      std::vector<PackageInstallOutcome>& outcomes,
                                                      const std::function<bool()>& cancelled,
                                                      const MacCommandExecutor& executor)
{
    // One default outcome per package, in the order given.
    outcomes.assign (packages.size(), {});

    if (packages.empty())
        return {};

    // The batch gets its own work folder beside the first package's.
    const auto work = packages.front()->workFolder().getSiblingFile ("KVL-mac-install-" + freshUuid());

    // Without a log folder, nothing is run and every package fails alike.
    if (! work.createDirectory())
        return std::vector<juce::Result> (packages.size(), juce::Result::fail ("No se pudo preparar la instalacion de macOS."));

    juce::Array<juce::File> installers;

    for (const auto* package : packages)
        installers.add (package->installer());

    const auto log = work.getChildFile ("installation.log");
    // The default runner scales the time limit with the number of packages: three packages get
    // three times the single limit.
    const auto run = executor ? executor : [&cancelled, count = (int) packages.size()] (const juce::StringArray& arguments, const juce::File& logFile, bool leaveRunning)
    { return executeMacCommand (arguments, logFile, leaveRunning, cancelled, leftRunningCommandTimeLimitMs * count); };

    const auto installed = run (macBatchInstallerCommand (installers), log, true);
    const auto ends = batchOutcomes (installed.output, (int) packages.size());
    // The script exits its loop at -128, so one dismissal also explains every package that has no
    // logged outcome.
    const auto dismissed = std::find (ends.begin(), ends.end(), dismissedPromptNumber) != ends.end();

    std::vector<juce::Result> results;

    for (size_t i = 0; i < packages.size(); ++i)
    {
        if (ends[i] == 0)
        {
            outcomes[i].installed = true;
            results.push_back (juce::Result::ok());
        }
        else if (installed.stillRunning && ! ends[i].has_value())
        {
            // Only a package with no outcome yet can still be installing, so only its image is
            // kept mounted.
            packages[i]->keepMounted();
            results.push_back (failWithLog ("La instalacion sigue en curso en macOS. Espera a que termine antes de reintentar.", work));
        }
        else if (ends[i] == dismissedPromptNumber || (dismissed && ! ends[i].has_value()))
        {
            // Every package not reached after the dismissal, as well as the dismissed one, gets
            // the dismissal message.
            results.push_back (juce::Result::fail (dismissedPromptText));
        }
        else
        {
            // A logged error, or no outcome from a run that ended without a dismissal.
            results.push_back (failWithLog ("No se pudo completar la instalacion de macOS.", work));
        }
    }

    return results;
}
} // namespace kvl::detail
