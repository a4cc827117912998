#pragma once

#include "cloud/ProfileCloudSyncing.h"
#include "platform/cloud/CloudDatabase.h"

namespace pinwharf {

/// One profile exchange with the account's record "account-profile-v1", blocking (run it on the service's
/// queue):
/// - the account must be available, else `ProfileCloudSyncError::accountUnavailable`;
/// - the user record name is read at the start, before the save and after it; a change fails with
///   `accountChanged`, so no result of a switched account is adopted;
/// - `local` is merged only when `knownAccount` is absent or this account: values of another account never
///   reach this account's record;
/// - the merge is saved only when it differs from the record (a new record is of type "PinwharfPersonalMemory");
///   a save that meets a changed record starts again from a fresh fetch, at most three saves in all;
/// - a record without a readable payload fails every time (`corruptFile` / `parse`) and is never overwritten.
[[nodiscard]] ProfileCloudResult exchangeAccountProfile(CloudDatabase& database, const ProfileCloudArchive& local,
                                                        const std::optional<QString>& knownAccount,
                                                        const CancellationToken& cancel);

} // namespace pinwharf
