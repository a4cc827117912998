#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace pinwharf::test {

/// An "authorization" that the local agent write inbox accepts for the request `requestID` (the request
/// identifier in upper-case text): a local tool acting on an explicit instruction of the user.
inline QJsonObject acceptedAgentAuthorization(const QString& requestID, const QString& instruction = u"do it"_qs)
{
    return QJsonObject{{u"authorizationSource"_qs, u"local_mcp_user_instruction"_qs},
                       {u"actor"_qs, u"user"_qs},
                       {u"agent"_qs, u"tool"_qs},
                       {u"sessionID"_qs, u"s1"_qs},
                       {u"project"_qs, u"p"_qs},
                       {u"scope"_qs, u"project:p"_qs},
                       {u"operationID"_qs, requestID},
                       {u"explicitUserInstruction"_qs, true},
                       {u"userInstruction"_qs, instruction}};
}

} // namespace pinwharf::test
