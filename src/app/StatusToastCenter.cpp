/*
 * Keeps the current toast and one dismissal timer, which are replaced together. Showing a toast
 * cancels the old timer, stores the toast, emits the change and then starts a new timer. The undo
 * action is only stored here, for another party to run.
 */
#include "app/StatusToastCenter.h"

#include "platform/AppLanguage.h"

#include <QtCore/QPointer>

namespace pinwharf {

StatusToastCenter::StatusToastCenter(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

StatusToastCenter::~StatusToastCenter()
{
    m_dismissal.cancel();
}

StatusToastCenter& StatusToastCenter::shared()
{
    // Allocated once and never deleted, so the reference stays valid until the process ends.
    static auto* center = new StatusToastCenter();
    return *center;
}

void StatusToastCenter::show(std::optional<QString> message, std::function<void()> undo)
{
    m_dismissal.cancel();
    m_dismissal = {};
    if (!message) {
        setToast(std::nullopt);
        return;
    }
    // Must be read before `undo` is moved into the toast, because a moved-from function no longer
    // tells whether there was one.
    const bool hasUndo = static_cast<bool>(undo);
    setToast(Toast{QUuid::createUuid(), *message, std::move(undo)});
    // The timer is bound to this object, so it cannot fire after the center is gone.
    m_dismissal = m_clock.schedule(hasUndo ? kDurationWithUndo : kDuration, this, [this] {
        m_dismissal = {};
        setToast(std::nullopt);
    });
}

std::optional<QString> StatusToastCenter::currentMessage() const
{
    if (!m_toast)
        return std::nullopt;
    return m_toast->message;
}

void StatusToastCenter::showMovedToRecentlyDeleted(const QList<QUuid>& noteIDs, RestoreFromTrash restore)
{
    if (noteIDs.isEmpty())
        return;
    // The undo closure can outlive the center, so it holds a guarded pointer and checks it after
    // the restore.
    QPointer<StatusToastCenter> self(this);
    show(L(QStringLiteral("已移到最近删除")), [self, noteIDs, restore = std::move(restore)] {
        if (!restore || !restore(noteIDs))
            return;
        if (self)
            self->show(L(QStringLiteral("已恢复随手记")));
    });
}

void StatusToastCenter::setToast(std::optional<Toast> toast)
{
    m_toast = std::move(toast);
    Q_EMIT toastChanged();
}

} // namespace pinwharf
