/*
 * Turns a drop's mime data into self-contained items and answers questions about them from the
 * copied bytes. `fromDrop` either splits a list of files into one provider per URL or copies every
 * format into a single provider. The URL loaders parse the stored text/uri-list again on each
 * call, while the image, data and type checks walk the formats in drop order and match them
 * through `ContentType`. Nothing is cached, so the `can…` checks do the same search as their
 * loaders.
 */
#include "capture/ItemProvider.h"

#include "capture/CaptureImages.h"

#include <QtCore/QMimeData>

namespace pinwharf {
namespace {

const QString kProviderUriList = QStringLiteral("text/uri-list");
const QString kProviderQtImage = QStringLiteral("application/x-qt-image");

QList<QUrl> parseUriList(const QByteArray& bytes)
{
    QList<QUrl> urls;
    for (const QByteArray& line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(trimmed);
        if (url.isValid())
            urls.push_back(url);
    }
    return urls;
}

} // namespace

ItemProvider::ItemProvider(QList<Representation> representations, std::optional<QString> suggestedName, QImage image)
    : m_representations(std::move(representations)), m_suggestedName(std::move(suggestedName)), m_image(std::move(image))
{
}

QList<ItemProvider> ItemProvider::fromDrop(const QMimeData& drop)
{
    const QStringList formats = drop.formats();
    if (formats.contains(kProviderUriList)) {
        const QList<QUrl> urls = parseUriList(drop.data(kProviderUriList));
        // Only local files are counted, but the split covers each parsed URL: two file: URLs and
        // one https: URL give three providers. A single file falls through and keeps its other
        // formats.
        if (std::ranges::count_if(urls, [](const QUrl& u) { return u.isLocalFile(); }) >= 2) {
            QList<ItemProvider> split;
            for (const QUrl& url : urls) {
                const QString name = url.fileName();
                // The bytes stay in uri-list form, so `urls` can read them back with the same
                // parser. A URL that ends in a slash has no file name and leaves the suggested
                // name unset.
                split.push_back(ItemProvider({{kProviderUriList, url.toEncoded() + "\r\n"}},
                                             name.isEmpty() ? std::nullopt : std::optional(name)));
            }
            return split;
        }
    }
    QList<Representation> copied;
    for (const QString& format : formats)
        copied.push_back({format, drop.data(format)});
    // Qt keeps an image set in this process as a QImage, not as bytes.
    QImage image;
    if (formats.contains(kProviderQtImage))
        image = qvariant_cast<QImage>(drop.imageData());
    return {ItemProvider(std::move(copied), std::nullopt, std::move(image))};
}

QStringList ItemProvider::registeredTypeIdentifiers() const
{
    QStringList formats;
    for (const Representation& r : m_representations)
        formats.push_back(r.format);
    return formats;
}

const ItemProvider::Representation* ItemProvider::find(const QString& format) const
{
    for (const Representation& r : m_representations)
        if (r.format == format)
            return &r;
    return nullptr;
}

QList<QUrl> ItemProvider::urls() const
{
    const Representation* list = find(kProviderUriList);
    return list ? parseUriList(list->data) : QList<QUrl>{};
}

bool ItemProvider::canLoadImage() const
{
    // Decodes the image in full and discards it, so a true answer costs as much as loading.
    return loadImageObject().has_value();
}

std::optional<QImage> ItemProvider::loadImageObject() const
{
    // The image kept from this process wins over any encoded format and needs no decoding.
    if (!m_image.isNull())
        return m_image;
    for (const Representation& r : m_representations) {
        const std::optional<ContentType> type = ContentType::fromIdentifier(r.format);
        // Qt's own image format is let through by name, whatever `ContentType` makes of it. The
        // rest must be a known type that conforms to image.
        if (r.format != kProviderQtImage && !(type && type->conformsTo(ContentType::image)))
            continue;
        // Bytes that fail to decode do not end the search; the next image format gets its turn.
        QImage image = decodeCapturedImage(r.data);
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

const ItemProvider::Representation* ItemProvider::plainTextRepresentation() const
{
    // Compares only what stands before the first ';', ignoring case, so "text/plain;charset=utf-8"
    // matches as well as "TEXT/PLAIN".
    for (const Representation& r : m_representations)
        if (r.format.section(u';', 0, 0).trimmed().compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

bool ItemProvider::canLoadString() const
{
    return plainTextRepresentation() != nullptr;
}

bool ItemProvider::hasItemConformingTo(const ContentType& type) const
{
    // A text/uri-list may hold nothing but web links, so the format's presence proves nothing and
    // the URLs themselves are checked.
    if (type == ContentType::fileURL)
        return std::ranges::any_of(urls(), [](const QUrl& u) { return u.isLocalFile(); });
    return std::ranges::any_of(m_representations, [&type](const Representation& r) {
        const std::optional<ContentType> own = ContentType::fromIdentifier(r.format);
        return own && own->conformsTo(type);
    });
}

std::optional<QUrl> ItemProvider::loadURLObject() const
{
    const QList<QUrl> all = urls();
    if (all.isEmpty())
        return std::nullopt;
    return all.front();
}

std::optional<QString> ItemProvider::loadStringObject() const
{
    const Representation* plain = plainTextRepresentation();
    if (!plain)
        return std::nullopt;
    // Qt's own text/plain is UTF-8.
    return QString::fromUtf8(plain->data);
}

std::optional<QByteArray> ItemProvider::loadData(const ContentType& type) const
{
    for (const Representation& r : m_representations) {
        const std::optional<ContentType> own = ContentType::fromIdentifier(r.format);
        if (!own || !own->conformsTo(type))
            continue;
        // The first conforming format decides: when it is empty, later conforming formats are not
        // tried.
        if (r.data.isEmpty())
            return std::nullopt;
        return r.data;
    }
    return std::nullopt;
}

} // namespace pinwharf
