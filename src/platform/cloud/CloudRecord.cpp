/*
 * Holds a record's values next to the sets of keys changed on it. Setters and removers write both,
 * so a save can send just the difference and leave the server's other keys alone. `received` fills
 * the values directly and ends in `markSaved`, which takes over the server's state and empties
 * both sets; edits made later start a new difference.
 */
#include "platform/cloud/CloudRecord.h"

namespace pinwharf {

CloudRecord CloudRecord::make(const QString& recordType, const QString& recordName)
{
    CloudRecord record;
    record.m_recordType = recordType;
    record.m_recordName = recordName;
    return record;
}

std::optional<CloudValue> CloudRecord::field(const QString& key) const
{
    const auto found = m_fields.constFind(key);
    return found == m_fields.cend() ? std::nullopt : std::optional<CloudValue>(*found);
}

std::optional<Date> CloudRecord::dateField(const QString& key) const
{
    const std::optional<CloudValue> value = field(key);
    // std::get throws on the wrong alternative, so the type is tested first.
    if (!value || !std::holds_alternative<Date>(*value))
        return std::nullopt;
    return std::get<Date>(*value);
}

void CloudRecord::setField(const QString& key, CloudValue value)
{
    m_fields.insert(key, std::move(value));
    m_changedKeys.insert(key);
}

void CloudRecord::removeField(const QString& key)
{
    m_fields.remove(key);
    // A removed key counts as changed too, even one the record did not hold: the save deletes the
    // changed keys and then merges in those that still have a value.
    m_changedKeys.insert(key);
}

void CloudRecord::setPayload(QByteArray bytes)
{
    m_payload = std::move(bytes);
    m_changedKeys.insert(kPayloadKey);
}

void CloudRecord::removePayload()
{
    m_payload.reset();
    m_changedKeys.insert(kPayloadKey);
}

std::optional<CloudValue> CloudRecord::encryptedValue(const QString& key) const
{
    const auto found = m_encrypted.constFind(key);
    return found == m_encrypted.cend() ? std::nullopt : std::optional<CloudValue>(*found);
}

void CloudRecord::setEncryptedValue(const QString& key, CloudValue value)
{
    m_encrypted.insert(key, std::move(value));
    m_changedEncrypted.insert(key);
}

qint64 CloudRecord::sizeInBytes() const
{
    const auto valueSize = [](const CloudValue& value) -> qint64 {
        return std::holds_alternative<QString>(value) ? std::get<QString>(value).size() * 2 : 8;
    };
    // QString sizes count UTF-16 units of 2 bytes and a date counts 8: record "a" of type "T" with
    // a date under "k" comes to 2 + 2 + 2 + 8 = 14.
    qint64 size = m_recordName.size() * 2 + m_recordType.size() * 2;
    if (m_payload)
        size += m_payload->size();
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        size += it.key().size() * 2 + valueSize(*it);
    for (auto it = m_encrypted.cbegin(); it != m_encrypted.cend(); ++it)
        size += it.key().size() * 2 + valueSize(*it);
    return size;
}

CloudRecord CloudRecord::received(const QString& recordName, const ServerState& state, QMap<QString, CloudValue> fields,
                                  std::optional<QByteArray> payload, QMap<QString, CloudValue> encrypted)
{
    CloudRecord record;
    record.m_recordName = recordName;
    record.m_fields = std::move(fields);
    record.m_payload = std::move(payload);
    record.m_encrypted = std::move(encrypted);
    record.markSaved(state);
    return record;
}

void CloudRecord::markSaved(const ServerState& state)
{
    m_recordType = state.recordType;
    m_changeTag = state.changeTag;
    m_creator = state.creator;
    m_modificationDate = state.modificationDate;
    m_changedKeys.clear();
    m_changedEncrypted.clear();
}

} // namespace pinwharf
