/*
 * Asks the user to confirm a reminder and an optional due date, then passes the result to a
 * callback. The constructor settles m_start, either the suggested date or the same wall time
 * tomorrow, and fills the pickers from it in the zone of m_calendar. The switch only shows or
 * hides the picker row; its state is read when confirm calls chosenDueDate. m_dateEdited decides
 * whether that returns m_start untouched or a moment built from the pickers, so it must stay false
 * until a picker changes. The small widgets before the dialog draw its decorations.
 */
#include "ui/notes/ai/ReminderSuggestionConfirmationSheet.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/PageBackground.h"
#include "ui/notes/editor/EditorSymbols.h"
#include "ui/settings/SettingsSwitch.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>

namespace pinwharf {
namespace {

/// The due-date group: a rounded block of the regular material.
class ConfirmationDateGroup : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The one-pixel outline is centred on the path, so the half-pixel inset keeps it whole
        // inside the widget instead of clipping its outer half.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(shape, schemeColors(this).regularMaterial);
        p.setPen(QPen(schemeColors(this).quaternary, 1));
        p.drawPath(shape);
    }
};

class ConfirmationDivider : public QWidget {
public:
    explicit ConfirmationDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), withOpacity(schemeColors(this).quaternary, 0.6));
    }
};

class ConfirmationSymbolTile : public QWidget {
public:
    explicit ConfirmationSymbolTile(QWidget* parent) : QWidget(parent) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 9, 9);
        p.fillPath(shape, withOpacity(AppColor::appAccent(), 0.10));
        const QPixmap symbol = symbolPixmap(QStringLiteral("calendar.badge.plus"), 18, AppColor::appAccent(),
                                            devicePixelRatioF());
        // The pixmap's size counts device pixels, so it is divided by the ratio before centring:
        // 36 pixels at ratio 2 are 18 logical ones, and the symbol starts at (36 - 18) / 2 = 9.
        const QSizeF logical = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        p.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), symbol);
    }
};

class ConfirmationClockSymbol : public QWidget {
public:
    explicit ConfirmationClockSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintEditorSymbol(p, QStringLiteral("clock"), QRectF(rect()), palette().color(QPalette::WindowText), 16);
    }
};

QDateTime confirmationDateInZone(Date date, const ZonedCalendar& calendar)
{
    return date.toDateTime(QTimeZone(calendar.timeZoneId()));
}

/// `now` one calendar day later at the same wall time; a wall time the clocks skip that day is read with the
/// offset before the change, which moves it forward by the gap.
std::optional<Date> confirmationTomorrow(Date now, const ZonedCalendar& calendar)
{
    const QTimeZone zone(calendar.timeZoneId());
    const QDateTime local = confirmationDateInZone(now, calendar);
    // The day is added to the calendar date, not 24 hours to the instant, so 09:00 stays 09:00
    // across a clock change.
    const QDate day = local.date().addDays(1);
    const QTime time = local.time();
    const QDateTime exact(day, time, zone);
    // A skipped time may come out invalid or moved to another time, so the result is compared with
    // the day and time asked for before it is accepted.
    if (exact.isValid() && exact.date() == day && exact.time() == time)
        return Date::fromDateTime(exact);
    // Supplies the offset before the change for a gap later in the day. Without a valid midnight
    // there is no offset to use, and the constructor falls back on now.
    const QDateTime midnight(day, QTime(0, 0), zone);
    if (!midnight.isValid())
        return std::nullopt;
    const int offsetBefore = zone.offsetFromUtc(midnight);
    // Reads the wall time as if it were UTC, then takes off the old offset to get the instant.
    // With +1 h before the change, 02:30 becomes 01:30 UTC, which the zone, by then at +2 h, shows
    // as 03:30.
    return Date::fromDateTime(QDateTime(day, time, Qt::UTC).addSecs(-offsetBefore));
}

/// The locale's long date without the weekday: month names in the app language, short enough for one row.
QString confirmationDateFormat(const QLocale& locale)
{
    // Takes the commas and spaces around the weekday with it and leaves one space, so the parts on
    // either side stay apart: "dddd, MMMM d, yyyy" becomes " MMMM d, yyyy", and the trim drops the
    // leading space.
    static const QRegularExpression weekday(QStringLiteral("\\s*,?\\s*dddd\\s*,?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(weekday, QStringLiteral(" "));
    return format.trimmed();
}

} // namespace

// Returns text that fits unchanged; otherwise searches by halves for the longest prefix that fits
// together with its ellipsis. The search relies on a longer prefix not needing fewer lines. If no
// prefix fits, low stays 0 and the ellipsis stands alone.
QString textLimitedToLines(const QString& text, const QFont& font, int width, int lines)
{
    const auto lineCount = [&](const QString& candidate) {
        QTextLayout layout(candidate, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width decides how much text the line takes, so it must be set before the next
            // createLine continues from its end.
            line.setLineWidth(width);
            ++count;
        }
        layout.endLayout();
        return count;
    };
    if (lineCount(text) <= lines)
        return text;
    // The longest prefix that still fits with the ellipsis.
    qsizetype low = 0, high = text.size();
    while (low < high) {
        // Rounds up so that low = mid makes progress: with low 4 and high 5, mid is 5, while
        // rounding down would give 4 again and the loop would not end.
        const qsizetype mid = (low + high + 1) / 2;
        if (lineCount(text.left(mid).trimmed() + QChar(0x2026)) <= lines)
            low = mid;
        else
            high = mid - 1;
    }
    return text.left(low).trimmed() + QChar(0x2026);
}

ReminderSuggestionConfirmationSheet::ReminderSuggestionConfirmationSheet(NoteReminderSuggestion suggestion,
                                                                         ConfirmCallback onConfirm, Clock& clock,
                                                                         QWidget* parent, ZonedCalendar calendar)
    : QDialog(parent), m_suggestion(std::move(suggestion)), m_onConfirm(std::move(onConfirm)),
      m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("reminderConfirmationSheet"));
    setWindowTitle(L(QStringLiteral("确认提醒")));
    setModal(true);
    setFixedWidth(kWidth);
    if (m_suggestion.dueDate) {
        m_start = Date(*m_suggestion.dueDate);
    } else {
        // One calendar day on at the same wall time; a time the clocks skip moves forward by the gap
        // (02:30 on the night summer time starts is 03:30).
        const Date now = clock.now();
        m_start = confirmationTomorrow(now, m_calendar).value_or(now);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    // Keeps the window at the size its contents ask for, so it shrinks and grows again as the
    // due-date row is hidden and shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Header: the symbol tile beside the heading and the reminder's title.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new ConfirmationSymbolTile(this), 0, Qt::AlignTop);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(5);
    auto* heading = new QLabel(L(QStringLiteral("确认提醒")), this);
    heading->setObjectName(QStringLiteral("confirmationHeading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(designFont(TextStyle::title3, QFont::DemiBold));
    headings->addWidget(heading);
    // The room beside the tile: 416 less two margins of 20, the tile's 36 and the spacing of 12 is
    // 328. The title is cut for this width and the label fixed to it, so both work with the same
    // measure.
    const int titleWidth = kWidth - 40 - 36 - 12;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("reminderTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(designFont(TextStyle::body));
    m_title->setForegroundRole(QPalette::PlaceholderText);
    m_title->setFixedWidth(titleWidth);
    m_title->setText(textLimitedToLines(m_suggestion.title, m_title->font(), titleWidth, kTitleLines));
    m_title->setToolTip(plainTextToolTip(m_suggestion.title));
    m_title->setAccessibleName(m_suggestion.title);
    headings->addWidget(m_title);
    header->addLayout(headings, 1);
    layout->addLayout(header);

    // The due-date group.
    auto* group = new ConfirmationDateGroup(this);
    group->setObjectName(QStringLiteral("dueDateGroup"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(14, 0, 14, 0);
    groupLayout->setSpacing(0);
    auto* switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(0, 9, 0, 9);
    switchRow->setSpacing(8);
    switchRow->addWidget(new ConfirmationClockSymbol(group));
    auto* switchLabel = new QLabel(L(QStringLiteral("设置到期日")), group);
    switchLabel->setTextFormat(Qt::PlainText);
    switchRow->addWidget(switchLabel);
    switchRow->addStretch(1);
    auto* toggle = new SettingsSwitch(group);
    toggle->setObjectName(QStringLiteral("dueDateSwitch"));
    toggle->setAccessibleName(L(QStringLiteral("设置到期日")));
    toggle->setChecked(m_suggestion.dueDate.has_value());
    switchLabel->setBuddy(toggle);
    m_switch = toggle;
    switchRow->addWidget(toggle);
    groupLayout->addLayout(switchRow);
    m_divider = new ConfirmationDivider(group);
    groupLayout->addWidget(m_divider);
    m_dueRow = new QWidget(group);
    m_dueRow->setObjectName(QStringLiteral("dueDateRow"));
    auto* dueLayout = new QHBoxLayout(m_dueRow);
    dueLayout->setContentsMargins(0, 9, 0, 9);
    dueLayout->setSpacing(8);
    auto* dueLabel = new QLabel(L(QStringLiteral("到期时间")), m_dueRow);
    dueLabel->setTextFormat(Qt::PlainText);
    dueLayout->addWidget(dueLabel);
    dueLayout->addStretch(1);
    // The pickers speak the app language, whatever the desktop's.
    const QLocale locale = AppLanguage::current().locale();
    const QDateTime start = confirmationDateInZone(m_start, m_calendar);
    m_dateEdit = new QDateEdit(m_dueRow);
    m_dateEdit->setObjectName(QStringLiteral("dueDateEdit"));
    m_dateEdit->setLocale(locale);
    m_dateEdit->setDisplayFormat(confirmationDateFormat(locale));
    m_dateEdit->setCalendarPopup(true);
    m_dateEdit->setDate(start.date());
    m_dateEdit->setAccessibleName(L(QStringLiteral("日期")));
    m_timeEdit = new QTimeEdit(m_dueRow);
    m_timeEdit->setObjectName(QStringLiteral("dueTimeEdit"));
    m_timeEdit->setLocale(locale);
    // Hours and minutes only: the reminder is set to the minute.
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    // "HH:mm:ss" becomes "HH:mm"; a format without seconds passes unchanged.
    m_timeEdit->setDisplayFormat(locale.timeFormat(QLocale::ShortFormat).remove(seconds));
    m_timeEdit->setTime(QTime(start.time().hour(), start.time().minute()));
    m_timeEdit->setAccessibleName(L(QStringLiteral("时间")));
    dueLayout->addWidget(m_dateEdit);
    dueLayout->addWidget(m_timeEdit);
    dueLabel->setBuddy(m_dateEdit);
    groupLayout->addWidget(m_dueRow);
    layout->addWidget(group);
    // The switch got its state before its signal is connected, so the row's first visibility has
    // to be applied by hand.
    showDueDate(toggle->isChecked());
    connect(toggle, &QAbstractButton::toggled, this, &ReminderSuggestionConfirmationSheet::showDueDate);
    // Connected only after the pickers got their first values. Otherwise setDate and setTime could
    // already count as edits, and an untouched suggested date would lose its seconds.
    connect(m_dateEdit, &QDateEdit::dateChanged, this, [this] { m_dateEdited = true; });
    connect(m_timeEdit, &QTimeEdit::timeChanged, this, [this] { m_dateEdited = true; });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(L(QStringLiteral("取消")), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // An auto-default button becomes the default while it has focus; with that off, Return keeps
    // confirming.
    m_cancel->setAutoDefault(false);
    m_cancel->setMinimumHeight(30);
    buttons->addWidget(m_cancel);
    m_confirm = new QPushButton(L(QStringLiteral("添加提醒")), this);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setDefault(true);
    m_confirm->setMinimumHeight(30);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    // Escape and closing the window reject the dialog: neither calls back.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &ReminderSuggestionConfirmationSheet::confirm);
}

void ReminderSuggestionConfirmationSheet::showDueDate(bool on)
{
    // Switching off keeps the pickers' date for switching on again.
    m_divider->setVisible(on);
    m_dueRow->setVisible(on);
}

std::optional<Date> ReminderSuggestionConfirmationSheet::chosenDueDate() const
{
    if (!m_switch->isChecked())
        return std::nullopt;
    // Untouched pickers give back m_start itself, so a suggested 15:20:45 is not cut to 15:20. The
    // flag is not cleared when the user turns a picker back; from then on the pickers decide, and
    // m_start serves only if the calendar has no moment for their values.
    if (!m_dateEdited)
        return m_start;
    const QTime time = m_timeEdit->time();
    return m_calendar.moment(m_dateEdit->date(), time.hour(), time.minute()).value_or(m_start);
}

void ReminderSuggestionConfirmationSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPageBackground(p, QRectF(rect()), colorSchemeOf(this), DesignEnvironment::reduceTransparency());
}

void ReminderSuggestionConfirmationSheet::confirm()
{
    // The date and the callback are copied before accept, whose signals may lead to the dialog
    // being destroyed; after it only these local copies are used. The callback therefore runs when
    // the sheet has already been accepted.
    const std::optional<Date> date = chosenDueDate();
    const ConfirmCallback callback = m_onConfirm;
    accept();
    if (callback)
        callback(date);
}

} // namespace pinwharf
