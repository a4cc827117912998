/*
 * Turns the window's selection string into the tab, collection and title to show, and works out
 * which collections count as recent. The functions keep no state: callers pass in the selection,
 * the collection list or the view dates and get new values back. The selection functions rest on
 * one prefix test, so the tab, the sidebar mark and the title agree on whether a collection is
 * selected. View dates are decoded from JSON, updated and capped on a view, and encoded again.
 */
#include "ui/root/RootNavigation.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

QString collectionPrefix()
{
    return QString::fromLatin1(kCollectionSelectionPrefix);
}

} // namespace

AppTab currentTab(const QString& selection)
{
    if (selection.startsWith(collectionPrefix()))
        return AppTab::collections;
    return appTabFromRawValue(selection).value_or(AppTab::today);
}

std::optional<QString> selectedCollectionID(const QString& selection)
{
    if (!selection.startsWith(collectionPrefix()))
        return std::nullopt;
    // A bare "collection:" gives an empty id rather than no id, in step with currentTab, which
    // already reports the collections tab for it.
    return selection.mid(collectionPrefix().size());
}

std::optional<DailyTopicCollection> selectedCollection(const QString& selection,
                                                       const QList<DailyTopicCollection>& all)
{
    const auto id = selectedCollectionID(selection);
    if (!id)
        return std::nullopt;
    for (const auto& collection : all)
        if (collection.id == *id)
            return collection;
    return std::nullopt;
}

QString sidebarSelection(const QString& selection)
{
    if (selection.startsWith(collectionPrefix()))
        return selection;
    // Goes through currentTab so that an unknown string such as "Notes" marks today's row.
    return rawValue(currentTab(selection));
}

QString pageTitle(const QString& selection, const QList<DailyTopicCollection>& all)
{
    // An id that is not in the list falls through to the collections tab's own title, because
    // currentTab looks only at the prefix.
    if (const auto collection = selectedCollection(selection, all))
        return collection->title;
    return title(currentTab(selection));
}

CollectionViewDates decodeCollectionViewDates(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // A JSON array parses without an error too, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    CollectionViewDates dates;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One bad entry makes the whole value undecodable, as a typed decoder would.
        if (!it.value().isDouble() || !std::isfinite(it.value().toDouble()))
            return {};
        dates.insert(it.key(), Date(it.value().toDouble()));
    }
    return dates;
}

QByteArray encodeCollectionViewDates(const CollectionViewDates& dates)
{
    QJsonObject object;
    for (auto it = dates.begin(); it != dates.end(); ++it)
        object.insert(it.key(), it.value().referenceSeconds());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

CollectionViewDates recordCollectionView(CollectionViewDates dates, const QString& id, Date now)
{
    // Replaces an earlier entry of the same id before the size is tested. With 12 stored ids,
    // viewing one of them leaves 12 and returns early; a new id makes 13, and the entry with the
    // earliest date drops out below.
    dates.insert(id, now);
    if (dates.size() <= kMaxRecentCollectionViewDates)
        return dates;
    // The hash has no order of its own, so the entries are copied to a list that can be sorted.
    QList<std::pair<QString, Date>> entries;
    for (auto it = dates.begin(); it != dates.end(); ++it)
        entries.append({it.key(), it.value()});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first; // a fixed order for equal dates
    });
    CollectionViewDates kept;
    // The early return above leaves more than 12 entries here, so the index stays in range.
    for (qsizetype i = 0; i < kMaxRecentCollectionViewDates; ++i)
        kept.insert(entries[i].first, entries[i].second);
    return kept;
}

QList<DailyTopicCollection> recentCollections(const QList<DailyTopicCollection>& all,
                                              const RecentCollectionInputs& inputs)
{
    QHash<QString, qsizetype> lookup;
    // insert overwrites, so walking backwards leaves the lowest index: for an id at 1 and 4, the 4
    // is stored first and then replaced by 1.
    for (qsizetype i = all.size() - 1; i >= 0; --i)
        lookup.insert(all[i].id, i); // the first collection of an id wins

    QStringList ordered;
    // A list that is present but empty still counts: nothing leads, and the legacy ids are not
    // consulted.
    if (inputs.displayedIDs)
        ordered = *inputs.displayedIDs;
    else if (inputs.viewDates.isEmpty())
        ordered = inputs.legacyIDs.split(QLatin1Char(','), Qt::SkipEmptyParts);

    QList<DailyTopicCollection> result;
    QSet<QString> leadingIDs;
    for (const QString& id : ordered) {
        const auto it = lookup.constFind(id);
        // Ids with no matching collection are skipped and take up no place.
        if (it == lookup.constEnd())
            continue;
        result.append(all[*it]);
        leadingIDs.insert(id);
    }

    QList<DailyTopicCollection> remainder;
    for (const auto& collection : all)
        if (!leadingIDs.contains(collection.id))
            remainder.append(collection);
    // A collection without a view date is ranked by its modification date alone. One viewed at 100
    // and modified at 300 ranks as 300, ahead of one viewed at 200 and modified at 50.
    auto recency = [&](const DailyTopicCollection& c) {
        const auto viewed = inputs.viewDates.constFind(c.id);
        const Date viewDate = viewed == inputs.viewDates.constEnd() ? kDistantPast : *viewed;
        return std::max(viewDate, c.lastModifiedAt);
    };
    std::stable_sort(remainder.begin(), remainder.end(),
                     [&](const auto& a, const auto& b) { return recency(a) > recency(b); });
    result.append(remainder);
    // Cut only after joining, so the leading ids take their places first: three of them leave one
    // place for the most recent of the rest.
    if (result.size() > kMaxRecentCollections)
        result.resize(kMaxRecentCollections);
    return result;
}

qsizetype collectionPosition(const QString& id, const QList<DailyTopicCollection>& all)
{
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].id == id)
            return i;
    // A missing id shares position 0 with the first collection, so the result cannot tell whether
    // the id is in the list.
    return 0;
}

} // namespace pinwharf
