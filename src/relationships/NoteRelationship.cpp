#include "relationships/NoteRelationship.h"

#include "platform/Json.h"

namespace pinwharf {

QString NoteRelationship::makeID(const QUuid& a, const QUuid& b)
{
    QString first = uuidString(a);
    QString second = uuidString(b);
    if (second < first)
        std::swap(first, second);
    return first.toLower() + u'|' + second.toLower();
}

} // namespace pinwharf
