#include "platform/Keychain.h"

#include "platform/Logging.h"

#include <libsecret/secret.h>

namespace pinwharf {

namespace {

PINWHARF_LOGGING_CATEGORY(lcKeychain, "keychain")

const SecretSchema* genericPasswordSchema()
{
    static const SecretSchema schema = {
        "org.pinwharf.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

/// Maps a libsecret or GIO failure to a status; logs only the domain and code, never item data.
qint32 statusFromError(const GError* error)
{
    if (!error)
        return Keychain::operationFailed;
    qint32 status = Keychain::operationFailed;
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED: status = Keychain::interactionNotAllowed; break;
        case SECRET_ERROR_NO_SUCH_OBJECT: status = Keychain::itemNotFound; break;
        case SECRET_ERROR_ALREADY_EXISTS: status = Keychain::duplicateItem; break;
        default: status = Keychain::operationFailed; break;
        }
    } else if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
            status = Keychain::notAvailable;
            break;
        default: status = Keychain::operationFailed; break;
        }
    } else if (error->domain == G_IO_ERROR) {
        // GIO reports a missing session bus (no address, refused socket) in its own domain.
        status = Keychain::notAvailable;
    }
    qCWarning(lcKeychain, "secret service call failed: domain=%s code=%d status=%d",
              g_quark_to_string(error->domain), error->code, status);
    return status;
}

class SecretServiceKeychain final : public Keychain {
public:
    ReadResult read(const QString& service, const QString& account) override
    {
        if (service.isEmpty() || account.isEmpty())
            return std::unexpected(qint32(invalidParameters));
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(genericPasswordSchema(), nullptr, &error,
                                                                "service", s.constData(),
                                                                "account", a.constData(), nullptr);
        if (error) {
            const qint32 status = statusFromError(error);
            g_error_free(error);
            if (status == itemNotFound)
                return std::optional<QByteArray>();
            return std::unexpected(status);
        }
        if (!value)
            return std::optional<QByteArray>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        QByteArray data(bytes, qsizetype(length));
        secret_value_unref(value);
        return std::optional<QByteArray>(std::move(data));
    }

    ReadResult readWithoutInteraction(const QString& service, const QString& account) override
    {
        if (service.isEmpty() || account.isEmpty())
            return std::unexpected(qint32(invalidParameters));
        GError* error = nullptr;
        SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (error) {
            const qint32 status = statusFromError(error);
            g_error_free(error);
            return std::unexpected(status);
        }
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.constData()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.constData()));
        // No SECRET_SEARCH_UNLOCK: a locked item comes back locked instead of raising an unlock prompt.
        GList* items = secret_service_search_sync(secretService, genericPasswordSchema(), attributes,
                                                  SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
        g_hash_table_unref(attributes);
        g_object_unref(secretService);
        if (error) {
            const qint32 status = statusFromError(error);
            g_error_free(error);
            return std::unexpected(status);
        }
        ReadResult result = std::optional<QByteArray>();
        if (items) {
            auto* item = static_cast<SecretItem*>(items->data);
            if (secret_item_get_locked(item)) {
                result = std::unexpected(qint32(interactionNotAllowed));
            } else if (SecretValue* value = secret_item_get_secret(item)) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                result = std::optional<QByteArray>(QByteArray(bytes, qsizetype(length)));
                secret_value_unref(value);
            } else {
                result = std::unexpected(qint32(operationFailed));
            }
        }
        g_list_free_full(items, g_object_unref);
        return result;
    }

    qint32 write(const QString& service, const QString& account, const QByteArray& data,
                 const QString& label) override
    {
        if (service.isEmpty() || account.isEmpty())
            return invalidParameters;
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        const QByteArray l = label.toUtf8();
        SecretValue* value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
        GError* error = nullptr;
        // Items with the same attributes are replaced, so a write is an update or an add in one call.
        const gboolean ok = secret_password_store_binary_sync(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT,
                                                              l.constData(), value, nullptr, &error,
                                                              "service", s.constData(),
                                                              "account", a.constData(), nullptr);
        secret_value_unref(value);
        if (error) {
            const qint32 status = statusFromError(error);
            g_error_free(error);
            return status;
        }
        return ok ? success : operationFailed;
    }

    qint32 remove(const QString& service, const QString& account) override
    {
        if (service.isEmpty() || account.isEmpty())
            return invalidParameters;
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        GError* error = nullptr;
        const gboolean removed = secret_password_clear_sync(genericPasswordSchema(), nullptr, &error,
                                                            "service", s.constData(),
                                                            "account", a.constData(), nullptr);
        if (error) {
            const qint32 status = statusFromError(error);
            g_error_free(error);
            return status;
        }
        return removed ? success : itemNotFound;
    }
};

} // namespace

std::optional<QString> Keychain::statusMessage(qint32 status)
{
    switch (status) {
    case success: return QStringLiteral("No error.");
    case invalidParameters: return QStringLiteral("One or more parameters passed to the keychain were not valid.");
    case notAvailable: return QStringLiteral("No Secret Service is available on the session bus.");
    case operationFailed: return QStringLiteral("The Secret Service reported a failure.");
    case duplicateItem: return QStringLiteral("The specified item already exists in the keychain.");
    case itemNotFound: return QStringLiteral("The specified item could not be found in the keychain.");
    case interactionNotAllowed: return QStringLiteral("The keyring is locked and unlocking it needs user interaction.");
    case decodeFailed: return QStringLiteral("Unable to decode the provided data.");
    default: return std::nullopt;
    }
}

Keychain& Keychain::system()
{
    static SecretServiceKeychain keychain;
    return keychain;
}

} // namespace pinwharf
