/*
 * Converts a trashed note to and from its JSON object and puts trash lists in order.
 */
#include "storage/NoteTrashItem.h"

#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace pinwharf {

Decoded<NoteTrashItem> NoteTrashItem::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    NoteTrashItem item;
    reader->required(u"note", item.note);
    reader->required(u"deletedAt", item.deletedAt);
    // The two reads above are not checked one by one; their failure comes out here in place of the
    // item.
    return reader->finish(std::move(item));
}

QJsonValue NoteTrashItem::toJson() const
{
    return JsonWriter().put(QStringLiteral("note"), note).put(QStringLiteral("deletedAt"), deletedAt).object();
}

void sortIntoTrashOrder(QList<NoteTrashItem>& items)
{
    // The comparison must stay strict: with >= two equal dates would each precede the other, which
    // std::stable_sort does not allow.
    std::stable_sort(items.begin(), items.end(),
                     [](const NoteTrashItem& a, const NoteTrashItem& b) { return a.deletedAt > b.deletedAt; });
}

} // namespace pinwharf
