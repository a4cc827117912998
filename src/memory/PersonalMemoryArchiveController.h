#pragma once

#include "memory/PersonalMemoryArchive.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <algorithm>

namespace pinwharf {

/// The file of one JSON-coded value with a health state, a pending value and a failure record. A file that
/// cannot be read or decoded turns the archive `recoveryOnly` for the rest of the process: the file is kept as
/// it is (made read-only) with one copy beside it, and every write is refused. A failed write keeps the value
/// pending and plans a retry with a growing delay; a later save replaces the pending value.
///
/// `Value` needs `static Decoded<Value> fromJson(const QJsonValue&, const QString& path)` and `toJson()`.
/// Synchronous, on the caller's thread.
template <class Value>
class PersonalMemoryArchiveController {
public:
    struct LoadResult {
        std::optional<Value> snapshot;
        PersonalMemoryDataHealth dataHealth = PersonalMemoryDataHealth::healthy;
        std::optional<QString> corruptBackupURL;
        std::optional<PersonalMemoryPersistenceFailure> failure;
    };

    using Encoder = std::function<QByteArray(const Value&)>;

    /// `encode`: the bytes written for a value; default its compact JSON.
    PersonalMemoryArchiveController(QString fileURL, PersonalMemoryArchiveIO io, Clock& clock, Encoder encode = {})
        : m_fileURL(std::move(fileURL)), m_io(std::move(io)), m_clock(clock),
          m_encode(encode ? std::move(encode) : Encoder([](const Value& value) { return toCompactJson(value.toJson()); }))
    {
    }

    [[nodiscard]] PersonalMemoryDataHealth dataHealth() const { return m_dataHealth; }
    [[nodiscard]] bool isDirty() const { return m_isDirty; }
    [[nodiscard]] const std::optional<Value>& pendingSnapshot() const { return m_pendingSnapshot; }
    [[nodiscard]] const std::optional<PersonalMemoryPersistenceFailure>& failure() const { return m_failure; }
    [[nodiscard]] const std::optional<QString>& corruptBackupURL() const { return m_corruptBackupURL; }
    [[nodiscard]] qint64 failedSaveAttempts() const { return m_failedSaveAttempts; }
    [[nodiscard]] const QString& fileURL() const { return m_fileURL; }

    /// No file: healthy and nothing. A file that reads and decodes: healthy with its value. Anything else:
    /// `recoveryOnly`, through `handleCorruptArchive`.
    LoadResult load()
    {
        if (!m_io.fileExists(m_fileURL)) {
            m_dataHealth = PersonalMemoryDataHealth::healthy;
            m_failure.reset();
            return LoadResult{};
        }
        auto bytes = m_io.read(m_fileURL);
        if (!bytes)
            return handleCorruptArchive(bytes.error().message(), std::nullopt);
        auto json = parseJson(*bytes);
        if (!json)
            return handleCorruptArchive(describeDecodeError(json.error()), *bytes);
        auto value = Value::fromJson(*json, QString());
        if (!value)
            return handleCorruptArchive(describeDecodeError(value.error()), *bytes);
        m_dataHealth = PersonalMemoryDataHealth::healthy;
        m_failure.reset();
        return LoadResult{std::move(*value), m_dataHealth, std::nullopt, std::nullopt};
    }

    /// True when the value is on disk. In `recoveryOnly` the value stays pending and the failure is
    /// `blockedWrite`, with no retry.
    bool save(const Value& value)
    {
        m_pendingSnapshot = value;
        m_isDirty = true;
        if (m_dataHealth == PersonalMemoryDataHealth::healthy)
            return writePendingSnapshot(PersonalMemoryArchiveOperation::save);
        recordBlocked(QStringLiteral("personal-memory archive is recovery-only; write blocked"));
        return false;
    }

    /// True when nothing is left to write afterwards.
    bool retrySave()
    {
        if (!m_pendingSnapshot || !m_isDirty)
            return true;
        if (m_dataHealth == PersonalMemoryDataHealth::healthy)
            return writePendingSnapshot(PersonalMemoryArchiveOperation::retrySave);
        recordBlocked(QStringLiteral("personal-memory archive is recovery-only; retry blocked"));
        return false;
    }

private:
    /// The error case and key path only: a decoder's message may quote a stored value.
    static QString describeDecodeError(const DecodeError& error)
    {
        const QString reason = error.message.section(u'"', 0, 0).trimmed();
        return error.path.isEmpty() ? reason : error.path + QStringLiteral(": ") + reason;
    }

    bool writePendingSnapshot(PersonalMemoryArchiveOperation operation)
    {
        if (!m_pendingSnapshot)
            return true;
        const QByteArray bytes = m_encode(*m_pendingSnapshot);
        if (auto written = m_io.writeAtomic(bytes, m_fileURL); !written) {
            recordFailure(operation, written.error().message());
            return false;
        }
        m_pendingSnapshot.reset();
        m_isDirty = false;
        m_failedSaveAttempts = 0;
        m_failure.reset();
        return true;
    }

    void recordFailure(PersonalMemoryArchiveOperation operation, const QString& message)
    {
        ++m_failedSaveAttempts;
        const qint64 attempt = std::max<qint64>(1, m_failedSaveAttempts);
        const Date now = m_clock.now();
        m_failure = PersonalMemoryPersistenceFailure{operation, message, now, attempt,
                                                     now + personalMemoryRetryDelay(attempt)};
    }

    void recordBlocked(const QString& message)
    {
        m_failure = PersonalMemoryPersistenceFailure{PersonalMemoryArchiveOperation::blockedWrite, message,
                                                     m_clock.now(), std::max<qint64>(1, m_failedSaveAttempts),
                                                     std::nullopt};
    }

    /// `bytes`: the damaged content when it could be read. A copy is made only when none beside the file
    /// holds these bytes already, so a damage met at every start is copied once.
    LoadResult handleCorruptArchive(const QString& error, const std::optional<QByteArray>& bytes)
    {
        m_dataHealth = PersonalMemoryDataHealth::recoveryOnly;
        const Date now = m_clock.now();
        QStringList messages{QStringLiteral("decode/read failed: ") + error};
        const QString folder = QFileInfo(m_fileURL).path();
        std::optional<QString> existing;
        if (bytes)
            existing = findFileWithSameBytes(folder, personalMemoryBackupPattern(m_fileURL), *bytes);
        if (existing) {
            m_corruptBackupURL = *existing;
        } else {
            const QString backup = personalMemoryBackupPath(m_fileURL, now);
            if (auto copied = m_io.copy(m_fileURL, backup))
                m_corruptBackupURL = backup;
            else
                messages.append(QStringLiteral("backup failed: ") + copied.error().message());
        }
        if (auto protectedFile = m_io.makeReadOnly(m_fileURL); !protectedFile)
            messages.append(QStringLiteral("read-only protection failed: ") + protectedFile.error().message());
        m_failure = PersonalMemoryPersistenceFailure{PersonalMemoryArchiveOperation::backupCorruptArchive,
                                                     messages.join(QStringLiteral("; ")), now,
                                                     std::max<qint64>(1, m_failedSaveAttempts), std::nullopt};
        return LoadResult{std::nullopt, m_dataHealth, m_corruptBackupURL, m_failure};
    }

    QString m_fileURL;
    PersonalMemoryArchiveIO m_io;
    Clock& m_clock;
    Encoder m_encode;
    PersonalMemoryDataHealth m_dataHealth = PersonalMemoryDataHealth::healthy;
    std::optional<Value> m_pendingSnapshot;
    bool m_isDirty = false;
    std::optional<PersonalMemoryPersistenceFailure> m_failure;
    std::optional<QString> m_corruptBackupURL;
    qint64 m_failedSaveAttempts = 0;
};

} // namespace pinwharf
