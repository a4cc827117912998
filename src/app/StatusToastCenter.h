#pragma once

#include "platform/Clock.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace pinwharf {

/// The one channel through which operations tell the user how they went: at most one short message at a
/// time, cleared by itself after 4 s (6 s when it offers an undo). A new toast replaces the current one at
/// once and restarts the timer, so an old timer never hides a newer toast.
class StatusToastCenter final : public QObject {
    Q_OBJECT
public:
    struct Toast {
        /// New for every toast: the same text shown twice is still two toasts.
        QUuid id;
        QString message;
        /// Run by the overlay after it has dismissed the toast; the center never runs it.
        std::function<void()> undo;
    };

    /// Restores trashed notes; true when something was restored. Whoever builds it holds the store weakly
    /// and answers false once the store is gone.
    using RestoreFromTrash = std::function<bool(const QList<QUuid>&)>;

    static constexpr double kDuration = 4.0;
    static constexpr double kDurationWithUndo = 6.0;

    explicit StatusToastCenter(Clock& clock = Clock::shared(), QObject* parent = nullptr);
    ~StatusToastCenter() override;

    [[nodiscard]] static StatusToastCenter& shared();

    /// No message hides the current toast at once. `message` is already localised by the caller.
    void show(std::optional<QString> message, std::function<void()> undo = {});
    [[nodiscard]] const std::optional<Toast>& toast() const { return m_toast; }
    [[nodiscard]] std::optional<QString> currentMessage() const;

    /// "已移到最近删除" with an undo that restores `noteIDs`; an empty list shows nothing at all.
    void showMovedToRecentlyDeleted(const QList<QUuid>& noteIDs, RestoreFromTrash restore);

Q_SIGNALS:
    /// Emitted on every assignment of the toast, even when it stays empty.
    void toastChanged();

private:
    void setToast(std::optional<Toast> toast);

    Clock& m_clock;
    std::optional<Toast> m_toast;
    TimerHandle m_dismissal;
};

} // namespace pinwharf
