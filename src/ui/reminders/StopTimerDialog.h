#pragma once

#include <QtCore/QString>

#include <functional>

class QWidget;

namespace pinwharf {

class AppModel;

enum class StopTimerChoice { cancel, stopAndComplete, stopOnly };

/// The "结束计时" confirmation: "结束并完成待办", "仅结束计时" and "取消". Window-modal over `parent`'s window;
/// calls `done` once, after the dialog closed (closing it any other way answers `cancel`).
/// `message`: the line under the title; empty for none. Shown as plain text.
void openStopTimerDialog(QWidget* parent, const QString& message /* empty: none */,
                         std::function<void(StopTimerChoice)> done);

/// The stop task of the reminders page, for every view that stops the focus timer: ends the running timer
/// (completing its reminder when asked) in a task of its own and returns at once.
void stopTimerTask(AppModel& model, bool completeReminder);

} // namespace pinwharf
