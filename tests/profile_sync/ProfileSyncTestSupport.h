#pragma once

#include "app/profile/AccountProfileSyncController.h"
#include "cloud/support/CloudServiceTestSupport.h"
#include "platform/Timing.h"

#include <QtCore/QCoreApplication>

#include <deque>

namespace pinwharf::test {

using namespace Qt::StringLiterals;

inline ProfileCloudArchive::Field<QString> nicknameField(std::optional<QString> value, double date)
{
    return {std::move(value), Date(date)};
}

inline ProfileCloudArchive archiveWithNickname(std::optional<QString> value, double date)
{
    ProfileCloudArchive archive;
    archive.nickname = nicknameField(std::move(value), date);
    return archive;
}

/// A cloud that answers from a script: each call takes the next answer, or echoes the local values under
/// account "A" when the script is empty; `gate`, when set, holds every call until it is opened.
struct ScriptedCloud final : ProfileCloudSyncing {
    struct Call {
        ProfileCloudArchive local;
        std::optional<QString> knownAccount;
    };
    std::deque<ProfileCloudResult> answers;
    QList<Call> calls;
    std::shared_ptr<AsyncEvent> gate;
    /// Runs inside each call, before it answers (an edit made while the cloud works).
    std::function<void(int call)> during;

    QCoro::Task<ProfileCloudResult> syncAccountProfile(ProfileCloudArchive local, std::optional<QString> knownAccount,
                                                       CancellationToken cancel) override
    {
        calls.append({local, knownAccount});
        const int index = int(calls.size());
        if (std::shared_ptr<AsyncEvent> waiting = gate)
            co_await *waiting;
        if (during)
            during(index);
        if (cancel.isCancelled())
            co_return std::unexpected(ProfileSyncError(ProfileSyncCancelled{}));
        if (answers.empty())
            co_return ProfileCloudExchange{local, QStringLiteral("A")};
        ProfileCloudResult answer = std::move(answers.front());
        answers.pop_front();
        co_return answer;
    }
};

/// A controller over a cloud, on a manual clock, whose persisted states, reported states and errors are kept.
struct ControllerHarness {
    ManualClock clock{Date(800'000'000)};
    QList<AccountProfileState> persisted;
    QList<AccountProfileState> changes;
    QList<ProfileSyncState> states;
    QList<ProfileSyncError> errors;
    bool failPersist = false;
    std::unique_ptr<AccountProfileSyncController> controller;

    void make(std::shared_ptr<ProfileCloudSyncing> cloud, bool cloudEnabled = true, AccountProfileState profile = {})
    {
        controller = std::make_unique<AccountProfileSyncController>(AccountProfileSyncController::Configuration{
            .profile = std::move(profile),
            .clock = &clock,
            .persistProfile = [this](const AccountProfileState& state) -> FileResult<> {
                if (failPersist)
                    return fileFailure(FileError::make(FileError::Code::io, QStringLiteral("account-profile.json")));
                persisted.append(state);
                return {};
            },
            .cloud = std::move(cloud),
            .cloudEnabled = cloudEnabled,
        });
        controller->onProfileChange = [this](const AccountProfileState& state) { changes.append(state); };
        controller->onSyncStateChange = [this](ProfileSyncState state) { states.append(state); };
        controller->onSyncError = [this](const ProfileSyncError& error) { errors.append(error); };
    }

    void sync() { await(controller->syncNow()); }
    /// Lets the syncs started by timers finish (the real exchange answers from its own thread).
    [[nodiscard]] bool settle()
    {
        return waitUntil([this] { return !controller->isSyncing(); }, 20000);
    }
};

} // namespace pinwharf::test
