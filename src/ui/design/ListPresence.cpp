#include "ui/design/ListPresence.h"

#include "ui/design/CollapsingPresence.h"
#include "ui/motion/AnimatedValue.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace pinwharf::ListPresence {

namespace {

constexpr char kKey[] = "pinwharfListKey";
constexpr char kLeaving[] = "pinwharfListLeaving";

/// The slot a leaving row shrinks in, or null.
CollapsingSlot* slotOf(const QWidget* row)
{
    return row && isLeaving(row) ? dynamic_cast<CollapsingSlot*>(row->parentWidget()) : nullptr;
}

/// The row a layout item holds: a leaving row sits in its slot.
QWidget* rowIn(QWidget* held)
{
    if (auto* slot = dynamic_cast<CollapsingSlot*>(held); slot && isLeaving(slot->content()))
        return slot->content();
    return held;
}

/// Starts `row` on its way out and returns the slot that now stands in its place. The row closes its gap with
/// `motion` while it fades: it slides to the top edge when its transition comes from there, and fades in place
/// otherwise. A row still coming in leaves from where it is.
QWidget* leave(QWidget* row, Clock& clock, const Motion& motion, const PresenceTransition& transition)
{
    double from = 1;
    if (PresenceMotion* presence = PresenceMotion::of(row)) {
        from = std::clamp(presence->progress(), 0.0, 1.0);
        delete presence;
        row->setGraphicsEffect(nullptr);
    }
    row->setProperty(kLeaving, true);
    // A leaving row takes no clicks: what is under it already answers.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setFocusPolicy(Qt::NoFocus);
    const auto anchor = transition.offset.y() < 0 ? CollapsingSlot::Anchor::bottom : CollapsingSlot::Anchor::top;
    auto* slot = new CollapsingSlot(row, clock, anchor, row->parentWidget());
    slot->presence().setTarget(from, Motion::none());
    slot->presence().setTarget(0, motion);
    slot->deleteWhenGone();
    return slot;
}

} // namespace

bool isLeaving(const QWidget* row) { return row->property(kLeaving).toBool(); }

double leavingShare(const QWidget* row)
{
    const CollapsingSlot* slot = slotOf(row);
    return slot ? slot->share() : 1;
}

void setKey(QWidget* row, const QString& key) { row->setProperty(kKey, key); }

QString keyOf(const QWidget* row) { return row->property(kKey).toString(); }

void replace(QBoxLayout& layout, const QList<QWidget*>& rows, Clock& clock, const Motion& motion,
             const TransitionOf& transition)
{
    QList<QWidget*> before;
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget())
            before.append(widget);
        delete item;
    }
    QSet<QString> newKeys;
    for (const QWidget* row : rows)
        if (const QString key = keyOf(row); !key.isEmpty())
            newKeys.insert(key);
    QSet<QString> oldKeys;
    // Kept rows still on their way in: their new builds carry on from where they are.
    QHash<QString, PresenceMotion*> coming;
    QList<QWidget*> order = rows;
    for (qsizetype i = 0; i < before.size(); ++i) {
        QWidget* held = before[i];
        QWidget* old = rowIn(held);
        const QString key = keyOf(old);
        if (PresenceMotion* presence = PresenceMotion::of(old); presence && !key.isEmpty() && !isLeaving(old)
                                                                 && newKeys.contains(key) && presence->isShown()
                                                                 && presence->isAnimating()) {
            coming.insert(key, presence);
        }
        if (key.isEmpty() || (!isLeaving(old) && newKeys.contains(key)) || !motion.isAnimated()) {
            // Later: the change may come from inside one of the old row's own clicks.
            held->hide();
            held->deleteLater();
            continue;
        }
        if (!isLeaving(old)) {
            oldKeys.insert(key);
            held = leave(old, clock, motion, transition(old));
        }
        // A leaving row keeps its place among the others until it is gone.
        order.insert(std::min(i, order.size()), held);
    }
    for (QWidget* old : before)
        if (!isLeaving(rowIn(old)))
            oldKeys.insert(keyOf(old));
    for (QWidget* row : order) {
        layout.addWidget(row);
        if (isLeaving(rowIn(row))) {
            row->show();
            continue;
        }
        const QString key = keyOf(row);
        if (PresenceMotion* presence = coming.value(key)) {
            presence->moveTo(row);
        } else if (motion.isAnimated() && !key.isEmpty() && !oldKeys.contains(key)) {
            auto* presence = new PresenceMotion(row, clock);
            presence->setShown(true, motion, transition(row));
        } else {
            row->show();
        }
    }
}

QList<QWidget*> leaving(const QBoxLayout& layout)
{
    QList<QWidget*> out;
    for (int i = 0; i < layout.count(); ++i)
        if (QWidget* widget = layout.itemAt(i)->widget(); widget && isLeaving(rowIn(widget)))
            out.append(rowIn(widget));
    return out;
}

} // namespace pinwharf::ListPresence
