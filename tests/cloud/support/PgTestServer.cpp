/*
 * Prepares a PostgreSQL cluster for tests and runs SQL on it as the superuser. The first call of
 * instance() builds the template database and the roles, and makeDatabase() then copies the
 * template under a fresh name. All SQL goes through one helper that opens a connection, runs the
 * text, closes the connection and aborts the process on failure, so callers have no errors to
 * handle.
 */
#include "cloud/support/PgTestServer.h"

#include <QtCore/QFile>
#include <QtCore/QThread>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

namespace pinwharf::test {

namespace {

PGconn* connectAsSuperuser(const QString& database)
{
    // Only the database is named; libpq takes host, port, user and password from the PG*
    // environment variables.
    const QByteArray info = QStringLiteral("dbname=%1").arg(database).toUtf8();
    PGconn* conn = PQconnectdb(info.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "PgTestServer: cannot connect: %s\n", PQerrorMessage(conn));
        std::abort();
    }
    return conn;
}

QString runSql(const QString& database, const QByteArray& sql)
{
    PGconn* conn = connectAsSuperuser(database);
    PGresult* result = PQexec(conn, sql.constData());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "PgTestServer: %s\n%s\n", sql.constData(), PQerrorMessage(conn));
        std::abort();
    }
    // Stays a null string for commands and for queries without rows; an SQL NULL comes out as an
    // empty string.
    QString value;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0)
        value = QString::fromUtf8(PQgetvalue(result, 0, 0));
    PQclear(result);
    // Closing before returning matters for the template: PostgreSQL refuses to copy a database
    // while another session is connected to it.
    PQfinish(conn);
    return value;
}

const char kTemplate[] = "pinwharf_template";

} // namespace

bool PgTestServer::isAvailable()
{
    return !qEnvironmentVariableIsEmpty("PGHOST") && !qEnvironmentVariableIsEmpty("PGPORT");
}

PgTestServer& PgTestServer::instance()
{
    static PgTestServer server;
    return server;
}

PgTestServer::PgTestServer()
{
    const QString source = qEnvironmentVariable("PINWHARF_SOURCE_DIR");
    QFile schema(source + QStringLiteral("/scripts/cloud-schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "PgTestServer: scripts/cloud-schema.sql not found (PINWHARF_SOURCE_DIR)\n");
        std::abort();
    }
    const QByteArray password = qgetenv("PGPASSWORD");
    // CREATE DATABASE cannot run inside a transaction, and several statements sent in one string
    // form one, so it is sent alone and the schema follows over a second connection.
    runSql(QStringLiteral("postgres"), QByteArray("CREATE DATABASE ") + kTemplate);
    runSql(QString::fromLatin1(kTemplate), schema.readAll());
    // Roles belong to the cluster, not to a database, so an existing one is kept and only its
    // password is set again. The grant names pinwharf_client, so the schema has to be loaded
    // first.
    const auto makeRole = [&](const char* name, const QByteArray& rolePassword, bool client) {
        runSql(QStringLiteral("postgres"),
               QByteArray("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '") + name +
                   "') THEN CREATE ROLE " + name + " LOGIN; END IF; END $$; ALTER ROLE " + name + " PASSWORD '" +
                   rolePassword + "'" + (client ? QByteArray("; GRANT pinwharf_client TO ") + name : QByteArray()));
    };
    makeRole("alice", password, true);
    makeRole("bob", password, true);
    // The suffix makes carol's password differ from PGPASSWORD, which libpq offers for every role,
    // so her login fails wherever the server checks passwords.
    makeRole("carol", password + "-other", true);
    makeRole("dave", password, false);
}

QString PgTestServer::makeDatabase()
{
    // The counter is incremented first, so the names run cloud_test_1, cloud_test_2 and so on
    // within a process.
    const QString name = QStringLiteral("cloud_test_%1").arg(++m_nextDatabase);
    runSql(QStringLiteral("postgres"),
           QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, QString::fromLatin1(kTemplate)).toUtf8());
    return name;
}

QString PgTestServer::connection(const QString& database, const QString& role)
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT"), database, role);
}

void PgTestServer::exec(const QString& database, const QByteArray& sql)
{
    runSql(database, sql);
}

QString PgTestServer::value(const QString& database, const QByteArray& sql)
{
    return runSql(database, sql);
}

QByteArray PgTestServer::setMessageLanguage(const QByteArray& locale)
{
    const QString postgres = QStringLiteral("postgres");
    const QByteArray before = runSql(postgres, "SHOW lc_messages").toUtf8();
    // ALTER SYSTEM is also barred from transactions, hence a call of its own; it only writes the
    // setting, which takes effect with the reload.
    runSql(postgres, "ALTER SYSTEM SET lc_messages = '" + locale + "'");
    runSql(postgres, "SELECT pg_reload_conf()");
    // The postmaster takes the new setting when it gets to the signal; a connection forked before has the old one.
    for (int attempt = 0; attempt < 1000 && runSql(postgres, "SHOW lc_messages").toUtf8() != locale; ++attempt)
        QThread::msleep(5);
    // Passing the returned locale to this method again restores the earlier setting.
    return before;
}

} // namespace pinwharf::test
