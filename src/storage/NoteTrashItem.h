#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QList>

#include <algorithm>
#include <cmath>

namespace pinwharf {

/// A trashed note exactly as it was, with the date it was trashed. Its identity is the note's id.
struct NoteTrashItem {
    /// Seven days: an item expires at `deletedAt` + this.
    static constexpr double retentionSeconds = 604800.0;

    NoteRecord note;
    Date deletedAt;

    [[nodiscard]] QUuid id() const { return note.id; }
    [[nodiscard]] Date expiresAt() const { return deletedAt + retentionSeconds; }
    /// Expired once the expiry is at or before `now`.
    [[nodiscard]] bool isExpired(Date now) const { return expiresAt() <= now; }
    /// Started days left before expiry, 0 to 7: just trashed 7, trashed 6 days 1 hour ago 1, trashed 7 days
    /// ago or earlier 0, dated in the future 7.
    [[nodiscard]] int remainingDays(Date now) const
    {
        const double left = std::max(0.0, expiresAt() - now);
        return int(std::min(7.0, std::ceil(left / 86400.0)));
    }

    /// {"note": {…}, "deletedAt": 7.5e8}; both keys required.
    [[nodiscard]] static Decoded<NoteTrashItem> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const NoteTrashItem&, const NoteTrashItem&) = default;
};

/// Newest `deletedAt` first; equal dates keep their order.
void sortIntoTrashOrder(QList<NoteTrashItem>& items);

} // namespace pinwharf
