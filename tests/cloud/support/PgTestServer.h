#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <expected>

namespace pinwharf::test {

/// The value of a result that must have one (a test failure, and a default value, otherwise).
template <class T, class E>
T okValue(const std::expected<T, E>& result)
{
    EXPECT_TRUE(result.has_value());
    return result ? *result : T{};
}

/// The throwaway cluster that `run-isolated.sh --pg` starts (PGHOST, PGPORT, PGUSER, PGPASSWORD name its
/// superuser). Once per process it makes a template database holding scripts/cloud-schema.sql and the roles
/// alice and bob (accounts), carol (another password) and dave (no rights on the schema); every test then gets a
/// database of its own made from the template.
class PgTestServer {
public:
    static PgTestServer& instance();

    /// Whether a cluster is there at all.
    [[nodiscard]] static bool isAvailable();
    /// A new database with the schema; its name.
    [[nodiscard]] QString makeDatabase();
    /// A connection string for `role` on `database`, without a password (libpq takes PGPASSWORD).
    [[nodiscard]] static QString connection(const QString& database, const QString& role);
    /// Runs SQL as the superuser in `database`; fails the test process on an error.
    static void exec(const QString& database, const QByteArray& sql);
    /// The first value of the first row of a query run as the superuser.
    [[nodiscard]] static QString value(const QString& database, const QByteArray& sql);
    /// Makes the server write its messages in `locale` ("zh_CN.UTF-8", as a cluster made on a Chinese desktop
    /// does) for every connection from now on; the locale it wrote them in until now.
    static QByteArray setMessageLanguage(const QByteArray& locale);

private:
    PgTestServer();
    int m_nextDatabase = 0;
};

} // namespace pinwharf::test
