/*
 * Tests the session store over an in-memory keychain selected by a testing guard, so no system
 * keyring is touched. Each fixture test gets a fresh MemoryKeychain and a store for one fixed
 * account; tests inspect the keychain's items directly, plant items with raw bytes, and inject a
 * failing status per operation. Covered are empty reads and erases, the bytes and accessibility
 * saved, refusal of bytes that are not text, updates that keep an item's accessibility, isolation
 * by account and service, and how keychain statuses become error texts.
 */
#include "platform/MemoryKeychain.h"
#include "service/SecureStore.h"

#include <kvl/BuildSettings.h>

#include <gtest/gtest.h>

namespace
{
using kvl::SecureStore;
using kvl::platform::GenericPasswordItem;
using kvl::platform::KeychainAccessibility;
using kvl::platform::MemoryKeychain;
using Operation = kvl::platform::MemoryKeychain::Operation;

// A stored session stands in for the real thing; assertions compare it
// without ever printing it.
const juce::String session = juce::String::fromUTF8 (R"({"token":"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0","expires_at":1900000000,"name":"Iñés €"})");

juce::String serviceName()
{
    return juce::String::fromUTF8 (kvl::build::keychainService);
}

// The text's UTF-8 bytes without a terminator, the form the store is expected to keep.
juce::MemoryBlock utf8 (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

class SecureStoreWithMemoryKeychain : public testing::Test
{
protected:
    // Member order matters: memory is built before the guard that selects it, and the store comes
    // last; destruction runs in reverse, so the guard restores the earlier keychain only after the
    // store is gone.
    std::shared_ptr<MemoryKeychain> memory = std::make_shared<MemoryKeychain>();
    const kvl::platform::ScopedKeychainForTesting guard { memory };
    SecureStore store { "3b7f0c8e" };
};

TEST_F (SecureStoreWithMemoryKeychain, FreshReadIsAnEmptySuccessAndEraseOfNothingSucceedsTwice)
{
    juce::String text = "left over";
    EXPECT_EQ (store.read (text).getErrorMessage(), "");
    EXPECT_TRUE (text.isEmpty());

    EXPECT_EQ (store.erase().getErrorMessage(), "");
    EXPECT_EQ (store.erase().getErrorMessage(), "");
    EXPECT_TRUE (memory->items().empty());
}

TEST_F (SecureStoreWithMemoryKeychain, SaveCreatesOneItemThatReadReturnsAndEraseRemoves)
{
    ASSERT_EQ (store.save (session).getErrorMessage(), "");

    const auto items = memory->items();
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].name.service, serviceName());
    EXPECT_EQ (items[0].name.account, "3b7f0c8e");
    EXPECT_TRUE (items[0].data == utf8 (session)) << "the data must be the text's UTF-8 bytes, without terminator";
    EXPECT_EQ (items[0].accessibility, KeychainAccessibility::afterFirstUnlockThisDeviceOnly);

    juce::String text;
    EXPECT_EQ (store.read (text).getErrorMessage(), "");
    EXPECT_TRUE (text == session) << "read returned other text (" << text.length() << " characters)";

    EXPECT_EQ (store.erase().getErrorMessage(), "");
    EXPECT_TRUE (memory->items().empty());
    EXPECT_EQ (store.read (text).getErrorMessage(), "");
    EXPECT_TRUE (text.isEmpty());
}

TEST_F (SecureStoreWithMemoryKeychain, BytesThatAreNotUtf8AreAFailureAndNoText)
{
    // Each case holds bytes the store must refuse as text; the length-5 constructor keeps the NUL
    // and what follows it, which a plain C string would cut off.
    const std::pair<const char*, std::string> cases[] = {
        { "leading continuation byte", "\x80" + session.toStdString() },
        { "cut in a character", session.toStdString() + "\xc3" },
        { "overlong form", "{\"token\":\"\xc0\xae\"}" },
        { "NUL inside", std::string ("{}\0{}", 5) },
    };

    for (const auto& [name, bytes] : cases)
    {
        // Removes the previous case's item, so each case starts with exactly one planted item.
        memory->deleteItems ({ serviceName(), store.account });
        // The item goes straight into the keychain with the raw bytes, bypassing save.
        ASSERT_EQ (memory->addItem ({ { serviceName(), store.account }, { bytes.data(), bytes.size() } }), kvl::platform::keychainStatus::success);

        juce::String text = "left over";
        // The expected message is built from explicit UTF-8 bytes, so the comparison does not
        // depend on how the source file is encoded.
        EXPECT_EQ (store.read (text).getErrorMessage(), juce::String (juce::CharPointer_UTF8 ("Keychain: la sesi\xc3\xb3n guardada no es texto UTF-8 v\xc3\xa1lido."))) << name;
        EXPECT_TRUE (text.isEmpty()) << name;
    }
}

TEST_F (SecureStoreWithMemoryKeychain, SaveReplacesTheDataAndKeepsTheAccessibilityTheItemWasCreatedWith)
{
    // An item made with whenUnlocked, which differs from the accessibility save gives new items.
    const GenericPasswordItem older { { serviceName(), store.account }, utf8 ("older"), KeychainAccessibility::whenUnlocked };
    ASSERT_EQ (memory->addItem (older), kvl::platform::keychainStatus::success);

    ASSERT_EQ (store.save (session).getErrorMessage(), "");

    const auto items = memory->items();
    ASSERT_EQ (items.size(), 1u);
    EXPECT_TRUE (items[0].data == utf8 (session));
    EXPECT_EQ (items[0].accessibility, KeychainAccessibility::whenUnlocked);
}

TEST_F (SecureStoreWithMemoryKeychain, AccountsAndServicesKeepTheirOwnItems)
{
    const SecureStore other { "9a1d44e2" };
    // Another service with the same account name as store; it must survive store's erase, and the
    // check below expects it first in items().
    const GenericPasswordItem foreign { { "org.example.other", store.account }, utf8 ("foreign"), KeychainAccessibility::whenUnlocked };
    ASSERT_EQ (memory->addItem (foreign), kvl::platform::keychainStatus::success);

    ASSERT_EQ (store.save ("first").getErrorMessage(), "");
    ASSERT_EQ (other.save ("second").getErrorMessage(), "");
    ASSERT_EQ (store.erase().getErrorMessage(), "");

    juce::String text;
    EXPECT_EQ (other.read (text).getErrorMessage(), "");
    EXPECT_EQ (text, "second");
    EXPECT_EQ (store.read (text).getErrorMessage(), "");
    EXPECT_EQ (text, "");

    const auto items = memory->items();
    // Two items remain: the foreign one and other's; store's own was erased.
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].name.service, "org.example.other");
    EXPECT_TRUE (items[0].data == utf8 ("foreign"));
}

TEST_F (SecureStoreWithMemoryKeychain, KeychainFailuresBecomeKeychainAndTheStatus)
{
    // Each case fails one operation with a status, with or without an existing item, and gives the
    // texts expected from save, read and erase in that order; the failure stays in force for all
    // three calls.
    struct Case
    {
        Operation failing;
        kvl::platform::KeychainStatus status;
        bool itemExists;
        const char* saveResult;
        const char* readResult;
        const char* eraseResult;
    };

    // An empty text means success.
    const Case cases[] = {
        { Operation::update, -25308, true, "Keychain: -25308", "", "" },
        // Only a missing item may lead to an add: a locked keychain must
        // not get a second item.
        { Operation::update, -25308, false, "Keychain: -25308", "", "" },
        { Operation::add, -25291, false, "Keychain: -25291", "", "" },
        { Operation::add, -25291, true, "", "", "" },
        { Operation::copy, -25293, true, "", "Keychain: -25293", "" },
        { Operation::remove, -25308, true, "", "", "Keychain: -25308" },
        // A missing item is never an error, whichever call reports it.
        { Operation::copy, -25300, true, "", "", "" },
        { Operation::remove, -25300, true, "", "", "" },
    };

    for (const auto& c : cases)
    {
        const auto keychain = std::make_shared<MemoryKeychain>();
        // A keychain of its own per case, selected over the fixture's for this iteration only, so
        // items and injected failures never carry over between cases.
        const auto selected = kvl::platform::setKeychainForTesting (keychain);
        const auto where = "failing operation " + juce::String (static_cast<int> (c.failing)) + " status " + juce::String (c.status)
                           + (c.itemExists ? " with item" : " without item");

        if (c.itemExists)
        {
            // The item is saved before any failure is injected, so this save succeeds.
            ASSERT_EQ (store.save ("before").getErrorMessage(), "");
        }

        // For the second case update fails with -25308 on an account with no item: save reports
        // that status without adding an item, then read and erase find nothing and succeed.
        keychain->failWith (c.failing, c.status);

        // Whatever fails, save leaves the item count as it was: 1 if the item existed, 0
        // otherwise.
        const auto expectedItems = c.itemExists ? 1u : 0u;
        EXPECT_EQ (store.save (session).getErrorMessage(), c.saveResult) << where;
        EXPECT_EQ (keychain->items().size(), expectedItems) << where;

        juce::String text = "left over";
        EXPECT_EQ (store.read (text).getErrorMessage(), c.readResult) << where;

        // text is checked only when read fails or there is no item; a successful read of an
        // existing item may hold whatever is stored.
        if (juce::String (c.readResult).isNotEmpty() || ! c.itemExists)
        {
            EXPECT_TRUE (text.isEmpty()) << where;
        }

        EXPECT_EQ (store.erase().getErrorMessage(), c.eraseResult) << where;
    }
}
} // namespace
