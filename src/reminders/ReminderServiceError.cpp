/*
 * Turns reminder errors into the text a user reads: the free function maps access errors, and the
 * member function picks the text by which kind of error the object holds.
 */
#include "reminders/ReminderServiceError.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

QString localizedDescription(ReminderAccessError error)
{
    switch (error) {
    case ReminderAccessError::syncDisabled:
        return L(QStringLiteral("待办同步已关闭，请先在设置中开启。"));
    case ReminderAccessError::denied:
        return QStringLiteral("需要授权访问提醒事项。");
    case ReminderAccessError::calendarDenied:
        return QStringLiteral("需要授权访问日历。");
    case ReminderAccessError::calendarReadAccessRequired:
        return QStringLiteral("当前只有日历写入权限，请在系统设置中允许“文珞”完整访问日历。");
    case ReminderAccessError::calendarEventNotFound:
        return QStringLiteral("这项日程已不存在，请刷新后重试。");
    case ReminderAccessError::readAccessRequired:
        return QStringLiteral("当前只有写入权限，请在系统设置中允许读取提醒事项。");
    case ReminderAccessError::noReminderList:
        return QStringLiteral("没有找到可用的提醒事项列表。");
    case ReminderAccessError::noEventCalendar:
        return QStringLiteral("没有找到可用的日历。");
    case ReminderAccessError::reminderNotFound:
        return QStringLiteral("这条提醒事项已不存在，请刷新后重试。");
    }
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point out a new case; a value outside the enum yields a null QString.
    return {};
}

QString ReminderServiceError::localizedDescription() const
{
    // The call is qualified because the member function of the same name hides the free one in
    // this scope.
    if (const ReminderAccessError* access = accessError())
        return pinwharf::localizedDescription(*access);
    if (const EventStoreError* store = storeError())
        return store->localizedDescription();
    // With both pointers null, Cancelled is the alternative left.
    return L(QStringLiteral("操作已取消。"));
}

} // namespace pinwharf
