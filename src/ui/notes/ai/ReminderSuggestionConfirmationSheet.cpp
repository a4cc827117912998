#include "ui/notes/ai/ReminderSuggestionConfirmationSheet.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <cmath>

namespace pinwharf {
namespace {

/// The first full hour after `now`.
Date nextFullHour(Date now)
{
    const double unix = now.unixSeconds();
    return Date::fromUnixSeconds((std::floor(unix / 3600.0) + 1) * 3600.0);
}

} // namespace

ReminderSuggestionConfirmationSheet::ReminderSuggestionConfirmationSheet(NoteReminderSuggestion suggestion,
                                                                         ConfirmCallback onConfirm, Clock& clock,
                                                                         QWidget* parent)
    : QDialog(parent), m_suggestion(std::move(suggestion)), m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("reminderConfirmationSheet"));
    setWindowTitle(L(QStringLiteral("确认提醒")));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);

    auto* heading = new QLabel(L(QStringLiteral("确认提醒")), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(designFont(TextStyle::headline, QFont::DemiBold));
    layout->addWidget(heading);

    auto* title = new QLabel(m_suggestion.title, this);
    title->setObjectName(QStringLiteral("reminderTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(designFont(TextStyle::body));
    layout->addWidget(title);

    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(10);
    m_switch = new QCheckBox(L(QStringLiteral("提醒时间")), this);
    m_switch->setObjectName(QStringLiteral("dueDateSwitch"));
    m_switch->setChecked(m_suggestion.dueDate.has_value());
    dateRow->addWidget(m_switch);
    m_edit = new QDateTimeEdit(this);
    m_edit->setObjectName(QStringLiteral("dueDateEdit"));
    m_edit->setCalendarPopup(true);
    m_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    const Date start = m_suggestion.dueDate ? Date(*m_suggestion.dueDate) : nextFullHour(clock.now());
    m_edit->setDateTime(start.toDateTime());
    m_edit->setEnabled(m_switch->isChecked());
    dateRow->addWidget(m_edit, 1);
    layout->addLayout(dateRow);
    connect(m_switch, &QCheckBox::toggled, m_edit, &QWidget::setEnabled);
    connect(m_edit, &QDateTimeEdit::dateTimeChanged, this, [this] { m_dateEdited = true; });

    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(L(QStringLiteral("取消")), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_confirm = new QPushButton(L(QStringLiteral("添加提醒")), this);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setDefault(true);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    // Escape and closing the window reject the dialog too: neither calls back.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &ReminderSuggestionConfirmationSheet::confirm);
    setMinimumWidth(360);
}

std::optional<Date> ReminderSuggestionConfirmationSheet::chosenDueDate() const
{
    if (!m_switch->isChecked())
        return std::nullopt;
    // The edit holds whole minutes in local time; an untouched date goes back exactly as it came.
    if (m_suggestion.dueDate && !m_dateEdited)
        return Date(*m_suggestion.dueDate);
    return Date::fromDateTime(m_edit->dateTime());
}

void ReminderSuggestionConfirmationSheet::confirm()
{
    const std::optional<Date> date = chosenDueDate();
    const ConfirmCallback callback = m_onConfirm;
    accept();
    if (callback)
        callback(date);
}

} // namespace pinwharf
