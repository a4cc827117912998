#pragma once

#include "model/RawEnum.h"
#include "platform/Json.h"
#include "platform/LocalizedText.h"
#include "platform/SerialQueue.h"
#include "platform/Timing.h"
#include "platform/cloud/CloudDatabase.h"

#include <QtCore/QUuid>

#include <qcorotask.h>

#include <expected>
#include <functional>
#include <memory>

namespace pinwharf {

class PostgresCloudDatabase;
class UserDefaults;

/// The kind of feedback the user picks, in the order of the page's segments.
enum class CloudKitFeedbackCategory { suggestion, issue, other };

template <>
struct RawEnumTable<CloudKitFeedbackCategory> {
    static constexpr std::array<RawCase<CloudKitFeedbackCategory>, 3> cases{{
        {CloudKitFeedbackCategory::suggestion, u"suggestion"},
        {CloudKitFeedbackCategory::issue, u"issue"},
        {CloudKitFeedbackCategory::other, u"other"},
    }};
};

/// "功能建议", "问题反馈", "其他" (text keys).
[[nodiscard]] QString feedbackCategoryLabel(CloudKitFeedbackCategory category);

/// The failures of a feedback submission or delivery.
struct CloudKitFeedbackError {
    enum class Case {
        /// "请先写下反馈内容。"
        emptyMessage,
        /// A delivery started without a server. "当前无法连接反馈服务。"
        unavailable,
        /// The server refused or did not answer a record's save, in `cloud`.
        database,
    };
    Case kind = Case::unavailable;
    std::optional<CloudError> cloud;

    /// The user-facing text, in the app language.
    [[nodiscard]] QString errorDescription() const;
    /// The same text kept as its key, for a status shown until a later language switch.
    [[nodiscard]] LocalizedText errorText() const;
    /// Safe to log: the case and the server's code, never the message.
    [[nodiscard]] QString describeForLog() const;
};

/// One queued submission. Stored (every key required) as
/// {"id": "<UUID upper case>", "message": "…", "category": "issue", "createdAt": 787000000.5,
///  "appVersion": "0.1.0 (1)", "platform": "Linux", "locale": "zh_CN"}.
struct PendingFeedback {
    QUuid id;
    /// Trimmed of white space and line breaks at both ends.
    QString message;
    CloudKitFeedbackCategory category = CloudKitFeedbackCategory::suggestion;
    Date createdAt;
    QString appVersion;
    QString platform;
    QString locale;

    [[nodiscard]] static Decoded<PendingFeedback> fromJson(const QJsonValue& json, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const PendingFeedback&, const PendingFeedback&) = default;
};

/// Sends the user's feedback to the feedback table of the user's own cloud server. Every submission first joins
/// a queue in the standard defaults ("Pinwharf.feedback.pending.v1"); the queue is then delivered oldest first,
/// one record per item, and an item leaves the queue only once its record is saved. What cannot be delivered
/// stays queued, without expiry, for a later submission or retry. Without a configured server every submission
/// stays queued. Deliveries run one at a time, and each change of the queue re-reads it first, so a submission
/// made during a delivery is never lost. Called on the GUI thread; the server is reached on a queue of its own.
class CloudKitFeedbackService {
public:
    /// "Pinwharf.feedback.pending.v1"
    static inline const QString kPendingQueueKey = QStringLiteral("Pinwharf.feedback.pending.v1");
    /// "PinwharfFeedback"
    static inline const QString kRecordType = QStringLiteral("PinwharfFeedback");

    struct Options {
        /// The connection string; empty means no server.
        QString connection;
        /// Where the queue is kept. Default `UserDefaults::standard()`.
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        /// Stands between the service and the database it opens (tests inject faults here).
        std::function<std::shared_ptr<CloudDatabase>(std::shared_ptr<PostgresCloudDatabase>)> wrapDatabase;
    };

    explicit CloudKitFeedbackService(Options options);
    virtual ~CloudKitFeedbackService();
    CloudKitFeedbackService(const CloudKitFeedbackService&) = delete;
    CloudKitFeedbackService& operator=(const CloudKitFeedbackService&) = delete;

    /// Over the configured connection ("Pinwharf.cloud.connection") and the standard defaults; made on first use.
    [[nodiscard]] static CloudKitFeedbackService& shared();

    [[nodiscard]] bool hasDatabase() const { return m_database != nullptr; }

    /// Queues the trimmed message and delivers the queue. True when it stays queued on this computer (no
    /// server, or the delivery failed: logged, not returned), false when the queue was delivered. A blank
    /// message fails with `emptyMessage` and queues nothing. Virtual so a page can be shown a failure.
    [[nodiscard]] virtual QCoro::Task<std::expected<bool, CloudKitFeedbackError>>
    submit(QString message, CloudKitFeedbackCategory category);
    /// Delivers a non-empty queue when there is a server (a failure is logged); the queue's length afterwards.
    [[nodiscard]] QCoro::Task<int> retryPendingFeedback();
    /// Saves the queued items' records in order, each leaving the queue once saved; stops at the first failure.
    [[nodiscard]] QCoro::Task<std::expected<void, CloudKitFeedbackError>> deliverPendingFeedback();

    /// The stored queue; missing or unreadable data reads as empty.
    [[nodiscard]] QList<PendingFeedback> loadPendingFeedback() const;
    void savePendingFeedback(const QList<PendingFeedback>& queue) const;

    /// "<version> (<build>)" of the running build, "未知版本" / "未知构建" for a missing part.
    [[nodiscard]] static QString appVersionText();
    [[nodiscard]] static QString appVersionText(const std::optional<QString>& shortVersion,
                                                const std::optional<QString>& build);

    /// The record of an item: type "PinwharfFeedback", name "feedback-" + the id in upper case, and the six
    /// fields; the id is not a field of its own.
    [[nodiscard]] static CloudRecord feedbackRecord(const PendingFeedback& item);

private:
    [[nodiscard]] QCoro::Task<std::expected<void, CloudKitFeedbackError>> deliverLocked();

    UserDefaults* m_defaults;
    Clock* m_clock;
    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<CloudDatabase> m_database;
    /// One delivery at a time.
    AsyncMutex m_delivery;
};

} // namespace pinwharf
