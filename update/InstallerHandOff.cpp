#include "update/UpdateDetail.h"

#include "platform/Locations.h"

#include <sys/stat.h>

namespace kvl::update
{
using detail::failure;

namespace
{
    bool restrictToOwner (const juce::File& file)
    {
        return ::chmod (file.getFullPathName().toRawUTF8(), S_IRWXU) == 0;
    }

    // A fresh folder only this user can enter; one that already exists,
    // whoever made it, is not used.
    bool createPrivateFolder (const juce::File& folder)
    {
        return folder.getParentDirectory().createDirectory()
               && ::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU) == 0
               && restrictToOwner (folder);
    }
} // namespace

namespace detail
{
    juce::File newPrivateUpdateFolder()
    {
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

        return kvl::platform::userLibrary()
            .getChildFile ("Caches")
            .getChildFile (executable.getFileNameWithoutExtension())
            .getChildFile ("kvl-center-update-" + juce::Uuid().toString());
    }
} // namespace detail

juce::Result launchAuthorizedInstaller (const Release& release, const juce::File& file)
{
    if (auto verified = verifyInstaller (release, file, true); verified.failed())
        return verified;

    const auto folder = detail::newPrivateUpdateFolder();

    if (! createPrivateFolder (folder))
        return failure ("No se pudo crear el auxiliar privado de actualización.");

    const auto script = folder.getChildFile ("resume.sh");

    if (! script.replaceWithText (detail::resumeScript (detail::platformResumeScriptTools()), false, false, "\n")
        || ! restrictToOwner (script))
        return failure ("No se pudo preparar el reinicio tras instalar.");

    // The host's own shell, not one inside the platform root: the script
    // names every tool it runs itself.
    if (! detail::startDetached (juce::File ("/bin/sh"), { script.getFullPathName(), file.getFullPathName(), release.version }))
        return failure ("No se pudo abrir el instalador de macOS.");

    return juce::Result::ok();
}
} // namespace kvl::update
