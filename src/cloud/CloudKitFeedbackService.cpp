/*
 * Keeps the user's feedback in a stored queue and delivers it to the cloud database one record at
 * a time. A submission is written to the queue before any network work starts, and delivery then
 * takes items from the front until the queue is empty or a save fails. The stored queue is the
 * only list of waiting items: no copy is kept in a member, so each step loads it, changes it and
 * writes it back. Delivery takes a lock first, since two loops running together would both send
 * the same first item.
 */
#include "cloud/CloudKitFeedbackService.h"

#include "cloud/CloudKitNoteSyncService.h"
#include "platform/AppLanguage.h"
#include "platform/AppVersion.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/PostgresCloudDatabase.h"

#include <QtCore/QLocale>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcCloudKitFeedback, "cloudkit-feedback")

QString feedbackCategoryLabel(CloudKitFeedbackCategory category)
{
    switch (category) {
    case CloudKitFeedbackCategory::suggestion: return QStringLiteral("功能建议");
    case CloudKitFeedbackCategory::issue: return QStringLiteral("问题反馈");
    case CloudKitFeedbackCategory::other: return QStringLiteral("其他");
    }
    return {};
}

// A database error is worded by the note sync error, so feedback and sync show the same text for
// the same server failure. If `cloud` is empty, a default `CloudError` stands in for it.
LocalizedText CloudKitFeedbackError::errorText() const
{
    switch (kind) {
    case Case::emptyMessage: return LocalizedText(QStringLiteral("请先写下反馈内容。"));
    case Case::unavailable: return LocalizedText(QStringLiteral("当前无法连接反馈服务。"));
    case Case::database:
        return CloudKitNoteSyncError::fromCloud(cloud.value_or(CloudError())).errorText();
    }
    return {};
}

QString CloudKitFeedbackError::errorDescription() const
{
    return errorText().text();
}

QString CloudKitFeedbackError::describeForLog() const
{
    switch (kind) {
    case Case::emptyMessage: return QStringLiteral("emptyMessage");
    case Case::unavailable: return QStringLiteral("unavailable");
    case Case::database:
        return CloudKitNoteSyncError::fromCloud(cloud.value_or(CloudError())).describeForLog();
    }
    return {};
}

// The keys read here must match those written by `toJson`, as queues stored by earlier runs are
// read back through this method.
Decoded<PendingFeedback> PendingFeedback::fromJson(const QJsonValue& json, const QString& path)
{
    auto r = JsonReader::open(json, path);
    if (!r)
        return std::unexpected(r.error());
    PendingFeedback item;
    r->required(u"id", item.id);
    r->required(u"message", item.message);
    r->required(u"category", item.category);
    r->required(u"createdAt", item.createdAt);
    r->required(u"appVersion", item.appVersion);
    r->required(u"platform", item.platform);
    r->required(u"locale", item.locale);
    return r->finish(std::move(item));
}

QJsonValue PendingFeedback::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("message"), message)
        .put(QStringLiteral("category"), category)
        .put(QStringLiteral("createdAt"), createdAt)
        .put(QStringLiteral("appVersion"), appVersion)
        .put(QStringLiteral("platform"), platform)
        .put(QStringLiteral("locale"), locale)
        .object();
}

// The serial queue and the database are created together or not at all, so code that has checked
// `m_database` may use `m_queue` without a check of its own.
CloudKitFeedbackService::CloudKitFeedbackService(Options options)
    : m_defaults(options.defaults ? options.defaults : &UserDefaults::standard())
    , m_clock(options.clock ? options.clock : &Clock::shared())
{
    auto connection = PostgresCloudDatabase::prepareConnection(options.connection);
    if (!connection) {
        // An absent connection setting is a normal state and is not logged; other problems are
        // logged without the connection string.
        if (connection.error() != PostgresCloudDatabase::ConnectionProblem::notConfigured)
            qCWarning(lcCloudKitFeedback) << "event=connection_refused";
        return;
    }
    m_queue = std::make_unique<SerialQueue>(QStringLiteral("Pinwharf.cloudkit-feedback"), *m_clock);
    auto database = std::make_shared<PostgresCloudDatabase>(std::move(*connection));
    // The wrapper's result replaces the opened database entirely, so deliveries go through
    // whatever it returns.
    m_database = options.wrapDatabase ? options.wrapDatabase(std::move(database)) : std::move(database);
}

CloudKitFeedbackService::~CloudKitFeedbackService() = default;

CloudKitFeedbackService& CloudKitFeedbackService::shared()
{
    // The instance is never deleted, so its destructor does not run during static destruction at
    // exit. The connection setting is read once, on first use; a later change has no effect on
    // this instance.
    static auto* service = new CloudKitFeedbackService(Options{
        .connection = UserDefaults::standard().stringValue(CloudKitNoteSyncService::kConnectionSettingKey).value_or(QString()),
    });
    return *service;
}

QString CloudKitFeedbackService::appVersionText(const std::optional<QString>& shortVersion,
                                                const std::optional<QString>& build)
{
    // Version "0.1.0" without a build number gives "0.1.0 (未知构建)".
    return shortVersion.value_or(QStringLiteral("未知版本")) + QStringLiteral(" (")
        + build.value_or(QStringLiteral("未知构建")) + QLatin1Char(')');
}

QString CloudKitFeedbackService::appVersionText()
{
    return appVersionText(appShortVersion(), appBuildNumber());
}

QList<PendingFeedback> CloudKitFeedbackService::loadPendingFeedback() const
{
    const std::optional<QByteArray> data = m_defaults->dataValue(kPendingQueueKey);
    if (!data)
        return {};
    Decoded<QJsonValue> json = parseJson(*data);
    if (!json)
        return {};
    // The list is decoded as a whole: when decoding fails, the result is an empty list and not a
    // part of the queue.
    Decoded<QList<PendingFeedback>> queue = JsonCodec<QList<PendingFeedback>>::decode(*json, QString());
    return queue ? std::move(*queue) : QList<PendingFeedback>();
}

void CloudKitFeedbackService::savePendingFeedback(const QList<PendingFeedback>& queue) const
{
    m_defaults->setValue(kPendingQueueKey, toCompactJson(JsonCodec<QList<PendingFeedback>>::encode(queue)));
}

CloudRecord CloudKitFeedbackService::feedbackRecord(const PendingFeedback& item)
{
    // The name depends on the item's id alone, so sending an item again addresses the same record
    // and does not create a second one.
    CloudRecord record = CloudRecord::make(kRecordType, QStringLiteral("feedback-") + uuidString(item.id));
    record.setField(QStringLiteral("message"), item.message);
    record.setField(QStringLiteral("category"), enumToRaw(item.category));
    record.setField(QStringLiteral("createdAt"), item.createdAt);
    record.setField(QStringLiteral("appVersion"), item.appVersion);
    record.setField(QStringLiteral("platform"), item.platform);
    record.setField(QStringLiteral("locale"), item.locale);
    return record;
}

QCoro::Task<std::expected<bool, CloudKitFeedbackError>> CloudKitFeedbackService::submit(QString message,
                                                                                        CloudKitFeedbackCategory category)
{
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty())
        co_return std::unexpected(CloudKitFeedbackError{CloudKitFeedbackError::Case::emptyMessage, {}});
    // Time, version and locale are fixed at submission. An item delivered days later still
    // describes the moment and the build in which it was written.
    PendingFeedback item{
        .id = QUuid::createUuid(),
        .message = trimmed,
        .category = category,
        .createdAt = m_clock->now(),
        .appVersion = appVersionText(),
        // Where this build runs; the record tells the administrator which app sent it.
        .platform = QStringLiteral("Linux"),
        .locale = QLocale::system().name(),
    };
    QList<PendingFeedback> queue = loadPendingFeedback();
    queue.append(std::move(item));
    // The queue is stored before the first suspension, so the item is kept even if the delivery
    // fails or the app ends meanwhile.
    savePendingFeedback(queue);
    if (!m_database)
        co_return true;
    QCoro::Task<std::expected<void, CloudKitFeedbackError>> delivering = deliverPendingFeedback();
    std::expected<void, CloudKitFeedbackError> delivered = co_await std::move(delivering);
    // Success means that the whole queue was emptied. If an older item fails, the new one behind
    // it was not tried and the answer is true.
    if (delivered)
        co_return false;
    qCCritical(lcCloudKitFeedback).noquote() << "Feedback delivery deferred: " + delivered.error().describeForLog();
    co_return true;
}

QCoro::Task<int> CloudKitFeedbackService::retryPendingFeedback()
{
    // An empty queue is skipped before the lock is asked for, so an idle retry does not wait for a
    // delivery in progress.
    if (m_database && !loadPendingFeedback().isEmpty()) {
        QCoro::Task<std::expected<void, CloudKitFeedbackError>> delivering = deliverPendingFeedback();
        std::expected<void, CloudKitFeedbackError> delivered = co_await std::move(delivering);
        if (!delivered)
            qCCritical(lcCloudKitFeedback).noquote()
                << "Pending feedback retry failed: " + delivered.error().describeForLog();
    }
    // The queue is loaded again because the delivery, or a submission made while it ran, may have
    // changed its length.
    co_return int(loadPendingFeedback().size());
}

QCoro::Task<std::expected<void, CloudKitFeedbackError>> CloudKitFeedbackService::deliverPendingFeedback()
{
    if (!m_database)
        co_return std::unexpected(CloudKitFeedbackError{CloudKitFeedbackError::Case::unavailable, {}});
    QCoro::Task<AsyncMutex::Guard> locking = m_delivery.lock();
    // The guard lives in this coroutine until `deliverLocked` has finished, so a second caller
    // waits here and then finds only the items still left.
    const AsyncMutex::Guard turn = co_await std::move(locking);
    QCoro::Task<std::expected<void, CloudKitFeedbackError>> delivering = deliverLocked();
    co_return co_await std::move(delivering);
}

QCoro::Task<std::expected<void, CloudKitFeedbackError>> CloudKitFeedbackService::deliverLocked()
{
    // The job gets its own shared pointer and a record built beforehand, so it uses neither this
    // object nor the stored queue from the other thread.
    std::shared_ptr<CloudDatabase> database = m_database;
    for (;;) {
        const QList<PendingFeedback> queue = loadPendingFeedback();
        if (queue.isEmpty())
            co_return {};
        const PendingFeedback item = queue.first();
        auto saving = m_queue->run([database, record = feedbackRecord(item)]() -> CloudResult<> {
            // An existing name counts as saved: a record saved before, whose answer was lost, no longer
            // blocks the queue behind it.
            return database->savePublicRecord(record);
        });
        CloudResult<> saved = co_await std::move(saving);
        // The failed item stays at the front, so the next delivery begins with it and the order is
        // kept.
        if (!saved)
            co_return std::unexpected(CloudKitFeedbackError{CloudKitFeedbackError::Case::database, saved.error()});
        // Read again: submissions made while the record was on its way stay.
        QList<PendingFeedback> remaining = loadPendingFeedback();
        // The item is removed by id from the fresh list. If the queue was A, B and C was submitted
        // while A was being saved, the reload gives A, B, C and B, C are stored.
        remaining.removeIf([&item](const PendingFeedback& queued) { return queued.id == item.id; });
        savePendingFeedback(remaining);
    }
}

} // namespace pinwharf
