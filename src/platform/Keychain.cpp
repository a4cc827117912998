#include "platform/Keychain.h"

#include "platform/Logging.h"
#include "platform/SerialQueue.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <optional>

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

std::atomic<qint64> systemTimeoutMs{Keychain::defaultTimeout.count()};
std::atomic<qint64> answeringAllowanceMs{Keychain::defaultAnsweringAllowance.count()};

/// Maps a libsecret or GIO failure to a status.
qint32 classifyError(const GError* error)
{
    return error ? Keychain::statusOfError(error->domain, error->code) : qint32(Keychain::operationFailed);
}

/// `classifyError`, logged with only the domain and code, never item data.
qint32 statusFromError(const GError* error)
{
    const qint32 status = classifyError(error);
    if (error)
        qCWarning(lcKeychain, "secret service call failed: domain=%s code=%d status=%d",
                  g_quark_to_string(error->domain), error->code, status);
    return status;
}

/// One keychain call: its asynchronous libsecret steps run on a main context of their own on the calling thread and
/// share one deadline, after which the call is cancelled. (libsecret's blocking calls would wait the bus's 25 s
/// for each step of a store that takes calls and never answers.) The short timeout covers `reachStore`; a store
/// that answered it gets the answering allowance for the steps, since a prompt may be open.
class BoundedCall {
public:
    explicit BoundedCall(std::chrono::milliseconds timeout)
        : m_context(g_main_context_new()), m_cancellable(g_cancellable_new()),
          m_timer(g_timeout_source_new(guint(std::max<qint64>(0, timeout.count()))))
    {
        g_main_context_push_thread_default(m_context);
        g_source_set_callback(m_timer, &BoundedCall::expire, this, nullptr);
        g_source_attach(m_timer, m_context);
    }
    ~BoundedCall()
    {
        g_source_destroy(m_timer);
        g_source_unref(m_timer);
        g_object_unref(m_cancellable);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    /// Starts a step with `start(cancellable, callback, userData)` and waits for its result (owned by the caller).
    template <class Start>
    [[nodiscard]] GAsyncResult* step(Start start)
    {
        GAsyncResult* result = nullptr;
        start(m_cancellable, &BoundedCall::finished, &result);
        // A cancelled step still reports, so this ends at the deadline at the latest.
        while (!result)
            g_main_context_iteration(m_context, TRUE);
        return result;
    }

    /// Asks the store for a property its own loop serves; none when it answered (an error reply is an answer too),
    /// else the status to give up with. On an answer the deadline moves to the long allowance.
    [[nodiscard]] std::optional<qint32> reachStore()
    {
        GAsyncResult* bus = step([](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            g_bus_get(G_BUS_TYPE_SESSION, cancellable, done, data);
        });
        GError* error = nullptr;
        GDBusConnection* connection = g_bus_get_finish(bus, &error);
        g_object_unref(bus);
        if (error)
            return failure(error);
        GAsyncResult* reply = step([connection](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            g_dbus_connection_call(connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                   "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, cancellable, done, data);
        });
        GVariant* value = g_dbus_connection_call_finish(connection, reply, &error);
        g_object_unref(reply);
        g_object_unref(connection);
        if (value)
            g_variant_unref(value);
        if (error) {
            const bool answered = !m_timedOut && classifyError(error) == Keychain::operationFailed;
            if (!answered)
                return failure(error);
            g_error_free(error);
        }
        g_source_destroy(m_timer);
        g_source_unref(m_timer);
        // An unlock prompt waits on the user, who must not be cut off.
        m_timer = g_timeout_source_new(guint(std::max<qint64>(0, answeringAllowanceMs.load())));
        g_source_set_callback(m_timer, &BoundedCall::expire, this, nullptr);
        g_source_attach(m_timer, m_context);
        return std::nullopt;
    }

    /// The status of a failed step; frees `error`.
    [[nodiscard]] qint32 failure(GError* error) const
    {
        const bool cutOff = m_timedOut && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (cutOff)
            qCWarning(lcKeychain, "secret service did not answer in time");
        const qint32 status = cutOff ? qint32(Keychain::timedOut) : statusFromError(error);
        g_error_free(error);
        return status;
    }

private:
    static void finished(GObject*, GAsyncResult* result, gpointer userData)
    {
        *static_cast<GAsyncResult**>(userData) = G_ASYNC_RESULT(g_object_ref(result));
    }
    static gboolean expire(gpointer userData)
    {
        auto* self = static_cast<BoundedCall*>(userData);
        self->m_timedOut = true;
        g_cancellable_cancel(self->m_cancellable);
        return G_SOURCE_REMOVE;
    }

    GMainContext* m_context;
    GCancellable* m_cancellable;
    GSource* m_timer;
    bool m_timedOut = false;
};

QByteArray takeValue(SecretValue* value)
{
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray data(bytes, qsizetype(length));
    secret_value_unref(value);
    return data;
}

std::chrono::milliseconds currentTimeout()
{
    return std::chrono::milliseconds(systemTimeoutMs.load());
}

class SecretServiceKeychain final : public Keychain {
public:
    ReadResult read(const QString& service, const QString& account) override
    {
        if (service.isEmpty() || account.isEmpty())
            return std::unexpected(qint32(invalidParameters));
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        BoundedCall call(currentTimeout());
        if (const std::optional<qint32> unreachable = call.reachStore())
            return std::unexpected(*unreachable);
        GAsyncResult* result = call.step([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_lookup(genericPasswordSchema(), cancellable, done, data, "service", s.constData(),
                                   "account", a.constData(), nullptr);
        });
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_finish(result, &error);
        g_object_unref(result);
        if (error) {
            const qint32 status = call.failure(error);
            if (status == itemNotFound)
                return std::optional<QByteArray>();
            return std::unexpected(status);
        }
        if (!value)
            return std::optional<QByteArray>();
        return std::optional<QByteArray>(takeValue(value));
    }

    ReadResult readWithoutInteraction(const QString& service, const QString& account) override
    {
        if (service.isEmpty() || account.isEmpty())
            return std::unexpected(qint32(invalidParameters));
        BoundedCall call(currentTimeout());
        if (const std::optional<qint32> unreachable = call.reachStore())
            return std::unexpected(*unreachable);
        GAsyncResult* opened = call.step([](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, done, data);
        });
        GError* error = nullptr;
        SecretService* secretService = secret_service_get_finish(opened, &error);
        g_object_unref(opened);
        if (error)
            return std::unexpected(call.failure(error));
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.constData()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.constData()));
        // No SECRET_SEARCH_UNLOCK: a locked item comes back locked instead of raising an unlock prompt.
        GAsyncResult* searched = call.step([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_service_search(secretService, genericPasswordSchema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                  cancellable, done, data);
        });
        GList* items = secret_service_search_finish(secretService, searched, &error);
        g_object_unref(searched);
        g_hash_table_unref(attributes);
        g_object_unref(secretService);
        if (error)
            return std::unexpected(call.failure(error));
        ReadResult result = std::optional<QByteArray>();
        if (items) {
            auto* item = static_cast<SecretItem*>(items->data);
            if (secret_item_get_locked(item)) {
                result = std::unexpected(qint32(interactionNotAllowed));
            } else if (SecretValue* value = secret_item_get_secret(item)) {
                result = std::optional<QByteArray>(takeValue(value));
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
        BoundedCall call(currentTimeout());
        if (const std::optional<qint32> unreachable = call.reachStore()) {
            secret_value_unref(value);
            return *unreachable;
        }
        // Items with the same attributes are replaced, so a write is an update or an add in one call.
        GAsyncResult* result = call.step([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer userData) {
            secret_password_store_binary(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, l.constData(), value,
                                         cancellable, done, userData, "service", s.constData(), "account",
                                         a.constData(), nullptr);
        });
        secret_value_unref(value);
        GError* error = nullptr;
        const gboolean ok = secret_password_store_finish(result, &error);
        g_object_unref(result);
        if (error)
            return call.failure(error);
        return ok ? success : operationFailed;
    }

    qint32 remove(const QString& service, const QString& account) override
    {
        if (service.isEmpty() || account.isEmpty())
            return invalidParameters;
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        BoundedCall call(currentTimeout());
        if (const std::optional<qint32> unreachable = call.reachStore())
            return *unreachable;
        GAsyncResult* result = call.step([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_clear(genericPasswordSchema(), cancellable, done, data, "service", s.constData(),
                                  "account", a.constData(), nullptr);
        });
        GError* error = nullptr;
        const gboolean removed = secret_password_clear_finish(result, &error);
        g_object_unref(result);
        if (error)
            return call.failure(error);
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
    case timedOut: return QStringLiteral("The Secret Service did not answer in time.");
    default: return std::nullopt;
    }
}

qint32 Keychain::statusOfError(quint32 domain, int code)
{
    qint32 status = operationFailed;
    if (domain == SECRET_ERROR) {
        switch (code) {
        case SECRET_ERROR_IS_LOCKED: status = interactionNotAllowed; break;
        case SECRET_ERROR_NO_SUCH_OBJECT: status = itemNotFound; break;
        case SECRET_ERROR_ALREADY_EXISTS: status = duplicateItem; break;
        default: status = operationFailed; break;
        }
    } else if (domain == G_DBUS_ERROR) {
        switch (code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
            status = notAvailable;
            break;
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
            status = timedOut;
            break;
        default: status = operationFailed; break;
        }
    } else if (domain == G_IO_ERROR) {
        // The bus's own 25 s wait for a reply ends here, from a store that answered the probe and then went
        // quiet; any other GIO failure is a missing session bus (no address, refused socket).
        status = code == G_IO_ERROR_TIMED_OUT ? qint32(timedOut) : qint32(notAvailable);
    }
    return status;
}

Keychain& Keychain::system()
{
    static SecretServiceKeychain keychain;
    return keychain;
}

void Keychain::setSystemTimeout(std::chrono::milliseconds timeout, std::chrono::milliseconds answeringAllowance)
{
    systemTimeoutMs.store(timeout.count());
    answeringAllowanceMs.store(answeringAllowance.count());
}

SerialQueue& Keychain::queue()
{
    // Never destroyed, like the other worker queues: at exit a stopping queue would wait for its quit event after
    // the application object is gone. Items are replaced whole, so a write cut short at exit leaves the old one.
    static SerialQueue* const queue = new SerialQueue(QStringLiteral("keychain"));
    return *queue;
}

SerialQueue& Keychain::readQueue()
{
    static SerialQueue* const queue = new SerialQueue(QStringLiteral("keychain-reads"));
    return *queue;
}

} // namespace pinwharf
