#pragma once

#include "platform/cloud/PostgresCloudDatabase.h"

#include <functional>
#include <memory>

namespace pinwharf::test {

/// Stands between the service and a real database: counts calls, can break the connection before the next call,
/// and runs a hook before a chosen call (another client saves meanwhile; the connection now belongs to bob).
class FaultInjectingCloudDatabase final : public CloudDatabase {
public:
    explicit FaultInjectingCloudDatabase(std::shared_ptr<PostgresCloudDatabase> inner) : m_inner(std::move(inner)) {}

    /// Replaces the database the calls reach (the connection switching to another account).
    void setInner(std::shared_ptr<PostgresCloudDatabase> inner) { m_inner = std::move(inner); }
    [[nodiscard]] PostgresCloudDatabase& inner() { return *m_inner; }

    /// The connection is lost just before the next call.
    void breakConnectionAtNextCall() { m_breakNext = true; }
    /// `hook` runs before every call (`callIndex` counts from 1); it may change things and return.
    void setHook(std::function<void(int callIndex, const char* call)> hook) { m_hook = std::move(hook); }

    int calls = 0;
    int fetches = 0;
    int saves = 0;
    /// Records named by each fetch and sent by each modify, in call order.
    QList<int> fetchSizes;
    QList<int> modifySizes;

    CloudResult<CloudAccountStatus> accountStatus() override
    {
        before("accountStatus");
        return m_inner->accountStatus();
    }
    CloudResult<QString> userRecordName() override
    {
        before("userRecordName");
        return m_inner->userRecordName();
    }
    CloudResult<QList<CloudRecordOutcome>> fetchRecords(const QStringList& names,
                                                        const std::optional<QStringList>& keys) override
    {
        before("fetchRecords");
        ++fetches;
        fetchSizes.push_back(int(names.size()));
        return m_inner->fetchRecords(names, keys);
    }
    CloudResult<CloudQueryPage> queryRecords(const QString& type, const std::optional<QStringList>& keys) override
    {
        before("queryRecords");
        return m_inner->queryRecords(type, keys);
    }
    CloudResult<CloudQueryPage> continueQuery(const CloudQueryCursor& cursor) override
    {
        before("continueQuery");
        return m_inner->continueQuery(cursor);
    }
    CloudResult<CloudRecord> saveRecord(const CloudRecord& record) override
    {
        before("saveRecord");
        ++saves;
        return m_inner->saveRecord(record);
    }
    CloudResult<CloudModifyResult> modifyRecords(const QList<CloudRecord>& records, bool atomic) override
    {
        before("modifyRecords");
        ++saves;
        modifySizes.push_back(int(records.size()));
        return m_inner->modifyRecords(records, atomic);
    }
    CloudResult<> savePublicRecord(const CloudRecord& record) override
    {
        before("savePublicRecord");
        return m_inner->savePublicRecord(record);
    }

private:
    void before(const char* call)
    {
        ++calls;
        if (m_hook)
            m_hook(calls, call);
        if (m_breakNext) {
            m_breakNext = false;
            m_inner->breakConnection();
        }
    }

    std::shared_ptr<PostgresCloudDatabase> m_inner;
    std::function<void(int, const char*)> m_hook;
    bool m_breakNext = false;
};

} // namespace pinwharf::test
