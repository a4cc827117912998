/*
 * Builds the event form, keeps its edits in a few plain values and writes them to the calendar in
 * coroutines that can outlive the window. The chosen start, end and calendar id live in members;
 * the pickers are refilled from these after a change, and the members, not the pickers, go into
 * the write. The constructor fills the form from the loaded event or from a proposal; saving then
 * copies the form and starts a detached write. Deleting asks for confirmation before its own
 * write. Both writes hold a guarded pointer to the window and test it after waiting.
 */
#include "ui/schedule/CalendarEventEditor.h"

#include "app/AppMessages.h"
#include "platform/AppLanguage.h"
#include "platform/EventStore.h"
#include "reminders/ReminderServiceContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"

#include <QtCore/QTimeZone>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace pinwharf {
namespace {

// The shortest length a new event is stored with, applied in createEditorEvent.
constexpr double kEditorMinimumEventSeconds = 60;

// The common minimum width lines up the fields of the labelled rows as long as their texts fit
// into it.
QLabel* editorRowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(48);
    return label;
}

/// Creates the new event in the store under the store's write turn.
QCoro::Task<ReminderServiceResult<>> createEditorEvent(std::shared_ptr<ReminderServiceContext> context,
                                                       EventKitReminderService service, CalendarEventSummary form)
{
    QCoro::Task<ReminderServiceResult<AsyncMutex::Guard>> beginning = service.beginNewEventWrite();
    // The guard stays in this coroutine's frame until it returns, so the calendar lookup and the
    // save happen in one write turn. If it were released earlier, another writer could come
    // between them.
    const ReminderServiceResult<AsyncMutex::Guard> turn = co_await std::move(beginning);
    if (!turn)
        co_return std::unexpected(turn.error());
    // This reference is obtained from the context; the shared pointer taken by value keeps the
    // context alive across the waits below.
    EventStore& store = context->sharedEventStore();
    std::optional<EventCalendar> target;
    // The chosen calendar may have gone, or may not take events. It is then dropped and the
    // store's default calendar for events is asked for instead.
    if (!form.calendarID.isEmpty()) {
        QCoro::Task<std::optional<EventCalendar>> looking = store.calendar(form.calendarID);
        target = co_await std::move(looking);
        if (target && !target->allows(EventEntityType::event))
            target.reset();
    }
    if (!target) {
        QCoro::Task<std::optional<EventCalendar>> asking = store.defaultCalendarForNewItems(EventEntityType::event);
        target = co_await std::move(asking);
    }
    // Neither the chosen calendar nor a default one could be had: nothing is written and the
    // caller gets an error to show.
    if (!target)
        co_return std::unexpected(ReminderServiceError(ReminderAccessError::noEventCalendar));
    EventItem item = EventStore::newEvent(*target);
    item.title = form.title;
    item.notes = form.notes.trimmed();
    item.start = form.startDate.value();
    // A length below one minute is raised to it: 09:00 to 09:00 is stored as 09:00 to 09:01, while
    // 09:00 to 10:00 keeps its 3600 seconds.
    item.end = item.start + std::max(form.endDate.value() - form.startDate.value(), kEditorMinimumEventSeconds);
    item.isAllDay = form.isAllDay;
    QCoro::Task<EventStoreResult<EventItem>> saving = store.saveEvent(item, true);
    const EventStoreResult<EventItem> saved = co_await std::move(saving);
    if (!saved)
        co_return std::unexpected(ReminderServiceError(saved.error()));
    co_return ReminderServiceResult<>();
}

} // namespace

// The fields get their first values before their change signals are connected, so filling them
// here runs no handler. The three calls at the end then bring pickers, save button and notes
// height in step with the state.
CalendarEventEditor::CalendarEventEditor(Environment environment, QWidget* parent)
    : QDialog(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("calendarEventEditor"));
    const bool editing = m_env.event.has_value();
    const QString heading = editing ? L(QStringLiteral("编辑日程")) : L(QStringLiteral("新建日程"));
    setWindowTitle(heading);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    // A sheet is a window of its own and takes no locale from the page: the pickers' calendars follow the app
    // language, as every date shown does.
    setLocale(AppLanguage::current().locale());

    // Edits go into these members and leave the loaded event in m_env as it was; readForm later
    // lays them over a copy of it.
    if (editing) {
        m_startDate = m_env.event->startDate.value();
        m_endDate = m_env.event->endDate.value();
        m_calendarID = m_env.event->calendarID;
    } else {
        m_startDate = proposedStart(m_env.initialDate, m_env.calendar);
        m_endDate = m_startDate + 3600.0;
        // With no calendars offered the id stays empty, which keeps the save button disabled.
        m_calendarID = m_env.calendars.isEmpty() ? QString() : m_env.calendars.constFirst().id;
    }

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto* headingLabel = new QLabel(heading, this);
    headingLabel->setTextFormat(Qt::PlainText);
    headingLabel->setFont(designFont(TextStyle::title2, QFont::DemiBold));
    stack->addWidget(headingLabel);

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("eventTitle"));
    m_title->setPlaceholderText(L(QStringLiteral("标题")));
    m_title->setAccessibleName(L(QStringLiteral("标题")));
    if (editing)
        m_title->setText(m_env.event->title);
    stack->addWidget(m_title);

    auto* calendarRow = new QHBoxLayout;
    calendarRow->addWidget(editorRowLabel(L(QStringLiteral("日历")), this));
    m_calendarPicker = new QComboBox(this);
    m_calendarPicker->setObjectName(QStringLiteral("eventCalendar"));
    m_calendarPicker->setAccessibleName(L(QStringLiteral("日历")));
    for (const CalendarSourceSummary& source : std::as_const(m_env.calendars))
        m_calendarPicker->addItem(source.title, source.id);
    // A calendar not offered (a read-only one) stays chosen without an entry showing it.
    m_calendarPicker->setCurrentIndex(m_calendarPicker->findData(m_calendarID));
    calendarRow->addWidget(m_calendarPicker, 1);
    stack->addLayout(calendarRow);

    m_allDay = new QCheckBox(L(QStringLiteral("全天")), this);
    m_allDay->setObjectName(QStringLiteral("eventAllDay"));
    m_allDay->setChecked(editing && m_env.event->isAllDay);
    stack->addWidget(m_allDay);

    // The picker comes in as a reference to the member pointer, so one piece of code creates both
    // pickers and stores each in its own member.
    const auto pickerRow = [this, stack](const QString& text, QDateTimeEdit*& picker, const char* name) {
        auto* row = new QHBoxLayout;
        row->addWidget(editorRowLabel(text, this));
        picker = new QDateTimeEdit(this);
        picker->setObjectName(QString::fromLatin1(name));
        picker->setAccessibleName(text);
        picker->setCalendarPopup(true);
        row->addWidget(picker, 1);
        stack->addLayout(row);
    };
    pickerRow(L(QStringLiteral("开始")), m_startPicker, "eventStart");
    pickerRow(L(QStringLiteral("结束")), m_endPicker, "eventEnd");

    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("eventNotes"));
    m_notes->setPlaceholderText(L(QStringLiteral("备注")));
    m_notes->setAccessibleName(L(QStringLiteral("备注")));
    // Tab moves on to the next control instead of typing a tab character into the notes.
    m_notes->setTabChangesFocus(true);
    if (editing)
        m_notes->setPlainText(m_env.event->notes);
    stack->addWidget(m_notes);

    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("eventFailure"));
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    m_failure->setFont(designFont(TextStyle::subheadline));
    m_failure->hide();
    auto* failureRow = new QHBoxLayout;
    auto* failureIcon = new QLabel(this);
    failureIcon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, schemeColors(this).red,
                                        devicePixelRatioF()));
    // setFailure finds the icon by this object name, so the two strings must stay the same.
    failureIcon->setObjectName(QStringLiteral("eventFailureIcon"));
    failureIcon->hide();
    failureRow->addWidget(failureIcon, 0, Qt::AlignTop);
    failureRow->addWidget(m_failure, 1);
    stack->addLayout(failureRow);

    auto* buttons = new QHBoxLayout;
    if (editing) {
        m_delete = new QPushButton(L(QStringLiteral("删除日程")), this);
        m_delete->setObjectName(QStringLiteral("eventDelete"));
        // An auto-default button becomes the dialog's default when it has the focus, and Enter
        // would then press it.
        m_delete->setAutoDefault(false);
        QPalette palette = m_delete->palette();
        palette.setColor(QPalette::ButtonText, schemeColors(this).red);
        m_delete->setPalette(palette);
        connect(m_delete, &QPushButton::clicked, this, &CalendarEventEditor::askToDelete);
        buttons->addWidget(m_delete);
    }
    buttons->addStretch(1);
    m_cancel = new QPushButton(L(QStringLiteral("取消")), this);
    m_cancel->setObjectName(QStringLiteral("eventCancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(L(QStringLiteral("保存")), this);
    m_save->setObjectName(QStringLiteral("eventSave"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &CalendarEventEditor::save);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    connect(m_title, &QLineEdit::textChanged, this, &CalendarEventEditor::updateSaveButton);
    // `activated` is emitted for a choice by the user, not for setCurrentIndex, so a calendar
    // without an entry keeps its id until another one is picked.
    connect(m_calendarPicker, &QComboBox::activated, this, [this](int index) {
        m_calendarID = m_calendarPicker->itemData(index).toString();
        updateSaveButton();
    });
    connect(m_allDay, &QCheckBox::toggled, this, &CalendarEventEditor::updatePickers);
    connect(m_startPicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& shown) {
        if (m_filling)
            return;
        // Moving the start moves the end with it: the event keeps its length.
        const double duration = m_endDate - m_startDate;
        m_startDate = pickedMoment(shown, m_startDate);
        // The length was measured before the start changed; measured now it would include the move
        // itself. An event from 14:00 to 15:30 moved to 10:00 thus ends at 11:30.
        m_endDate = m_startDate + duration;
        updatePickers();
    });
    connect(m_endPicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& shown) {
        if (m_filling)
            return;
        // The picker's own minimum is not enough in the all-day form, where it is midnight. With a
        // start at 22:00 and an end at 01:00 the next day, picking the start's day gives 01:00 on
        // that day, which is raised to 22:00.
        m_endDate = std::max(pickedMoment(shown, m_endDate), m_startDate);
        updatePickers();
    });
    connect(m_notes, &QPlainTextEdit::textChanged, this, &CalendarEventEditor::fitNotesHeight);
    // However the sheet is finished, a delete question still open is closed with it.
    connect(this, &CalendarEventEditor::finished, this, [this] {
        if (m_confirmation)
            m_confirmation->close();
    });

    updatePickers();
    updateSaveButton();
    fitNotesHeight();
}

CalendarEventEditor::~CalendarEventEditor() = default;

Date CalendarEventEditor::proposedStart(Date initialDate, const ZonedCalendar& calendar)
{
    // The calendar moves a skipped 09:00 to the next valid time and takes the first of a doubled one.
    return calendar.moment(calendar.day(initialDate), 9, 0).value_or(initialDate);
}

QDateTime CalendarEventEditor::shownDateTime(Date moment) const
{
    // The pickers show the calendar's wall-clock time, whatever zone the process runs in.
    const QDateTime zoned = moment.toDateTime(QTimeZone(m_env.calendar.timeZoneId()));
    // Date and time are carried over without their zone, so the widget does not convert them:
    // 01:00 UTC in a UTC+8 calendar is shown as 09:00. pickedMoment goes the opposite way.
    return QDateTime(zoned.date(), zoned.time());
}

// Turns what a picker shows back into a moment in the calendar's zone. `stored` is the moment
// being replaced, and also the answer when the calendar cannot form the picked one.
Date CalendarEventEditor::pickedMoment(const QDateTime& shown, Date stored) const
{
    const QDate day = shown.date();
    if (m_allDay->isChecked()) {
        // Only the day was picked: the stored time of day stays, to the second.
        const QTime time = shownDateTime(stored).time();
        // With 09:00:30 stored on the 3rd, picking the 5th asks for 09:00 on the 5th and then adds
        // the 30 seconds again.
        const std::optional<Date> moment = m_env.calendar.moment(day, time.hour(), time.minute());
        return moment ? *moment + double(time.second()) : stored;
    }
    const QTime time = shown.time();
    // Hour and minute alone are passed on, so the seconds of the earlier moment are not carried
    // over.
    return m_env.calendar.moment(day, time.hour(), time.minute()).value_or(stored);
}

// Shows the stored dates in both pickers. It runs at construction, when all-day is toggled and
// after a picker edit, so a value that a handler corrected becomes visible too.
void CalendarEventEditor::updatePickers()
{
    // Changing formats, limits and values can emit dateTimeChanged. Without this flag the handlers
    // would write half-filled values into the dates and call this method again.
    m_filling = true;
    const QString format = m_allDay->isChecked() ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm");
    m_startPicker->setDisplayFormat(format);
    m_endPicker->setDisplayFormat(format);
    const QDateTime start = shownDateTime(m_startDate);
    m_startPicker->setDateTime(start);
    // The old minimum has to go before the end is set. After a one-hour event moves from 14:00 to
    // 10:00 its end is 11:00, which a remaining minimum of 14:00 would push up to 14:00.
    m_endPicker->clearMinimumDateTime();
    m_endPicker->setDateTime(shownDateTime(m_endDate));
    // Midnight as the all-day limit lets the start's own day be chosen as the end, whatever time
    // of day the start has.
    m_endPicker->setMinimumDateTime(m_allDay->isChecked() ? QDateTime(start.date(), QTime(0, 0)) : start);
    m_filling = false;
}

void CalendarEventEditor::updateSaveButton()
{
    // A title of blanks counts as empty, though a title is passed on as typed. save() tests this
    // button state, so a second call during a write does nothing.
    m_save->setEnabled(!m_title->text().trimmed().isEmpty() && !m_calendarID.isEmpty() && !m_isSaving);
}

void CalendarEventEditor::fitNotesHeight()
{
    const QFontMetrics metrics(m_notes->font());
    // A plain-text edit's document gives its height in lines, not pixels. Four lines of 16 pixels
    // with a 1-pixel frame and a margin of 4 make 64 + 2 + 8 = 74; text beyond six lines scrolls.
    const int lines = std::clamp(int(m_notes->document()->size().height()), 3, 6);
    const int frame = 2 * m_notes->frameWidth() + int(m_notes->document()->documentMargin() * 2);
    m_notes->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

void CalendarEventEditor::setFailure(const QString& message)
{
    m_failureMessage = message;
    m_failure->setText(message);
    m_failure->show();
    if (auto* icon = findChild<QLabel*>(QStringLiteral("eventFailureIcon")))
        icon->show();
    QPalette palette = m_failure->palette();
    // The red is looked up at each failure, so it belongs to the colour scheme in force at that
    // time.
    palette.setColor(QPalette::WindowText, schemeColors(this).red);
    m_failure->setPalette(palette);
}

CalendarEventSummary CalendarEventEditor::readForm() const
{
    // Starting from the loaded event keeps what the form has no field for, such as the id.
    CalendarEventSummary form = m_env.event.value_or(CalendarEventSummary{});
    form.title = m_title->text();
    form.notes = m_notes->toPlainText();
    form.startDate = m_startDate;
    form.endDate = m_endDate;
    form.isAllDay = m_allDay->isChecked();
    form.calendarID = m_calendarID;
    return form;
}

void CalendarEventEditor::save()
{
    if (!m_save->isEnabled())
        return;
    // Set before the button is refreshed, so the button is already disabled when the write starts.
    m_isSaving = true;
    updateSaveButton();
    // The form is read once, now: later edits do not reach the stored event.
    detach(runSave(QPointer<CalendarEventEditor>(this), m_env, readForm()));
}

// Static and with arguments by value: the sheet may be deleted during a wait, and the coroutine
// still owns all that the write and the callback need.
QCoro::Task<void> CalendarEventEditor::runSave(QPointer<CalendarEventEditor> editor, Environment env,
                                               CalendarEventSummary form)
{
    ReminderServiceResult<> saved;
    if (env.event) {
        QCoro::Task<ReminderServiceResult<>> saving = env.service.saveCalendarEvent(form);
        saved = co_await std::move(saving);
    } else {
        QCoro::Task<ReminderServiceResult<>> creating = createEditorEvent(env.service.context(), env.service, form);
        saved = co_await std::move(creating);
    }
    if (saved) {
        // The calendar has changed whether or not the sheet still exists, so the callback does not
        // depend on it. Testing the pointer afterwards also covers a callback that deletes the
        // sheet.
        if (env.onSave)
            env.onSave();
        if (editor)
            editor->accept();
        co_return;
    }
    if (!editor)
        co_return;
    // The typed values stay in the form, and the enabled button allows another try. After a
    // success the flag stays set, as the sheet is closing.
    editor->m_isSaving = false;
    editor->updateSaveButton();
    editor->setFailure(fillArgument(L(QStringLiteral("没能保存到日历：%@")), saved.error().localizedDescription()));
}

void CalendarEventEditor::askToDelete()
{
    // The guarded pointer turns null once the box has deleted itself on closing, so one question
    // is open at a time and a later click can ask again.
    if (!m_env.event || m_confirmation)
        return;
    auto* confirmation = new QMessageBox(this);
    confirmation->setObjectName(QStringLiteral("eventDeleteConfirmation"));
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    confirmation->setTextFormat(Qt::PlainText);
    confirmation->setIcon(QMessageBox::Warning);
    confirmation->setWindowTitle(L(QStringLiteral("删除这个日程？")));
    confirmation->setText(L(QStringLiteral("删除这个日程？")));
    confirmation->setInformativeText(L(QStringLiteral("会从系统日历里一起删除，删除后无法撤销。")));
    QPushButton* remove = confirmation->addButton(L(QStringLiteral("删除日程")), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    QPushButton* cancel = confirmation->addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    // Enter therefore cancels, and deleting takes a deliberate choice.
    confirmation->setDefaultButton(cancel);
    connect(confirmation, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        if (button == remove)
            confirmDelete();
    });
    m_confirmation = confirmation;
    // open() returns at once; the answer arrives later through buttonClicked.
    confirmation->open();
}

void CalendarEventEditor::confirmDelete()
{
    if (!m_env.event)
        return;
    // The coroutine gets copies of the service, id and callback, since it may run on after the
    // sheet is gone.
    detach(runDelete(QPointer<CalendarEventEditor>(this), m_env.service, m_env.event->id, m_env.onSave));
}

QCoro::Task<void> CalendarEventEditor::runDelete(QPointer<CalendarEventEditor> editor, EventKitReminderService service,
                                                 QString eventID, std::function<void()> onSave)
{
    QCoro::Task<ReminderServiceResult<>> deleting = service.deleteCalendarEvent(eventID);
    const ReminderServiceResult<> deleted = co_await std::move(deleting);
    if (deleted) {
        if (onSave)
            onSave();
        if (editor)
            editor->accept();
        co_return;
    }
    // No flag has to be reset here: the sheet stays open with its edits and shows the reason.
    if (editor)
        editor->setFailure(fillArgument(L(QStringLiteral("没能删除日程：%@")), deleted.error().localizedDescription()));
}

} // namespace pinwharf
