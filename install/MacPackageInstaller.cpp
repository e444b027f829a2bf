#include "install/MacPackageInstaller.h"

#include "install/InstallerScript.h"
#include "platform/AppLog.h"
#include "platform/ChildProcess.h"
#include "platform/Locations.h"

#include <fcntl.h>
#include <unistd.h>

namespace kvl::detail
{
namespace
{
    constexpr int maximumSearchDepth = 12;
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
            kvl::platform::killChild (pid);
        }
    }

    /** Length of the valid UTF-8 sequence at data, or 0 when it is not one. */
    size_t utf8SequenceLength (const juce::uint8* data, size_t available)
    {
        const auto lead = data[0];

        if (lead >= 0x01 && lead <= 0x7f)
            return 1;

        size_t length = 0;
        juce::uint8 secondLow = 0x80, secondHigh = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            secondLow = lead == 0xe0 ? 0xa0 : 0x80;
            secondHigh = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            secondLow = lead == 0xf0 ? 0x90 : 0x80;
            secondHigh = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return 0;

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
            if (const auto length = utf8SequenceLength (data + i, size - i); length > 0)
            {
                clean.write (data + i, length);
                i += length;
            }
            else
            {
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

            if (child.isSymbolicLink() || name.startsWithChar ('.'))
                continue;

            const auto lowerName = name.toLowerCase();

            if (lowerName.contains ("uninstall") || lowerName.contains ("desinstal"))
                continue;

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
        return juce::Result::fail (message + " Registro: " + workFolder.getFullPathName());
    }

    /** A disk image mounted for one installation; detached when it goes,
        unless the installer was left running from it. */
    class DiskImageMount
    {
    public:
        DiskImageMount (const MacCommandExecutor& runner, const juce::File& logFolder)
            : run (runner),
              workFolder (logFolder)
        {
        }

        ~DiskImageMount()
        {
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
            mountPoint = kvl::platform::privateTemp().getChildFile ("KVL-mount-" + freshUuid());

            if (! mountPoint.createDirectory())
                return juce::Result::fail ("No se pudo preparar el volumen del instalador.");

            mounted = true;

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
        if (candidates.isEmpty())
            return juce::Result::fail (noneFound);

        if (candidates.size() > 1)
            return juce::Result::fail (severalFound);

        installer = candidates.getFirst();
        return juce::Result::ok();
    }

    juce::Result packageInsideImage (const juce::File& mountPoint, juce::File& installer)
    {
        juce::Array<juce::File> packages, diskImages;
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

    if (arguments.isEmpty() || isCancelled (cancelled))
        return result;

    const auto logFd = ::open (logFile.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600);

    if (logFd < 0)
        return result;

    kvl::platform::ChildOptions options;
    options.standardOutput = logFd;
    options.standardError = logFd;
    const auto pid = kvl::platform::startChild (arguments, options);
    ::close (logFd);

    if (pid <= 0)
        return result;

    waitForCommand (pid, leaveRunning, cancelled, timeLimitMs, result);
    result.output = readLogTail (logFile);
    logCommand (arguments[0], result, logFile);
    return result;
}

juce::Result findMacInstaller (const juce::File& folder, juce::File& installer)
{
    juce::Array<juce::File> packages, diskImages;
    findPackages (folder, packages, diskImages, 0);

    return onlyCandidate (packages.isEmpty() ? diskImages : packages,
                          "El paquete no contiene un instalador PKG o DMG automatico.",
                          "El paquete contiene varios instaladores. No se puede elegir automaticamente.",
                          installer);
}

juce::StringArray macInstallerCommand (const juce::File& package)
{
    return { kvl::platform::osascriptTool().getFullPathName(), "-e", installerScript, package.getFullPathName() };
}

juce::Result installMacPackage (const juce::File& package,
                                PackageInstallOutcome& outcome,
                                const std::function<bool()>& cancelled,
                                const MacCommandExecutor& executor)
{
    outcome.installed = false;

    if (isCancelled (cancelled))
        return juce::Result::fail ("Instalacion cancelada.");

    if (! package.exists())
        return juce::Result::fail ("El paquete descargado no existe.");

    if (! package.hasFileExtension ("pkg;mpkg;dmg"))
        return juce::Result::fail ("El paquete no contiene un instalador automatico para macOS.");

    const auto workFolder = package.getSiblingFile ("KVL-mac-install-" + freshUuid());

    if (! workFolder.createDirectory())
        return juce::Result::fail ("No se pudo preparar la instalacion de macOS.");

    const auto run = executor ? executor : defaultExecutor (cancelled);
    DiskImageMount mount (run, workFolder);
    auto installer = package;

    if (package.hasFileExtension ("dmg"))
    {
        if (const auto attached = mount.attach (package); attached.failed())
            return attached;

        if (const auto found = packageInsideImage (mount.folder(), installer); found.failed())
            return found;
    }

    if (isCancelled (cancelled))
        return juce::Result::fail ("Instalacion cancelada.");

    const auto assessed = run ({ kvl::platform::spctlTool().getFullPathName(), "--assess", "--type", "install", "--verbose=2", installer.getFullPathName() },
                               workFolder.getChildFile ("verification.log"),
                               false);

    if (assessed.exitCode != 0)
        return failWithLog ("macOS no acepta la firma del instalador. Descarga una version firmada y notarizada.", workFolder);

    if (isCancelled (cancelled))
        return juce::Result::fail ("Instalacion cancelada.");

    const auto installed = run (macInstallerCommand (installer), workFolder.getChildFile ("installation.log"), true);

    if (installed.stillRunning)
    {
        mount.stayMounted();
        return failWithLog ("La instalacion sigue en curso en macOS. Espera a que termine antes de reintentar.", workFolder);
    }

    if (installed.exitCode != 0)
    {
        if (installed.output.contains ("(-128)"))
            return juce::Result::fail ("Has cancelado el permiso de instalacion de macOS.");

        return failWithLog ("No se pudo completar la instalacion de macOS.", workFolder);
    }

    outcome.installed = true;
    return juce::Result::ok();
}
} // namespace kvl::detail
