#pragma once

#include "platform/NotificationCenter.h"

namespace pinwharf {

/// A notification layer in memory for tests: a chosen status, a request that fails or is refused, a failing
/// `add`; it records what it was asked.
class FakeNotificationCenter final : public NotificationCenter {
    Q_OBJECT
public:
    using NotificationCenter::NotificationCenter;

    NotificationAuthorizationStatus status = NotificationAuthorizationStatus::authorized;
    /// The answer to `requestAuthorization`; granting also sets the status to authorized.
    std::expected<bool, NotificationCenterError> requestAnswer = true;
    /// When set, `add` fails with it once this many more requests have been added.
    std::optional<NotificationCenterError> addError;
    int addsBeforeError = 0;

    QList<NotificationRequest> pending;
    /// Every request added, in order.
    QList<NotificationRequest> added;
    QStringList removedDelivered;
    /// Every request shown at once through `present`, in order; one given while no server runs is not.
    QList<NotificationRequest> presented;
    /// Requests given to `present` while no server ran.
    int refusedPresents = 0;
    int authorizationRequests = 0;
    int settingsOpened = 0;
    /// Whether a notification server runs.
    bool displayAvailable = true;
    /// Whether the desktop has notification settings to open.
    bool hasSettings = true;

    [[nodiscard]] QCoro::Task<NotificationAuthorizationStatus> authorizationStatus() override { co_return status; }
    [[nodiscard]] QCoro::Task<std::expected<bool, NotificationCenterError>> requestAuthorization() override
    {
        ++authorizationRequests;
        if (requestAnswer && *requestAnswer)
            status = NotificationAuthorizationStatus::authorized;
        // g++ 12 moves a member named in co_return; hand back a copy.
        const std::expected<bool, NotificationCenterError> answer = requestAnswer;
        co_return answer;
    }
    [[nodiscard]] QCoro::Task<std::expected<void, NotificationCenterError>> add(NotificationRequest request) override
    {
        if (addError) {
            if (addsBeforeError <= 0)
                co_return std::unexpected(*addError);
            --addsBeforeError;
        }
        pending.removeIf([&](const NotificationRequest& r) { return r.identifier == request.identifier; });
        added.append(request);
        pending.append(std::move(request));
        co_return {};
    }
    [[nodiscard]] QCoro::Task<QList<NotificationRequest>> pendingRequests() override
    {
        const QList<NotificationRequest> copy = pending;
        co_return copy;
    }
    void present(const NotificationRequest& request) override
    {
        if (displayAvailable)
            presented.append(request);
        else
            ++refusedPresents;
        Q_EMIT presentFinished(request.identifier, displayAvailable);
    }
    /// A server starts or stops; a start is announced as the bus announces it.
    void setDisplayAvailable(bool available)
    {
        const bool appeared = available && !displayAvailable;
        displayAvailable = available;
        if (appeared)
            Q_EMIT displayAppeared();
    }
    void removePendingRequests(const QStringList& identifiers) override
    {
        pending.removeIf([&](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
    }
    void removeDeliveredNotifications(const QStringList& identifiers) override { removedDelivered += identifiers; }
    [[nodiscard]] QCoro::Task<bool> canDisplayNotifications() override
    {
        const bool available = displayAvailable;
        co_return available;
    }
    bool openNotificationSettings() override
    {
        ++settingsOpened;
        return hasSettings;
    }

    [[nodiscard]] QStringList pendingIdentifiers() const
    {
        QStringList ids;
        for (const NotificationRequest& r : pending)
            ids.append(r.identifier);
        return ids;
    }
};

} // namespace pinwharf
