#pragma once

#include "platform/Date.h"
#include "platform/Json.h"

#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// A cached AI preview of one topic, valid while the profiles carrying the topic still sign as `sourceSignature`.
struct NoteTopicPreview {
    QString sourceSignature;
    /// Absent is not the same as empty; an absent text is left out of the JSON, never written as null.
    std::optional<QString> text;
    Date generatedAt;

    /// "sourceSignature" and "generatedAt" required.
    [[nodiscard]] static Decoded<NoteTopicPreview> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const NoteTopicPreview& a, const NoteTopicPreview& b);
};

} // namespace pinwharf
