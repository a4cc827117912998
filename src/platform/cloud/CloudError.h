#pragma once

#include "platform/cloud/CloudRecord.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <expected>
#include <memory>
#include <optional>

namespace pinwharf {

/// A failure of the cloud database, with the code numbers of the platform's cloud error list so callers test the
/// same codes the sync rules name.
struct CloudError {
    enum class Code {
        internalError = 1,
        partialFailure = 2,
        networkFailure = 4,
        serviceUnavailable = 6,
        notAuthenticated = 9,
        permissionFailure = 10,
        unknownItem = 11,
        serverRecordChanged = 14,
        serverRejectedRequest = 15,
        cancelled = 20,
        batchRequestFailed = 22,
        limitExceeded = 27,
    };

    /// What a refusal of the server means for the user, read from its SQLSTATE where the server sent one.
    enum class Cause {
        unknown,
        /// The password was refused, or the server asked for one that libpq could not find.
        passwordRefused,
        /// The server does not let this role log in: no such role, or its access rules refuse it.
        loginRefused,
        /// No database of that name on the server.
        databaseMissing,
        /// The schema is not installed, or the role may not use it.
        permissionMissing,
        /// The server is starting, shutting down, full or out of resources.
        serverBusy,
    };

    Code code = Code::internalError;
    Cause cause = Cause::unknown;
    /// Developer-facing: what failed, never values, payloads or credentials.
    QString message;
    /// The server's five-character SQLSTATE when it sent one.
    QString sqlState;
    /// With `serverRecordChanged`: the record as the server holds it, when it exists.
    std::shared_ptr<const CloudRecord> serverRecord;
    /// With `networkFailure`: the connection was refused here, as it led to a remote server without a verified
    /// TLS connection.
    bool unverifiedServer = false;

    [[nodiscard]] static CloudError make(Code code, const QString& message, const QString& sqlState = {});
    [[nodiscard]] int number() const { return int(code); }
    /// The server refused these settings' login: trying again with them gives the same answer.
    [[nodiscard]] bool isRefusedLogin() const
    {
        return cause == Cause::passwordRefused || cause == Cause::loginRefused;
    }
    /// "CloudError 14: <message>": safe to log.
    [[nodiscard]] QString describe() const;
};

template <class T = void>
using CloudResult = std::expected<T, CloudError>;

} // namespace pinwharf
