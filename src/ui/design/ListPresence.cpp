#include "ui/design/ListPresence.h"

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

} // namespace

bool isLeaving(const QWidget* row) { return row->property(kLeaving).toBool(); }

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
        QWidget* old = before[i];
        const QString key = keyOf(old);
        if (PresenceMotion* presence = PresenceMotion::of(old); presence && !key.isEmpty() && !isLeaving(old)
                                                                 && newKeys.contains(key) && presence->isShown()
                                                                 && presence->isAnimating()) {
            coming.insert(key, presence);
        }
        if (key.isEmpty() || (!isLeaving(old) && newKeys.contains(key)) || !motion.isAnimated()) {
            // Later: the change may come from inside one of the old row's own clicks.
            old->hide();
            old->deleteLater();
            continue;
        }
        if (!isLeaving(old)) {
            oldKeys.insert(key);
            old->setProperty(kLeaving, true);
            PresenceMotion* presence = PresenceMotion::of(old);
            if (!presence) {
                presence = new PresenceMotion(old, clock);
                presence->setShown(true, Motion::none(), transition(old));
            }
            presence->dismiss(motion, transition(old));
        }
        // A leaving row keeps its place among the others until it is gone.
        order.insert(std::min(i, order.size()), old);
    }
    for (const QWidget* old : before)
        if (!isLeaving(old))
            oldKeys.insert(keyOf(old));
    for (QWidget* row : order) {
        layout.addWidget(row);
        if (isLeaving(row))
            continue;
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
        if (QWidget* widget = layout.itemAt(i)->widget(); widget && isLeaving(widget))
            out.append(widget);
    return out;
}

} // namespace pinwharf::ListPresence
