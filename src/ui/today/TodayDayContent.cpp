/*
 * Turns notes, review identifiers and timer sessions into the values the today page lists.
 * makeDayContent splits the reviewable notes into today and history and derives collections and
 * labels; pastDays later turns that history into titled days through timelineItems. The functions
 * keep no state of their own, and the current time, calendar and stores come in as arguments.
 */
#include "ui/today/TodayDayContent.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "reminders/ReminderTimerStore.h"

#include <algorithm>

namespace pinwharf {

namespace {

QString todayUpperID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

TodayTimelineItem TodayTimelineItem::makeNote(const NoteRecord& note)
{
    TodayTimelineItem item;
    item.kind = Kind::note;
    item.note = note;
    return item;
}

TodayTimelineItem TodayTimelineItem::makeFocus(const ReminderTimerSession& session, bool isActive)
{
    TodayTimelineItem item;
    item.kind = Kind::focus;
    item.session = session;
    item.isActive = isActive;
    return item;
}

QString TodayTimelineItem::id() const
{
    return kind == Kind::note ? QStringLiteral("note-") + todayUpperID(note.id)
                              : QStringLiteral("focus-") + todayUpperID(session.id);
}

Date TodayTimelineItem::time() const
{
    return kind == Kind::note ? Date(note.createdAt) : Date(session.startDate);
}

bool TodayTimelineItem::sortsBefore(const TodayTimelineItem& a, const TodayTimelineItem& b)
{
    // For equal times the prefix decides first: "note-" is greater than "focus-", so the note
    // comes out ahead. The identifier makes the order independent of the input order.
    const Date ta = a.time();
    const Date tb = b.time();
    if (ta != tb)
        return ta > tb;
    return a.id() > b.id();
}

DayContent makeDayContent(const QList<NoteRecord>& notes, const QList<QUuid>& reviewableIDs,
                          const ZonedCalendar& calendar, const ContentKey& key, int limit,
                          const NoteRelationshipArchive& archive, bool includeTutorialDemo, const QList<QColor>& tints,
                          const CancellationToken& token)
{
    QHash<QUuid, qsizetype> indexByID;
    indexByID.reserve(notes.size());
    // If an identifier occurs twice in the notes, the later entry replaces the earlier one.
    for (qsizetype i = 0; i < notes.size(); ++i)
        indexByID.insert(notes[i].id, i);

    const QDate keyDay = calendar.day(key.day);
    DayContent content;
    QList<const NoteRecord*> earlier;
    for (const QUuid& id : reviewableIDs) {
        const auto found = indexByID.constFind(id);
        if (found == indexByID.cend())
            continue;
        const NoteRecord& note = notes[*found];
        if (note.isTutorialDemo)
            continue;
        // A note dated after the key's day matches neither branch and is left out. The pointers in
        // earlier stay valid because notes is not changed here.
        if (calendar.day(note.createdAt) == keyDay)
            content.today.push_back(note);
        else if (Date(note.createdAt) < key.day)
            earlier.push_back(&note);
    }

    // With a limit of 8 and 5 notes today, 3 older ones fit. With 10 today the room is -2: history
    // stays empty and today's notes are not cut.
    const qsizetype room = limit - content.today.size();
    if (room > 0) {
        // Sorting before the cut keeps the newest notes, and appending in this order leaves each
        // day's list newest first.
        std::stable_sort(earlier.begin(), earlier.end(), [](const NoteRecord* a, const NoteRecord* b) {
            return Date(a->createdAt) > Date(b->createdAt);
        });
        const qsizetype kept = std::min<qsizetype>(room, earlier.size());
        for (qsizetype i = 0; i < kept; ++i) {
            const NoteRecord& note = *earlier[i];
            const std::optional<Date> start = calendar.startOfDay(calendar.day(note.createdAt));
            // If the calendar yields no start for that day, the note's own creation time serves as
            // the key.
            content.history[start.value_or(Date(note.createdAt))].push_back(note);
        }
    }

    // Checked before the collections are built, so a cancelled run skips that work.
    if (token.isCancelled())
        return {};

    const QList<DailyTopicCollection> all =
        DailyTopicCollection::makeCollections(notes, archive, includeTutorialDemo, 0, true);
    // Labels come from the full list, so a note can carry the label of a collection beyond the
    // three kept.
    content.tags = collectionTags(all, tints);
    content.collections = all.mid(0, 3);
    return content;
}

QHash<QUuid, TodayCollectionTag> collectionTags(const QList<DailyTopicCollection>& collections,
                                                const QList<QColor>& tints)
{
    QHash<QUuid, TodayCollectionTag> tags;
    if (tints.isEmpty())
        return tags;
    for (qsizetype i = 0; i < collections.size(); ++i) {
        const DailyTopicCollection& collection = collections[i];
        // Tints repeat: with 3 tints, collection 4 takes tint 1.
        const QColor& tint = tints[i % tints.size()];
        for (const QUuid& id : collection.noteIDs)
            if (!tags.contains(id))
                tags.insert(id, TodayCollectionTag{collection.title, tint});
    }
    return tags;
}

QList<TodayTimelineItem> timelineItems(const QList<NoteRecord>& notes, const QList<ReminderTimerSession>& sessionsOnDay,
                                       const std::optional<ReminderTimerSession>& running, Date day,
                                       const ZonedCalendar& calendar)
{
    QList<TodayTimelineItem> items;
    items.reserve(notes.size() + sessionsOnDay.size() + 1);
    for (const NoteRecord& note : notes)
        items.push_back(TodayTimelineItem::makeNote(note));
    for (const ReminderTimerSession& session : sessionsOnDay)
        items.push_back(TodayTimelineItem::makeFocus(session, false));
    // The running session counts for the day it started, so one begun before midnight is absent
    // from the next day's timeline.
    if (running && calendar.day(running->startDate) == calendar.day(day))
        items.push_back(TodayTimelineItem::makeFocus(*running, true));
    std::stable_sort(items.begin(), items.end(), &TodayTimelineItem::sortsBefore);
    return items;
}

QList<TodayTimelineItem> timelineItems(const QList<NoteRecord>& notes, Date day, bool includeRunning,
                                       const ReminderTimerStore& timers, const ZonedCalendar& calendar)
{
    return timelineItems(notes, timers.sessionsOnDay(day),
                         includeRunning ? timers.activeSession() : std::optional<ReminderTimerSession>(), day,
                         calendar);
}

QString pastDayTitle(Date date, Date now, const ZonedCalendar& calendar)
{
    const QDate day = calendar.day(date);
    const QDate today = calendar.day(now);
    // Yesterday is tested before the year: on 1 January, 31 December gets the short title, while
    // on 2 January it gets a date with its year.
    if (day == today.addDays(-1))
        return L(QStringLiteral("昨天"));
    const DateTextLocale where{AppLanguage::current().localeIdentifier(), calendar.timeZoneId()};
    const bool sameYear = day.year() == today.year();
    return formatDateTemplate(date, sameYear ? QStringLiteral("MMMMEEEEd") : QStringLiteral("yMMMMEEEEd"), where);
}

QList<TodayDay> pastDays(const DayContent& content, Date now, const ReminderTimerStore& timers,
                         const ZonedCalendar& calendar)
{
    QList<TodayDay> days;
    // The map ascends by date, so walking it backwards gives the newest day first. Only days with
    // a note in history appear; focus sessions alone do not add one.
    for (auto it = content.history.rbegin(); it != content.history.rend(); ++it)
        days.push_back(TodayDay{it->first, pastDayTitle(it->first, now, calendar),
                                timelineItems(it->second, it->first, false, timers, calendar)});
    return days;
}

} // namespace pinwharf
