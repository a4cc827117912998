/*
 * Turns a sync error into a text for the user and into a short line for the log. The user text is
 * chosen from the specific to the general: first the kind of error, then the database's cause,
 * then its code, and last a numbered message. The log line carries only case names, codes and the
 * SQL state. Both accept an error whose optional details are absent.
 */
#include "cloud/CloudKitNoteSyncError.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

LocalizedText CloudKitNoteSyncError::errorText() const
{
    switch (kind) {
    case Case::unavailableInThisBuild:
        return LocalizedText(QStringLiteral("未配置云同步服务器。"));
    case Case::accountChanged:
        return LocalizedText(QStringLiteral("云同步账号已变更，请重新打开文珞。"));
    case Case::unverifiedConnection:
        return LocalizedText(QStringLiteral(
            "云同步服务器不在这台电脑上时，必须使用经过验证的 TLS 连接：请在连接设置中写明 sslmode=verify-full（或 verify-ca）。"));
    // A missing `cloud` is treated as an unknown cause, so it passes the switch and ends at the
    // numbered message.
    case Case::database:
        // The steps are those of the README's cloud section.
        switch (cloud ? cloud->cause : CloudError::Cause::unknown) {
        case CloudError::Cause::passwordRefused:
            return LocalizedText(QStringLiteral(
                "云同步服务器拒绝了登录：请检查 ~/.pgpass 中这个角色的密码，并确认服务器上已有这个角色。"));
        case CloudError::Cause::loginRefused:
            return LocalizedText(QStringLiteral(
                "云同步服务器不让这个角色登录：请确认服务器上已有这个角色，且服务器的访问规则（pg_hba.conf）允许它从这台电脑登录。"));
        case CloudError::Cause::databaseMissing:
            return LocalizedText(QStringLiteral(
                "云同步服务器上没有这个数据库：请先用 createdb 创建它，再用 psql 运行 scripts/cloud-schema.sql。"));
        case CloudError::Cause::permissionMissing:
            return LocalizedText(QStringLiteral(
                "云同步数据库拒绝了访问：请用 psql 运行 scripts/cloud-schema.sql 安装表结构，并把这个角色加入 pinwharf_client。"));
        case CloudError::Cause::serverBusy:
            return LocalizedText(QStringLiteral("云同步服务器正忙、已满或正在启动，请稍后再试。"));
        case CloudError::Cause::unknown:
            // An unknown cause leaves the inner switch only, and the error code below decides the
            // text.
            break;
        }
        if (cloud && (cloud->code == CloudError::Code::networkFailure ||
                      cloud->code == CloudError::Code::serviceUnavailable))
            return LocalizedText(QStringLiteral("云同步服务器暂时无法连接。"));
        // The number is passed as an argument and not built into the key, so one key serves every
        // code. Without a `cloud` it is 0.
        return LocalizedText(QStringLiteral("云同步失败（错误 %1）。"),
                             {QString::number(cloud ? cloud->number() : 0)});
    // File errors share the numbered message, with the word "file" in place of the number; which
    // file error it was appears only in the log line.
    case Case::file:
        return LocalizedText(QStringLiteral("云同步失败（错误 %1）。"), {QStringLiteral("file")});
    }
    return {};
}

QString CloudKitNoteSyncError::errorDescription() const
{
    return errorText().text();
}

QString CloudKitNoteSyncError::describeForLog() const
{
    switch (kind) {
    case Case::unavailableInThisBuild:
        return QStringLiteral("unavailableInThisBuild");
    case Case::accountChanged:
        return QStringLiteral("accountChanged");
    case Case::unverifiedConnection:
        return QStringLiteral("unverifiedConnection");
    case Case::database:
        // The state is filled in after the number, so the two placeholders are replaced in order.
        // Without details the bare case name is logged.
        return cloud ? QStringLiteral("code=%1 sqlstate=%2").arg(cloud->number()).arg(cloud->sqlState)
                     : QStringLiteral("database");
    case Case::file:
        return file ? QStringLiteral("file=%1").arg(QString::fromLatin1(FileError::codeName(file->code)))
                    : QStringLiteral("file");
    }
    return {};
}

} // namespace pinwharf
