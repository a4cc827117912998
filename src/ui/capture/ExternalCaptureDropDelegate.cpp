/*
 * Translates the stages of a drag into a hover flag and, at the end, one drop action. Entering and
 * moving both validate the data and report the result through the flag callback; leaving and
 * dropping clear it. Both callbacks are called without a check, so they must not be empty.
 */
#include "ui/capture/ExternalCaptureDropDelegate.h"

#include "capture/CaptureDropImporter.h"

namespace pinwharf {

ExternalCaptureDropDelegate::ExternalCaptureDropDelegate(std::function<void(bool)> setTargeted,
                                                         std::function<bool(const QList<ItemProvider>&)> performDrop)
    : m_setTargeted(std::move(setTargeted))
    , m_performDrop(std::move(performDrop))
{
}

bool ExternalCaptureDropDelegate::validateDrop(const QMimeData& data, const QObject* source)
{
    return CaptureDropImporter::canImport(data, source);
}

bool ExternalCaptureDropDelegate::dropEntered(const QMimeData& data, const QObject* source)
{
    const bool accepted = validateDrop(data, source);
    m_setTargeted(accepted);
    return accepted;
}

bool ExternalCaptureDropDelegate::dropUpdated(const QMimeData& data, const QObject* source)
{
    return dropEntered(data, source);
}

void ExternalCaptureDropDelegate::dropExited()
{
    m_setTargeted(false);
}

bool ExternalCaptureDropDelegate::performDrop(const QMimeData& data, const QObject* source)
{
    bool result = false;
    // The data is validated again here, so a drop does not rely on an earlier enter or move. The
    // action runs before the flag is cleared, and its own answer is returned.
    if (validateDrop(data, source))
        result = m_performDrop(ItemProvider::fromDrop(data));
    m_setTargeted(false);
    return result;
}

} // namespace pinwharf
