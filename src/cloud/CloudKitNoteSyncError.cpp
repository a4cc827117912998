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
        return LocalizedText(QStringLiteral("云同步服务器必须使用经过验证的加密连接。"));
    case Case::database:
        if (cloud && (cloud->code == CloudError::Code::networkFailure ||
                      cloud->code == CloudError::Code::serviceUnavailable))
            return LocalizedText(QStringLiteral("云同步服务器暂时无法连接。"));
        return LocalizedText(QStringLiteral("云同步失败（错误 %1）。"),
                             {QString::number(cloud ? cloud->number() : 0)});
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
        return cloud ? QStringLiteral("code=%1 sqlstate=%2").arg(cloud->number()).arg(cloud->sqlState)
                     : QStringLiteral("database");
    case Case::file:
        return file ? QStringLiteral("file=%1").arg(QString::fromLatin1(FileError::codeName(file->code)))
                    : QStringLiteral("file");
    }
    return {};
}

} // namespace pinwharf
