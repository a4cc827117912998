/*
 * Keeps cloud records in PostgreSQL over one libpq connection per object. `prepareConnection`
 * turns a connection string into parameters, and the account and record calls go through
 * `ensureConnected`, which opens or reuses the connection. A `Statement` then carries the
 * parameters out and the rows back. Writes end in `saveOne`, whose conflict path calls
 * `fetchRecords` and so enters `ensureConnected` again; `m_inModify` tells it that an open
 * transaction is intended then. Refused logins are shared by the whole process until
 * `beginSyncPass` clears them.
 */
#include "platform/cloud/PostgresCloudDatabase.h"

#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtNetwork/QHostAddress>

#include <libpq-fe.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace pinwharf {

namespace {

using Code = CloudError::Code;

// Used twice: as libpq's own `connect_timeout` and as the deadline of the poll loop in
// `ensureConnected`, since a non-blocking connect leaves the timing to its caller.
constexpr int kConnectTimeoutSeconds = 10;
// The server counts this in milliseconds, so a statement may run for one minute. One that takes
// longer ends with SQLSTATE 57014, which `Statement::run` reports as a network failure.
constexpr char kStatementTimeout[] = "-c statement_timeout=60000";

// ---- Connection setting ---------------------------------------------------------------------

bool isLocalHost(const QString& host)
{
    // libpq takes a leading slash as a socket directory and a leading '@' as an abstract Unix
    // socket, and an empty entry stands for its default; these count as local.
    const QString h = host.trimmed();
    if (h.isEmpty() || h.startsWith(QLatin1Char('/')) || h.startsWith(QLatin1Char('@')))
        return true;
    if (h.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Names are not resolved here. QHostAddress is null for anything but a literal address, so a
    // name other than localhost counts as remote even if it would resolve to 127.0.0.1.
    const QHostAddress address(h);
    return !address.isNull() && address.isLoopback();
}

// An empty entry passes: an unset `hostaddr` splits into one empty entry and must leave the
// decision to the host names.
bool isLoopbackAddress(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    const QHostAddress address(t);
    return !address.isNull() && address.isLoopback();
}

/// Whether libpq's "host" and "hostaddr" lists (comma-separated) name this machine only.
bool namesOnlyThisMachine(const QString& hosts, const QString& addresses)
{
    // libpq tries the entries in turn and may end at any of them, so one remote entry decides:
    // "localhost,db1" gives false at "db1". The addresses are judged as well, because libpq
    // connects to `hostaddr` rather than to the host name when both are set.
    for (const QString& h : hosts.split(QLatin1Char(',')))
        if (!isLocalHost(h))
            return false;
    for (const QString& a : addresses.split(QLatin1Char(',')))
        if (!isLoopbackAddress(a))
            return false;
    return true;
}

// "require" is not enough here: it asks for encryption but does not promise that the certificate
// is checked.
bool isVerifyingMode(const QString& sslMode)
{
    return sslMode == QLatin1String("verify-ca") || sslMode == QLatin1String("verify-full");
}

/// The value libpq uses for one keyword of `conn`, wherever it came from: the connection string, a service file,
/// a PG* variable or libpq's default.
QString effectiveSetting(pg_conn* conn, const char* keyword)
{
    // PQconninfo returns a copy that has to be freed here, or null when it cannot make one. A
    // keyword not found and one without a value both give an empty string, which `isVerifyingMode`
    // turns down.
    PQconninfoOption* options = PQconninfo(conn);
    QString value;
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (std::strcmp(o->keyword, keyword) == 0) {
            value = QString::fromUtf8(o->val ? o->val : "");
            break;
        }
    }
    PQconninfoFree(options);
    return value;
}

/// Whether an open connection stays on this machine: its socket is a Unix socket or its peer a loopback address.
bool reachesOnlyThisMachine(pg_conn* conn)
{
    // Asks the kernel for the peer of the open socket, so the answer does not depend on how a host
    // name resolved. If the peer cannot be read the answer is no, and `isTrustedConnection` goes
    // on to demand TLS.
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(PQsocket(conn), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_UNIX)
        return true;
    const QHostAddress address(reinterpret_cast<const sockaddr*>(&peer));
    return !address.isNull() && address.isLoopback() && isLoopbackAddress(QString::fromUtf8(PQhostaddr(conn)));
}

// The code makes `accountStatus` pass this on as an error instead of an account state; the flag
// tells it apart from a plain lost connection.
CloudError unverifiedServerError()
{
    CloudError error = CloudError::make(Code::networkFailure, QStringLiteral("remote server without verified TLS"));
    error.unverifiedServer = true;
    return error;
}

/// What a server's SQLSTATE tells the user to look at.
CloudError::Cause causeOfState(const QString& state)
{
    using Cause = CloudError::Cause;
    // 28P01 also begins with "28", so it must be matched before the class test below; 28000, for
    // instance, goes on to `loginRefused`.
    if (state == QLatin1String("28P01"))
        return Cause::passwordRefused;
    if (state.startsWith(QLatin1String("28")))
        return Cause::loginRefused;
    if (state == QLatin1String("3D000"))
        return Cause::databaseMissing;
    // No privilege, or no schema (an undefined table, schema or function).
    if (state == QLatin1String("42501") || state == QLatin1String("42P01") || state == QLatin1String("3F000") ||
        state == QLatin1String("42883"))
        return Cause::permissionMissing;
    // Starting up or shutting down, too many connections, out of disk or memory.
    if (state.startsWith(QLatin1String("57P")) || state.startsWith(QLatin1String("53")))
        return Cause::serverBusy;
    // An empty state, as after a failure without an answer from the server, ends here too.
    return Cause::unknown;
}

/// `CloudError::make` with the cause its SQLSTATE names.
CloudError serverError(Code code, const QString& message, const QString& state)
{
    CloudError error = CloudError::make(code, message, state);
    error.cause = causeOfState(state);
    return error;
}

/// libpq's keyword and value arrays of `parameters`, pointing into them.
struct ParameterArrays {
    // Valid only while the list given to the constructor lives and stays unchanged.
    std::vector<const char*> keys;
    std::vector<const char*> values;

    explicit ParameterArrays(const QList<std::pair<QByteArray, QByteArray>>& parameters)
    {
        for (const auto& [key, value] : parameters) {
            keys.push_back(key.constData());
            values.push_back(value.constData());
        }
        // libpq gets no count: it reads keywords until it meets a null one.
        keys.push_back(nullptr);
        values.push_back(nullptr);
    }
};

/// Whether the settings libpq will connect with keep to this machine or verify the server's certificate, decided
/// before any socket is opened: the connection string, a service file, the PG* variables and libpq's defaults all
/// apply. libpq resolves them only when it starts a connection, so the start is made with one more option it refuses
/// ("target_session_attrs" names one of a few modes): it then stops once every setting is in place, before it looks
/// up or reaches any host, and the settings are read from what it holds.
CloudResult<> checkRouteBeforeConnecting(const QList<std::pair<QByteArray, QByteArray>>& parameters)
{
    // An entry of the user's own for this option is left out, so the copy holds just the refused
    // value.
    QList<std::pair<QByteArray, QByteArray>> probe;
    for (const auto& pair : parameters)
        if (pair.first != "target_session_attrs")
            probe.append(pair);
    probe.append(std::pair<QByteArray, QByteArray>("target_session_attrs", "refused-before-connecting"));
    const ParameterArrays arrays(probe);
    // The last argument, 0, turns off the expansion of `dbname`: a value that looks like a
    // connection string is taken as a plain name. `ensureConnected` passes the same, so both
    // starts resolve the same settings.
    pg_conn* conn = PQconnectStartParams(arrays.keys.data(), arrays.values.data(), 0);
    if (!conn)
        return std::unexpected(CloudError::make(Code::networkFailure, QStringLiteral("out of memory")));
    // libpq wants PQfinish even for an object whose connect failed, so the guard covers each
    // return below.
    const auto finish = qScopeGuard([conn] { PQfinish(conn); });
    // The refused option stopped it: anything else means it went further than it may have.
    if (PQstatus(conn) != CONNECTION_BAD || PQsocket(conn) >= 0)
        return std::unexpected(unverifiedServerError());
    // With "localhost" and no address any sslmode passes; with a remote host "require" is refused
    // and "verify-full" passes.
    if (!namesOnlyThisMachine(effectiveSetting(conn, "host"), effectiveSetting(conn, "hostaddr")) &&
        !isVerifyingMode(effectiveSetting(conn, "sslmode")))
        return std::unexpected(unverifiedServerError());
    return {};
}

/// Logins the server refused, by the settings they were made with, until the next sync pass: each owner of
/// synchronised data has its own connection, and they would otherwise each try again in the same pass.
struct RefusedLogins {
    // Guards `bySettings`, as one instance serves every database object of the process.
    std::mutex lock;
    QHash<QByteArray, CloudError> bySettings;
};

RefusedLogins& refusedLogins()
{
    static RefusedLogins logins;
    return logins;
}

// A zero byte ends each name and value, so ("ab", "c") and ("a", "bc") give different keys. The
// key contains the values as they are, including a password if one was set, so it must stay out of
// logs and error messages.
QByteArray settingsKey(const QList<std::pair<QByteArray, QByteArray>>& parameters)
{
    QByteArray key;
    for (const auto& [name, value] : parameters)
        key += name + '\0' + value + '\0';
    return key;
}

// ---- Values in SQL ------------------------------------------------------------------------------

void addParameter(QList<std::pair<QByteArray, QByteArray>>& parameters, std::pair<QByteArray, QByteArray> pair)
{
    parameters.append(std::move(pair));
}

// Writes PostgreSQL's array literal. Each item is quoted, so commas, braces, empty strings and the
// word NULL stay plain text: the items a"b and c,d become {"a\"b","c,d"}, and an empty list
// becomes {}.
QByteArray pgTextArray(const QStringList& items)
{
    QByteArray out("{");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        // Going byte by byte works in UTF-8, where the bytes of a multi-byte character are 0x80 or
        // higher and cannot look like a quote or backslash.
        for (const char c : items.at(i).toUtf8()) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

// Wraps each value in an object whose key names its type, so text and dates can be told apart on
// reading: {"title":{"text":"x"},"due":{"date":10}}. A null `only` writes every value. A key in
// `only` that no longer has a value is left out, and `saveOne` relies on that for removals.
QJsonObject valuesToJson(const QMap<QString, CloudValue>& values, const QSet<QString>* only)
{
    QJsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (only && !only->contains(it.key()))
            continue;
        QJsonObject value;
        if (std::holds_alternative<QString>(*it))
            value.insert(QStringLiteral("text"), std::get<QString>(*it));
        else
            value.insert(QStringLiteral("date"), std::get<Date>(*it).referenceSeconds());
        object.insert(it.key(), value);
    }
    return object;
}

QByteArray jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Reverses `valuesToJson`. Entries with neither a "text" string nor a "date" number are skipped,
// and text that is not a JSON object gives an empty map.
QMap<QString, CloudValue> valuesFromJson(const char* text, const std::optional<QStringList>& keys = std::nullopt)
{
    QMap<QString, CloudValue> values;
    // fromRawData does not copy: `text` has to stay alive until the parse is done, as it does
    // while the statement holds its result.
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromRawData(text, qsizetype(std::strlen(text)))).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (keys && !keys->contains(it.key()))
            continue;
        const QJsonObject value = it.value().toObject();
        if (value.value(QStringLiteral("text")).isString())
            values.insert(it.key(), value.value(QStringLiteral("text")).toString());
        else if (value.value(QStringLiteral("date")).isDouble())
            values.insert(it.key(), Date(value.value(QStringLiteral("date")).toDouble()));
    }
    return values;
}

/// The SQLSTATE inside a verbose libpq message. libpq writes "<severity>:  <SQLSTATE>: " with the severity in the
/// server's language and its own words around it in the client's, so only that shape is read:
/// "…failed: FATAL:  57P03: the database system is starting up" and "…失败：致命错误:  28P01: 用户 …" alike.
/// Connection failures have no result to ask for the field itself.
QString sqlStateInMessage(const QString& message)
{
    // Without a match the state is empty, which `connectionError` takes as no answer from the
    // server. If the message collects failures of several hosts, the first state counts.
    static const QRegularExpression pattern(QStringLiteral(":  ([0-9A-Z]{5}): "));
    const QRegularExpressionMatch match = pattern.match(message);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Only fixed words go into the error; libpq's own text, which can name hosts and users, is read
// for its SQLSTATE and then dropped. `conn` is null when libpq could not allocate it, and that
// ends as a network failure.
CloudError connectionError(pg_conn* conn)
{
    const QString message = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed()
                                  : QStringLiteral("out of memory");
    const QString state = sqlStateInMessage(message);
    // Asked before the states because a missing password is noticed by libpq itself, on the
    // client's side, where no SQLSTATE need exist.
    if (conn && PQconnectionNeedsPassword(conn)) {
        CloudError error = CloudError::make(Code::notAuthenticated, QStringLiteral("the server asks for a password"), state);
        error.cause = CloudError::Cause::passwordRefused;
        return error;
    }
    if (state.startsWith(QLatin1String("28")))
        return serverError(Code::notAuthenticated, QStringLiteral("login refused"), state);
    if (causeOfState(state) == CloudError::Cause::serverBusy)
        return serverError(Code::serviceUnavailable, QStringLiteral("server temporarily unavailable"), state);
    // A missing database, 3D000, arrives here: the code is `serverRejectedRequest`, and the cause
    // says `databaseMissing`.
    if (!state.isEmpty())
        return serverError(Code::serverRejectedRequest, QStringLiteral("connection refused by the server"), state);
    return CloudError::make(Code::networkFailure, QStringLiteral("could not connect"));
}

QString recordTypeMissingMessage(const QString& recordType)
{
    return QStringLiteral("Did not find record type: ") + recordType;
}


// Columns of every record read: name, type, tag, creator, date, fields, payload, encrypted values. The payload
// travels only when asked for; the small scalar fields are cut to the desired keys here, which is cheaper than on
// the server.
constexpr char kRecordColumns[] =
    "record_name, record_type, change_tag, creator, modified_at, fields::text, "
    "CASE WHEN $%1::text[] IS NULL OR 'payload' = ANY($%1::text[]) THEN payload END, ";

// Seconds since 2001-01-01 00:00 UTC: 31 years with 8 leap days are 11,323 days, times 86,400
// gives 978,307,200. clock_timestamp() moves on inside a transaction, unlike now(), so records of
// one modify get their own times.
constexpr char kNow2001[] = "(extract(epoch FROM clock_timestamp())::float8 - 978307200)";

} // namespace

// ---- Statements ---------------------------------------------------------------------------------

/// One parameterised statement and its result.
class PostgresCloudDatabase::Statement {
public:
    // The order of these calls numbers the parameters: the first fills $1, the second $2. `run`
    // does not empty the list, so each statement needs an object of its own.
    void text(const QByteArray& value) { add(value, false, false); }
    void text(const QString& value) { add(value.toUtf8(), false, false); }
    // Sent in binary format, payload bytes need no escaping and may contain zeros; libpq then
    // takes their size from `lengths`, which it ignores for text.
    void binary(const QByteArray& value) { add(value, true, false); }
    void null() { add({}, false, true); }

    /// Runs it; a lost connection is `networkFailure`, other server errors map by SQLSTATE.
    CloudResult<> run(pg_conn* conn, const QByteArray& sql)
    {
        // These arrays point into `m_params`, which must not change before PQexecParams returns.
        // No parameter types are passed, so the SQL casts where the server could not infer them,
        // as in $1::text[]. The final 0 asks for all result columns as text, the form the
        // accessors below read.
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const Param& p : m_params) {
            values.push_back(p.isNull ? nullptr : p.bytes.constData());
            lengths.push_back(int(p.bytes.size()));
            formats.push_back(p.isBinary ? 1 : 0);
        }
        m_result.reset(PQexecParams(conn, sql.constData(), int(values.size()), nullptr, values.data(), lengths.data(),
                                    formats.data(), 0));
        // libpq may return no result at all, for example when out of memory; there is then no
        // status or SQLSTATE to ask for.
        const ExecStatusType status = m_result ? PQresultStatus(m_result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return {};
        const QString state = m_result ? QString::fromLatin1(PQresultErrorField(m_result.get(), PG_DIAG_SQLSTATE))
                                       : QString();
        // The connection's own status comes first, because a dropped link often leaves no
        // SQLSTATE. A server shutting down (57P…) counts as lost too, while 57014 does not begin
        // with "57P" and reaches its own branch below.
        if (PQstatus(conn) != CONNECTION_OK || state.startsWith(QLatin1String("08")) ||
            state.startsWith(QLatin1String("57P")))
            return std::unexpected(serverError(Code::networkFailure, QStringLiteral("connection lost"), state));
        if (state == QLatin1String("42501"))
            return std::unexpected(serverError(Code::permissionFailure, QStringLiteral("permission denied"), state));
        // Shares the code of a lost connection although this one stays open. `modifyRecords` then
        // leaves at once, and the next `ensureConnected` rolls its transaction back.
        if (state == QLatin1String("57014"))
            return std::unexpected(serverError(Code::networkFailure, QStringLiteral("statement timed out"), state));
        if (state == QLatin1String("53300"))
            return std::unexpected(serverError(Code::serviceUnavailable, QStringLiteral("server full"), state));
        // The SQLSTATE travels along in `sqlState`; `savePublicRecord` uses it to recognise a
        // duplicate.
        return std::unexpected(
            serverError(Code::serverRejectedRequest, QStringLiteral("the server refused the request"), state));
    }

    [[nodiscard]] int rows() const { return PQntuples(m_result.get()); }
    // PQgetvalue gives an empty string for NULL, so this has to be asked wherever NULL and empty
    // mean different things.
    [[nodiscard]] bool isNull(int row, int column) const { return PQgetisnull(m_result.get(), row, column); }
    [[nodiscard]] const char* value(int row, int column) const { return PQgetvalue(m_result.get(), row, column); }
    [[nodiscard]] QString string(int row, int column) const { return QString::fromUtf8(value(row, column)); }
    [[nodiscard]] qint64 integer(int row, int column) const { return QByteArray(value(row, column)).toLongLong(); }
    [[nodiscard]] double real(int row, int column) const { return QByteArray(value(row, column)).toDouble(); }
    [[nodiscard]] QByteArray bytes(int row, int column) const
    {
        // Text form of bytea: "\x" then hex.
        const char* v = value(row, column);
        const int length = PQgetlength(m_result.get(), row, column);
        // The text \x4142 has length 6; without its first two characters, 4142 decodes to the two
        // bytes "AB".
        return length >= 2 ? QByteArray::fromHex(QByteArray::fromRawData(v + 2, length - 2)) : QByteArray();
    }
    // Reads four neighbouring columns in the order type, tag, creator, date. `first` is 1 for
    // `kRecordColumns`, where the name comes before them, and 0 for the rows `saveOne` gets back;
    // both column lists must keep this order.
    [[nodiscard]] CloudRecord::ServerState serverState(int row, int first) const
    {
        return {string(row, first), integer(row, first + 1), string(row, first + 2), Date(real(row, first + 3))};
    }
    /// A record from the columns of `kRecordColumns` plus the encrypted values.
    [[nodiscard]] CloudRecord record(int row, const std::optional<QStringList>& desiredKeys) const
    {
        // NULL leaves the payload absent, both for a record without one and for a read that did
        // not ask for it. An empty payload is not NULL and stays present.
        std::optional<QByteArray> payload;
        if (!isNull(row, 6))
            payload = bytes(row, 6);
        QMap<QString, CloudValue> encrypted;
        // This column is added by each query after `kRecordColumns`: `fetchRecords` narrows it on
        // the server, `queryPage` selects NULL.
        if (!isNull(row, 7))
            encrypted = valuesFromJson(value(row, 7));
        return CloudRecord::received(string(row, 0), serverState(row, 1), valuesFromJson(value(row, 5), desiredKeys),
                                     std::move(payload), std::move(encrypted));
    }

private:
    struct Param {
        QByteArray bytes;
        bool isBinary = false;
        // An empty value and a NULL one both have no bytes, so the difference needs a flag.
        bool isNull = false;
    };
    void add(QByteArray bytes, bool isBinary, bool isNull)
    {
        // libpq reads text values up to their terminating zero.
        m_params.push_back({std::move(bytes), isBinary, isNull});
    }
    struct Clear {
        void operator()(PGresult* r) const { PQclear(r); }
    };
    std::vector<Param> m_params;
    // Owns the rows; pointers returned by `value` last only as long as this result.
    std::unique_ptr<PGresult, Clear> m_result;
};

// ---- Connection ---------------------------------------------------------------------------------

std::expected<PostgresCloudDatabase::Connection, PostgresCloudDatabase::ConnectionProblem>
PostgresCloudDatabase::prepareConnection(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::unexpected(ConnectionProblem::notConfigured);
    char* error = nullptr;
    // Reads the string alone, without PG* variables or service files, hence the look at PGHOST
    // below. On failure it returns null and may allocate a message, which is freed unread because
    // it can quote parts of the string.
    PQconninfoOption* options = PQconninfoParse(text.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return std::unexpected(ConnectionProblem::invalid);
    }
    Connection connection;
    QString host;
    QString hostAddress;
    QString sslMode;
    QByteArray extraOptions;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        // The list holds every option libpq knows. Unset ones are skipped so that libpq can still
        // fill them from the environment or its defaults.
        if (!o->val)
            continue;
        const QByteArray key(o->keyword);
        const QByteArray value(o->val);
        if (key == "host")
            host = QString::fromUtf8(value);
        else if (key == "hostaddr")
            hostAddress = QString::fromUtf8(value);
        else if (key == "sslmode")
            sslMode = QString::fromUtf8(value);
        // Held back so the statement timeout can be appended at the end instead of replacing the
        // user's options.
        if (key == "options") {
            extraOptions = value;
            continue;
        }
        // Dropped because this class sets its own values for them below.
        if (key == "connect_timeout" || key.startsWith("keepalives"))
            continue;
        addParameter(connection.parameters, {key, value});
    }
    PQconninfoFree(options);
    // libpq falls back to PGHOST when no host is given, so it is judged here too. It is not added
    // to the parameters, as libpq reads it itself.
    if (host.isEmpty())
        host = qEnvironmentVariable("PGHOST");
    // A service file or the PG* variables may still lead elsewhere: the connection checks what libpq really uses.
    if (!namesOnlyThisMachine(host, hostAddress)) {
        // libpq's default mode would also go on without TLS, so a remote host without a mode gets
        // "verify-full". A weaker mode the user wrote, such as "require", is reported rather than
        // silently raised.
        if (sslMode.isEmpty())
            addParameter(connection.parameters, {"sslmode", "verify-full"});
        else if (sslMode != QLatin1String("verify-ca") && sslMode != QLatin1String("verify-full"))
            return std::unexpected(ConnectionProblem::unverifiedRemote);
    }
    addParameter(connection.parameters, {"connect_timeout", QByteArray::number(kConnectTimeoutSeconds)});
    addParameter(connection.parameters, {"keepalives", "1"});
    addParameter(connection.parameters, {"keepalives_idle", "30"});
    addParameter(connection.parameters, {"keepalives_interval", "10"});
    addParameter(connection.parameters, {"keepalives_count", "3"});
    // Of a setting given twice the server keeps the last, so the timeout goes after the user's
    // text: "-c geqo=off" becomes "-c geqo=off -c statement_timeout=60000".
    connection.parameters.append(
        {"options", extraOptions.isEmpty() ? QByteArray(kStatementTimeout) : extraOptions + ' ' + kStatementTimeout});
    return connection;
}

PostgresCloudDatabase::PostgresCloudDatabase(Connection connection, Limits limits)
    : m_connection(std::move(connection)), m_limits(limits)
{
}

PostgresCloudDatabase::~PostgresCloudDatabase()
{
    closeConnection();
}

void PostgresCloudDatabase::closeConnection()
{
    if (m_conn)
        PQfinish(m_conn);
    // With the pointer cleared a second call does nothing, and `isConnected` answers false.
    m_conn = nullptr;
}

bool PostgresCloudDatabase::isConnected() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

// Ends both directions of the socket but leaves `m_conn` in place. A libpq call waiting on the
// socket then returns with an error, and the next `ensureConnected` replaces the broken
// connection. Freeing the object here would pull it away from such a call.
void PostgresCloudDatabase::breakConnection()
{
    if (m_conn && PQsocket(m_conn) >= 0)
        ::shutdown(PQsocket(m_conn), SHUT_RDWR);
}

CloudResult<> PostgresCloudDatabase::ensureConnected()
{
    // PQstatus tells what libpq last knew and sends nothing. A link that dropped while idle shows
    // up only when the next statement fails.
    if (isConnected()) {
        // A call that failed inside its transaction (a statement timeout) must not leave it open for the next.
        if (!m_inModify && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            if (CloudResult<> undone = command("ROLLBACK"); !undone)
                return undone;
        return {};
    }
    closeConnection();
    const QByteArray key = settingsKey(m_connection.parameters);
    {
        RefusedLogins& refused = refusedLogins();
        // The lock ends with this block, before the connect, which can take seconds and would hold
        // up the other objects.
        const std::lock_guard guard(refused.lock);
        if (const auto known = refused.bySettings.constFind(key); known != refused.bySettings.cend())
            return std::unexpected(*known);
    }
    if (CloudResult<> route = checkRouteBeforeConnecting(m_connection.parameters); !route)
        return route;
    const ParameterArrays arrays(m_connection.parameters);
    // Only starts the connect; the loop below drives it on, with one deadline over all its round
    // trips.
    m_conn = PQconnectStartParams(arrays.keys.data(), arrays.values.data(), 0);
    // Remembers refused logins only: a busy server or a network failure may pass, so the next call
    // tries again. Callers build `error` from `m_conn` before this closes it.
    const auto refuse = [this, &key](CloudError error) -> CloudResult<> {
        closeConnection();
        if (error.isRefusedLogin()) {
            RefusedLogins& refused = refusedLogins();
            const std::lock_guard guard(refused.lock);
            refused.bySettings.insert(key, error);
        }
        return std::unexpected(std::move(error));
    };
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
        return refuse(connectionError(m_conn));
    // Verbose, so a refusal names its SQLSTATE whatever the server's message language.
    PQsetErrorVerbosity(m_conn, PQERRORS_VERBOSE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
    // libpq asks for the first wait to be for writing, before PQconnectPoll has been called at
    // all.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
        // The wait shrinks with each pass, so slow steps add up to 10 seconds at most: after 7
        // seconds poll gets about 3,000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            closeConnection();
            return std::unexpected(CloudError::make(Code::networkFailure, QStringLiteral("connection timed out")));
        }
        // The socket is asked for on each pass because libpq may open another one when it moves on
        // to the next address.
        pollfd fd{PQsocket(m_conn), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (::poll(&fd, 1, int(left.count())) < 0 && errno != EINTR) {
            closeConnection();
            return std::unexpected(CloudError::make(Code::networkFailure, QStringLiteral("poll failed")));
        }
        polling = PQconnectPoll(m_conn);
    }
    if (polling == PGRES_POLLING_FAILED)
        return refuse(connectionError(m_conn));
    // Where the connection really went, whatever the names said (a host name can resolve anywhere).
    if (!isTrustedConnection(m_conn)) {
        // Closed before a statement or record goes over it. This is not stored as a refused login,
        // so the next call checks again.
        closeConnection();
        return std::unexpected(unverifiedServerError());
    }
    return {};
}

// Forgets the refusals of all settings, so a password or access rule changed on the server gets a
// new attempt in the next pass.
void PostgresCloudDatabase::beginSyncPass()
{
    RefusedLogins& refused = refusedLogins();
    const std::lock_guard guard(refused.lock);
    refused.bySettings.clear();
}

bool PostgresCloudDatabase::isTrustedConnection(pg_conn* conn)
{
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return false;
    if (reachesOnlyThisMachine(conn))
        return true;
    // Both halves are needed: TLS may be in use without a check of the certificate, and the mode
    // alone does not show that TLS is in use.
    return PQsslInUse(conn) == 1 && isVerifyingMode(effectiveSetting(conn, "sslmode"));
}

// For statements without parameters whose rows nobody reads. It uses `m_conn` as it is and must
// not call `ensureConnected`, which itself sends ROLLBACK through here.
CloudResult<> PostgresCloudDatabase::command(const char* sql)
{
    Statement statement;
    return statement.run(m_conn, QByteArray(sql));
}

// ---- Account --------------------------------------------------------------------------------------

CloudResult<CloudAccountStatus> PostgresCloudDatabase::accountStatus()
{
    if (CloudResult<> connected = ensureConnected(); !connected) {
        switch (connected.error().code) {
        case Code::notAuthenticated:
            return CloudAccountStatus::noAccount;
        case Code::serviceUnavailable:
            return CloudAccountStatus::temporarilyUnavailable;
        case Code::networkFailure:
            return std::unexpected(connected.error());
        default:
            // A missing database or another refusal by the server says nothing about the account.
            return CloudAccountStatus::couldNotDetermine;
        }
    }
    Statement statement;
    // `WHERE false` returns no row, yet the server still checks that the table exists and that the
    // role may read it. A refusal, 42501, becomes `restricted`; a missing table, 42P01, ends in
    // `couldNotDetermine`.
    CloudResult<> ran = statement.run(m_conn, "SELECT 1 FROM pinwharf.accounts WHERE false");
    if (ran)
        return CloudAccountStatus::available;
    switch (ran.error().code) {
    case Code::permissionFailure:
        return CloudAccountStatus::restricted;
    case Code::serviceUnavailable:
        return CloudAccountStatus::temporarilyUnavailable;
    case Code::networkFailure:
        return std::unexpected(ran.error());
    default:
        return CloudAccountStatus::couldNotDetermine;
    }
}

CloudResult<QString> PostgresCloudDatabase::userRecordName()
{
    if (CloudResult<> connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    Statement statement;
    // Creates and reads in one statement. On first use the insert returns the new name, and the
    // second SELECT finds nothing because it sees the table as it was before the insert. Later the
    // insert does nothing and the second SELECT finds the existing row.
    CloudResult<> ran = statement.run(
        m_conn,
        "WITH made AS (INSERT INTO pinwharf.accounts (owner) VALUES (current_user) ON CONFLICT (owner) DO NOTHING "
        "RETURNING user_record_name) "
        "SELECT upper(user_record_name::text) FROM made "
        "UNION ALL SELECT upper(user_record_name::text) FROM pinwharf.accounts WHERE owner = current_user");
    if (!ran)
        return std::unexpected(ran.error());
    if (statement.rows() < 1)
        return std::unexpected(CloudError::make(Code::internalError, QStringLiteral("no user record")));
    return statement.string(0, 0);
}

// ---- Reading ----------------------------------------------------------------------------------------

CloudResult<QList<CloudRecordOutcome>> PostgresCloudDatabase::fetchRecords(const QStringList& recordNames,
                                                                         const std::optional<QStringList>& desiredKeys)
{
    if (CloudResult<> connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    Statement statement;
    statement.text(pgTextArray(recordNames));
    if (desiredKeys)
        statement.text(pgTextArray(*desiredKeys));
    else
        statement.null();
    // `%1` in `kRecordColumns` takes the number of the desired-keys parameter, 2 here and 4 in
    // `queryPage`. jsonb_object_agg gives NULL when no key matches, so coalesce turns that into an
    // empty object.
    const QByteArray sql =
        QString::fromLatin1(kRecordColumns).arg(2).toLatin1() +
        "CASE WHEN $2::text[] IS NULL THEN encrypted_values::text ELSE (SELECT coalesce(jsonb_object_agg(key, value), "
        "'{}'::jsonb)::text FROM jsonb_each(encrypted_values) WHERE key = ANY($2::text[])) END "
        "FROM pinwharf.records WHERE owner = current_user AND record_name = ANY($1::text[])";
    CloudResult<> ran = statement.run(m_conn, "SELECT " + sql);
    if (!ran)
        return std::unexpected(ran.error());
    // The server returns rows in no set order and once per record. Indexing them by name lets the
    // loop below answer in the order asked: for b, x, b with only b stored, the outcomes are b,
    // `unknownItem`, b.
    QHash<QString, CloudRecord> found;
    for (int row = 0; row < statement.rows(); ++row) {
        CloudRecord record = statement.record(row, desiredKeys);
        found.insert(record.recordName(), std::move(record));
    }
    QList<CloudRecordOutcome> outcomes;
    for (const QString& name : recordNames) {
        const auto it = found.constFind(name);
        if (it == found.cend())
            outcomes.append({name, std::unexpected(CloudError::make(Code::unknownItem, QStringLiteral("Record not found")))});
        else
            outcomes.append({name, *it});
    }
    return outcomes;
}

CloudResult<CloudQueryPage> PostgresCloudDatabase::queryRecords(const QString& recordType,
                                                                const std::optional<QStringList>& desiredKeys)
{
    if (CloudResult<> connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    // Tells a type never saved, which is an error, from one without records, which gives an empty
    // page. `saveOne` enters a type here when it inserts a record.
    Statement known;
    known.text(recordType);
    CloudResult<> ran = known.run(
        m_conn, "SELECT 1 FROM pinwharf.record_types WHERE owner = current_user AND record_type = $1");
    if (!ran)
        return std::unexpected(ran.error());
    if (known.rows() == 0)
        return std::unexpected(CloudError::make(Code::unknownItem, recordTypeMissingMessage(recordType)));
    // An empty name sorts before all others, so the first page starts at the beginning.
    return queryPage({recordType, desiredKeys, QString(), m_limits.queryPageSize});
}

CloudResult<CloudQueryPage> PostgresCloudDatabase::continueQuery(const CloudQueryCursor& cursor)
{
    if (CloudResult<> connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    // The cursor brings type, keys and page size along, so the type is not looked up again.
    return queryPage(cursor);
}

CloudResult<CloudQueryPage> PostgresCloudDatabase::queryPage(const CloudQueryCursor& cursor)
{
    Statement statement;
    statement.text(cursor.recordType);
    statement.text(cursor.afterRecordName);
    // Asks for one row more than the page holds. With a limit of 400, a 401st row shows that
    // records follow; it is not handed out but starts the next page.
    statement.text(QByteArray::number(cursor.resultsLimit + 1));
    if (cursor.desiredKeys)
        statement.text(pgTextArray(*cursor.desiredKeys));
    else
        statement.null();
    // Queries never hand out encrypted values.
    const QByteArray sql = "SELECT " + QString::fromLatin1(kRecordColumns).arg(4).toLatin1() +
                           "NULL FROM pinwharf.records WHERE owner = current_user AND record_type = $1 "
                           "AND record_name > $2 ORDER BY record_name LIMIT $3::integer";
    // Continuing after a name rather than at an offset means that records added or removed before
    // that point between two calls shift nothing.
    CloudResult<> ran = statement.run(m_conn, sql);
    if (!ran)
        return std::unexpected(ran.error());
    CloudQueryPage page;
    const int rows = statement.rows();
    const int kept = std::min(rows, cursor.resultsLimit);
    page.records.reserve(kept);
    for (int row = 0; row < kept; ++row)
        page.records.append(statement.record(row, cursor.desiredKeys));
    // With a limit of 0 the extra row still arrives, but there is no last record to continue
    // after, so no cursor is set.
    if (rows > cursor.resultsLimit && !page.records.isEmpty()) {
        CloudQueryCursor next = cursor;
        next.afterRecordName = page.records.last().recordName();
        page.cursor = next;
    }
    return page;
}

// ---- Writing ----------------------------------------------------------------------------------------

CloudResult<> PostgresCloudDatabase::checkLimits(const QList<CloudRecord>& records) const
{
    // Both limits are inclusive: with the default of 400, 400 records pass and 401 fail. The
    // callers check before they connect, so a request that is too large costs no round trip.
    if (records.size() > m_limits.maxRecordsPerModify)
        return std::unexpected(CloudError::make(Code::limitExceeded, QStringLiteral("too many records in one request")));
    qint64 bytes = 0;
    for (const CloudRecord& record : records)
        bytes += record.sizeInBytes();
    if (bytes > m_limits.maxBytesPerModify)
        return std::unexpected(CloudError::make(Code::limitExceeded, QStringLiteral("request too large")));
    return {};
}

// Expects an open connection and limits already checked. The change tag picks the way: without one
// the record is inserted, with one it is updated if the tag still matches. Both statements return
// one row with the new server state on success and none on a conflict, so the code after them is
// shared.
CloudResult<CloudRecord> PostgresCloudDatabase::saveOne(const CloudRecord& record)
{
    Statement statement;
    statement.text(record.recordName());
    QByteArray sql;
    if (!record.changeTag()) {
        statement.text(record.recordType());
        statement.text(jsonText(valuesToJson(record.fields(), nullptr)));
        if (record.payload())
            statement.binary(*record.payload());
        else
            statement.null();
        statement.text(jsonText(valuesToJson(record.encryptedValues(), nullptr)));
        // `made` has a row only if the insert took place, and `typed` reads from it, so a
        // conflicting save registers no type. PostgreSQL runs `typed` even though the final SELECT
        // does not use it. `owner` is not listed, so the table itself has to supply it.
        sql = QByteArray("WITH made AS (INSERT INTO pinwharf.records "
                         "(record_name, record_type, modified_at, fields, payload, encrypted_values) "
                         "VALUES ($1, $2, ") +
              kNow2001 +
              ", $3::jsonb, $4::bytea, $5::jsonb) ON CONFLICT (owner, record_name) DO NOTHING "
              "RETURNING record_type, change_tag, creator, modified_at), "
              "typed AS (INSERT INTO pinwharf.record_types (record_type) SELECT record_type FROM made "
              "ON CONFLICT DO NOTHING) "
              "SELECT record_type, change_tag, creator, modified_at FROM made";
    } else {
        // The payload is tracked among the changed keys but has a column of its own, so its key is
        // taken out of a copy; `remove` tells whether it was there.
        QSet<QString> changedFields = record.changedKeys();
        const bool payloadChanged = changedFields.remove(CloudRecord::kPayloadKey);
        const QSet<QString>& changedEncrypted = record.changedEncryptedKeys();
        statement.text(QByteArray::number(*record.changeTag()));
        // $3 names each changed field, $4 holds only those that still have a value, and the server
        // deletes before it merges. With a, b and c stored, b set and c removed: $3 is b and c, $4
        // is b, so a stays, b is replaced and c goes.
        statement.text(pgTextArray(QStringList(changedFields.cbegin(), changedFields.cend())));
        statement.text(jsonText(valuesToJson(record.fields(), &changedFields)));
        statement.text(payloadChanged ? QByteArray("true") : QByteArray("false"));
        // An unchanged payload sends false and the column keeps its bytes; a new one sends true
        // with the bytes; a removed one sends true with NULL, which clears the column.
        if (payloadChanged && record.payload())
            statement.binary(*record.payload());
        else
            statement.null();
        statement.text(pgTextArray(QStringList(changedEncrypted.cbegin(), changedEncrypted.cend())));
        statement.text(jsonText(valuesToJson(record.encryptedValues(), &changedEncrypted)));
        // Having the tag in the WHERE clause makes the check and the write one step: an object
        // with tag 7 finds no row once the server holds 9, and nothing is written. Each update
        // draws a new tag, which outdates the copies others hold.
        sql = QByteArray("UPDATE pinwharf.records SET change_tag = nextval('pinwharf.change_tags'), modified_at = ") +
              kNow2001 +
              ", fields = (fields - $3::text[]) || $4::jsonb, "
              "payload = CASE WHEN $5::boolean THEN $6::bytea ELSE payload END, "
              "encrypted_values = (encrypted_values - $7::text[]) || $8::jsonb "
              "WHERE owner = current_user AND record_name = $1 AND change_tag = $2::bigint "
              "RETURNING record_type, change_tag, creator, modified_at";
    }
    CloudResult<> ran = statement.run(m_conn, sql);
    if (!ran)
        return std::unexpected(ran.error());
    if (statement.rows() == 1) {
        // The caller's record keeps its old tag and changed keys; further edits belong on the
        // returned copy.
        CloudRecord saved = record;
        saved.markSaved(statement.serverState(0, 0));
        return saved;
    }
    // Someone else's save came first: hand back what the server holds.
    CloudError conflict = CloudError::make(Code::serverRecordChanged, QStringLiteral("record changed on the server"));
    CloudResult<QList<CloudRecordOutcome>> server = fetchRecords({record.recordName()}, std::nullopt);
    // A failed read takes the place of the conflict, so `modifyRecords` sees a network failure
    // here as one.
    if (!server)
        return std::unexpected(server.error());
    // If the record no longer exists on the server, the fetch answers `unknownItem` and the
    // conflict goes out with a null `serverRecord`.
    if (!server->isEmpty() && server->first().result)
        conflict.serverRecord = std::make_shared<const CloudRecord>(*server->first().result);
    return std::unexpected(conflict);
}

CloudResult<CloudRecord> PostgresCloudDatabase::saveRecord(const CloudRecord& record)
{
    if (CloudResult<> fits = checkLimits({record}); !fits)
        return std::unexpected(fits.error());
    if (CloudResult<> connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    // Outside an explicit transaction the single statement commits on its own.
    return saveOne(record);
}

// Runs all records in one transaction. When it returns an error there are no per-record outcomes,
// and a transaction still open at that point is rolled back by the next `ensureConnected`.
CloudResult<CloudModifyResult> PostgresCloudDatabase::modifyRecords(const QList<CloudRecord>& records, bool atomic)
{
    if (CloudResult<> fits = checkLimits(records); !fits)
        return std::unexpected(fits.error());
    if (CloudResult<> connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    if (CloudResult<> began = command("BEGIN"); !began)
        return std::unexpected(began.error());
    // The conflict reads inside run in this transaction.
    m_inModify = true;
    // Resets the flag on early returns too. Left set, it would keep `ensureConnected` from rolling
    // back a leftover transaction.
    const auto leave = qScopeGuard([this] { m_inModify = false; });
    CloudModifyResult result;
    bool anyFailed = false;
    for (const CloudRecord& record : records) {
        // After a failed statement PostgreSQL refuses all others until a rollback, so each record
        // gets a savepoint to return to. The atomic way needs none, as its first failure ends the
        // transaction.
        if (!atomic)
            if (CloudResult<> marked = command("SAVEPOINT pinwharf_record"); !marked)
                return std::unexpected(marked.error());
        CloudResult<CloudRecord> saved = saveOne(record);
        // A lost connection or a timeout ends the whole call, as the remaining statements could
        // not succeed either.
        if (!saved && saved.error().code == Code::networkFailure)
            return std::unexpected(saved.error());
        if (saved) {
            if (!atomic)
                if (CloudResult<> released = command("RELEASE SAVEPOINT pinwharf_record"); !released)
                    return std::unexpected(released.error());
        } else {
            anyFailed = true;
            // Undoes this record alone and makes the transaction usable again. A conflict, which
            // is no SQL error, takes the same way.
            if (!atomic)
                if (CloudResult<> undone = command("ROLLBACK TO SAVEPOINT pinwharf_record"); !undone)
                    return std::unexpected(undone.error());
        }
        result.perRecord.append({record.recordName(), std::move(saved)});
        if (atomic && anyFailed)
            break;
    }
    if (atomic && anyFailed) {
        if (CloudResult<> undone = command("ROLLBACK"); !undone)
            return std::unexpected(undone.error());
        const CloudError notSaved =
            CloudError::make(Code::batchRequestFailed, QStringLiteral("another record of the atomic request failed"));
        // With A, B, C, D and a conflict on C, the rollback also undoes A and B, so their outcomes
        // become `batchRequestFailed`. C keeps its own error, and the next loop adds D, which was
        // not tried. The list again has one entry per record.
        for (CloudRecordOutcome& outcome : result.perRecord)
            if (outcome.result)
                outcome.result = std::unexpected(notSaved);
        for (qsizetype i = result.perRecord.size(); i < records.size(); ++i)
            result.perRecord.append({records.at(i).recordName(), std::unexpected(notSaved)});
    } else if (CloudResult<> committed = command("COMMIT"); !committed) {
        // If the answer to COMMIT is lost, it is unknown whether the records were stored, so no
        // outcomes are returned.
        return std::unexpected(committed.error());
    }
    // Failed records do not fail the call: it returns a value, and callers must look at
    // `operationError` and `perRecord`.
    if (anyFailed)
        result.operationError = CloudError::make(Code::partialFailure, QStringLiteral("some records failed"));
    return result;
}

// Writes name, type and fields; a payload or encrypted values on the record are not sent, and its
// change tag is not looked at.
CloudResult<> PostgresCloudDatabase::savePublicRecord(const CloudRecord& record)
{
    if (CloudResult<> fits = checkLimits({record}); !fits)
        return std::unexpected(fits.error());
    if (CloudResult<> connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    Statement statement;
    statement.text(record.recordName());
    statement.text(record.recordType());
    statement.text(jsonText(valuesToJson(record.fields(), nullptr)));
    // Clients may not read the table, not even to skip a duplicate: a record that is already there (a delivery
    // repeated after a lost answer) counts as saved.
    CloudResult<> inserted = statement.run(m_conn, "INSERT INTO pinwharf.feedback (record_name, record_type, fields) "
                                                   "VALUES ($1, $2, $3::jsonb)");
    // 23505 is PostgreSQL's unique violation. `run` gives it the general code
    // `serverRejectedRequest`, so only the SQLSTATE tells it apart; the record stored first stays
    // as it was.
    if (!inserted && inserted.error().sqlState == QLatin1String("23505"))
        return {};
    return inserted;
}

} // namespace pinwharf
