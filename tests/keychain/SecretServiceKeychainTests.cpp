/*
 * Exercises the session store and the Secret Service keychain against a real Secret Service. The
 * checks cover one item per account with a fixed attribute set, no readable copy of the session in
 * any file, accessibility kept on update, isolation between accounts and services, concurrent use
 * from threads, and behaviour while the default collection is locked. serviceItemsOf reads items
 * straight through libsecret to check what the code under test left behind. SetUp skips every test
 * unless the runner's environment variable is set, and freshAccount gives each test random
 * accounts. The locked suite unlocks the collection again before it ends.
 */
#include "platform/SecretServiceKeychain.h"
#include "service/SecureStore.h"

#include <kvl/BuildSettings.h>

#include <gtest/gtest.h>

// For encoding the keyring password the way the Secret Service carries secrets.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>

// These tests talk to a real Secret Service. run-with-keyring.sh gives them a
// throwaway one; anywhere else they skip, so a developer's own keyring is
// never written to.
namespace
{
using Attributes = std::map<std::string, std::string>;

// The session text holds non-ASCII characters, so a round trip checks it is kept as UTF-8; the
// token's repeated pattern is what the file search further down looks for.
const juce::String session = juce::String::fromUTF8 (R"({"token":"c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00","expires_at":1900000000,"name":"Iñés €"})");

juce::String serviceName()
{
    return juce::String::fromUTF8 (kvl::build::keychainService);
}

/** An item as the Secret Service itself reports it. */
struct ServiceItem
{
    // Every attribute name and value of the item, copied into std::string so they outlive the
    // libsecret table they came from.
    Attributes attributes;
    // Checked so that an item's label never shows part of the session.
    std::string label;
};

/** Every item of an account, looked up directly rather than through the
    code under test. */
std::vector<ServiceItem> serviceItemsOf (const juce::String& account)
{
    GError* error = nullptr;
    // SECRET_SERVICE_NONE opens no session, which is enough here because only attributes and
    // labels are read, never secrets.
    auto* service = secret_service_get_sync (SECRET_SERVICE_NONE, nullptr, &error);
    EXPECT_EQ (error, nullptr);

    // The failure was already recorded by the EXPECT above; returning no items lets the calling
    // test fail on its own count checks.
    if (service == nullptr)
        return {};

    // The table holds pointers, not copies: a literal key and account's UTF-8 buffer, so account
    // must outlive the search.
    auto* query = g_hash_table_new (g_str_hash, g_str_equal);
    g_hash_table_insert (query, const_cast<char*> ("account"), const_cast<char*> (account.toRawUTF8()));
    // SECRET_SEARCH_ALL returns every matching item rather than the first, so a store that left
    // two items for one account shows up as two entries.
    auto* found = secret_service_search_sync (service, nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
    EXPECT_EQ (error, nullptr);

    std::vector<ServiceItem> items;

    for (auto* node = found; node != nullptr; node = node->next)
    {
        auto* item = static_cast<SecretItem*> (node->data);
        ServiceItem described;
        // A new reference to the item's attribute table; its keys and values are copied into the
        // map before the table is released below.
        auto* attributes = secret_item_get_attributes (item);
        GHashTableIter iterator;
        gpointer name = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init (&iterator, attributes);

        while (g_hash_table_iter_next (&iterator, &name, &value))
            described.attributes[static_cast<const char*> (name)] = static_cast<const char*> (value);

        g_hash_table_unref (attributes);
        // The label comes back as a newly allocated copy, hence the g_free once it is copied.
        auto* label = secret_item_get_label (item);
        described.label = label;
        g_free (label);
        items.push_back (std::move (described));
    }

    // Each list node holds a reference to its item, which g_list_free_full releases together with
    // the list; then the query and the service are released.
    g_list_free_full (found, g_object_unref);
    g_hash_table_unref (query);
    g_object_unref (service);
    return items;
}

// Walks every file under folder, recursively and without following symbolic links, and looks for
// text's UTF-8 bytes anywhere in the raw content, so the text is found in any file that stores it
// unencrypted. Files that cannot be read are skipped, not counted as matches.
bool anyFileContains (const juce::File& folder, const juce::String& text)
{
    const juce::MemoryBlock needle (text.toRawUTF8(), text.getNumBytesAsUTF8());

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock content;

        if (! file.loadFileAsData (content))
            continue;

        const auto* begin = static_cast<const char*> (content.getData());
        const auto* end = begin + content.getSize();
        const auto* needleBegin = static_cast<const char*> (needle.getData());

        // A byte search rather than juce::String::contains, since the files may be binary and hold
        // NUL bytes.
        if (std::search (begin, end, needleBegin, needleBegin + needle.getSize()) != end)
            return true;
    }

    return false;
}

class SecretServiceKeychain : public testing::Test
{
protected:
    void SetUp() override
    {
        // Only the runner script sets this variable; without it every test of this fixture, and of
        // the locked one built on it, is skipped before any keyring is touched.
        if (std::getenv ("KVL_KEYCHAIN_TEST_SESSION") == nullptr)
            GTEST_SKIP() << "runs only inside tests/keychain/run-with-keyring.sh";
    }

    // Each test has accounts of its own, so they need no clean-up order.
    static juce::String freshAccount()
    {
        // A new random UUID as text, so even runs over the same keyring never meet an earlier
        // run's items.
        return juce::Uuid().toString();
    }
};

TEST_F (SecretServiceKeychain, StoreKeepsOneItemPerAccountWithItsAttributes)
{
    const kvl::SecureStore store { freshAccount() };

    juce::String text = "left over";
    // On a fresh account read succeeds and clears text, and erase of nothing succeeds, twice in a
    // row.
    EXPECT_EQ (store.read (text).getErrorMessage(), "");
    EXPECT_TRUE (text.isEmpty());
    EXPECT_EQ (store.erase().getErrorMessage(), "");
    EXPECT_EQ (store.erase().getErrorMessage(), "");

    // Two saves in a row must update the one item rather than add another: the item count below is
    // taken after both.
    ASSERT_EQ (store.save ("first").getErrorMessage(), "");
    ASSERT_EQ (store.save (session).getErrorMessage(), "");
    EXPECT_EQ (store.read (text).getErrorMessage(), "");
    EXPECT_TRUE (text == session) << "read returned other text (" << text.length() << " characters)";

    const auto items = serviceItemsOf (store.account);
    ASSERT_EQ (items.size(), 1u);
    // The exact attribute set; any extra or missing attribute fails the map comparison.
    const Attributes expected {
        { "xdg:schema", "com.tavrin.kvl-software-center.GenericPassword" },
        { "service", serviceName().toStdString() },
        { "account", store.account.toStdString() },
        { "accessible", "after-first-unlock-this-device-only" },
    };
    EXPECT_EQ (items[0].attributes, expected);
    // The label is searched for part of the token, which must not appear in it.
    EXPECT_EQ (items[0].label.find ("c0ffee"), std::string::npos);

    // The keyring on disk is the Secret Service's own, encrypted: the
    // session must not be readable in any file.
    const auto home = juce::File (juce::String::fromUTF8 (std::getenv ("HOME")));
    const auto runtime = juce::File (juce::String::fromUTF8 (std::getenv ("XDG_RUNTIME_DIR")));
    // Both folders of the throwaway session are searched, home and runtime, for a piece of the
    // token.
    EXPECT_FALSE (anyFileContains (home, "c0ffee00c0ffee00"));
    EXPECT_FALSE (anyFileContains (runtime, "c0ffee00c0ffee00"));

    // After erase the service lists no item for the account, and read is again an empty success.
    EXPECT_EQ (store.erase().getErrorMessage(), "");
    EXPECT_TRUE (serviceItemsOf (store.account).empty());
    EXPECT_EQ (store.read (text).getErrorMessage(), "");
    EXPECT_TRUE (text.isEmpty());
}

TEST_F (SecretServiceKeychain, SaveKeepsTheAccessibilityTheItemWasCreatedWith)
{
    const kvl::SecureStore store { freshAccount() };
    // The keychain is used directly to create the item first, with a different accessibility than
    // the store's own.
    kvl::platform::SecretServiceKeychain keychain;
    const kvl::platform::GenericPasswordItem older { { serviceName(), store.account },
                                                     juce::MemoryBlock ("older", 5),
                                                     kvl::platform::KeychainAccessibility::whenUnlocked };

    ASSERT_EQ (keychain.addItem (older), kvl::platform::keychainStatus::success);
    // A second add under the same service and account reports duplicateItem, so the item is keyed
    // by that name.
    EXPECT_EQ (keychain.addItem (older), kvl::platform::keychainStatus::duplicateItem);

    // The store's save finds the existing item and replaces its data; the check below shows the
    // accessible attribute stays when-unlocked.
    ASSERT_EQ (store.save (session).getErrorMessage(), "");

    juce::String text;
    EXPECT_EQ (store.read (text).getErrorMessage(), "");
    EXPECT_TRUE (text == session);

    const auto items = serviceItemsOf (store.account);
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].attributes.at ("accessible"), "when-unlocked");
}

TEST_F (SecretServiceKeychain, AccountsAndServicesKeepTheirOwnItems)
{
    const kvl::SecureStore first { freshAccount() };
    const kvl::SecureStore second { freshAccount() };
    kvl::platform::SecretServiceKeychain keychain;
    // Same account as first but another service name; erasing first must leave this item alone.
    const kvl::platform::GenericPasswordItem foreign { { "org.example.other", first.account },
                                                       juce::MemoryBlock ("foreign", 7),
                                                       kvl::platform::KeychainAccessibility::whenUnlocked };
    ASSERT_EQ (keychain.addItem (foreign), kvl::platform::keychainStatus::success);

    ASSERT_EQ (first.save ("one").getErrorMessage(), "");
    ASSERT_EQ (second.save ("two").getErrorMessage(), "");
    ASSERT_EQ (first.erase().getErrorMessage(), "");

    juce::String text;
    EXPECT_EQ (second.read (text).getErrorMessage(), "");
    EXPECT_EQ (text, "two");
    // first was erased, so its read is an empty success while second still reads its own text.
    EXPECT_EQ (first.read (text).getErrorMessage(), "");
    EXPECT_EQ (text, "");

    juce::MemoryBlock data;
    // The foreign item's bytes come back unchanged by its name.
    EXPECT_EQ (keychain.copyItemData (foreign.name, data), kvl::platform::keychainStatus::success);
    EXPECT_TRUE (data == foreign.data);
}

TEST_F (SecretServiceKeychain, WorkerThreadsUseTheStoreAtTheSameTime)
{
    std::vector<std::thread> workers;
    // Atomic because all four workers add to it at the same time.
    std::atomic<int> failures { 0 };

    for (int w = 0; w < 4; ++w)
    {
        // w is captured by value so each thread writes texts of its own; everything else is
        // captured by reference, and the joins below come before any of it goes out of scope.
        workers.emplace_back ([&, w]
                              {
                // Each worker has an account of its own, so the threads run at once through the
                // store and the service but never over one item.
                const kvl::SecureStore store { freshAccount() };

                for (int round = 0; round < 5; ++round)
                {
                    // Worker 3 in round 4 appends 304, worker 0 in round 2 appends 2: every text
                    // differs, so a read that returned another thread's or round's data fails the
                    // comparison.
                    const auto written = session + juce::String (w * 100 + round);
                    juce::String text;

                    // Short-circuit: a failed save skips the read, and each round counts at most
                    // one failure.
                    if (! store.save (written).wasOk() || ! store.read (text).wasOk() || text != written)
                        ++failures;
                }

                if (! store.erase().wasOk())
                    ++failures; });
    }

    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ (failures.load(), 0);
}
} // namespace

namespace
{
// Unlike serviceItemsOf, this opens a session, which secret_service_encode_dbus_secret needs in
// the unlock below.
SecretService* openService()
{
    GError* error = nullptr;
    auto* service = secret_service_get_sync (SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    EXPECT_EQ (error, nullptr);
    // Frees the error and resets the pointer, so a failure already recorded by the EXPECT is not
    // leaked.
    g_clear_error (&error);
    return service;
}

SecretCollection* defaultCollectionOf (SecretService* service)
{
    GError* error = nullptr;
    // The collection behind the default alias; locking it is what makes the store's calls fail in
    // the locked test.
    auto* collection = secret_collection_for_alias_sync (service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    EXPECT_EQ (error, nullptr);
    g_clear_error (&error);
    return collection;
}

void lockDefaultCollection()
{
    auto* service = openService();
    ASSERT_NE (service, nullptr);
    auto* collection = defaultCollectionOf (service);
    ASSERT_NE (collection, nullptr);

    GError* error = nullptr;
    // The list takes over the collection's reference, which g_list_free_full releases with the
    // list, so the collection is not unreferenced separately.
    auto* objects = g_list_append (nullptr, collection);
    // secret_service_lock_sync returns how many objects it locked, so 1 means the collection is
    // now locked.
    EXPECT_EQ (secret_service_lock_sync (service, objects, nullptr, nullptr, &error), 1);
    EXPECT_EQ (error, nullptr);
    g_clear_error (&error);
    g_list_free_full (objects, g_object_unref);
    g_object_unref (service);
}

/** Unlocks the default collection with the throwaway keyring's password.
    The Secret Service's own Unlock needs a prompt, which cannot appear
    without a display, so this goes through the keyring daemon's interface
    for unlocking with the password. */
void unlockDefaultCollection()
{
    // An ASSERT in a helper returns only from the helper: the calling test carries on with the
    // collection still locked, and its later checks fail instead.
    const auto* password = std::getenv ("KVL_KEYRING_PASSWORD");
    ASSERT_NE (password, nullptr) << "run-with-keyring.sh passes the keyring's password";

    auto* service = openService();
    ASSERT_NE (service, nullptr);
    auto* collection = defaultCollectionOf (service);
    ASSERT_NE (collection, nullptr);

    // Length -1 lets libsecret measure the password up to its terminator.
    auto* value = secret_value_new (password, -1, "text/plain");
    // Sinking gives this function a full reference of its own, so the @ slot of g_variant_new
    // below adds a reference rather than consuming this one, and the unref at the end balances it.
    auto* secret = g_variant_ref_sink (secret_service_encode_dbus_secret (service, value));
    auto* proxy = G_DBUS_PROXY (service);

    GError* error = nullptr;
    // The call goes over the proxy's own bus connection to the service's bus name and object path,
    // with the collection's object path and the encoded secret as arguments and the default
    // timeout.
    auto* reply = g_dbus_connection_call_sync (g_dbus_proxy_get_connection (proxy),
                                               g_dbus_proxy_get_name (proxy),
                                               g_dbus_proxy_get_object_path (proxy),
                                               "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                               "UnlockWithMasterPassword",
                                               g_variant_new ("(o@(oayays))", g_dbus_proxy_get_object_path (G_DBUS_PROXY (collection)), secret),
                                               nullptr,
                                               G_DBUS_CALL_FLAGS_NONE,
                                               -1,
                                               nullptr,
                                               &error);
    // A failed call reports the bus error's message; g_clear_error then frees it.
    EXPECT_NE (reply, nullptr) << (error != nullptr ? error->message : "");
    g_clear_error (&error);

    if (reply != nullptr)
        g_variant_unref (reply);

    g_variant_unref (secret);
    secret_value_unref (value);
    g_object_unref (collection);
    g_object_unref (service);
}

// Its own program run, so the other suite never finds the collection locked.
using SecretServiceKeychainLocked = SecretServiceKeychain;

// Saves an item while unlocked, locks the default collection, checks every store call against the
// locked state, then unlocks and checks that the item is intact and can be erased.
TEST_F (SecretServiceKeychainLocked, ALockedCollectionGivesInteractionNotAllowed)
{
    const kvl::SecureStore existing { freshAccount() };
    const kvl::SecureStore missing { freshAccount() };
    ASSERT_EQ (existing.save ("before").getErrorMessage(), "");

    lockDefaultCollection();

    juce::String text = "left over";
    // Reading an existing item while locked fails and still clears text.
    EXPECT_EQ (existing.read (text).getErrorMessage(), "Keychain: -25308");
    EXPECT_TRUE (text.isEmpty());
    EXPECT_EQ (existing.save (session).getErrorMessage(), "Keychain: -25308");
    // Saving for an account with no item fails as well and must add nothing, so a locked keychain
    // is never taken for a missing item.
    EXPECT_EQ (missing.save (session).getErrorMessage(), "Keychain: -25308");
    EXPECT_TRUE (serviceItemsOf (missing.account).empty());

    // An erase that cannot reach the item must not pass for one that found
    // nothing, or signing out would leave the session to be restored later.
    kvl::platform::SecretServiceKeychain keychain;
    // The keychain layer reports interactionNotAllowed for the delete, the store's erase fails in
    // the same state, and the item is still there afterwards.
    EXPECT_EQ (keychain.deleteItems ({ serviceName(), existing.account }), kvl::platform::keychainStatus::interactionNotAllowed);
    EXPECT_EQ (existing.erase().getErrorMessage(), "Keychain: -25308");
    EXPECT_EQ (serviceItemsOf (existing.account).size(), 1u);

    // Nothing to read or erase is still no error, locked or not.
    EXPECT_EQ (missing.read (text).getErrorMessage(), "");
    EXPECT_EQ (missing.erase().getErrorMessage(), "");

    // Unlocking comes before the remaining checks and so before the test ends, leaving the keyring
    // usable; the item saved before the lock then reads back unchanged.
    unlockDefaultCollection();

    EXPECT_EQ (existing.read (text).getErrorMessage(), "");
    EXPECT_EQ (text, "before");
    EXPECT_EQ (existing.erase().getErrorMessage(), "");
    EXPECT_TRUE (serviceItemsOf (existing.account).empty());
    EXPECT_EQ (existing.read (text).getErrorMessage(), "");
    EXPECT_TRUE (text.isEmpty());
}
} // namespace
