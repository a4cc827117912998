#pragma once

#include "platform/Json.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// Prompt items as compact JSON with every object's members in ascending key order, e.g.
/// [{"content":"…","noteID":"…","tags":[],"title":"…"}]. Nothing when a number has no JSON form (NaN, ±inf).
[[nodiscard]] std::optional<QString> encodePromptJSONArray(const QJsonArray& items);

template <class Item>
[[nodiscard]] std::optional<QString> encodePromptJSON(const QList<Item>& items)
{
    QJsonArray array;
    for (const Item& item : items)
        array.append(item.toJson());
    return encodePromptJSONArray(array);
}

} // namespace pinwharf
