#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// The toast after writing AI-proposed steps as one reminder, in the app language: below 2 steps
/// "已写入提醒事项。"; otherwise "已写入 1 条提醒，包含 N 个子任务。" (2 is the first count with subtasks).
[[nodiscard]] QString reminderWrittenMessage(qint64 stepCount);

} // namespace pinwharf
