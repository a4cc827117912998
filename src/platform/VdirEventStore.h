#pragma once

#include "platform/Clock.h"
#include "platform/EventStore.h"
#include "platform/FileError.h"
#include "platform/Logging.h"
#include "platform/Timing.h"

#include <QtCore/QFileSystemWatcher>

#include <functional>
#include <memory>
#include <vector>

namespace pinwharf {

PINWHARF_DECLARE_LOGGING_CATEGORY(lcEventStore)

/// The event store over local iCalendar folders (vdir), shared with todoman, khal and vdirsyncer:
///
///     <root>/<collection>/displayname   optional, UTF-8
///     <root>/<collection>/color         optional, "#RRGGBB" ("#RRGGBBAA": alpha dropped)
///     <root>/<collection>/<name>.ics    one item per file
///
/// Names starting with "." and other files are ignored; collections and items are listed in byte order of their
/// names. Reminders are VTODOs; events are VEVENTs, a repeating series with its overrides in one file. New timed
/// events are written in UTC, all-day ones as dates with an exclusive end. Floating times and dates are read in
/// the calendar given to the store; the process zone is never read. Files have no system permission: both kinds report full access and every request is
/// granted at once. Parsed files are cached by file identity, so a refresh re-parses only what changed.
class VdirEventStore final : public EventStore {
    Q_OBJECT
public:
    /// Writes one item file; the default is `writeFileAtomically`.
    using FileWriter = std::function<FileResult<>(const QString& path, const QByteArray& bytes)>;
    /// Whether a collection folder can be written; the default asks access(2).
    using WritablePredicate = std::function<bool(const QString& folder)>;

    /// Nothing is created here, nor by any read: the first write that needs a collection creates it.
    VdirEventStore(QString root, ZonedCalendar calendar, Clock& clock = Clock::shared(), QObject* parent = nullptr);
    ~VdirEventStore() override;

    /// "$XDG_DATA_HOME/calendars", the folder todoman's sample configuration reads.
    [[nodiscard]] static QString defaultRoot();

    [[nodiscard]] QString root() const;
    /// Seams for tests; set them before the first call.
    void setFileWriter(FileWriter writer);
    void setWritablePredicate(WritablePredicate predicate);

    [[nodiscard]] EventAuthorizationStatus authorizationStatus(EventEntityType type) const override;
    [[nodiscard]] QCoro::Task<EventStoreResult<bool>> requestFullAccess(EventEntityType type) override;
    [[nodiscard]] QCoro::Task<EventStoreResult<bool>> requestWriteOnlyAccessToEvents() override;

    [[nodiscard]] QCoro::Task<QList<EventCalendar>> calendars(EventEntityType type) override;
    [[nodiscard]] QCoro::Task<std::optional<EventCalendar>> calendar(QString id) override;
    /// The first writable collection offering `type` by title (then folder name); when there is none, a new
    /// collection titled "提醒事项" or "日历".
    [[nodiscard]] QCoro::Task<std::optional<EventCalendar>> defaultCalendarForNewItems(EventEntityType type) override;
    /// The default, or the collection titled "提醒事项" or "日历" that the first write would create, under the
    /// folder name that write will use.
    [[nodiscard]] QCoro::Task<std::optional<EventCalendar>> proposedCalendarForNewItems(EventEntityType type) override;

    [[nodiscard]] QCoro::Task<std::optional<QList<ReminderItem>>> fetchReminders() override;
    [[nodiscard]] QCoro::Task<std::optional<ReminderItem>> reminder(QString localId) override;
    [[nodiscard]] QCoro::Task<EventStoreResult<ReminderItem>> saveReminder(ReminderItem item, bool commit) override;
    [[nodiscard]] QCoro::Task<EventStoreResult<>> removeReminder(QString localId, bool commit) override;
    /// Series are expanded over the range on every query, starting near it; parsed files are cached.
    [[nodiscard]] QCoro::Task<std::optional<QList<EventItem>>> events(Date start, Date end,
                                                                      std::optional<QStringList> calendarIds) override;
    [[nodiscard]] QCoro::Task<std::optional<EventItem>> event(QString localId) override;
    /// A to-do's or single event's alarms are read with the file; a series' are expanded per query.
    [[nodiscard]] QCoro::Task<std::optional<QList<ItemAlarm>>> alarms(Date from, Date to) override;
    /// An occurrence is saved as its series' override. An occurrence moved to another calendar is excluded from
    /// its series and written there as a new event with a new UID; a single event moved is written into the
    /// target first, then its old file is removed.
    [[nodiscard]] QCoro::Task<EventStoreResult<EventItem>> saveEvent(EventItem item, bool commit) override;
    /// An occurrence is excluded from its series (its override dropped); a single event's file is removed.
    [[nodiscard]] QCoro::Task<EventStoreResult<>> removeEvent(QString localId, bool commit) override;
    /// New items are all or nothing: when one file fails, the files this commit created are removed again.
    [[nodiscard]] QCoro::Task<EventStoreResult<>> commit() override;
    void reset() override;
    /// A change (own or outside) was seen and its notice is still to come.
    [[nodiscard]] bool isChangeNoticePending() const { return m_notice.isPending(); }

    struct State;
    struct Change;

private:
    void watchFolders(const QStringList& folders);
    void onFolderChanged(const QString& path);
    void noteChange();

    std::shared_ptr<State> m_state;
    Clock& m_clock;
    std::vector<Change> m_held;
    QFileSystemWatcher m_watcher;
    // The nearest existing folder above the root while the root does not exist.
    QString m_watchedAncestor;
    FixedDelayCoalescer m_notice;
};

} // namespace pinwharf
