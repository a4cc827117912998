#include "reminders/AlarmNotifier.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/FileSystem.h"
#include "platform/Owned.h"
#include "platform/Placeholders.h"
#include "platform/Timing.h"
#include "reminders/ReminderConversions.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace pinwharf {

Q_LOGGING_CATEGORY(lcAlarms, "pinwharf.alarms", QtInfoMsg)

namespace {

// The look-up mark is written at most this often while nothing is told: a run that ends without writing it
// tells again only what was written after its moment in its last minutes.
constexpr double kWatchSaveInterval = 300;

} // namespace

AlarmNotifier::AlarmNotifier(EventStore& store, NotificationCenter& center, Clock& clock, Options options, QObject* parent)
    : AlarmNotifier([target = &store] { return target; }, center, clock, std::move(options), parent)
{
}

AlarmNotifier::AlarmNotifier(StoreSource store, NotificationCenter& center, Clock& clock, Options options, QObject* parent)
    : QObject(parent)
    , m_storeSource(std::move(store))
    , m_center(center)
    , m_clock(clock)
    , m_options(std::move(options))
    , m_reads([this] { return read(); })
{
    if (!m_options.remindersEnabled)
        m_options.remindersEnabled = [] { return true; };
    if (!m_options.calendar)
        m_options.calendar = [] { return ZonedCalendar::current(); };
    connect(&m_center, &NotificationCenter::tapped, this, &AlarmNotifier::onTapped);
    load();
}

AlarmNotifier::~AlarmNotifier()
{
    m_timer.cancel();
    if (m_started && !m_lastReadFailed && m_watchedUntil != m_savedWatchedUntil)
        save();
}

QString AlarmNotifier::identifier(const ItemAlarm& alarm)
{
    const QString kind = alarm.type == EventEntityType::reminder ? QStringLiteral("todo") : QStringLiteral("event");
    const QString item = alarm.externalId.isEmpty() ? alarm.itemId : alarm.externalId;
    return kIdentifierPrefix + kind + u'.' + item + u'.' + alarm.occurrence + u'.'
        + QString::number(std::llround(alarm.moment.referenceSeconds()));
}

void AlarmNotifier::start()
{
    if (m_started)
        return;
    m_started = true;
    m_store = m_storeSource();
    if (m_store)
        connect(m_store, &EventStore::storeChanged, this, [this] { reload(); });
    reload();
}

void AlarmNotifier::reload()
{
    m_reads.request();
}

QCoro::Task<void> AlarmNotifier::waitForIdle()
{
    return m_reads.waitForIdle();
}

QCoro::Task<void> AlarmNotifier::read()
{
    // A notifier that goes while the store reads ends the pass here, before anything of it is touched.
    const Owned<AlarmNotifier> self(this);
    const Date now = m_clock.now();
    m_nextRead = now + kRereadInterval;
    std::optional<QList<ItemAlarm>> found;
    if (EventStore* store = m_store.data()) {
        QCoro::Task<std::optional<QList<ItemAlarm>>> reading = self.wait(store->alarms(now + -kMissedLimit, now + kLookahead));
        found = co_await std::move(reading);
    }
    apply(std::move(found));
}

void AlarmNotifier::apply(std::optional<QList<ItemAlarm>> read)
{
    m_lastReadFailed = !read;
    if (read) {
        const bool withReminders = m_options.remindersEnabled();
        read->removeIf([withReminders](const ItemAlarm& alarm) {
            return !withReminders && alarm.type == EventEntityType::reminder;
        });
        m_alarms = std::move(*read);
    } else {
        // An unreadable folder keeps what the last read found; the mark waits for a good read.
        qCWarning(lcAlarms) << "event=alarm_read_failure";
    }
    tellDue();
}

void AlarmNotifier::tellDue()
{
    const Date now = m_clock.now();
    bool changed = false;
    for (const ItemAlarm& alarm : std::as_const(m_alarms)) {
        if (alarm.moment > now || now - alarm.moment >= kMissedLimit)
            continue;
        const QString id = identifier(alarm);
        if (m_told.contains(id))
            continue;
        m_told.insert(id, alarm.moment);
        changed = true;
        const bool passedUnwatched = m_watchedUntil && alarm.moment > *m_watchedUntil;
        const bool writtenBeforeIt = !alarm.lastModified || *alarm.lastModified <= alarm.moment;
        if (!passedUnwatched && !writtenBeforeIt)
            continue; // written after its moment while the app was looking: it was never going to come
        qCInfo(lcAlarms) << "event=alarm_told" << "item=" << alarm.itemId;
        m_center.present(request(alarm));
    }
    const qsizetype pruned = m_told.removeIf([now](const auto& entry) { return now - entry.value() > 2 * kMissedLimit; });
    if (!m_lastReadFailed)
        m_watchedUntil = now;
    if (changed || pruned > 0 || (m_watchedUntil && (!m_savedWatchedUntil || *m_watchedUntil - *m_savedWatchedUntil >= kWatchSaveInterval)))
        save();
    arm();
}

void AlarmNotifier::arm()
{
    m_timer.cancel();
    const Date now = m_clock.now();
    double wait = std::min(kMaximumWait, std::max(0.0, m_nextRead - now));
    for (const ItemAlarm& alarm : std::as_const(m_alarms))
        if (alarm.moment > now && !m_told.contains(identifier(alarm)))
            wait = std::min(wait, alarm.moment - now);
    m_timer = m_clock.schedule(wait, this, [this] {
        // The list on hand serves until the read brings the next.
        if (const Date now = m_clock.now(); now >= m_nextRead) {
            m_nextRead = now + kRereadInterval;
            reload();
        }
        tellDue();
    });
}

NotificationRequest AlarmNotifier::request(const ItemAlarm& alarm) const
{
    const bool isReminder = alarm.type == EventEntityType::reminder;
    NotificationRequest r;
    r.identifier = identifier(alarm);
    const QString title = alarm.title.trimmed();
    r.title = title.isEmpty() ? L(isReminder ? kUntitledReminderTitle : kUntitledEventTitle) : title;
    if (alarm.itemTime) {
        const ZonedCalendar calendar = m_options.calendar();
        const QString when = formatDueDate(*alarm.itemTime, m_clock.now(), !alarm.isAllDay,
                                           DateTextLocale{AppLanguage::current().localeIdentifier(), calendar.timeZoneId()});
        if (isReminder)
            r.body = fillPlaceholders(L(QStringLiteral("到期：%@")), {when});
        else
            r.body = fillPlaceholders(L(alarm.isAllDay ? QStringLiteral("%@ 全天") : QStringLiteral("开始：%@")), {when});
    }
    r.userInfo = {{kRouteKey, isReminder ? kReminderRoute : kEventRoute}, {kItemKey, alarm.itemId}};
    return r;
}

void AlarmNotifier::onTapped(const QJsonObject& userInfo)
{
    const QString route = userInfo.value(kRouteKey).toString();
    const QString item = userInfo.value(kItemKey).toString();
    if (item.isEmpty())
        return;
    if (route == kReminderRoute)
        Q_EMIT openRequested(EventEntityType::reminder, item);
    else if (route == kEventRoute)
        Q_EMIT openRequested(EventEntityType::event, item);
}

void AlarmNotifier::load()
{
    if (m_options.ledgerPath.isEmpty())
        return;
    const FileResult<QByteArray> bytes = readWholeFile(m_options.ledgerPath);
    if (!bytes)
        return;
    const QJsonObject root = QJsonDocument::fromJson(*bytes).object();
    if (const QJsonValue watched = root.value(QStringLiteral("watchedUntil")); watched.isDouble())
        m_watchedUntil = m_savedWatchedUntil = Date(watched.toDouble());
    const QJsonObject told = root.value(QStringLiteral("told")).toObject();
    for (auto it = told.begin(); it != told.end(); ++it)
        if (it.value().isDouble())
            m_told.insert(it.key(), Date(it.value().toDouble()));
}

void AlarmNotifier::save()
{
    m_savedWatchedUntil = m_watchedUntil;
    if (m_options.ledgerPath.isEmpty())
        return;
    QJsonObject told;
    for (auto it = m_told.cbegin(); it != m_told.cend(); ++it)
        told.insert(it.key(), it.value().referenceSeconds());
    QJsonObject root{{QStringLiteral("told"), told}};
    if (m_watchedUntil)
        root.insert(QStringLiteral("watchedUntil"), m_watchedUntil->referenceSeconds());
    if (const FileResult<> made = makePrivateDirectories(QFileInfo(m_options.ledgerPath).absolutePath()); !made) {
        qCWarning(lcAlarms) << "event=alarm_ledger_failure" << "step=folder";
        return;
    }
    if (const FileResult<> written = writeFileAtomically(m_options.ledgerPath, QJsonDocument(root).toJson(QJsonDocument::Compact));
        !written)
        qCWarning(lcAlarms) << "event=alarm_ledger_failure" << "step=write";
}

} // namespace pinwharf
