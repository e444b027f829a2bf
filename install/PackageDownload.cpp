/*
 * Saves the body of a package answer into a partial file and, once it is whole, moves it onto the
 * requested target; it also reduces server file names to safe ones and gives the per-user download
 * folder. savePackageDownload checks the size limit and free space and starts a new partial unless
 * it is continuing one. It then lets a temporary BodyCopy read the stream in 64 KiB pieces,
 * appending them to the partial and checking the control and the closing test between reads.
 * BodyCopy reports through its TransferProgress, and finish checks the byte counts before the
 * move. A partial left behind after a pause or a drop is kept only if a later attempt could
 * continue it.
 */
#include "install/PackageDownload.h"

#include "install/FreeSpaceRule.h"
#include "platform/Bilingual.h"
#include "platform/Characters.h"
#include "platform/Locations.h"

#include <optional>

namespace kvl
{
namespace
{
    // The largest package accepted: an announced size above it fails at once, and when no size is
    // announced it caps the bytes copied.
    constexpr juce::int64 maxPackageBytes = 8589934592; // 8 GiB
    // The longest name safePackageFilename accepts, counted after the unsafe characters are
    // removed.
    constexpr int maxFilenameLength = 180;
    // The output stream's buffer for the partial; written bytes wait here until a flush or until
    // the stream is destroyed.
    constexpr size_t outputBufferBytes = 16384;
    constexpr int readPieceBytes = 65536;
    // The shortest gap between progress reports during the copy; the first report and the last one
    // are sent regardless.
    constexpr double progressIntervalMs = 100.0;

    namespace text
    {
        // These texts are in one language whatever request.spanish says; only stoppedDownload and
        // partialInUseText choose by it.
        const juce::String tooLarge = juce::CharPointer_UTF8 ("El instalador supera el limite de 8 GB.");
        const juce::String noFile = juce::CharPointer_UTF8 ("No se pudo crear el archivo de descarga.");
        const juce::String cancelled = juce::CharPointer_UTF8 ("Descarga cancelada o interrumpida. Reintenta la instalacion.");
        const juce::String readFailed = juce::CharPointer_UTF8 ("La descarga se interrumpio. Reintenta la instalacion.");
        const juce::String sizeMismatch = juce::CharPointer_UTF8 ("El tamano del instalador no coincide con la descarga.");
        const juce::String writeFailed = juce::CharPointer_UTF8 ("No se pudo guardar el instalador. Comprueba el espacio libre y los permisos.");
        const juce::String empty = juce::CharPointer_UTF8 ("El servidor ha devuelto una descarga vacia. Reintenta la instalacion.");
        const juce::String notSavedWhole = juce::CharPointer_UTF8 ("El archivo descargado no se ha guardado completo.");
        const juce::String notFinished = juce::CharPointer_UTF8 ("No se pudo finalizar la descarga. Comprueba los permisos de la carpeta.");

        // Example: 900 of 1000 bytes gives "Descarga incompleta (900 de 1000 bytes)...", used for
        // a retryable end because the rest can still be asked for.
        juce::String incomplete (juce::int64 total, juce::int64 expected)
        {
            return "Descarga incompleta (" + juce::String (total) + " de " + juce::String (expected)
                   + " bytes). Reintenta la instalacion.";
        }
    } // namespace text

    // Compared with the lower-cased extension including its dot, so ".PKG" passes and a name with
    // no dot never does.
    bool isAllowedExtension (const juce::String& extension)
    {
        return juce::StringArray { ".dmg", ".pkg", ".zip", ".exe", ".msi" }.contains (extension);
    }

    // Free space is measured on the volume of the target's folder, where the partial is kept
    // beside the target; the request's hook replaces the file system's count when it is set.
    juce::int64 freeBytesOf (const PackageDownloadRequest& request)
    {
        const auto folder = request.target.getParentDirectory();
        return request.freeSpace ? request.freeSpace (folder) : folder.getBytesFreeOnVolume();
    }

    /** Copies the body into the partial and reports progress; the
        outcome of the copy, or nothing when the body ended normally. */
    class BodyCopy
    {
    public:
        // Holds references only, so everything passed in must outlive run; savePackageDownload
        // builds it as a temporary for one call.
        BodyCopy (PackageBody& b, PartialDownload& p, const PackageDownloadRequest& r, const DownloadControl* c, const TransferReport& t)
            : body (b),
              partial (p),
              request (r),
              control (c),
              report (t)
        {
        }

        // held is what the partial already has and size is the announced total or -1. A JUCE
        // FileOutputStream opened on an existing file appends, so its position must equal held; if
        // it does not, the file on disk and the recorded state disagree. Example: a partial
        // recorded at 400 bytes but 380 long on disk fails with noFile before anything is added.
        DownloadOutcome run (juce::int64 held, juce::int64 size)
        {
            // Kept in an optional so the stream can be closed at a chosen point, before the file
            // is checked or moved.
            std::optional<juce::FileOutputStream> output;
            output.emplace (partial.file(), outputBufferBytes);

            if (! output->openedOk() || output->getPosition() != held)
                return DownloadOutcome::failure (DownloadEnd::failed, text::noFile);

            // The first report goes out before any read and shows what the partial already held.
            progress.start (now(), held, size);
            tell();

            // With an unknown size the 8 GiB limit bounds the copy instead.
            const auto cap = size >= 0 ? size : maxPackageBytes;
            juce::HeapBlock<char> piece (readPieceBytes);
            auto total = held;

            const auto copied = copy (*output, piece, total, cap);

            // A download that stops early only hands its buffer to the file
            // system, which keeps it through the end of this program: waiting
            // for the disk would hold up a pause or a cancel for seconds.
            if (copied)
            {
                output.reset();
                return withReceived (*copied, total - held);
            }

            // A complete one is on the disk before it takes the package's name.
            output->flush();
            // The status after the flush is what shows a buffered write that failed, such as a
            // full disk during the last piece.
            const auto flushed = output->getStatus().wasOk();
            // Closed before finish, which reads the file's size and moves the file.
            output.reset();

            if (! flushed)
                return withReceived (DownloadOutcome::failure (DownloadEnd::failed, text::writeFailed), total - held);

            return finish (held, total, size);
        }

    private:
        static double now() { return juce::Time::getMillisecondCounterHiRes(); }

        // report may be empty, in which case progress is tracked but never sent.
        void tell()
        {
            if (report)
                report (progress.snapshot());
        }

        static DownloadOutcome withReceived (DownloadOutcome outcome, juce::int64 received)
        {
            outcome.received = received;
            return outcome;
        }

        /** Why copying ended early, if it did. */
        std::optional<DownloadOutcome> interruption() const
        {
            // A pause or cancel from the control comes first; stoppedDownload decides whether the
            // partial is kept.
            if (control != nullptr && control->stopRequested())
                return stoppedDownload (control->requested(), partial, request.spanish);

            // When the program is closing, the partial is kept as stopped, with a text of its own
            // rather than the control's bilingual one.
            if (body.closing && body.closing())
                return DownloadOutcome::failure (DownloadEnd::stopped, text::cancelled);

            return std::nullopt;
        }

        // total is advanced in place, so run can count the bytes received even when the copy ends
        // early.
        std::optional<DownloadOutcome> copy (juce::FileOutputStream& output, juce::HeapBlock<char>& piece, juce::int64& total, juce::int64 cap)
        {
            auto lastReport = now();

            // Read until the stream says it ended (0) or failed (-1): a
            // stream that broke mid-way may still hand over what it had
            // received, and every byte of it is kept.
            for (;;)
            {
                // Checked before every read, so a stop takes effect within one read.
                if (auto stop = interruption())
                    return stop;

                const auto count = body.stream.read (piece.get(), readPieceBytes);

                if (count < 0)
                {
                    // A read that failed because of a pause, a cancel or closing is reported as
                    // that stop, not as a retryable drop.
                    if (auto stop = interruption())
                        return stop;

                    return DownloadOutcome::failure (DownloadEnd::retryable, text::readFailed);
                }

                if (count == 0)
                    break;

                // Example: with size 1000 and 900 held, a 200-byte piece makes 1100 > 1000. The
                // server sent more than it announced, so the partial cannot be trusted and is
                // deleted.
                if (total + count > cap)
                {
                    partial.discard();
                    return DownloadOutcome::failure (DownloadEnd::failed, text::sizeMismatch);
                }

                // A failed write (a full disk) keeps what was written: every
                // byte in the partial is still the right one, so it can be
                // continued once there is room.
                if (! output.write (piece.get(), (size_t) count))
                    return DownloadOutcome::failure (DownloadEnd::failed, text::writeFailed);

                // Only bytes that were written are counted, so total always matches what the
                // stream was given.
                total += count;

                if (const auto time = now(); time - lastReport >= progressIntervalMs)
                {
                    lastReport = time;
                    progress.update (time, total);
                    tell();
                }
            }

            return std::nullopt;
        }

        DownloadOutcome finish (juce::int64 held, juce::int64 total, juce::int64 size)
        {
            const auto received = total - held;

            // A stop that came while the last bytes arrived still wins over completing.
            if (auto stop = interruption())
                return withReceived (*stop, received);

            // total includes held, so this is a package with no bytes at all, not just an attempt
            // that added none.
            if (total == 0)
            {
                partial.discard();
                return DownloadOutcome::failure (DownloadEnd::failed, text::empty);
            }

            // Fewer bytes than announced, with no error seen: the rest can
            // still be asked for.
            if (size >= 0 && size != total)
                return DownloadOutcome::failure (DownloadEnd::retryable, text::incomplete (total, size), received);

            // Compares the closed file on disk with the count of bytes written, which catches a
            // partial that changed during the copy.
            if (partial.file().getSize() != total)
            {
                partial.discard();
                return DownloadOutcome::failure (DownloadEnd::failed, text::notSavedWhole, received);
            }

            if (! partial.moveOnto (request.target))
            {
                partial.discard();
                return DownloadOutcome::failure (DownloadEnd::failed, text::notFinished, received);
            }

            // Marks the transfer done so the last report shows it complete.
            progress.finish();
            tell();
            return { DownloadEnd::completed, {}, received };
        }

        PackageBody& body;
        PartialDownload& partial;
        const PackageDownloadRequest& request;
        const DownloadControl* control;
        const TransferReport& report;
        TransferProgress progress;
    };
} // namespace

juce::File packageDownloadDirectory()
{
    auto folder = platform::userLibrary().getChildFile ("TAVRIN Software/Software Center/Downloads");
    folder.createDirectory();
    return folder;
}

juce::String safePackageFilename (const juce::String& name)
{
    // Backslashes count as separators, so a Windows-style path also reduces to its last part; a
    // name ending in a separator leaves an empty leaf, which is then rejected.
    auto leaf = name.replace ("\\", "/").fromLastOccurrenceOf ("/", false, false);

    juce::String safe;

    for (auto c : leaf)
        if (platform::isLetterOrDigit (c) || c == ' ' || c == '-' || c == '.' || c == '_')
            safe += c;

    // "." and ".." would name folders. Example: "C:\dl\Setup v2!.PKG" becomes "Setup v2.PKG",
    // whose extension ".pkg" is allowed.
    if (safe == "." || safe == ".." || safe.length() > maxFilenameLength)
        return {};

    // With no dot the whole name is taken as the extension, which no allowed entry matches; an
    // empty name fails the same way.
    auto extension = safe.containsChar ('.') ? safe.fromLastOccurrenceOf (".", true, false) : safe;

    return isAllowedExtension (extension.toLowerCase()) ? safe : juce::String();
}

DownloadOutcome savePackageDownload (PackageBody& body,
                                     PartialDownload& partial,
                                     const PackageDownloadRequest& request,
                                     const DownloadControl* control,
                                     const TransferReport& report)
{
    // Only a continuePartial verdict resumes after held; otherwise the copy starts at byte 0 and
    // the partial is begun again with the answer's size and validator.
    const auto continuing = body.verdict == ResumeVerdict::continuePartial;
    const auto held = continuing ? partial.state().held : 0;

    // An oversized announcement fails before the partial is touched. The free-space check that
    // follows asks only for what is left, for example 300 MB of a 500 MB package with 200 MB held.
    if (body.size > maxPackageBytes)
        return DownloadOutcome::failure (DownloadEnd::failed, text::tooLarge);

    // Before the first byte: what is left of the package must fit, with
    // room to spare. An unknown size is checked by the writes themselves.
    if (body.size >= 0)
        if (const auto room = checkFreeSpace (body.size - held, body.size, freeBytesOf (request), request.spanish); room.failed())
            return DownloadOutcome::failure (DownloadEnd::failed, room.getErrorMessage());

    if (! continuing)
        if (const auto begun = partial.begin (body.size, body.validator); begun.failed())
            return DownloadOutcome::failure (DownloadEnd::failed, begun.getErrorMessage());

    // A temporary, so its references to body, partial, request and report only need to last for
    // this call.
    const auto outcome = BodyCopy (body, partial, request, control, report).run (held, body.size);

    // A partial kept for later that no later attempt could continue (no
    // size or validator to check the server's answer against) goes now.
    if ((outcome.end == DownloadEnd::retryable || outcome.end == DownloadEnd::stopped) && ! canContinue (partial.state()))
        partial.discard();

    return outcome;
}

// The copy calls this with received 0, and run sets the real count afterwards; a cancel deletes
// the partial, and any other stop keeps it.
DownloadOutcome stoppedDownload (DownloadControl::Stop stop, PartialDownload& partial, bool spanish, juce::int64 received)
{
    if (stop == DownloadControl::Stop::cancel)
    {
        partial.discard();
        return DownloadOutcome::failure (DownloadEnd::cancelled, platform::bilingual (spanish, "Descarga cancelada.", "Download cancelled."), received);
    }

    return DownloadOutcome::failure (DownloadEnd::stopped, platform::bilingual (spanish, "Descarga en pausa.", "Download paused."), received);
}

juce::String partialInUseText (bool spanish)
{
    return platform::bilingual (spanish,
                                "Otro programa de KVL ya est\xc3\xa1 descargando este paquete. Espera a que termine y reintenta.",
                                "Another KVL program is already downloading this package. Wait until it finishes and try again.");
}
} // namespace kvl
