/*
 * Builds the reminder rows of a collection page from scratch on every call. The old rows go first,
 * then the list becomes either a single hint or a row per reminder, in the order given. A row
 * pairs a status symbol with a title and at most one caption line below it. Nothing is connected
 * to the rows, so data only flows in.
 */
#include "ui/collections/detail/CollectionRemindersCard.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"

#include <QtWidgets/QBoxLayout>

namespace pinwharf {

CollectionRemindersCard::CollectionRemindersCard(QWidget* parent)
    : CollectionCardFrame(QStringLiteral("提醒事项"), QStringLiteral("checklist"), {}, parent)
{
    setObjectName(QStringLiteral("collectionRemindersCard"));
}

void CollectionRemindersCard::setReminders(const QList<CollectionReminder>& reminders)
{
    // Clearing before the empty check makes a later call replace the earlier rows or hint instead
    // of adding to them.
    clearRows();
    if (reminders.isEmpty()) {
        addEmptyHint(QStringLiteral("这个合集还没有关联提醒"));
        return;
    }
    // The colours are read here and copied into the labels, so a change of palette needs another
    // call to show.
    const SchemeColors& colors = schemeColors(this);
    for (const CollectionReminder& reminder : reminders) {
        auto* row = new QWidget(body());
        row->setObjectName(QStringLiteral("collectionReminderRow"));
        row->setProperty("reminderID", reminder.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(10);
        QLabel* status = reminder.isCompleted
            ? makeCollectionSymbol(QStringLiteral("checkmark.circle.fill"), 18, colors.green, row)
            : makeCollectionSymbol(QStringLiteral("circle"), 18, AppColor::appAccent(), row);
        status->setObjectName(reminder.isCompleted ? QStringLiteral("completedSymbol") : QStringLiteral("openSymbol"));
        line->addWidget(status, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel* title = makeCollectionLabel(reminder.title, TextStyle::subheadline, QFont::Medium, colors.primary, row);
        title->setObjectName(QStringLiteral("reminderTitle"));
        // The font is taken as a copy, changed and set back, which keeps the size and weight
        // chosen for the label.
        if (reminder.isCompleted) {
            QFont font = title->font();
            font.setStrikeOut(true);
            title->setFont(font);
        }
        texts->addWidget(title);
        // The suggestion case is tested first: a proposal that also has a due date shows only
        // "待确认". A reminder with neither gets no caption.
        if (reminder.isSuggestion) {
            QLabel* pending = makeCollectionLabel(L(QStringLiteral("待确认")), TextStyle::caption, QFont::Normal, colors.orange, row);
            pending->setObjectName(QStringLiteral("reminderPending"));
            texts->addWidget(pending);
        } else if (reminder.dueDate) {
            QLabel* due = makeCollectionLabel(formatLongDateTime(*reminder.dueDate), TextStyle::caption, QFont::Normal,
                                              colors.secondary, row);
            due->setObjectName(QStringLiteral("reminderDueDate"));
            texts->addWidget(due);
        }
        line->addLayout(texts, 1);
        rows()->addWidget(row);
    }
}

} // namespace pinwharf
