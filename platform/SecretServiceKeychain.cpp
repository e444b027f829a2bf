#include "platform/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>

namespace kvl::platform
{
namespace
{
    constexpr const char* serviceAttribute = "service";
    constexpr const char* accountAttribute = "account";
    constexpr const char* accessibilityAttribute = "accessible";

    // The schema names the kind of item (a generic password of this
    // program); the service attribute tells the program's uses apart.
    const SecretSchema* itemSchema()
    {
        static const SecretSchema schema = []
        {
            SecretSchema s {};
            s.name = "com.tavrin.kvl-software-center.GenericPassword";
            s.flags = SECRET_SCHEMA_NONE;
            s.attributes[0] = { serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING };
            s.attributes[1] = { accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING };
            s.attributes[2] = { accessibilityAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING };
            return s;
        }();

        return &schema;
    }

    const char* accessibilityText (KeychainAccessibility accessibility)
    {
        switch (accessibility)
        {
            case KeychainAccessibility::whenUnlocked:
                return "when-unlocked";
            case KeychainAccessibility::afterFirstUnlockThisDeviceOnly:
                return "after-first-unlock-this-device-only";
        }

        return "";
    }

    KeychainStatus statusOf (const GError* error)
    {
        if (error == nullptr)
            return keychainStatus::internalComponent;

        if (error->domain == SECRET_ERROR)
        {
            switch (error->code)
            {
                case SECRET_ERROR_IS_LOCKED:
                    return keychainStatus::interactionNotAllowed;
                case SECRET_ERROR_NO_SUCH_OBJECT:
                    return keychainStatus::itemNotFound;
                case SECRET_ERROR_ALREADY_EXISTS:
                    return keychainStatus::duplicateItem;
                default:
                    return keychainStatus::internalComponent;
            }
        }

        if (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return keychainStatus::userCanceled;

        // What remains comes from the bus: no session bus, no Secret
        // Service on it, or one that stopped answering.
        if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
            return keychainStatus::notAvailable;

        return keychainStatus::internalComponent;
    }

    /** Owns the error of one libsecret call. */
    class CallError
    {
    public:
        CallError() = default;
        ~CallError() { g_clear_error (&error); }

        GError** out() { return &error; }
        bool failed() const { return error != nullptr; }
        KeychainStatus status() const { return statusOf (error); }

    private:
        GError* error = nullptr;

        JUCE_DECLARE_NON_COPYABLE (CallError)
    };

    struct ObjectUnref
    {
        void operator() (gpointer object) const { g_object_unref (object); }
    };

    struct TableUnref
    {
        void operator() (GHashTable* table) const { g_hash_table_unref (table); }
    };

    struct ValueUnref
    {
        // libsecret wipes the secret's memory when the last reference goes.
        void operator() (SecretValue* value) const { secret_value_unref (value); }
    };

    using Service = std::unique_ptr<SecretService, ObjectUnref>;
    using Attributes = std::unique_ptr<GHashTable, TableUnref>;
    using Value = std::unique_ptr<SecretValue, ValueUnref>;

    /** Owns the items a search found. */
    class FoundItems
    {
    public:
        explicit FoundItems (GList* found) : list (found) {}
        ~FoundItems() { g_list_free_full (list, g_object_unref); }

        bool empty() const { return list == nullptr; }
        GList* begin() const { return list; }

    private:
        GList* list;

        JUCE_DECLARE_NON_COPYABLE (FoundItems)
    };

    /** The attributes naming the query's items. The table borrows the
        query's text, which outlives every call that uses it. */
    Attributes attributesOf (const GenericPasswordQuery& query)
    {
        Attributes table { g_hash_table_new (g_str_hash, g_str_equal) };
        g_hash_table_insert (table.get(), const_cast<char*> (serviceAttribute), const_cast<char*> (query.service.toRawUTF8()));
        g_hash_table_insert (table.get(), const_cast<char*> (accountAttribute), const_cast<char*> (query.account.toRawUTF8()));
        return table;
    }

    Value valueOf (const juce::MemoryBlock& data)
    {
        const auto* bytes = data.isEmpty() ? "" : static_cast<const char*> (data.getData());
        return Value { secret_value_new (bytes, static_cast<gssize> (data.getSize()), "application/octet-stream") };
    }

    SecretSearchFlags searchFlags (int flags)
    {
        return static_cast<SecretSearchFlags> (flags);
    }

    /** The Secret Service of the session, shared by the whole process. */
    Service connect (KeychainStatus& status)
    {
        CallError error;
        Service service { secret_service_get_sync (SECRET_SERVICE_NONE, nullptr, error.out()) };
        status = service != nullptr ? keychainStatus::success : error.status();
        return service;
    }

    /** Connects and searches for the items of query with flags: success
        with at least one item found, itemNotFound with none, or the
        failure of the connection or the search. */
    KeychainStatus search (const GenericPasswordQuery& query, int flags, std::optional<FoundItems>& found)
    {
        auto status = keychainStatus::success;
        const auto service = connect (status);

        if (service == nullptr)
            return status;

        CallError error;
        found.emplace (secret_service_search_sync (service.get(), itemSchema(), attributesOf (query).get(), searchFlags (flags), nullptr, error.out()));

        if (error.failed())
            return error.status();

        return found->empty() ? keychainStatus::itemNotFound : keychainStatus::success;
    }
} // namespace

KeychainStatus SecretServiceKeychain::updateItems (const GenericPasswordQuery& query, const juce::MemoryBlock& data)
{
    std::optional<FoundItems> found;

    if (const auto status = search (query, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, found); status != keychainStatus::success)
        return status;

    CallError error;
    const auto value = valueOf (data);

    for (auto* node = found->begin(); node != nullptr; node = node->next)
    {
        auto* item = static_cast<SecretItem*> (node->data);

        if (secret_item_get_locked (item))
            return keychainStatus::interactionNotAllowed;

        // Only the secret changes: the attributes, among them the
        // accessibility, stay those the item was created with.
        if (! secret_item_set_secret_sync (item, value.get(), nullptr, error.out()))
            return error.status();
    }

    return keychainStatus::success;
}

KeychainStatus SecretServiceKeychain::addItem (const GenericPasswordItem& item)
{
    auto status = keychainStatus::success;
    const auto service = connect (status);

    if (service == nullptr)
        return status;

    CallError error;
    const auto attributes = attributesOf (item.name);
    const FoundItems existing { secret_service_search_sync (service.get(), itemSchema(), attributes.get(), searchFlags (SECRET_SEARCH_ALL), nullptr, error.out()) };
    if (error.failed())
        return error.status();

    if (! existing.empty())
        return keychainStatus::duplicateItem;

    g_hash_table_insert (attributes.get(), const_cast<char*> (accessibilityAttribute), const_cast<char*> (accessibilityText (item.accessibility)));

    const auto label = item.name.service + " (" + item.name.account + ")";
    const auto value = valueOf (item.data);

    if (! secret_service_store_sync (service.get(), itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.toRawUTF8(), value.get(), nullptr, error.out()))
        return error.status();

    return keychainStatus::success;
}

KeychainStatus SecretServiceKeychain::copyItemData (const GenericPasswordQuery& query, juce::MemoryBlock& data)
{
    // Without SECRET_SEARCH_ALL the search answers at most one item,
    // an unlocked one when there is one.
    std::optional<FoundItems> found;

    if (const auto status = search (query, SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS, found); status != keychainStatus::success)
        return status;

    auto* item = static_cast<SecretItem*> (found->begin()->data);

    if (secret_item_get_locked (item))
        return keychainStatus::interactionNotAllowed;

    // The search loads the secrets of the items it could unlock; an item
    // without one stayed locked because the user was not asked or said no.
    const Value secret { secret_item_get_secret (item) };

    if (secret == nullptr)
        return keychainStatus::interactionNotAllowed;

    gsize length = 0;
    const auto* bytes = secret_value_get (secret.get(), &length);
    data.replaceAll (bytes, length);
    return keychainStatus::success;
}

KeychainStatus SecretServiceKeychain::deleteItems (const GenericPasswordQuery& query)
{
    // Locked items are found too, without unlocking them: the Secret Service
    // only deletes unlocked ones, and a locked item skipped silently would
    // read as nothing to delete while the item stays stored.
    std::optional<FoundItems> found;

    if (const auto status = search (query, SECRET_SEARCH_ALL, found); status != keychainStatus::success)
        return status;

    // Nothing is deleted unless everything can be, so no call leaves part
    // of the items behind.
    for (auto* node = found->begin(); node != nullptr; node = node->next)
        if (secret_item_get_locked (static_cast<SecretItem*> (node->data)))
            return keychainStatus::interactionNotAllowed;

    CallError error;

    for (auto* node = found->begin(); node != nullptr; node = node->next)
        if (! secret_item_delete_sync (static_cast<SecretItem*> (node->data), nullptr, error.out()))
            return error.status();

    return keychainStatus::success;
}
} // namespace kvl::platform
