#pragma once

#include "platform/Clock.h"
#include "platform/EventStore.h"
#include "platform/NotificationCenter.h"
#include "platform/Timing.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

/// Tells the alarms of reminders and events as desktop notifications while the app runs, whoever wrote them:
/// each once, at its moment. One that passed while the app was not looking (not running, asleep) is told at the
/// next look when it is less than a day old, and so is one that reached the folders late but was written before
/// its moment (a sync from another device); one written after its moment while the app was looking is not.
/// What was told is kept in a small file, so a restart, a reload or an edit that keeps an alarm never tells it
/// again, while a moved alarm is told at its new moment. Completed, cancelled and deleted items have no alarms.
/// A tapped alert asks to open its reminder or event. Independent of the app's own notification switches.
/// GUI thread only.
class AlarmNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString& kRouteKey = kNotificationRouteKey;
    static inline const QString kReminderRoute = QStringLiteral("reminderAlarm");
    static inline const QString kEventRoute = QStringLiteral("eventAlarm");
    static inline const QString kItemKey = QStringLiteral("Pinwharf.alarmItem");
    static inline const QString kIdentifierPrefix = QStringLiteral("Pinwharf.alarm.");

    /// An alarm this old or older is never told.
    static constexpr double kMissedLimit = 24 * 3600;
    /// How far ahead a read of the store looks, and how often the store is read without a change notice.
    static constexpr double kLookahead = 3 * 3600;
    static constexpr double kRereadInterval = 3600;
    /// Longest wait between looks, so that a resume from suspend or a clock change is noticed.
    static constexpr double kMaximumWait = 60;

    struct Options {
        /// The file of told alarms; empty: nothing is kept across runs.
        QString ledgerPath;
        /// Whether reminders may be read (the reminder sync gate); default: always. Events are always told.
        std::function<bool()> remindersEnabled;
        /// The calendar of the texts; default `ZonedCalendar::current`.
        std::function<ZonedCalendar()> calendar;
    };

    /// Gives the store when the notifier starts, so that making the notifier creates no store.
    using StoreSource = std::function<EventStore*()>;

    AlarmNotifier(StoreSource store, NotificationCenter& center, Clock& clock, Options options, QObject* parent = nullptr);
    AlarmNotifier(EventStore& store, NotificationCenter& center, Clock& clock, Options options, QObject* parent = nullptr);
    ~AlarmNotifier() override;

    /// The first read of the store, then its change notices are followed. Later calls do nothing.
    void start();
    [[nodiscard]] bool isStarted() const { return m_started; }
    /// Reads the store again now (after a change of the reminder sync gate).
    void reload();
    /// Completes when no read is running or pending.
    [[nodiscard]] QCoro::Task<void> waitForIdle();

    /// The notification's identifier for `alarm`, stable across reads: its kind, UID, occurrence and moment.
    [[nodiscard]] static QString identifier(const ItemAlarm& alarm);

Q_SIGNALS:
    /// A told alarm was tapped: open the reminder or the event with this local id.
    void openRequested(pinwharf::EventEntityType type, const QString& itemId);

private:
    QCoro::Task<void> read();
    void apply(std::optional<QList<ItemAlarm>> read);
    void tellDue();
    void arm();
    void onTapped(const QJsonObject& userInfo);
    [[nodiscard]] NotificationRequest request(const ItemAlarm& alarm) const;
    void load();
    void save();

    StoreSource m_storeSource;
    QPointer<EventStore> m_store;
    NotificationCenter& m_center;
    Clock& m_clock;
    Options m_options;
    bool m_started = false;
    RerunCoalescer m_reads;
    QList<ItemAlarm> m_alarms;
    bool m_lastReadFailed = false;
    Date m_nextRead;
    TimerHandle m_timer;
    // Told (or passed over) alarms by identifier, with their moments for pruning.
    QHash<QString, Date> m_told;
    // Up to when the app has looked at the alarms; none before the first run that kept it.
    std::optional<Date> m_watchedUntil;
    std::optional<Date> m_savedWatchedUntil;
};

} // namespace pinwharf
