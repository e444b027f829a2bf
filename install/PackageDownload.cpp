#include "install/PackageDownload.h"

#include "platform/Characters.h"
#include "platform/Locations.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace kvl
{
namespace
{
    constexpr juce::int64 maxPackageBytes = 8589934592; // 8 GiB
    constexpr int maxFilenameLength = 180;
    constexpr size_t outputBufferBytes = 16384;
    constexpr int readPieceBytes = 65536;
    constexpr double progressIntervalMs = 100.0;
    constexpr double maxProgressDuringCopy = 0.99;

    namespace text
    {
        const juce::String tooLarge = juce::CharPointer_UTF8 ("El instalador supera el limite de 8 GB.");
        const juce::String noFolder = juce::CharPointer_UTF8 ("No se pudo crear la carpeta de descarga.");
        const juce::String noFile = juce::CharPointer_UTF8 ("No se pudo crear el archivo de descarga.");
        const juce::String cancelled = juce::CharPointer_UTF8 ("Descarga cancelada o interrumpida. Reintenta la instalacion.");
        const juce::String readFailed = juce::CharPointer_UTF8 ("La descarga se interrumpio. Reintenta la instalacion.");
        const juce::String sizeMismatch = juce::CharPointer_UTF8 ("El tamano del instalador no coincide con la descarga.");
        const juce::String writeFailed = juce::CharPointer_UTF8 ("No se pudo guardar el instalador. Comprueba el espacio libre y los permisos.");
        const juce::String empty = juce::CharPointer_UTF8 ("El servidor ha devuelto una descarga vacia. Reintenta la instalacion.");
        const juce::String notSavedWhole = juce::CharPointer_UTF8 ("El archivo descargado no se ha guardado completo.");
        const juce::String notFinished = juce::CharPointer_UTF8 ("No se pudo finalizar la descarga. Comprueba los permisos de la carpeta.");

        juce::String incomplete (juce::int64 total, juce::int64 expected)
        {
            return "Descarga incompleta (" + juce::String (total) + " de " + juce::String (expected)
                   + " bytes). Reintenta la instalacion.";
        }
    } // namespace text

    bool isAllowedExtension (const juce::String& extension)
    {
        return juce::StringArray { ".dmg", ".pkg", ".zip", ".exe", ".msi" }.contains (extension);
    }

    /** The ".part" sibling that a download is written to; deleted when the
        save ends unless it was moved onto the target. */
    class PartFile
    {
    public:
        explicit PartFile (const juce::File& target)
            : file (target.getSiblingFile (target.getFileName() + "-" + juce::Uuid().toString() + ".part"))
        {
        }

        ~PartFile() { file.deleteFile(); }

        const juce::File& get() const { return file; }

        /** Replaces the target in one step, so an existing package stays
            whole until the new one takes its place. */
        bool moveOnto (const juce::File& target) const
        {
            std::error_code error;
            std::filesystem::rename (file.getFullPathName().toStdString(), target.getFullPathName().toStdString(), error);
            return ! error;
        }

    private:
        juce::File file;

        JUCE_DECLARE_NON_COPYABLE (PartFile)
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
    auto leaf = name.replace ("\\", "/").fromLastOccurrenceOf ("/", false, false);

    juce::String safe;

    for (auto c : leaf)
        if (platform::isLetterOrDigit (c) || c == ' ' || c == '-' || c == '.' || c == '_')
            safe += c;

    if (safe == "." || safe == ".." || safe.length() > maxFilenameLength)
        return {};

    auto extension = safe.containsChar ('.') ? safe.fromLastOccurrenceOf (".", true, false) : safe;

    return isAllowedExtension (extension.toLowerCase()) ? safe : juce::String();
}

juce::Result savePackageDownload (juce::InputStream& stream,
                                  juce::int64 expectedSize,
                                  const juce::File& target,
                                  std::function<void (double)> progress,
                                  std::function<bool()> cancelled)
{
    auto report = [&progress] (double value)
    {
        if (progress)
            progress (value);
    };

    auto isCancelled = [&cancelled]
    { return cancelled && cancelled(); };

    if (expectedSize > maxPackageBytes)
        return juce::Result::fail (text::tooLarge);

    if (target.getParentDirectory().createDirectory().failed())
        return juce::Result::fail (text::noFolder);

    PartFile part (target);

    report (expectedSize > 0 ? 0.0 : -1.0);
    auto lastReport = juce::Time::getMillisecondCounterHiRes();

    std::optional<juce::FileOutputStream> output;
    output.emplace (part.get(), outputBufferBytes);

    if (! output->openedOk())
        return juce::Result::fail (text::noFile);

    const auto cap = expectedSize >= 0 ? expectedSize : maxPackageBytes;
    juce::HeapBlock<char> piece (readPieceBytes);
    juce::int64 total = 0;

    while (! stream.isExhausted())
    {
        if (isCancelled())
            return juce::Result::fail (text::cancelled);

        auto count = stream.read (piece.get(), readPieceBytes);

        if (count < 0)
            return juce::Result::fail (text::readFailed);

        if (count == 0)
            break;

        total += count;

        if (total > cap)
            return juce::Result::fail (text::sizeMismatch);

        if (! output->write (piece.get(), (size_t) count))
            return juce::Result::fail (text::writeFailed);

        if (expectedSize > 0)
        {
            auto now = juce::Time::getMillisecondCounterHiRes();

            if (now - lastReport >= progressIntervalMs)
            {
                lastReport = now;
                report (juce::jmin (maxProgressDuringCopy, (double) total / (double) expectedSize));
            }
        }
    }

    output->flush();

    if (output->getStatus().failed())
        return juce::Result::fail (text::writeFailed);

    output.reset();

    if (isCancelled())
        return juce::Result::fail (text::cancelled);

    if (total == 0)
        return juce::Result::fail (text::empty);

    if (expectedSize >= 0 && expectedSize != total)
        return juce::Result::fail (text::incomplete (total, expectedSize));

    if (part.get().getSize() != total)
        return juce::Result::fail (text::notSavedWhole);

    if (! part.moveOnto (target))
        return juce::Result::fail (text::notFinished);

    report (1.0);
    return juce::Result::ok();
}
} // namespace kvl
