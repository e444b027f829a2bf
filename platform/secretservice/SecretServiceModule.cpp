#include "platform/secretservice/SecretServiceCalls.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace kvl::platform::secretservice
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
        // Service on it, or one that stopped answering. Without a bus
        // address in a desktop session, the bus library tries to start a
        // bus with a helper program, and a machine without that program
        // answers with a spawn error.
        if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR)
            return keychainStatus::notAvailable;

        return keychainStatus::internalComponent;
    }

    /** Owns the error of one libsecret call. */
    class CallError
    {
    public:
        CallError() = default;
        ~CallError() { g_clear_error (&error); }

        CallError (const CallError&) = delete;
        CallError& operator= (const CallError&) = delete;

        GError** out() { return &error; }
        bool failed() const { return error != nullptr; }
        KeychainStatus status() const { return statusOf (error); }

    private:
        GError* error = nullptr;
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

        FoundItems (const FoundItems&) = delete;
        FoundItems& operator= (const FoundItems&) = delete;

        bool empty() const { return list == nullptr; }
        GList* begin() const { return list; }

    private:
        GList* list;
    };

    /** The attributes naming the items. The table borrows the name's text,
        which outlives every call that uses it. */
    Attributes attributesOf (const ItemName& name)
    {
        Attributes table { g_hash_table_new (g_str_hash, g_str_equal) };
        g_hash_table_insert (table.get(), const_cast<char*> (serviceAttribute), const_cast<char*> (name.service.c_str()));
        g_hash_table_insert (table.get(), const_cast<char*> (accountAttribute), const_cast<char*> (name.account.c_str()));
        return table;
    }

    Value valueOf (SecretBytes data)
    {
        const auto* bytes = data.size == 0 ? "" : reinterpret_cast<const char*> (data.data);
        return Value { secret_value_new (bytes, static_cast<gssize> (data.size), "application/octet-stream") };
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

    /** Connects and searches for the named items with flags: success with
        at least one item found, itemNotFound with none, or the failure of
        the connection or the search. */
    KeychainStatus search (const ItemName& name, int flags, std::optional<FoundItems>& found)
    {
        auto status = keychainStatus::success;
        const auto service = connect (status);

        if (service == nullptr)
            return status;

        CallError error;
        found.emplace (secret_service_search_sync (service.get(), itemSchema(), attributesOf (name).get(), searchFlags (flags), nullptr, error.out()));

        if (error.failed())
            return error.status();

        return found->empty() ? keychainStatus::itemNotFound : keychainStatus::success;
    }

    KeychainStatus updateItems (const ItemName& name, SecretBytes data)
    {
        std::optional<FoundItems> found;

        if (const auto status = search (name, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, found); status != keychainStatus::success)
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

    KeychainStatus addItem (const ItemName& name, SecretBytes data, KeychainAccessibility accessibility)
    {
        auto status = keychainStatus::success;
        const auto service = connect (status);

        if (service == nullptr)
            return status;

        CallError error;
        const auto attributes = attributesOf (name);
        const FoundItems existing { secret_service_search_sync (service.get(), itemSchema(), attributes.get(), searchFlags (SECRET_SEARCH_ALL), nullptr, error.out()) };
        if (error.failed())
            return error.status();

        if (! existing.empty())
            return keychainStatus::duplicateItem;

        g_hash_table_insert (attributes.get(), const_cast<char*> (accessibilityAttribute), const_cast<char*> (accessibilityText (accessibility)));

        const auto label = name.service + " (" + name.account + ")";
        const auto value = valueOf (data);

        if (! secret_service_store_sync (service.get(), itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, error.out()))
            return error.status();

        return keychainStatus::success;
    }

    KeychainStatus copyItemData (const ItemName& name, SecretReceiver* receive, void* context)
    {
        // Without SECRET_SEARCH_ALL the search answers at most one item,
        // an unlocked one when there is one.
        std::optional<FoundItems> found;

        if (const auto status = search (name, SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS, found); status != keychainStatus::success)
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
        receive (context, { reinterpret_cast<const unsigned char*> (bytes), length });
        return keychainStatus::success;
    }

    KeychainStatus deleteItems (const ItemName& name)
    {
        // Locked items are found too, without unlocking them: the Secret
        // Service only deletes unlocked ones, and a locked item skipped
        // silently would read as nothing to delete while the item stays stored.
        std::optional<FoundItems> found;

        if (const auto status = search (name, SECRET_SEARCH_ALL, found); status != keychainStatus::success)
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

    constexpr Calls calls { updateItems, addItem, copyItemData, deleteItems };
} // namespace
} // namespace kvl::platform::secretservice

extern "C" __attribute__ ((visibility ("default"))) const kvl::platform::secretservice::Calls* kvlSecretServiceCalls()
{
    return &kvl::platform::secretservice::calls;
}

// The program finds the entry point by name and calls it through this type.
static_assert (std::is_same_v<decltype (kvlSecretServiceCalls), kvl::platform::secretservice::Entry>);
