#pragma once

#include "capture/ItemProvider.h"

#include <functional>

class QMimeData;
class QObject;

namespace pinwharf {

/// The capture view's drop target: it takes what the station import can read and refuses station items
/// dragged from this process, so they never highlight and are never imported twice.
class ExternalCaptureDropDelegate {
public:
    ExternalCaptureDropDelegate(std::function<void(bool)> setTargeted,
                                std::function<bool(const QList<ItemProvider>&)> performDrop);

    /// `source`: the drag's source object in this process, null for a drag from elsewhere.
    [[nodiscard]] static bool validateDrop(const QMimeData& data, const QObject* source);
    /// The hover flag follows the acceptance; answers it (copy when true, else refuse).
    bool dropEntered(const QMimeData& data, const QObject* source);
    bool dropUpdated(const QMimeData& data, const QObject* source);
    void dropExited();
    /// The drop action's answer for an accepted drop, else false; the hover flag ends false either way.
    bool performDrop(const QMimeData& data, const QObject* source);

private:
    std::function<void(bool)> m_setTargeted;
    std::function<bool(const QList<ItemProvider>&)> m_performDrop;
};

} // namespace pinwharf
