#pragma once

#include "capture/ContentType.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <optional>

class QMimeData;

namespace pinwharf {

/// One dropped item: a copy of a drop's formats, each with its bytes, in the order the drop listed them. A
/// drop's QMimeData lives only as long as the drop event, so everything is copied while it lasts; the loaders
/// then answer from the copy.
class ItemProvider {
public:
    struct Representation {
        QString format;
        QByteArray data;
    };

    ItemProvider() = default;
    explicit ItemProvider(QList<Representation> representations, std::optional<QString> suggestedName = std::nullopt,
                          QImage image = {});

    /// The providers of one drop. A text/uri-list of two or more file: URLs gives one provider per URL that
    /// carries only that URL and is named by its file name; anything else gives one provider of every format.
    [[nodiscard]] static QList<ItemProvider> fromDrop(const QMimeData& drop);

    [[nodiscard]] const QList<Representation>& representations() const { return m_representations; }
    [[nodiscard]] const std::optional<QString>& suggestedName() const { return m_suggestedName; }
    /// The formats in their order; each stands for a type identifier.
    [[nodiscard]] QStringList registeredTypeIdentifiers() const;

    /// An image-typed format (or Qt's own image data) that decodes.
    [[nodiscard]] bool canLoadImage() const;
    [[nodiscard]] bool canLoadURL() const { return !urls().isEmpty(); }
    [[nodiscard]] bool canLoadString() const;
    /// Some format's type conforms to `type`; for `fileURL`, a file: URL in text/uri-list.
    [[nodiscard]] bool hasItemConformingTo(const ContentType& type) const;

    [[nodiscard]] std::optional<QImage> loadImageObject() const;
    /// The first URL of text/uri-list.
    [[nodiscard]] std::optional<QUrl> loadURLObject() const;
    [[nodiscard]] std::optional<QString> loadStringObject() const;
    /// The bytes of the first format that conforms to `type`; none when no format does or its bytes are empty.
    [[nodiscard]] std::optional<QByteArray> loadData(const ContentType& type) const;

private:
    [[nodiscard]] QList<QUrl> urls() const;
    [[nodiscard]] const Representation* find(const QString& format) const;
    [[nodiscard]] const Representation* plainTextRepresentation() const;

    QList<Representation> m_representations;
    std::optional<QString> m_suggestedName;
    QImage m_image;
};

} // namespace pinwharf
