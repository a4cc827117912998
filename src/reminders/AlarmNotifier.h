#pragma once

#include "platform/Clock.h"
#include "platform/EventStore.h"
#include "platform/NotificationCenter.h"
#include "platform/Timing.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pinwharf {

/// Tells the alarms of reminders and events as desktop notifications while the app runs, whoever wrote them:
/// each once, at its moment. One that passed while the app was not looking (not running, asleep) is told at the
/// next look when it is less than a day old, and so is one that reached the folders late but was written before
/// its moment (a sync from another device); one written after its moment while the app was looking is not.
/// An alarm counts as told once a notification server took it: while there is none, the notifier waits for one.
/// Other programs fill the calendar folders, so the alerts are bounded: an item (a whole series) alerts at most
/// once a minute and then with its latest due alarm only, and beyond a few alerts a minute the rest are folded
/// into one that opens the reminders page. What was told is kept in a small file (hashed keys, recent entries
/// only, written at most once a minute and at quit), so a restart, a reload or an edit that keeps an alarm never
/// tells it again, while a moved alarm is told at its new moment. An alarm without zone keeps its identity across
/// a change of zone. Completed, cancelled and deleted items have no alarms. A tapped alert asks to open its
/// reminder or event. Independent of the app's own notification switches. GUI thread only.
class AlarmNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString& kRouteKey = kNotificationRouteKey;
    static inline const QString kReminderRoute = QStringLiteral("reminderAlarm");
    static inline const QString kEventRoute = QStringLiteral("eventAlarm");
    static inline const QString kItemKey = QStringLiteral("Pinwharf.alarmItem");
    static inline const QString kSummaryRoute = QStringLiteral("alarmSummary");
    static inline const QString kIdentifierPrefix = QStringLiteral("Pinwharf.alarm.");

    /// An alarm this old or older is never told.
    static constexpr double kMissedLimit = 24 * 3600;
    /// How far ahead a read of the store looks, and how often the store is read without a change notice.
    static constexpr double kLookahead = 3 * 3600;
    static constexpr double kRereadInterval = 3600;
    /// Longest wait between looks, so that a resume from suspend or a clock change is noticed.
    static constexpr double kMaximumWait = 60;
    /// An item alerts at most once in this many seconds, and at most this many alerts go out in that time;
    /// more are folded into one alert that counts them.
    static constexpr double kAlertInterval = 60;
    static constexpr int kMaximumAlertsPerInterval = 3;
    /// Longest title of an alert, in characters.
    static constexpr qsizetype kTitleCharacters = 200;
    /// The file of told alarms is written this long after the first change it waits for.
    static constexpr double kSaveDelay = 60;
    /// Entries the file keeps of each kind (the newest), and the largest file that is read.
    static constexpr qsizetype kLedgerEntries = 2000;
    static constexpr qint64 kMaximumLedgerBytes = 1024 * 1024;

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
    /// Writes what waits to be written of the file of told alarms (done at quit and when the notifier goes).
    void flush();

    /// The notification's identifier for `alarm`, stable across reads: a digest of its kind, UID, and occurrence
    /// and moment, or for an alarm without zone its wall-clock time as written.
    [[nodiscard]] static QString identifier(const ItemAlarm& alarm);

Q_SIGNALS:
    /// A told alarm was tapped: open the reminder or the event with this local id; an empty id (the alert that
    /// counts several) opens the page alone.
    void openRequested(pinwharf::EventEntityType type, const QString& itemId);

private:
    struct Tracked {
        ItemAlarm alarm;
        QString key;
        // The key an earlier version kept for an alarm without zone; empty when no such file was read.
        QString legacyKey;
        QString itemKey;
    };
    struct InFlight {
        // Covered alarms: key and moment (the told one first), and their items.
        QList<std::pair<QString, Date>> alarms;
        QList<std::pair<QString, Date>> items;
        Date sent;
    };

    QCoro::Task<void> read();
    void apply(std::optional<QList<ItemAlarm>> read);
    void tellDue();
    void arm();
    void present(const NotificationRequest& request, InFlight covered);
    void onPresentFinished(const QString& identifier, bool shown);
    void onTapped(const QJsonObject& userInfo);
    [[nodiscard]] bool isTold(const Tracked& alarm) const;
    void markTold(const QString& key, Date moment);
    void markDirty();
    /// Drops what is past every limit; true when the file lost entries.
    bool pruneLedger(Date now);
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
    QList<Tracked> m_alarms;
    bool m_lastReadFailed = false;
    Date m_nextRead;
    TimerHandle m_timer;
    FixedDelayCoalescer m_saving;
    bool m_dirty = false;
    // Told (or passed over) alarms by key, with their moments for pruning.
    QHash<QString, Date> m_told;
    // By item: every alarm of it up to this moment is dealt with (a series told with its latest occurrence).
    QHash<QString, Date> m_toldThrough;
    bool m_legacyLedger = false;
    QHash<QString, InFlight> m_inFlight;
    QSet<QString> m_inFlightKeys;
    // When each item and each alert last went out, for the limits per interval.
    QHash<QString, Date> m_lastAlert;
    QList<Date> m_recentAlerts;
    bool m_waitingForDisplay = false;
    int m_summaries = 0;
    // Up to when the app has looked at the alarms; none before the first run that kept it.
    std::optional<Date> m_watchedUntil;
    std::optional<Date> m_savedWatchedUntil;
};

} // namespace pinwharf
