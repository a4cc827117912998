#pragma once

#include "platform/Date.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace pinwharf {

/// A scalar value of a record field or of an encrypted value: text or a date.
using CloudValue = std::variant<QString, Date>;

/// One record of the cloud database, in the default zone of its owner. A record object made with `make` is new
/// (saving it only inserts); one received from the server carries the server's change tag (saving it only
/// updates while that tag is still the server's). Only the keys set or removed on the object since it was made
/// or received are written by a save; the server keeps the others as they are.
///
///     CloudRecord r = CloudRecord::make("PinwharfNote", "reminder-subtask-archive");
///     r.setPayload(bytes);
///     r.setField("updatedAt", Date(10));
///     r.removeField("deletedAt");
class CloudRecord {
public:
    /// The name of the one asset a record can hold.
    static inline const QString kPayloadKey = QStringLiteral("payload");

    CloudRecord() = default;
    [[nodiscard]] static CloudRecord make(const QString& recordType, const QString& recordName);

    [[nodiscard]] const QString& recordType() const { return m_recordType; }
    [[nodiscard]] const QString& recordName() const { return m_recordName; }
    /// The server's change tag; absent on a record object made here and never saved.
    [[nodiscard]] std::optional<qint64> changeTag() const { return m_changeTag; }
    /// The role that created the record; empty on a new record object.
    [[nodiscard]] const QString& creator() const { return m_creator; }
    [[nodiscard]] std::optional<Date> modificationDate() const { return m_modificationDate; }

    [[nodiscard]] std::optional<CloudValue> field(const QString& key) const;
    /// The date held by `key`; none when absent or text.
    [[nodiscard]] std::optional<Date> dateField(const QString& key) const;
    [[nodiscard]] const QMap<QString, CloudValue>& fields() const { return m_fields; }
    void setField(const QString& key, CloudValue value);
    void removeField(const QString& key);

    [[nodiscard]] const std::optional<QByteArray>& payload() const { return m_payload; }
    void setPayload(QByteArray bytes);
    void removePayload();

    [[nodiscard]] std::optional<CloudValue> encryptedValue(const QString& key) const;
    [[nodiscard]] const QMap<QString, CloudValue>& encryptedValues() const { return m_encrypted; }
    void setEncryptedValue(const QString& key, CloudValue value);

    /// Keys set or removed since the object was made or received ("payload" for the asset).
    [[nodiscard]] const QSet<QString>& changedKeys() const { return m_changedKeys; }
    [[nodiscard]] const QSet<QString>& changedEncryptedKeys() const { return m_changedEncrypted; }
    /// Bytes a save of this record sends, as the limits count them.
    [[nodiscard]] qint64 sizeInBytes() const;

    // ---- Set by the database layer only --------------------------------------------------------

    struct ServerState {
        QString recordType;
        qint64 changeTag = 0;
        QString creator;
        Date modificationDate;
    };
    /// A record as received from the server: nothing counts as changed.
    [[nodiscard]] static CloudRecord received(const QString& recordName, const ServerState& state,
                                              QMap<QString, CloudValue> fields, std::optional<QByteArray> payload,
                                              QMap<QString, CloudValue> encrypted);
    /// This record as the server now holds it after a save: the new tag and date, nothing changed.
    void markSaved(const ServerState& state);

private:
    QString m_recordType;
    QString m_recordName;
    std::optional<qint64> m_changeTag;
    QString m_creator;
    std::optional<Date> m_modificationDate;
    QMap<QString, CloudValue> m_fields;
    std::optional<QByteArray> m_payload;
    QMap<QString, CloudValue> m_encrypted;
    QSet<QString> m_changedKeys;
    QSet<QString> m_changedEncrypted;
};

} // namespace pinwharf
