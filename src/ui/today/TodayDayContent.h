#pragma once

#include "collections/DailyTopicCollection.h"
#include "model/NoteRecord.h"
#include "model/ReminderArchives.h"
#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QUuid>
#include <QtGui/QColor>

#include <map>
#include <optional>

namespace pinwharf {

class NoteStore;
class ReminderTimerStore;

/// What makes the today page compute its day content again: the day and the three store revisions.
struct ContentKey {
    /// The start of the current day.
    Date day;
    qint64 notes = 0;
    qint64 review = 0;
    qint64 relationships = 0;

    friend bool operator==(const ContentKey&, const ContentKey&) = default;
};

/// The collection label under a note row.
struct TodayCollectionTag {
    QString title;
    QColor tint;

    friend bool operator==(const TodayCollectionTag&, const TodayCollectionTag&) = default;
};

/// The page's snapshot: today's notes, a few notes of earlier days, the first collections and every label.
struct DayContent {
    QList<NoteRecord> today;
    /// Keyed by the start of each earlier day; each list newest first.
    std::map<Date, QList<NoteRecord>> history;
    QList<DailyTopicCollection> collections;
    QHash<QUuid, TodayCollectionTag> tags;
};

/// One entry of a day's timeline: a note or a focus session.
struct TodayTimelineItem {
    enum class Kind { note, focus };

    Kind kind = Kind::note;
    NoteRecord note;
    ReminderTimerSession session;
    /// The focus session is the one running now.
    bool isActive = false;

    [[nodiscard]] static TodayTimelineItem makeNote(const NoteRecord& note);
    [[nodiscard]] static TodayTimelineItem makeFocus(const ReminderTimerSession& session, bool isActive);

    /// "note-" or "focus-" followed by the upper-case identifier.
    [[nodiscard]] QString id() const;
    /// The note's creation or the session's start.
    [[nodiscard]] Date time() const;
    /// Newest first; at the same instant the greater identifier first, so a note precedes a focus session.
    [[nodiscard]] static bool sortsBefore(const TodayTimelineItem& a, const TodayTimelineItem& b);
};

/// One earlier day as the page lists it.
struct TodayDay {
    Date day;
    QString title;
    QList<TodayTimelineItem> items;
};

/// Notes that today and the earlier days show together, unless today alone has more.
inline constexpr int kTodayNoteLimit = 8;

/// The day content of `reviewableIDs` (the review snapshot's notes, looked up in `notes`, in that order):
/// today's notes, then as many older notes as the room to `limit` allows grouped by day, the collections of
/// all `notes` (first three kept) and the labels of every collection. Tutorial notes take no part. Checks
/// `token` once after the history: cancelled gives empty content. Runs on any thread.
[[nodiscard]] DayContent makeDayContent(const QList<NoteRecord>& notes, const QList<QUuid>& reviewableIDs,
                                        const ZonedCalendar& calendar, const ContentKey& key, int limit,
                                        const NoteRelationshipArchive& archive, bool includeTutorialDemo,
                                        const QList<QColor>& tints, const CancellationToken& token = {});

/// One label per note, the earliest collection winning; collection i takes tint i % tints.size().
[[nodiscard]] QHash<QUuid, TodayCollectionTag> collectionTags(const QList<DailyTopicCollection>& collections,
                                                             const QList<QColor>& tints);

/// A day's timeline: the notes, the finished sessions `sessionsOnDay` and, when given and started on `day`
/// (a day of `calendar`), the running session; sorted with `sortsBefore`.
[[nodiscard]] QList<TodayTimelineItem> timelineItems(const QList<NoteRecord>& notes,
                                                     const QList<ReminderTimerSession>& sessionsOnDay,
                                                     const std::optional<ReminderTimerSession>& running,
                                                     Date day, const ZonedCalendar& calendar);
/// The same over the timer store; the running session only with `includeRunning`.
[[nodiscard]] QList<TodayTimelineItem> timelineItems(const QList<NoteRecord>& notes, Date day, bool includeRunning,
                                                     const ReminderTimerStore& timers, const ZonedCalendar& calendar);

/// "昨天" for yesterday (of `now`), else the long date with the weekday, the year only outside `now`'s year.
[[nodiscard]] QString pastDayTitle(Date date, Date now, const ZonedCalendar& calendar);

/// The earlier days of `content`, newest first, with their titles and timelines (no running session).
[[nodiscard]] QList<TodayDay> pastDays(const DayContent& content, Date now, const ReminderTimerStore& timers,
                                       const ZonedCalendar& calendar);

} // namespace pinwharf
