#pragma once

#include "ui/collections/CollectionReminder.h"
#include "ui/collections/detail/CollectionCardParts.h"

namespace pinwharf {

/// "提醒事项": one read-only row per reminder or proposal, or the empty hint.
class CollectionRemindersCard : public CollectionCardFrame {
    Q_OBJECT
public:
    explicit CollectionRemindersCard(QWidget* parent = nullptr);
    void setReminders(const QList<CollectionReminder>& reminders);
};

} // namespace pinwharf
