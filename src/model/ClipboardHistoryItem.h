/*
 * Defines the record kept for a copied or dropped text, image or file, with its JSON conversion,
 * equality and hash. The kind says which sort of payload it is, and the content fields are
 * optional.
 */
#pragma once

#include "model/Finite.h"
#include "model/Hashing.h"
#include "platform/Json.h"

namespace pinwharf {

enum class ClipboardPayloadKind { text, image, file };

template <>
struct RawEnumTable<ClipboardPayloadKind> {
    // The row count is written out, so a fourth kind needs both a new row and a size of 4.
    static constexpr std::array<RawCase<ClipboardPayloadKind>, 3> cases{{
        {ClipboardPayloadKind::text, u"text"},
        {ClipboardPayloadKind::image, u"image"},
        {ClipboardPayloadKind::file, u"file"},
    }};
};

/// One entry of the drag-in station. The record does not check that the fields fit the kind; the service
/// fills them.
struct ClipboardHistoryItem {
    // Two records built by default differ in this random id; fromJson replaces it with the stored
    // one.
    QUuid id = QUuid::createUuid();
    ClipboardPayloadKind kind = ClipboardPayloadKind::text;
    std::optional<QString> text;
    std::optional<QByteArray> imageData;
    std::optional<QByteArray> fileData;
    std::optional<QString> filePath;
    std::optional<QString> fileName;
    std::optional<QString> fileContentType;
    FiniteDate createdAt;

    [[nodiscard]] static Decoded<ClipboardHistoryItem> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const ClipboardHistoryItem&, const ClipboardHistoryItem&) = default;
    friend size_t qHash(const ClipboardHistoryItem& i, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(i.id, i.kind, i.text, i.imageData, i.fileData, i.filePath, i.fileName, i.fileContentType, i.createdAt)
            .result();
    }
};

} // namespace pinwharf
