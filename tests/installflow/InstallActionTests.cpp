#include "install/PackageDownload.h"
#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"
#include "tests/installflow/InstallFlowFixture.h"
#include "tests/support/Waiting.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace
{
using kvl::test::pumpFor;
using kvl::test::pumpUntil;
using kvl::test::ScopedEnvironment;

// A job downloads and installs through the stand-ins.
constexpr int jobLimitMs = 20000;

/** A preview main view (no timer, no start-up job) whose client talks to
    the fixture's service, in Spanish. */
class InstallAction : public ::testing::Test,
                      public kvl::test::InstallFlowFixture
{
protected:
    // Gives -1 when no entry has the slug, which install then ignores.
    int indexOf (const juce::String& slug) const
    {
        const auto& entries = view->getEntries();

        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].product.slug == slug)
                return (int) i;

        return -1;
    }

    bool barVisible() { return view->findChildWithID ("progressBar")->isVisible(); }

    void offerDrumforge()
    {
        // Version 1.0.54 is what the rescanned entry is expected to report after a full install.
        const std::vector<kvl::test::TestBundle> bundles { { "/Library/Audio/Plug-Ins/VST3", "Drumforge.vst3", "com.tavrin.drumforge", "1.0.54" } };
        answer ("/products/drumforge_pro/downloads", downloadsAnswer ({ packageEntry ("Drumforge.pkg", host ("d.pkg", package (bundles, kvl::test::Container::pkg)), "1.0.54") }));
    }

    juce::File promptSwitch() const { return kvl::platform::standInStateFolder().getChildFile ("osascript-prompt"); }

    // LC_ALL and LC_MESSAGES are cleared so that LANG selects the Spanish texts.
    ScopedEnvironment lcAll { "LC_ALL", "" };
    ScopedEnvironment lcMessages { "LC_MESSAGES", "" };
    ScopedEnvironment lang { "LANG", "es_ES.UTF-8" };
    ScopedEnvironment api { "KVL_CENTER_API_URL", server.url ("/api").toRawUTF8() };
    // Declared last, so the environment above is already set when the view and its client are
    // created.
    std::unique_ptr<kvl::MainComponent> view = std::make_unique<kvl::MainComponent> (false);
};
} // namespace

TEST_F (InstallAction, IgnoredWhileBusyAndOutsideTheEntryList)
{
    offerDrumforge();
    juce::WaitableEvent release;
    // This job blocks until release is signalled, or for 10 s at most, keeping the view busy.
    view->run ("Primero...", [&] (kvl::ApiClient&)
               {
        release.wait (10000);
        return kvl::MainComponent::Result(); });

    // Ignored while busy: the status keeps the first job's text and no bar appears.
    view->install (indexOf ("drumforge_pro"), false, false);
    EXPECT_EQ (view->statusText(), "Primero...");
    EXPECT_FALSE (barVisible());

    release.signal();
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! view->isBusy(); },
                            jobLimitMs));

    // Both -1 and one past the last entry are out of range.
    for (const int index : { -1, (int) view->getEntries().size() })
    {
        view->install (index, false, false);
        EXPECT_FALSE (view->isBusy()) << index;
        EXPECT_FALSE (barVisible()) << index;
    }

    // No request at all reached the service, not even for the downloads list.
    EXPECT_TRUE (requestTargets().isEmpty());
}

TEST_F (InstallAction, ShowsTheBarAndTheNoticeThenTheOutcomeAndTheNewVersion)
{
    offerDrumforge();
    ASSERT_TRUE (promptSwitch().replaceWithText ("hang"));

    const int index = indexOf ("drumforge_pro");
    view->install (index, false, false);

    EXPECT_TRUE (view->isBusy());
    EXPECT_TRUE (barVisible());
    // This status is shown before any network work happens.
    EXPECT_EQ (view->statusText(), "Descargando e instalando Drumforge...");

    // The installer waits at the administrator prompt meanwhile.
    ASSERT_TRUE (pumpUntil ([this]
                            { return view->statusText() == "Descomprimiendo e instalando el plugin..."; },
                            jobLimitMs));
    EXPECT_TRUE (view->isBusy());

    ASSERT_TRUE (promptSwitch().deleteFile());
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! view->isBusy(); },
                            jobLimitMs));

    EXPECT_EQ (view->statusText(), "Plugin instalado. Vuelve a abrir tu DAW para utilizarlo.");
    EXPECT_FALSE (barVisible());
    ASSERT_EQ (view->getEntries()[(size_t) index].installations.size(), 1u);
    EXPECT_EQ (view->getEntries()[(size_t) index].installations[0].version, "1.0.54");
}

TEST_F (InstallAction, DownloadButtonSavesWithoutInstalling)
{
    offerDrumforge();
    const int index = indexOf ("drumforge_pro");
    // The second argument requests a download only; the file is saved and nothing is installed.
    view->install (index, true, false);

    EXPECT_EQ (view->statusText(), "Descargando Drumforge...");
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! view->isBusy(); },
                            jobLimitMs));

    EXPECT_EQ (view->statusText(), "Descarga completada. Pulsa INSTALAR para instalar el plugin.");
    EXPECT_TRUE (view->getEntries()[(size_t) index].installations.empty());
    EXPECT_EQ (downloadedFiles(), juce::StringArray ("Drumforge.pkg"));
}

TEST_F (InstallAction, ClosingTheViewStopsTheJobAndLeavesTheRunningInstallerToFinish)
{
    offerDrumforge();
    ASSERT_TRUE (promptSwitch().replaceWithText ("hang"));

    view->install (indexOf ("drumforge_pro"), false, false);

    // The system installer has started once its log exists.
    ASSERT_TRUE (pumpUntil ([]
                            { return ! kvl::packageDownloadDirectory().findChildFiles (juce::File::findFiles, true, "installation.log").isEmpty(); },
                            jobLimitMs));

    // Returns once the job has given up waiting for the installer.
    view.reset();
    // Gives the message loop time to settle after the view's job has stopped.
    pumpFor (200);

    // The installer that was left running now passes the prompt and must still put the bundle in
    // place.
    ASSERT_TRUE (promptSwitch().deleteFile());
    const auto installed = root.mac ("/Library/Audio/Plug-Ins/VST3/Drumforge.vst3/Contents/MacOS/Drumforge");
    EXPECT_TRUE (pumpUntil ([&]
                            { return installed.existsAsFile(); },
                            jobLimitMs));
}
