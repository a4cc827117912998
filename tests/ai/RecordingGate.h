#pragma once

#include "ai/AITestSupport.h"
#include "ai/operations/AIOperations.h"
#include "platform/Clock.h"

#include <QtCore/QList>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace pinwharf::test {

/// A request gate that records what each operation sends and answers with scripted replies, in order.
class RecordingGate final : public AIRequestGate {
public:
    struct Request {
        QString systemPrompt;
        QString userMessage;
        qint64 maxTokens = 0;
        bool jsonAnswer = false;
    };

    QCoro::Task<AIResult<QString>> request(QString systemPrompt, QString userMessage, qint64 maxTokens,
                                           bool jsonAnswer) const override
    {
        m_requests.append({systemPrompt, userMessage, maxTokens, jsonAnswer});
        AIResult<QString> reply = m_replies.isEmpty()
                                      ? AIResult<QString>(std::unexpected(AIError(AIServiceError::emptyResponse)))
                                      : m_replies.takeFirst();
        co_return reply;
    }

    void reply(const QString& text) { m_replies.append(text); }
    void fail(AIError error) { m_replies.append(std::unexpected(std::move(error))); }
    [[nodiscard]] const QList<Request>& requests() const { return m_requests; }
    [[nodiscard]] const Request& last() const { return m_requests.last(); }

private:
    mutable QList<Request> m_requests;
    mutable QList<AIResult<QString>> m_replies;
};

/// Operations over a recording gate, at a fixed moment (2025-03-05T02:00:00Z, a Wednesday, 10:00 in Shanghai).
class OperationsTest : public testing::Test {
protected:
    static constexpr double kStart = 762832800.0;

    template <class T>
    T run(QCoro::Task<T> task)
    {
        auto result = runTask(std::move(task));
        EXPECT_TRUE(result.has_value()) << "operation did not finish";
        return std::move(*result);
    }

    /// A UUID whose upper-case text starts with `lead` (repeated), so tests can predict sort orders.
    static QUuid uuid(char lead)
    {
        return QUuid::fromString(QStringLiteral("%1-0000-4000-8000-000000000000").arg(QString(8, QChar::fromLatin1(lead))));
    }

    IsolatedHome home;
    ManualClock clock{Date(kStart)};
    std::shared_ptr<RecordingGate> gate = std::make_shared<RecordingGate>();
    AIOperations ops{gate, &clock, ZonedCalendar(QByteArrayLiteral("Asia/Shanghai"))};
};

} // namespace pinwharf::test
