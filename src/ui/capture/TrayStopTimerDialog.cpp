/*
 * Asks how a running timer should end and passes the answer to a callback. The function returns
 * while the dialog is still open; the box owns itself and is deleted on closing, and the callback
 * travels inside the connection to its finished signal.
 */
#include "ui/capture/TrayStopTimerDialog.h"

#include "platform/AppLanguage.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace pinwharf {

void openStopTimerDialog(QWidget* parent, const QString& message, std::function<void(StopTimerChoice)> done)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(L(QStringLiteral("结束计时")));
    box->setTextFormat(Qt::PlainText);
    // One plain-text label: the informative text would guess rich text.
    box->setText(message.isEmpty() ? L(QStringLiteral("结束计时"))
                                   : L(QStringLiteral("结束计时")) + QStringLiteral("\n\n") + message);
    QPushButton* complete = box->addButton(L(QStringLiteral("结束并完成待办")), QMessageBox::AcceptRole);
    QPushButton* stopOnly = box->addButton(L(QStringLiteral("仅结束计时")), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    // Pressing Enter straight away therefore leaves the timer running.
    box->setDefaultButton(cancel);
    // The signal's result code is ignored and the clicked button compared instead. Anything that
    // is neither of the two stop buttons, including no button at all, counts as cancel.
    QObject::connect(box, &QMessageBox::finished, box, [box, complete, stopOnly, done = std::move(done)] {
        const QAbstractButton* clicked = box->clickedButton();
        const StopTimerChoice choice = clicked == complete ? StopTimerChoice::stopAndComplete
            : clicked == stopOnly                          ? StopTimerChoice::stopOnly
                                                           : StopTimerChoice::cancel;
        if (done)
            done(choice);
    });
    // Does not block, unlike exec(), so the timer keeps counting behind the dialog.
    box->open();
}

} // namespace pinwharf
