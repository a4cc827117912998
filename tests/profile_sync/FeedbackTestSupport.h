/*
 * Gives feedback tests a service whose database calls pass through two layers, first the one that
 * loses answers, then the one that injects faults, before they reach PostgreSQL. The fixture keeps
 * shared pointers to both layers, so a test can set faults and read counts while the service owns
 * the database. Wrapping another database replaces these pointers, so they refer to the newest
 * one. The queue lives in the fixture's defaults rather than in a service, which lets one service
 * pick up what another left.
 */
#pragma once

#include "cloud/CloudKitFeedbackService.h"
#include "platform/UserDefaults.h"
#include "profile_sync/ProfileSyncTestSupport.h"

#include <QtCore/QTemporaryDir>

#include <atomic>

namespace pinwharf::test {

/// Between the feedback service and the fault-injecting wrapper: can lose the answer of a public save that the
/// server made.
class AnswerLosingDatabase final : public CloudDatabase {
public:
    explicit AnswerLosingDatabase(std::shared_ptr<CloudDatabase> inner) : m_inner(std::move(inner)) {}
    // Atomic, as is the save count, because the test's thread sets and reads them while saves may
    // run on another.
    std::atomic<int> answersToLose{0};
    std::atomic<int> publicSaves{0};

    CloudResult<CloudAccountStatus> accountStatus() override { return m_inner->accountStatus(); }
    CloudResult<QString> userRecordName() override { return m_inner->userRecordName(); }
    CloudResult<QList<CloudRecordOutcome>> fetchRecords(const QStringList& names,
                                                        const std::optional<QStringList>& keys) override
    {
        return m_inner->fetchRecords(names, keys);
    }
    CloudResult<CloudQueryPage> queryRecords(const QString& type, const std::optional<QStringList>& keys) override
    {
        return m_inner->queryRecords(type, keys);
    }
    CloudResult<CloudQueryPage> continueQuery(const CloudQueryCursor& cursor) override
    {
        return m_inner->continueQuery(cursor);
    }
    CloudResult<CloudRecord> saveRecord(const CloudRecord& record) override { return m_inner->saveRecord(record); }
    CloudResult<CloudModifyResult> modifyRecords(const QList<CloudRecord>& records, bool atomic) override
    {
        return m_inner->modifyRecords(records, atomic);
    }
    CloudResult<> savePublicRecord(const CloudRecord& record) override
    {
        // Counted before the call, so saves that fail and saves whose answer is lost are included.
        ++publicSaves;
        CloudResult<> saved = m_inner->savePublicRecord(record);
        // Only a save that succeeded uses up a loss. With answersToLose at 1, the first successful
        // save writes its row, lowers the count to 0 and reports a network failure; the next one
        // reports its real result.
        if (saved && answersToLose > 0) {
            --answersToLose;
            return std::unexpected(CloudError::make(CloudError::Code::networkFailure, u"answer lost"_s));
        }
        return saved;
    }

private:
    std::shared_ptr<CloudDatabase> m_inner;
};

/// Collects the "cloudkit-feedback" log lines while alive.
class FeedbackLogCapture {
public:
    // Qt's message handler is a plain function with no object attached, so the lines are static
    // and one capture at a time can be in use. They are cleared here to drop what an earlier
    // capture left.
    FeedbackLogCapture() { s_lines.clear(); m_previous = qInstallMessageHandler(&FeedbackLogCapture::handle); }
    ~FeedbackLogCapture() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] const QStringList& lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        // Messages of other categories are dropped while the capture lives, not passed on to the
        // previous handler.
        if (QByteArrayView(context.category) == "cloudkit-feedback")
            s_lines.push_back(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

/// Feedback services over one queue (defaults of their own), with or without alice's server.
class FeedbackTest : public CloudServiceTest {
protected:
    void SetUp() override
    {
        CloudServiceTest::SetUp();
        // The file lies in this fixture's own temporary folder, so each test starts with an empty
        // queue.
        defaults = std::make_unique<UserDefaults>(m_folder.filePath(u"defaults.json"_s));
    }

    /// `role` empty: no server.
    std::unique_ptr<CloudKitFeedbackService> feedback(const QString& role = {})
    {
        CloudKitFeedbackService::Options options;
        // Defaults and clock are lent as plain pointers, so a service has to be destroyed before
        // the fixture.
        options.defaults = defaults.get();
        options.clock = &clock;
        if (!role.isEmpty())
            options.connection = PgTestServer::connection(m_database, role);
        options.wrapDatabase = [this](std::shared_ptr<PostgresCloudDatabase> inner) -> std::shared_ptr<CloudDatabase> {
            faults = std::make_shared<FaultInjectingCloudDatabase>(std::move(inner));
            losing = std::make_shared<AnswerLosingDatabase>(faults);
            return losing;
        };
        return std::make_unique<CloudKitFeedbackService>(std::move(options));
    }

    [[nodiscard]] QStringList messages(const CloudKitFeedbackService& service) const
    {
        QStringList out;
        for (const PendingFeedback& item : service.loadPendingFeedback())
            out.append(item.message);
        return out;
    }
    // The text goes into the SQL as it stands, so it can be a column, a JSON path or an aggregate
    // such as count(*), which gives one value for the whole table.
    [[nodiscard]] QString table(const char* select) const
    {
        return PgTestServer::value(m_database, QByteArray("SELECT ") + select + " FROM pinwharf.feedback");
    }

    // Declared before the defaults, so the folder is removed only after the object that uses a
    // file in it is gone.
    QTemporaryDir m_folder;
    ManualClock clock{Date(800'000'000)};
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<FaultInjectingCloudDatabase> faults;
    std::shared_ptr<AnswerLosingDatabase> losing;
};

} // namespace pinwharf::test
