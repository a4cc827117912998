/*
 * Builds errors whose cause stays `unknown` until a caller sets it, and formats them for logs
 * without the SQLSTATE.
 */
#include "platform/cloud/CloudError.h"

namespace pinwharf {

CloudError CloudError::make(Code code, const QString& message, const QString& sqlState)
{
    CloudError error;
    error.code = code;
    error.message = message;
    error.sqlState = sqlState;
    return error;
}

QString CloudError::describe() const
{
    return QStringLiteral("CloudError %1: %2").arg(number()).arg(message);
}

} // namespace pinwharf
