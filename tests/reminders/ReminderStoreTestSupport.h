#pragma once

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/Timing.h"
#include "reminders/ReminderArchiveCloud.h"
#include "support/TestSupport.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pinwharf::test {

/// The cloud as a script: answers with what it was sent (or a set reply), fails, or holds each exchange
/// until released.
class ScriptedCloud final : public ReminderArchiveCloud {
public:
    bool fail = false;
    bool hold = false;
    std::optional<ReminderTimerArchive> timerReply;
    std::optional<ReminderSubtaskArchive> subtaskReply;
    QList<ReminderTimerArchive> sentTimers;
    QList<ReminderSubtaskArchive> sentSubtasks;
    int openExchanges = 0;

    /// Lets every held exchange finish.
    void release()
    {
        auto gate = std::exchange(m_gate, std::make_shared<AsyncEvent>());
        gate->set();
    }

    QCoro::Task<std::expected<ReminderTimerArchive, ReminderCloudError>>
    syncReminderTimers(ReminderTimerArchive archive) override
    {
        sentTimers.append(archive);
        co_await wait();
        if (fail)
            co_return std::unexpected(ReminderCloudError{QStringLiteral("scripted failure")});
        co_return timerReply.value_or(archive);
    }

    QCoro::Task<std::expected<ReminderSubtaskArchive, ReminderCloudError>>
    syncReminderSubtasks(ReminderSubtaskArchive archive) override
    {
        sentSubtasks.append(archive);
        co_await wait();
        if (fail)
            co_return std::unexpected(ReminderCloudError{QStringLiteral("scripted failure")});
        co_return subtaskReply.value_or(archive);
    }

private:
    QCoro::Task<void> wait()
    {
        if (!hold)
            co_return;
        auto gate = m_gate;
        ++openExchanges;
        co_await *gate;
        --openExchanges;
    }

    std::shared_ptr<AsyncEvent> m_gate = std::make_shared<AsyncEvent>();
};

/// Runs `task` to its end, processing events meanwhile.
inline void finish(QCoro::Task<void> task)
{
    const auto done = std::make_shared<bool>(false);
    detach([](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), done));
    ASSERT_TRUE(waitUntil([&] { return *done; }));
}

/// The JSON object of a written file.
inline QJsonObject fileObject(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

/// Decodes a written archive file; fails the test when it does not decode.
template <class Archive>
Archive storedArchive(const QString& path)
{
    Decoded<Archive> archive = Archive::fromJson(fileObject(path), QString());
    EXPECT_TRUE(archive.has_value()) << path.toStdString();
    return archive.value_or(Archive());
}

inline void writeArchive(const QString& path, const QJsonValue& json)
{
    writeFile(path, QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace pinwharf::test
