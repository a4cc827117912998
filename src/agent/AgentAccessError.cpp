/*
 * Turns agent-access failures into the text shown to the user, falling back to the
 * service-unavailable message.
 */
#include "agent/AgentAccessError.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

QString localizedDescription(AgentAccessError error)
{
    // There is no default label, so compilers can warn when a new enumerator has no text. The
    // return after the switch covers values outside the enum.
    switch (error) {
    case AgentAccessError::serviceUnavailable: return L(QStringLiteral("无法连接文珞授权服务，请稍后重试。"));
    case AgentAccessError::libraryTooLarge: return L(QStringLiteral("笔记库超出服务器可同步的大小。"));
    case AgentAccessError::tooManyGrants: return L(QStringLiteral("已达到授权数量上限，请先撤销一个连接。"));
    case AgentAccessError::keychain: return L(QStringLiteral("无法读取或保存设备授权，请解锁系统钥匙串后重试。"));
    case AgentAccessError::libraryUnavailable: return L(QStringLiteral("本机笔记库暂不可用，请先恢复笔记后再同步。"));
    case AgentAccessError::iCloudUnavailable: return L(QStringLiteral("云同步笔记尚未同步完成，请稍后重试。"));
    case AgentAccessError::noteOperationsUnavailable:
        return L(QStringLiteral("文珞服务器暂未支持写删授权，请先使用只读权限。"));
    case AgentAccessError::reminderOperationsUnavailable: return L(QStringLiteral("文珞服务器暂未支持创建提醒。"));
    }
    return L(QStringLiteral("无法连接文珞授权服务，请稍后重试。"));
}

QString AgentAccessFailure::userMessage() const
{
    if (m_access)
        return localizedDescription(*m_access);
    // A reminder error without an access error inside is not shown in its own words; it falls
    // through to the general text.
    if (m_reminder && m_reminder->accessError())
        return m_reminder->localizedDescription();
    return localizedDescription(AgentAccessError::serviceUnavailable);
}

} // namespace pinwharf
