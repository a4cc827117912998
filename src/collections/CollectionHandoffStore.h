#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

class UserDefaults;

/// The standard defaults' key of the handoffs stored per collection; filled from outside, never written here.
inline constexpr char kCollectionHandoffsKey[] = "Pinwharf.aiCollectionHandoffs.v1";

/// The stored form: a UTF-8 JSON object of collection id → handoff. Anything that does not decode, a single
/// bad entry included, gives no handoffs at all.
[[nodiscard]] QHash<QString, ProjectHandoff> decodeStoredHandoffs(const QByteArray& data);
/// The handoffs under the key in `defaults`; empty when the key is missing or holds anything but valid data.
[[nodiscard]] QHash<QString, ProjectHandoff> loadStoredHandoffs(const UserDefaults& defaults);

/// The handoffs stored per collection, read once, and the rule that picks the progress a collection shows.
class CollectionHandoffStore {
public:
    explicit CollectionHandoffStore(QHash<QString, ProjectHandoff> records = {}) : m_records(std::move(records)) {}

    /// Read from the standard defaults at the first use; unchanged for the life of the process.
    [[nodiscard]] static const CollectionHandoffStore& shared();

    [[nodiscard]] const QHash<QString, ProjectHandoff>& records() const { return m_records; }

    /// The latest progress of collection `collectionID`: of the handoffs the notes carry for it, the latest
    /// (equal dates: the first in `notes`), against the stored one when that has content. Equal dates favour
    /// the note's; a strictly newer stored one wins.
    [[nodiscard]] std::optional<ProjectHandoff> resolveLatestHandoff(const QString& collectionID,
                                                                     const QList<NoteRecord>& notes) const;

private:
    QHash<QString, ProjectHandoff> m_records;
};

} // namespace pinwharf
