/*
 * Tests running several products' packages through one batch install. The fixture serves each
 * product a single package in a chosen container, and batches are built from the entry list.
 * Checks cover one shared administrator prompt, per-product messages, summary counts, and failure,
 * dismissal and pause cases. A last test drives installPreparedMacPackages with a stub executor to
 * check how each package's result is read from the installer log.
 */
#include "install/BatchInstall.h"
#include "install/MacPackageInstaller.h"
#include "platform/EmulatedRoot.h"
#include "tests/installflow/InstallFlowFixture.h"

#include <gtest/gtest.h>

using kvl::test::Container;

namespace
{
// The String constructor from a plain char pointer does not read UTF-8, so text with accented
// bytes goes through this helper.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

const juce::String installedEs = "Plugin instalado. Vuelve a abrir tu DAW para utilizarlo.";
const juce::String dismissedText = "Has cancelado el permiso de instalacion de macOS.";

// Helpers shared by the batch tests.
class BatchInstallTest : public kvl::test::InstallFlowTest
{
protected:
    /** Offers each product one package of its own bundles. */
    void offer (const juce::String& slug, const juce::String& name, const juce::String& bundleId, Container container, bool trusted = true)
    {
        // The extension follows the container, e.g. Container::zip with "Solenne" gives
        // "Solenne.zip".
        const auto file = name + (container == Container::dmg ? ".dmg" : container == Container::zip ? ".zip"
                                                                                                     : ".pkg");
        answer ("/products/" + slug + "/downloads",
                downloadsAnswer ({ packageEntry (file, host (file, package (kvl::test::plugInBundles (name, bundleId, "2.0.0"), container, trusted)), "2.0.0") }, slug));
    }

    kvl::BatchInstallRequest batchOf (const juce::StringArray& slugs) const
    {
        kvl::BatchInstallRequest batch;
        // The entry list comes from a request for the first slug; indices are then collected for
        // every slug in the order given, not in entry order. A slug with no entry adds no index.
        const auto all = requestFor (slugs[0]);
        batch.entries = all.entries;

        for (const auto& slug : slugs)
            for (size_t i = 0; i < batch.entries.size(); ++i)
                if (batch.entries[i].product.slug == slug)
                    batch.indices.push_back (i);

        return batch;
    }

    static juce::StringArray promptsShown()
    {
        return juce::StringArray::fromLines (kvl::platform::standInStateFolder().getChildFile ("osascript-prompts.log").loadFileAsString().trimEnd());
    }

    static juce::String installedVersion (const kvl::BatchInstallResult& result, const juce::String& slug)
    {
        for (const auto& entry : result.entries)
            if (entry.product.slug == slug && ! entry.installations.empty())
                return entry.installations.front().version;

        return {};
    }

    static std::vector<juce::String> messages (const kvl::BatchInstallResult& result)
    {
        std::vector<juce::String> texts;

        for (const auto& item : result.items)
            texts.push_back (item.message);

        return texts;
    }
};
} // namespace

// Velmira FX is offered but not requested, yet it is installed with Velmira and named in Velmira's
// message. The summary still counts only the three requested products.
TEST_F (BatchInstallTest, OnePromptInstallsEveryPackageAndReportsEachProduct)
{
    offer ("drumforge_pro", "Drumforge", "com.tavrin.drumforge", Container::dmg);
    offer ("tavrin-solenne", "Solenne", "com.tavrin.solenne", Container::zip);
    offer ("tavrin-velmira", "Velmira", "com.tavrin.velmira", Container::pkg);
    offer ("tavrin-velmira-fx", "Velmira FX", "com.tavrin.velmirafx", Container::pkg);

    std::vector<size_t> transfers;
    int installing = 0;
    kvl::BatchFeedback feedback;
    feedback.transfer = [&] (size_t index, const kvl::TransferSnapshot& snapshot)
    {
        if (snapshot.complete)
            transfers.push_back (index);
    };
    feedback.installing = [&]
    { ++installing; };

    // Four products are offered but only three are requested.
    const auto batch = batchOf ({ "drumforge_pro", "tavrin-solenne", "tavrin-velmira" });
    const auto result = kvl::runBatchInstall (*client, batch, feedback);

    // A single prompt covers all four packages.
    EXPECT_EQ (promptsShown(), juce::StringArray ("KVL Software Center necesita instalar el software TAVRIN."));
    EXPECT_EQ (installing, 1);
    ASSERT_EQ (result.items.size(), 3u);
    // Items come back in request order; only the third names the companion that came with it.
    EXPECT_EQ (messages (result), (std::vector<juce::String> { installedEs, installedEs, installedEs + utf8 (" Velmira FX instalado tambi\xc3\xa9n.") }));

    for (size_t i = 0; i < result.items.size(); ++i)
    {
        EXPECT_TRUE (result.items[i].installed) << i;
        EXPECT_EQ (result.items[i].index, batch.indices[i]);
    }

    for (const auto* slug : { "drumforge_pro", "tavrin-solenne", "tavrin-velmira", "tavrin-velmira-fx" })
        EXPECT_EQ (installedVersion (result, slug), "2.0.0") << slug;

    // Every package, the companion's too, was fetched before the prompt.
    EXPECT_EQ (transfers, (std::vector<size_t> { batch.indices[0], batch.indices[1], batch.indices[2], batch.indices[2] }));
    // The summary counts batch items, so the companion product adds nothing to it.
    EXPECT_EQ (result.summary, "3 de 3 actualizados");
    EXPECT_TRUE (result.signedIn);
}

TEST_F (BatchInstallTest, OneProductsFailureDoesNotStopTheOthers)
{
    // An untrusted package is expected to fail its signature check.
    offer ("drumforge_pro", "Drumforge", "com.tavrin.drumforge", Container::pkg, false);
    offer ("tavrin-solenne", "Solenne", "com.tavrin.solenne", Container::dmg);
    // The link points at a file the server does not host, which yields the HTTP 404 message below.
    answer ("/products/tavrin-kvl-orvane/downloads", downloadsAnswer ({ packageEntry ("Orvane.pkg", fileUrl ("gone.pkg"), "1.2.0") }));

    auto batch = batchOf ({ "drumforge_pro", "tavrin-kvl-orvane", "tavrin-solenne" });
    // With spanish cleared, the success message and the summary are expected in English.
    batch.spanish = false;
    const auto result = kvl::runBatchInstall (*client, batch, {});

    ASSERT_EQ (result.items.size(), 3u);
    EXPECT_FALSE (result.items[0].installed);
    EXPECT_TRUE (result.items[0].message.startsWith ("macOS no acepta la firma del instalador.")) << result.items[0].message;
    EXPECT_FALSE (result.items[1].installed);
    EXPECT_EQ (result.items[1].message, "Error al descargar el instalador (HTTP 404).");
    EXPECT_TRUE (result.items[2].installed);
    EXPECT_EQ (result.items[2].message, "Plugin installed. Reopen your DAW to use it.");

    EXPECT_EQ (installedVersion (result, "tavrin-solenne"), "2.0.0");
    EXPECT_EQ (installedVersion (result, "drumforge_pro"), "");
    // Failures of the other products still leave exactly one prompt for the package that remains.
    EXPECT_EQ (promptsShown().size(), 1);
    EXPECT_EQ (result.summary, "1 of 3 updated");
}

TEST_F (BatchInstallTest, ADismissedPromptStopsTheRunAndNothingIsInstalled)
{
    offer ("drumforge_pro", "Drumforge", "com.tavrin.drumforge", Container::pkg);
    offer ("tavrin-solenne", "Solenne", "com.tavrin.solenne", Container::pkg);
    ASSERT_TRUE (kvl::platform::standInStateFolder().getChildFile ("osascript-prompt").replaceWithText ("dismiss"));

    const auto result = kvl::runBatchInstall (*client, batchOf ({ "drumforge_pro", "tavrin-solenne" }), {});

    EXPECT_EQ (messages (result), (std::vector<juce::String> { dismissedText, dismissedText }));
    // With nothing installed no rescan runs, so the result carries no entries.
    EXPECT_TRUE (result.entries.empty()) << "nothing installed, nothing rescanned";
    EXPECT_EQ (promptsShown().size(), 1);
    EXPECT_EQ (result.summary, "0 de 2 actualizados");
}

TEST_F (BatchInstallTest, AStopBeforeTheInstallerInstallsNothing)
{
    offer ("drumforge_pro", "Drumforge", "com.tavrin.drumforge", Container::pkg);
    offer ("tavrin-solenne", "Solenne", "com.tavrin.solenne", Container::pkg);

    auto batch = batchOf ({ "drumforge_pro", "tavrin-solenne" });
    // A shared control lets the feedback callback pause the batch.
    batch.control = std::make_shared<kvl::DownloadControl>();

    // Paused while the first package arrives.
    kvl::BatchFeedback feedback;
    // Pauses at the first transfer report, before any package can reach the installer.
    feedback.transfer = [&batch] (size_t, const kvl::TransferSnapshot&)
    { batch.control->pause(); };

    const auto result = kvl::runBatchInstall (*client, batch, feedback);

    EXPECT_EQ (messages (result), (std::vector<juce::String> { "Descarga en pausa.", "Descarga en pausa." }));
    EXPECT_TRUE (promptsShown().isEmpty() || promptsShown()[0].isEmpty());
}

//==============================================================================
TEST (BatchInstallerRun, EachPackagesOutcomeIsReadFromItsOwnLine)
{
    // Prepared packages are created in a Downloads folder inside a temporary root.
    kvl::test::TemporaryRoot root;
    const auto downloads = root.folder().getChildFile ("Downloads");
    downloads.createDirectory();

    struct Case
    {
        const char* name;
        juce::String log;
        bool stillRunning;
        std::vector<juce::String> results; ///< "" for success; the start of the failure's text otherwise
    };

    const juce::String failed = "No se pudo completar la instalacion de macOS. Registro: ";
    const juce::String running = "La instalacion sigue en curso en macOS. Espera a que termine antes de reintentar. Registro: ";

    // Packages are numbered from 1 in the log. A "-128" error on package 1 marks every package
    // dismissed. In the still-running case, packages with no OK line get the running text. Numbers
    // 0 and 4, a non-number, and "OKAY" match no package, so all three fail.
    const Case cases[] {
        { "all installed", "installer: ...\nKVL-PACKAGE 1 OK\nKVL-PACKAGE 2 OK\nKVL-PACKAGE 3 OK\n", false, { "", "", "" } },
        { "the second failed", "KVL-PACKAGE 1 OK\nKVL-PACKAGE 2 ERROR 1\nKVL-PACKAGE 3 OK\n", false, { "", failed, "" } },
        { "prompt dismissed", "KVL-PACKAGE 1 ERROR -128\n", false, { dismissedText, dismissedText, dismissedText } },
        { "still running", "KVL-PACKAGE 1 OK\n", true, { "", running, running } },
        { "no lines at all", "0:12: syntax error\n", false, { failed, failed, failed } },
        { "lines that name no package", "KVL-PACKAGE 0 OK\nKVL-PACKAGE 4 OK\nKVL-PACKAGE x OK\nKVL-PACKAGE 1 OKAY\n", false, { failed, failed, failed } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int runs = 0;

        // Only osascript calls are counted and given the case's log; any other command succeeds
        // with empty output.
        const kvl::detail::MacCommandExecutor executor = [&] (const juce::StringArray& arguments, const juce::File&, bool leaveRunning)
        {
            kvl::detail::MacCommandResult result;
            result.exitCode = 0;

            if (arguments[0].endsWith ("osascript"))
            {
                ++runs;
                EXPECT_TRUE (leaveRunning);
                // Three packages in one run are expected to give six arguments.
                EXPECT_EQ (arguments.size(), 3 + 3);
                result.output = c.log;
                result.stillRunning = c.stillRunning;
                // A still-running installer is reported with exit code -1 together with the
                // stillRunning flag.
                result.exitCode = c.stillRunning ? -1 : 0;
            }

            return result;
        };

        std::vector<std::unique_ptr<kvl::detail::PreparedMacPackage>> prepared;
        std::vector<kvl::detail::PreparedMacPackage*> packages;

        for (int i = 0; i < 3; ++i)
        {
            const auto package = downloads.getChildFile ("P" + juce::String (i) + ".pkg");
            package.replaceWithText ("pkg");
            // An empty std::function is passed in place of the bool callback; the package must
            // prepare without error before the batch run.
            prepared.push_back (std::make_unique<kvl::detail::PreparedMacPackage> (package, std::function<bool()>(), executor));
            ASSERT_TRUE (prepared.back()->result().wasOk()) << prepared.back()->result().getErrorMessage();
            packages.push_back (prepared.back().get());
        }

        std::vector<kvl::PackageInstallOutcome> outcomes;
        // All three packages must be handled by a single osascript run, which the counter checks.
        const auto results = kvl::detail::installPreparedMacPackages (packages, outcomes, {}, executor);

        EXPECT_EQ (runs, 1);
        ASSERT_EQ (results.size(), 3u);

        for (size_t i = 0; i < results.size(); ++i)
        {
            EXPECT_EQ (outcomes[i].installed, c.results[i].isEmpty()) << i;
            // Every message starts with "", so for successes wasOk on the next line is what
            // decides the case.
            EXPECT_TRUE (results[i].getErrorMessage().startsWith (c.results[i])) << i << ": " << results[i].getErrorMessage();
            EXPECT_EQ (results[i].wasOk(), c.results[i].isEmpty()) << i;
        }
    }
}
