#pragma once

#include "platform/FileError.h"
#include "platform/LocalizedText.h"
#include "platform/cloud/CloudError.h"

#include <expected>
#include <optional>

namespace pinwharf {

/// The error of every operation of the cloud sync service.
struct CloudKitNoteSyncError {
    enum class Case {
        /// No cloud database: nothing configured, or the account's status cannot be used. "未配置云同步服务器。"
        unavailableInThisBuild,
        /// The signed-in account changed while the operation ran. "云同步账号已变更，请重新打开文珞。"
        accountChanged,
        /// A remote server without a verified TLS connection was refused: by the setting, or by what the
        /// connection really reached (`cloud` then holds the refusal).
        unverifiedConnection,
        /// The database's own failure, in `cloud`.
        database,
        /// A local file could not be written, in `file`.
        file,
    };

    Case kind = Case::unavailableInThisBuild;
    std::optional<CloudError> cloud;
    std::optional<FileError> file;

    [[nodiscard]] static CloudKitNoteSyncError unavailable() { return {Case::unavailableInThisBuild, {}, {}}; }
    [[nodiscard]] static CloudKitNoteSyncError accountChange() { return {Case::accountChanged, {}, {}}; }
    [[nodiscard]] static CloudKitNoteSyncError fromCloud(CloudError error)
    {
        const Case kind = error.unverifiedServer ? Case::unverifiedConnection : Case::database;
        return {kind, std::move(error), {}};
    }
    [[nodiscard]] static CloudKitNoteSyncError fromFile(FileError error) { return {Case::file, {}, std::move(error)}; }

    /// The database error's code, when this is one.
    [[nodiscard]] std::optional<CloudError::Code> cloudCode() const
    {
        return cloud ? std::optional<CloudError::Code>(cloud->code) : std::nullopt;
    }
    /// The user-facing text, looked up where it is shown.
    [[nodiscard]] LocalizedText errorText() const;
    /// The user-facing text, in the app language.
    [[nodiscard]] QString errorDescription() const;
    /// Safe to log: codes and states, never values.
    [[nodiscard]] QString describeForLog() const;
};

template <class T>
using CloudSyncResult = std::expected<T, CloudKitNoteSyncError>;

} // namespace pinwharf
