#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <chrono>
#include <expected>
#include <optional>

namespace pinwharf {

class SerialQueue;

/// Generic-password items addressed by service and account, kept in the desktop's secret store.
/// Status codes follow the platform convention the rest of the app reports (0 is success, negatives are
/// failures); a missing item is `itemNotFound` for reads and deletes. All calls are synchronous and
/// thread-safe; the system keychain gives up on a store that does not answer within its timeout, and callers on
/// the GUI thread run them on `queue()`.
class Keychain {
public:
    enum Status : qint32 {
        success = 0,
        /// Bad arguments.
        invalidParameters = -50,
        /// No Secret Service on the session bus, or no session bus at all.
        notAvailable = -25291,
        /// The store answered with a failure of its own (protocol, I/O, an unexpected D-Bus error).
        operationFailed = -25293,
        duplicateItem = -25299,
        itemNotFound = -25300,
        /// The collection is locked and unlocking it would need a prompt.
        interactionNotAllowed = -25308,
        /// Stored data of the wrong form.
        decodeFailed = -26275,
        /// This layer's own: the store took the call but did not answer in time. A write that timed out may still
        /// land later, though never after a write asked for after it on `queue()`.
        timedOut = -25390,
    };

    /// Found data, none when there is no such item, or a failure status.
    using ReadResult = std::expected<std::optional<QByteArray>, qint32>;

    virtual ~Keychain() = default;

    [[nodiscard]] virtual ReadResult read(const QString& service, const QString& account) = 0;
    /// `read` that never asks the user: an item in a locked collection is `interactionNotAllowed` instead of an
    /// unlock prompt. Stores without prompts read as usual.
    [[nodiscard]] virtual ReadResult readWithoutInteraction(const QString& service, const QString& account)
    {
        return read(service, account);
    }
    /// Creates the item or replaces its data. `label` names it in keyring managers.
    [[nodiscard]] virtual qint32 write(const QString& service, const QString& account, const QByteArray& data,
                                       const QString& label) = 0;
    /// `itemNotFound` when nothing matched.
    [[nodiscard]] virtual qint32 remove(const QString& service, const QString& account) = 0;

    /// A short English description of a status for logs, or none for a code this layer does not know.
    [[nodiscard]] static std::optional<QString> statusMessage(qint32 status);

    /// The status of a failed call of the system keychain, from the GLib error's domain and code.
    [[nodiscard]] static qint32 statusOfError(quint32 domain, int code);

    /// The Secret Service of the session (libsecret). Never falls back to a file.
    [[nodiscard]] static Keychain& system();

    /// How long one call of the system keychain waits for the Secret Service to answer at all. A store that
    /// answered has `answeringAllowance` for the call's steps together, as long as an unlock prompt may stay open
    /// while the user types (tests shorten both).
    static constexpr std::chrono::milliseconds defaultTimeout{5000};
    static constexpr std::chrono::milliseconds defaultAnsweringAllowance{120000};
    static void setSystemTimeout(std::chrono::milliseconds timeout,
                                 std::chrono::milliseconds answeringAllowance = defaultAnsweringAllowance);

    /// The one worker that runs keychain work for the GUI thread, in the order it was asked for: a write that is
    /// still waiting for the store holds back the writes asked for after it. Never destroyed.
    [[nodiscard]] static SerialQueue& queue();
    /// A worker of its own for reads whose callers order them against their writes themselves, so that a read
    /// never waits behind a write nor a write behind a read. Never destroyed either: a quit does not wait for a
    /// store that has not answered (Qt's global pool would be waited for).
    [[nodiscard]] static SerialQueue& readQueue();
};

} // namespace pinwharf
