#pragma once

#include "capture/ContentType.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace pinwharf {

/// One captured piece of content: text as loaded (not trimmed), image bytes with a display name, or any other
/// file with its MIME type.
struct ExplicitCapturePayload {
    struct Text {
        QString text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Image {
        QByteArray data;
        QString filename;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct File {
        QByteArray data;
        QString filename;
        QString contentType;
        /// Set, with `data` empty, for a file too large for the station: it is never read, only measured.
        std::optional<qint64> unreadSize;
        friend bool operator==(const File&, const File&) = default;
    };

    std::variant<Text, Image, File> value;

    [[nodiscard]] const Text* text() const { return std::get_if<Text>(&value); }
    [[nodiscard]] const Image* image() const { return std::get_if<Image>(&value); }
    [[nodiscard]] const File* file() const { return std::get_if<File>(&value); }

    friend bool operator==(const ExplicitCapturePayload&, const ExplicitCapturePayload&) = default;
};

/// A file payload named `fileName` ("文件" when absent or empty) and typed by that name's extension, else by
/// `contentType`, else "application/octet-stream". `makeFilePayload(bytes, "report.PDF")` → "application/pdf".
[[nodiscard]] ExplicitCapturePayload makeFilePayload(QByteArray data, const std::optional<QString>& fileName,
                                                     const std::optional<ContentType>& contentType);

/// The name for captured image bytes: the suggested name's base with the type's preferred extension
/// ("photo.heic" as PNG → "photo.png"), or the suggested name as it stands when there is no type.
[[nodiscard]] QString imageFileName(const QString& suggestedName, const std::optional<ContentType>& contentType);

} // namespace pinwharf
