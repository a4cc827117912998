#pragma once

#include <QtCore/QString>

#include <functional>

class QWidget;

namespace pinwharf {

/// The answer of the stop-timer dialog.
enum class StopTimerChoice { cancel, stopAndComplete, stopOnly };

/// Opens the window-modal dialog "结束计时" over `parent` with "结束并完成待办", "仅结束计时" and "取消"
/// (also Escape), and `message` below the title when not empty. `done` runs once, after the dialog closed.
void openStopTimerDialog(QWidget* parent, const QString& message, std::function<void(StopTimerChoice)> done);

} // namespace pinwharf
