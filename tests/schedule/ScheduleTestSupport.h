/*
 * Builds dates, schedule records and mouse input for the schedule tests. The date helpers turn a
 * civil day and a wall-clock time into a moment on a given calendar, and the record helpers fill
 * summaries with just the fields a test names. The mouse helpers send events straight to a widget,
 * so its handlers have run by the time they return.
 */
#pragma once

#include "model/ReminderRecords.h"
#include "platform/ZonedCalendar.h"

#include <gtest/gtest.h>

#include <QtCore/QDate>
#include <QtCore/QPointF>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace pinwharf::test {

inline ZonedCalendar shanghai(int firstWeekday = ZonedCalendar::kMonday)
{
    return ZonedCalendar("Asia/Shanghai", firstWeekday);
}

/// Local wall-clock time on `calendar`.
inline Date at(const ZonedCalendar& calendar, QDate day, int hour = 0, int minute = 0)
{
    // A calendar may have no moment for a wall-clock time. That is recorded as a failure, and the
    // default date returned lets the test run on to its end.
    const auto moment = calendar.moment(day, hour, minute);
    EXPECT_TRUE(moment.has_value()) << day.toString(Qt::ISODate).toStdString();
    return moment.value_or(Date());
}

inline CalendarEventSummary makeEvent(const QString& id, Date start, Date end, bool allDay = false,
                                      QList<FiniteDouble> color = {}, const QString& title = {})
{
    CalendarEventSummary e;
    e.id = id;
    // Without a title the id stands in, so a record is never shown blank by mistake.
    e.title = title.isEmpty() ? id : title;
    e.startDate = start;
    e.endDate = end;
    e.isAllDay = allDay;
    e.colorComponents = std::move(color);
    return e;
}

inline ReminderSummary makeReminder(const QString& id, std::optional<Date> due, const QString& title = {})
{
    ReminderSummary r;
    r.id = id;
    r.title = title.isEmpty() ? id : title;
    // Without a due date the field keeps its default, which makes an undated reminder.
    if (due)
        r.dueDate = *due;
    return r;
}

inline QStringList idsOf(const QList<CalendarEventSummary>& events)
{
    QStringList ids;
    for (const auto& e : events)
        ids << e.id;
    return ids;
}

inline QStringList idsOf(const QList<ReminderSummary>& reminders)
{
    QStringList ids;
    for (const auto& r : reminders)
        ids << r.id;
    return ids;
}

/// One mouse event as the window system delivers it.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF pos)
{
    // Qt reports the buttons still held after the event: none once the left one is released.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void click(QWidget* widget, QPointF pos)
{
    sendMouse(widget, QEvent::MouseButtonPress, pos);
    sendMouse(widget, QEvent::MouseButtonRelease, pos);
}

/// Qt 6 delivers a double click as press, release, press, double click, release.
inline void doubleClick(QWidget* widget, QPointF pos)
{
    click(widget, pos);
    sendMouse(widget, QEvent::MouseButtonPress, pos);
    sendMouse(widget, QEvent::MouseButtonDblClick, pos);
    sendMouse(widget, QEvent::MouseButtonRelease, pos);
}

} // namespace pinwharf::test
