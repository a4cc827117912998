#pragma once

#include "cloud/CloudKitNoteSyncService.h"
#include "cloud/support/FaultInjectingCloudDatabase.h"
#include "cloud/support/PgTestServer.h"
#include "support/TestSupport.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <qcorotask.h>

namespace pinwharf::test {

template <class T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

/// A database per test, and services whose calls go through a fault-injecting wrapper.
class CloudServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PgTestServer::isAvailable()) << "run through run-isolated.sh --pg";
        m_database = PgTestServer::instance().makeDatabase();
        // Each test's refused logins are its own.
        CloudKitNoteSyncService::beginSyncPass();
    }

    /// A service of `role`; `wrapper` receives the fault-injecting wrapper.
    /// `dataFolder` defaults to the test's own; `limits` to the database's.
    std::unique_ptr<CloudKitNoteSyncService> service(const QString& role,
                                                     std::shared_ptr<FaultInjectingCloudDatabase>* wrapper = nullptr,
                                                     const QString& dataFolder = {},
                                                     std::optional<CloudDatabase::Limits> limits = std::nullopt)
    {
        CloudKitNoteSyncService::Options options;
        options.connection = PgTestServer::connection(m_database, role);
        options.dataFolder = dataFolder.isEmpty() ? m_dataFolder.path() : dataFolder;
        if (limits)
            options.limits = *limits;
        options.wrapDatabase = [wrapper](std::shared_ptr<PostgresCloudDatabase> inner) -> std::shared_ptr<CloudDatabase> {
            auto faults = std::make_shared<FaultInjectingCloudDatabase>(std::move(inner));
            if (wrapper)
                *wrapper = faults;
            return faults;
        };
        return std::make_unique<CloudKitNoteSyncService>(std::move(options));
    }

    /// A plain database client of `role`: the other computer.
    std::shared_ptr<PostgresCloudDatabase> client(const QString& role)
    {
        return std::make_shared<PostgresCloudDatabase>(
            *PostgresCloudDatabase::prepareConnection(PgTestServer::connection(m_database, role)));
    }

    QString m_database;
    QTemporaryDir m_dataFolder;
};

} // namespace pinwharf::test
