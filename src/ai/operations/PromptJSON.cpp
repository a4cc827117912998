#include "ai/operations/PromptJSON.h"

#include <cmath>

namespace pinwharf {

namespace {

bool allNumbersFinite(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return allNumbersFinite(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue& v) { return allNumbersFinite(v); });
    }
    return true;
}

} // namespace

std::optional<QString> encodePromptJSONArray(const QJsonArray& items)
{
    // Qt would silently write a NaN as null; a prompt must not claim a value it does not have.
    if (!allNumbersFinite(items))
        return std::nullopt;
    // QJsonObject keeps its members sorted by key, which is the order the prompts are specified with.
    return QString::fromUtf8(toCompactJson(items));
}

} // namespace pinwharf
