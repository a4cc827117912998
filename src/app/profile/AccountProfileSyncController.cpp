/*
 * Runs the profile's edits and its exchange with the cloud. An edit builds a changed copy, saves
 * it, adopts it and schedules a debounced sync; the foreground loop and `syncNow` enter the same
 * `sync`. That coroutine sends the current values, merges the answer into whatever the profile has
 * become meanwhile, and repeats while the two sides differ or another request came in.
 * `m_isSyncing` admits one run at a time, and `m_syncAgain` carries requests made during it.
 */
#include "app/profile/AccountProfileSyncController.h"

#include "platform/Characters.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcProfileSync, "profile-sync")

AccountProfileSyncController::AccountProfileSyncController(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_profile(std::move(configuration.profile))
    , m_clock(configuration.clock ? configuration.clock : &Clock::shared())
    , m_persistProfile(std::move(configuration.persistProfile))
    , m_cloud(std::move(configuration.cloud))
    , m_cloudEnabled(configuration.cloudEnabled && m_cloud)
    , m_scheduledSync(*m_clock, kDebounceSeconds, this)
{
    // The flag is true only when a cloud object was given too, so `sync` can use `m_cloud` without
    // a null check. `pending` starts no sync by itself.
    m_syncState = m_cloudEnabled ? ProfileSyncState::pending : ProfileSyncState::localOnly;
}

AccountProfileSyncController::~AccountProfileSyncController()
{
    if (m_foregroundSync)
        m_foregroundSync->cancel();
}

Date AccountProfileSyncController::nextUpdateDate(std::optional<Date> previous) const
{
    // With a previous date of 100 s and a clock at 99.5 s the result is 100.001 s; with the clock
    // at 105 s it is 105 s.
    return std::max(m_clock->now(), previous.value_or(kDistantPast) + 0.001);
}

FileResult<> AccountProfileSyncController::updateNickname(const QString& text)
{
    const auto& field = m_profile.values.nickname;
    // A missing field and a field without value both read as empty, so clearing a nickname that is
    // not set writes nothing.
    const QString current = field && field->value ? *field->value : QString();
    if (canonicallyEqual(text, current))
        return {};
    AccountProfileState changed = m_profile;
    changed.values.nickname = ProfileCloudArchive::Field<QString>{
        text.isEmpty() ? std::nullopt : std::optional<QString>(text),
        nextUpdateDate(field ? std::optional<Date>(field->updatedAt) : std::nullopt)};
    return adopt(std::move(changed));
}

FileResult<> AccountProfileSyncController::updateAvatar(const std::optional<QByteArray>& bytes)
{
    const auto& field = m_profile.values.avatar;
    if (field && field->value == bytes)
        return {};
    AccountProfileState changed = m_profile;
    changed.values.avatar = ProfileCloudArchive::Field<QByteArray>{
        bytes, nextUpdateDate(field ? std::optional<Date>(field->updatedAt) : std::nullopt)};
    return adopt(std::move(changed));
}

FileResult<> AccountProfileSyncController::adopt(AccountProfileState changed)
{
    if (FileResult<> saved = m_persistProfile(changed); !saved)
        return saved;
    // Assigned before the callback, so a listener that reads `profile()` sees the new values.
    m_profile = std::move(changed);
    if (onProfileChange)
        onProfileChange(m_profile);
    scheduleSync();
    return {};
}

void AccountProfileSyncController::setSyncState(ProfileSyncState state)
{
    if (state == m_syncState)
        return;
    m_syncState = state;
    if (onSyncStateChange)
        onSyncStateChange(state);
}

void AccountProfileSyncController::scheduleSync()
{
    if (!m_cloudEnabled)
        return;
    setSyncState(ProfileSyncState::pending);
    // The timer is gone before the sync starts, so an edit during that sync waits for its own turn instead of
    // cancelling the running one.
    m_scheduledSync.trigger([this] { detach(syncNow()); });
}

void AccountProfileSyncController::setForegroundActive(bool active)
{
    // A repeated `true` also ends the earlier loop first, so two refresh loops never run on live
    // tokens.
    if (m_foregroundSync) {
        m_foregroundSync->cancel();
        m_foregroundSync.reset();
    }
    if (!active || !m_cloudEnabled)
        return;
    CancellationToken token;
    m_foregroundSync = token;
    // The lambda captures nothing and takes what it needs as parameters: a coroutine keeps its
    // parameters in its frame, while captures would die with the temporary lambda at the first
    // suspension.
    detach([](QPointer<AccountProfileSyncController> self, CancellationToken token, Clock* clock) -> QCoro::Task<void> {
        while (self && !token.isCancelled()) {
            QCoro::Task<void> syncing = self->sync(token);
            co_await std::move(syncing);
            // The controller may have been destroyed during the wait, so the guarded pointer is
            // tested again before the loop goes on.
            if (!self)
                co_return;
            QCoro::Task<bool> waiting = clock->sleep(kRefreshSeconds, token);
            if (!co_await std::move(waiting))
                co_return;
        }
    }(QPointer<AccountProfileSyncController>(this), token, m_clock));
}

QCoro::Task<void> AccountProfileSyncController::syncNow()
{
    return sync(CancellationToken());
}

QCoro::Task<void> AccountProfileSyncController::sync(CancellationToken cancel)
{
    if (!m_cloudEnabled) {
        setSyncState(ProfileSyncState::localOnly);
        co_return;
    }
    // The second caller returns at once without waiting for the result, and its token is not used:
    // the running sync keeps obeying its own.
    if (m_isSyncing) {
        m_syncAgain = true;
        co_return;
    }
    m_isSyncing = true;
    QPointer<AccountProfileSyncController> self(this);
    // This copy keeps the cloud object alive through the wait, even if the controller is destroyed
    // meanwhile.
    const std::shared_ptr<ProfileCloudSyncing> cloud = m_cloud;
    for (int pass = 1;; ++pass) {
        // Cleared before the exchange, so a request that arrives during the wait is still seen
        // after it.
        m_syncAgain = false;
        setSyncState(ProfileSyncState::syncing);
        QCoro::Task<ProfileCloudResult> exchanging =
            cloud->syncAccountProfile(m_profile.values, m_profile.accountID, cancel);
        ProfileCloudResult result = co_await std::move(exchanging);
        if (!self)
            co_return;
        // An answer that arrives after the cancellation is dropped unapplied, and the sync ends as
        // `pending`.
        if (result && cancel.isCancelled())
            result = std::unexpected(ProfileSyncError(ProfileSyncCancelled{}));
        if (!result) {
            endSync(result.error());
            co_return;
        }
        if (FileResult<> applied = applyExchange(*result); !applied) {
            endSync(applied.error());
            co_return;
        }
        // A difference means the cloud's answer lacks something held here, such as a nickname
        // typed during the wait whose later date won the merge. The next pass sends it.
        m_syncAgain = m_syncAgain || m_profile.values != result->archive;
        if (!m_syncAgain) {
            setSyncState(ProfileSyncState::synced);
            m_isSyncing = false;
            co_return;
        }
        if (pass == kMaximumPasses) {
            scheduleSync();
            m_isSyncing = false;
            co_return;
        }
    }
}

FileResult<> AccountProfileSyncController::applyExchange(const ProfileCloudExchange& exchange)
{
    // A fresh copy: edits made while the cloud answered stay and meet the cloud's values by their dates.
    AccountProfileState next = m_profile;
    // When account A is stored and the answer is for B, A's values are put aside under A, and B's
    // kept values, or empty ones, take their place. This keeps A's nickname out of B's merge. With
    // no stored account, the current values merge straight into the answering account's.
    if (next.accountID && *next.accountID != exchange.accountID) {
        next.previousAccounts.insert(*next.accountID, next.values);
        next.values = next.previousAccounts.take(exchange.accountID);
    }
    next.accountID = exchange.accountID;
    next.values = ProfileCloudArchive::merge(next.values, exchange.archive);
    // An exchange that brings nothing new causes no write and no callback, which matters for the
    // repeating refresh.
    if (next == m_profile)
        return {};
    if (FileResult<> saved = m_persistProfile(next); !saved)
        return saved;
    m_profile = std::move(next);
    if (onProfileChange)
        onProfileChange(m_profile);
    return {};
}

void AccountProfileSyncController::endSync(const ProfileSyncError& error)
{
    // Cleared before the callbacks below, so a sync they start is not taken for a request to join
    // this one.
    m_isSyncing = false;
    if (std::holds_alternative<ProfileSyncCancelled>(error)) {
        setSyncState(ProfileSyncState::pending);
        return;
    }
    // A `ProfileCloudSyncError` asks the user for an account; the other errors that get here show
    // as `failed`.
    setSyncState(std::holds_alternative<ProfileCloudSyncError>(error) ? ProfileSyncState::accountRequired
                                                                       : ProfileSyncState::failed);
    if (onSyncError)
        onSyncError(error);
}

} // namespace pinwharf
