/*
 * Small builders and a language guard for tests of the today page. The builders return plain
 * values with predictable ids and dates, and nothing is put in a store. The Shanghai helpers give
 * tests a fixed zone, so a moment and the calendar that reads it agree on any machine.
 * PinnedLanguage changes the saved app language, which is shared state, for as long as the guard
 * lives.
 */
#pragma once

#include "model/NoteRecord.h"
#include "model/ReminderArchives.h"
#include "platform/AppLanguage.h"
#include "platform/ZonedCalendar.h"
#include "support/TestSupport.h"

#include <QtCore/QTimeZone>

namespace pinwharf::test {

/// `date` moved back by `seconds`.
inline Date operator-(Date date, double seconds)
{
    return date + (-seconds);
}

inline const ZonedCalendar& shanghai()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const ZonedCalendar calendar(QByteArrayLiteral("Asia/Shanghai"));
    return calendar;
}

/// A wall-clock moment in Shanghai.
inline Date shanghaiAt(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return Date::fromDateTime(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone(QByteArrayLiteral("Asia/Shanghai"))));
}

inline NoteRecord todayNote(int n, Date createdAt, const QString& title = {})
{
    NoteRecord note;
    note.id = numberedID(n);
    // An empty title is replaced, so a test that wants a blank one must assign it afterwards.
    note.title = title.isEmpty() ? QStringLiteral("note %1").arg(n) : title;
    note.createdAt = createdAt;
    note.syncUpdatedAt = createdAt;
    return note;
}

inline ReminderTimerSession focusSession(int n, Date start, std::optional<Date> end)
{
    ReminderTimerSession session;
    // Offset by 1000 to keep session ids apart from those of low-numbered notes.
    session.id = numberedID(1000 + n);
    session.reminderID = QStringLiteral("r%1").arg(n);
    session.title = QStringLiteral("专注 %1").arg(n);
    session.startDate = start;
    // Without an end the field keeps its default, which marks the session as still running.
    if (end)
        session.endDate = *end;
    return session;
}

// Keeps the order of the notes, so a comparison also checks sorting.
inline QList<QUuid> idsOf(const QList<NoteRecord>& notes)
{
    QList<QUuid> ids;
    for (const NoteRecord& note : notes)
        ids.push_back(note.id);
    return ids;
}

/// Pins the app language for one test and restores the system choice after it.
class PinnedLanguage {
public:
    explicit PinnedLanguage(const QString& raw) { AppLanguage::save(raw); }
    // Writes the system choice and not the earlier value, so guards should not be nested.
    ~PinnedLanguage() { AppLanguage::save(QStringLiteral("system")); }
};

} // namespace pinwharf::test
