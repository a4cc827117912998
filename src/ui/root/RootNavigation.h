#pragma once

#include "collections/DailyTopicCollection.h"
#include "platform/Date.h"
#include "ui/root/AppTab.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

inline constexpr char kSelectedTabKey[] = "Pinwharf.selectedTab";
inline constexpr char kRecentCollectionViewDatesKey[] = "Pinwharf.recentCollectionViewDates";
inline constexpr char kRecentCollectionIDsKey[] = "Pinwharf.recentCollectionIDs";
inline constexpr char kPendingTabKey[] = "Pinwharf.pendingTab";
inline constexpr char kPendingCaptureFocusKey[] = "Pinwharf.pendingCaptureFocus";
inline constexpr char kCollectionSelectionPrefix[] = "collection:";

/// The window's selection string: a tab's raw value, or "collection:" + a collection id.
/// "collection:abc" → collections, id "abc"; "Notes" or "" → today, no id.
[[nodiscard]] AppTab currentTab(const QString& selection);
[[nodiscard]] std::optional<QString> selectedCollectionID(const QString& selection);
/// The first collection in list order with the selected id.
[[nodiscard]] std::optional<DailyTopicCollection> selectedCollection(const QString& selection,
                                                                     const QList<DailyTopicCollection>& all);
/// What the sidebar marks: the string itself for a collection, else the current tab's raw value.
[[nodiscard]] QString sidebarSelection(const QString& selection);
/// The open collection's title, else the current tab's title.
[[nodiscard]] QString pageTitle(const QString& selection, const QList<DailyTopicCollection>& all);

using CollectionViewDates = QHash<QString, Date>;

/// A JSON object of id → seconds since 2001; anything else (absent, corrupt, a value that is not a number)
/// reads as an empty map.
[[nodiscard]] CollectionViewDates decodeCollectionViewDates(const QByteArray& data);
[[nodiscard]] QByteArray encodeCollectionViewDates(const CollectionViewDates& dates);
/// Sets `id`'s entry to `now` and keeps the 12 newest entries.
[[nodiscard]] CollectionViewDates recordCollectionView(CollectionViewDates dates, const QString& id, Date now);
inline constexpr int kMaxRecentCollectionViewDates = 12;

/// Inputs of the sidebar's recent-collection rule.
struct RecentCollectionInputs {
    std::optional<QStringList> displayedIDs;
    CollectionViewDates viewDates;
    QString legacyIDs;
};

/// At most four collections: the frozen order, else (without view dates) the legacy ids, leading; then the
/// rest by the later of view date and `lastModifiedAt`, newest first, ties in list order.
[[nodiscard]] QList<DailyTopicCollection> recentCollections(const QList<DailyTopicCollection>& all,
                                                            const RecentCollectionInputs& inputs);
inline constexpr int kMaxRecentCollections = 4;

/// The palette position of a collection row: the index of the first collection with its id (0 when none).
[[nodiscard]] qsizetype collectionPosition(const QString& id, const QList<DailyTopicCollection>& all);

} // namespace pinwharf
