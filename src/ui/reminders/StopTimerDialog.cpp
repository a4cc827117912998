/*
 * Puts the question of how to end a running timer in a window-modal message box and passes the
 * answer to a callback; a separate helper starts the model's stop operation. The box is opened
 * without blocking, so the caller gets control back before the user has chosen.
 */
#include "ui/reminders/StopTimerDialog.h"

#include "app/AppModel.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "ui/design/DesignSystem.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>

namespace pinwharf {

void openStopTimerDialog(QWidget* parent, const QString& message, std::function<void(StopTimerChoice)> done)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("stopTimerDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(L(QStringLiteral("结束计时")));
    box->setText(L(QStringLiteral("结束计时")));
    // The title inside it is the user's text: never read as markup.
    if (!message.isEmpty())
        setPlainInformativeText(*box, message);
    // This button and the next share AcceptRole, so the role can't tell them apart; the handler
    // below compares button pointers instead.
    QPushButton* complete = box->addButton(L(QStringLiteral("结束并完成待办")), QMessageBox::AcceptRole);
    complete->setObjectName(QStringLiteral("stopAndCompleteButton"));
    QPushButton* stopOnly = box->addButton(L(QStringLiteral("仅结束计时")), QMessageBox::AcceptRole);
    stopOnly->setObjectName(QStringLiteral("stopOnlyButton"));
    QPushButton* cancel = box->addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(complete);
    // Escape or closing the window counts as this button, which ends in the `cancel` answer.
    box->setEscapeButton(cancel);

    // The answer is given once, after the box has closed, whichever way it closed.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, complete, stopOnly, answered, done = std::move(done)] {
        if (*answered)
            return;
        *answered = true;
        QAbstractButton* clicked = box->clickedButton();
        // `cancel` is the fallback: a null or other clicked button never stops the timer.
        const StopTimerChoice choice = clicked == complete ? StopTimerChoice::stopAndComplete
                                       : clicked == stopOnly ? StopTimerChoice::stopOnly
                                                             : StopTimerChoice::cancel;
        if (done)
            done(choice);
    });
    box->open();
}

// Returns while the operation may still be running; detaching it means its outcome isn't reported
// here.
void stopTimerTask(AppModel& model, bool completeReminder)
{
    detach(model.stopReminderTimer(completeReminder));
}

} // namespace pinwharf
