#pragma once

#include "platform/cloud/CloudDatabase.h"

#include <QtCore/QByteArray>

#include <expected>

struct pg_conn;

namespace pinwharf {

/// The cloud database on the user's own PostgreSQL server (schema: scripts/cloud-schema.sql), through libpq. Every
/// value reaches SQL as a bound parameter. One connection, opened at the first call and reopened at the first call
/// after it was lost; an operation is never retried halfway.
class PostgresCloudDatabase final : public CloudDatabase {
public:
    /// libpq keyword/value pairs, ready to connect with.
    struct Connection {
        QList<std::pair<QByteArray, QByteArray>> parameters;
    };
    enum class ConnectionProblem {
        /// No connection string: there is no database.
        notConfigured,
        /// Not a connection string libpq can read.
        invalid,
        /// A remote server with a TLS mode that does not verify the server's certificate.
        unverifiedRemote,
    };
    /// Reads the connection setting and adds the client's fixed options (timeouts, keepalives). For a host that is
    /// not a Unix socket or a loopback address, TLS with certificate verification is required: "sslmode" is set to
    /// "verify-full" unless the string names "verify-ca" or "verify-full", and a weaker mode is refused. Each
    /// connection checks the same again on what libpq really uses (a service file and the PG* variables applied)
    /// before it opens a socket, and on where it went once open: otherwise it fails with `unverifiedServer`.
    [[nodiscard]] static std::expected<Connection, ConnectionProblem> prepareConnection(const QString& text);

    explicit PostgresCloudDatabase(Connection connection, Limits limits = {});
    ~PostgresCloudDatabase() override;
    PostgresCloudDatabase(const PostgresCloudDatabase&) = delete;
    PostgresCloudDatabase& operator=(const PostgresCloudDatabase&) = delete;

    CloudResult<CloudAccountStatus> accountStatus() override;
    CloudResult<QString> userRecordName() override;
    CloudResult<QList<CloudRecordOutcome>> fetchRecords(const QStringList& recordNames,
                                                        const std::optional<QStringList>& desiredKeys) override;
    CloudResult<CloudQueryPage> queryRecords(const QString& recordType,
                                             const std::optional<QStringList>& desiredKeys) override;
    CloudResult<CloudQueryPage> continueQuery(const CloudQueryCursor& cursor) override;
    CloudResult<CloudRecord> saveRecord(const CloudRecord& record) override;
    CloudResult<CloudModifyResult> modifyRecords(const QList<CloudRecord>& records, bool atomic) override;
    CloudResult<> savePublicRecord(const CloudRecord& record) override;

    [[nodiscard]] const Limits& limits() const { return m_limits; }
    /// Starts a sync pass: logins the server refused are tried again. Until then a refused login is answered for
    /// every connection with the same settings, in this process, without asking the server again.
    static void beginSyncPass();
    /// Shuts the socket down under libpq: the next call meets a lost connection, as after a network fault.
    void breakConnection();
    /// Whether a connection is open now.
    [[nodiscard]] bool isConnected() const;
    /// Whether an open connection may be used: it stays on this machine (a Unix socket or a loopback peer), or it
    /// runs over TLS with the server's certificate verified ("verify-ca" or "verify-full" in effect).
    [[nodiscard]] static bool isTrustedConnection(pg_conn* conn);

private:
    class Statement;
    CloudResult<> ensureConnected();
    void closeConnection();
    CloudResult<CloudQueryPage> queryPage(const CloudQueryCursor& cursor);
    CloudResult<CloudRecord> saveOne(const CloudRecord& record);
    CloudResult<> checkLimits(const QList<CloudRecord>& records) const;
    CloudResult<> command(const char* sql);

    Connection m_connection;
    Limits m_limits;
    pg_conn* m_conn = nullptr;
    bool m_inModify = false;
};

} // namespace pinwharf
