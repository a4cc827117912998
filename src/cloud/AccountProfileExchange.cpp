/*
 * Merges a profile archive with the copy kept in the account's cloud record and hands back the
 * result together with the account it belongs to. The exchange runs as a loop of fetch, decode,
 * merge, account check and save, in which only a save conflict leads to another round. The local
 * input stays fixed across rounds while the remote side is fetched anew, so a retry merges with
 * what the other writer stored. Failures leave through the small helpers, which wrap cloud and
 * file errors into the one error type of the profile exchange.
 */
#include "cloud/AccountProfileExchange.h"

#include "cloud/DocumentRules.h"

namespace pinwharf {

namespace {

/// Tries after the first save that meets a changed record.
constexpr int kConflictRetries = 2;

std::unexpected<ProfileSyncError> cloudFailure(const CloudError& error)
{
    return std::unexpected(ProfileSyncError(CloudKitNoteSyncError::fromCloud(error)));
}

std::unexpected<ProfileSyncError> failure(CloudKitNoteSyncError error)
{
    return std::unexpected(ProfileSyncError(std::move(error)));
}

/// The user record name now, which must be `expected` when one is given.
std::expected<QString, ProfileSyncError> currentAccount(CloudDatabase& database, const std::optional<QString>& expected)
{
    CloudResult<QString> account = database.userRecordName();
    if (!account)
        return cloudFailure(account.error());
    // Without an expected name any account is accepted, which is how the first read learns the
    // name that later reads are compared with.
    if (expected && *account != *expected)
        return failure(CloudKitNoteSyncError::accountChange());
    return *account;
}

std::expected<ProfileCloudArchive, ProfileSyncError> decodeRecord(const CloudRecord& record)
{
    const QString& name = cloudrecords::accountProfileRecordName;
    // A missing payload counts as a corrupt file and not as an empty archive; an empty one would
    // be merged and then saved over the record.
    if (!record.payload())
        return failure(CloudKitNoteSyncError::fromFile(FileError::make(FileError::Code::corruptFile, name)));
    Decoded<QJsonValue> json = parseJson(*record.payload());
    if (!json)
        return failure(CloudKitNoteSyncError::fromFile(FileError::make(FileError::Code::parse, name)));
    Decoded<ProfileCloudArchive> archive = ProfileCloudArchive::fromJson(*json, QString());
    if (!archive)
        return failure(CloudKitNoteSyncError::fromFile(FileError::make(FileError::Code::corruptFile, name)));
    return std::move(*archive);
}

} // namespace

ProfileCloudResult exchangeAccountProfile(CloudDatabase& database, const ProfileCloudArchive& local,
                                          const std::optional<QString>& knownAccount, const CancellationToken& cancel)
{
    const auto cancelled = [] { return std::unexpected(ProfileSyncError(ProfileSyncCancelled{})); };
    if (cancel.isCancelled())
        return cancelled();
    CloudResult<CloudAccountStatus> status = database.accountStatus();
    if (!status)
        return cloudFailure(status.error());
    if (*status != CloudAccountStatus::available)
        return std::unexpected(ProfileSyncError(ProfileCloudSyncError::accountUnavailable));
    std::expected<QString, ProfileSyncError> account = currentAccount(database, std::nullopt);
    if (!account)
        return std::unexpected(account.error());

    // With a known account "u1" and a current account "u2", an empty archive takes the place of
    // the local values for every round.
    const ProfileCloudArchive toMerge = knownAccount && *knownAccount != *account ? ProfileCloudArchive() : local;
    for (int attempt = 0;; ++attempt) {
        if (cancel.isCancelled())
            return cancelled();
        std::optional<CloudRecord> record;
        ProfileCloudArchive remote;
        CloudResult<CloudRecord> fetched = database.fetchRecord(cloudrecords::accountProfileRecordName);
        if (fetched) {
            auto decoded = decodeRecord(*fetched);
            if (!decoded)
                return std::unexpected(decoded.error());
            remote = std::move(*decoded);
            record = std::move(*fetched);
        } else if (fetched.error().code != CloudError::Code::unknownItem) {
            // Only an unknown item may pass as "no record yet": `record` then stays empty and
            // `remote` is a default archive.
            return cloudFailure(fetched.error());
        }

        const ProfileCloudArchive merged = ProfileCloudArchive::merge(toMerge, remote);
        // This check stands before the early return as well as before the save, so an unchanged
        // remote archive is also not returned for a switched account.
        if (auto again = currentAccount(database, *account); !again)
            return std::unexpected(again.error());
        if (merged == remote)
            return ProfileCloudExchange{std::move(remote), *account};
        if (cancel.isCancelled())
            return cancelled();

        // A fetched record is reused, so only its payload and date are replaced. Moving it out is
        // fine because the next round declares a new `record`.
        CloudRecord toSave = record ? std::move(*record)
                                    : CloudRecord::make(cloudrecords::personalMemoryRecordType,
                                                        cloudrecords::accountProfileRecordName);
        toSave.setPayload(toCompactJson(merged.toJson()));
        toSave.setField(QStringLiteral("updatedAt"), merged.latestUpdateDate());
        CloudResult<CloudRecord> saved = database.saveRecord(toSave);
        if (!saved) {
            // With two retries, attempts 0 and 1 go round again and attempt 2 returns the conflict
            // as a cloud failure.
            if (saved.error().code == CloudError::Code::serverRecordChanged && attempt < kConflictRetries)
                continue;
            return cloudFailure(saved.error());
        }
        if (auto after = currentAccount(database, *account); !after)
            return std::unexpected(after.error());
        return ProfileCloudExchange{merged, *account};
    }
}

} // namespace pinwharf
