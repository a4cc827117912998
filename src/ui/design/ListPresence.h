#pragma once

#include "platform/Clock.h"
#include "ui/design/PresenceMotion.h"
#include "ui/motion/Motion.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

class QBoxLayout;
class QWidget;

namespace pinwharf {

/// Rows of a box layout matched by key across rebuilds, so that a list built anew moves like one that changed:
/// a row whose key is new comes in with the transition, a row whose key is gone stays at its place while it
/// fades and closes its gap with the motion (the rows below move up with it) and is deleted after, and a row whose key stays is swapped for its new build at once (one still coming
/// in hands its motion on to the new build).
namespace ListPresence {

void setKey(QWidget* row, const QString& key);
[[nodiscard]] QString keyOf(const QWidget* row);

/// Puts `rows` (keyed, or unkeyed like dividers) in `layout` in place of all it held. Unkeyed widgets that were
/// there are deleted. `transition` is asked for each row that comes or goes; `Motion::none()` swaps everything
/// at once.
using TransitionOf = std::function<PresenceTransition(const QWidget* row)>;
void replace(QBoxLayout& layout, const QList<QWidget*>& rows, Clock& clock, const Motion& motion,
             const TransitionOf& transition);

/// The row is on its way out.
[[nodiscard]] bool isLeaving(const QWidget* row);
/// 0 gone … 1 in place: the share of its height a leaving row still takes, and its opacity; 1 for other rows.
[[nodiscard]] double leavingShare(const QWidget* row);
/// The rows of `layout` that are on their way out.
[[nodiscard]] QList<QWidget*> leaving(const QBoxLayout& layout);

} // namespace ListPresence

} // namespace pinwharf
