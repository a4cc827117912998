#include "ai/operations/ReminderWrittenMessage.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"

namespace pinwharf {

QString reminderWrittenMessage(qint64 stepCount)
{
    if (stepCount < 2)
        return L(QStringLiteral("已写入提醒事项。"));
    // The count is written plainly, as a bare integer conversion does in every locale.
    return L(QStringLiteral("已写入 1 条提醒，包含 %lld 个子任务。"), stepCount)
        .replace(QStringLiteral("%lld"), QString::number(stepCount));
}

} // namespace pinwharf
