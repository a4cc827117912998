/*
 * Turns dropped items into clipboard history entries or note attachments. The `canImport`
 * overloads answer from the offered formats during a drag; after the drop, `loadPayload` tries a
 * fixed chain of readings for each provider and the first that succeeds decides whether it becomes
 * an image, a file or text. `importToClipboardHistory` passes each payload to the matching service
 * call, while `importImageAttachments` keeps only the images. File contents are obtained through
 * the reader the caller supplies.
 */
#include "capture/CaptureDropImporter.h"

#include "capture/ClipboardHistoryService.h"
#include "capture/ClipboardItemDrag.h"
#include "platform/richtext/HtmlReader.h"
#include "platform/richtext/RtfReader.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QStringDecoder>
#include <QtGui/QDropEvent>

namespace pinwharf {
namespace {

const QString kDefaultImageName = QStringLiteral("图片.png");

// Holds either the bytes read or, for a file that was only measured, empty data with its size in
// `unreadSize`.
struct DroppedFile {
    QByteArray data;
    std::optional<qint64> unreadSize;
};

/// A file named by a dropped URL. With `measureLarge`, a regular file too large for the station is only
/// measured: reading gigabytes to refuse them afterwards helps nobody.
std::optional<DroppedFile> readDroppedFile(const QUrl& url, const CaptureFileReader& read, bool measureLarge)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (measureLarge) {
        const QFileInfo info(path);
        // A file of exactly the limit is still read. Directories and missing paths are not regular
        // files and go on to the reader.
        if (info.isFile() && info.size() > ClipboardHistoryService::kMaxFileDataBytes)
            return DroppedFile{{}, info.size()};
    }
    std::optional<QByteArray> bytes = read(path);
    if (!bytes)
        return std::nullopt;
    return DroppedFile{std::move(*bytes), std::nullopt};
}

std::optional<ExplicitCapturePayload> imageFilePayload(const QUrl& url, const CaptureFileReader& read)
{
    if (!isImageFileURL(url))
        return std::nullopt;
    // Read whole whatever its size, since the decoding below needs the bytes.
    std::optional<DroppedFile> file = readDroppedFile(url, read, false);
    // A file that is named like an image but does not decode gives nothing here, so `loadPayload`
    // goes on to offer it as an ordinary file.
    if (!file || decodeCapturedImage(file->data).isNull())
        return std::nullopt;
    // The original bytes are kept; decoding only proves that they are an image.
    return ExplicitCapturePayload{ExplicitCapturePayload::Image{std::move(file->data), url.fileName()}};
}

std::optional<ExplicitCapturePayload> anyFilePayload(const QUrl& url, const CaptureFileReader& read)
{
    std::optional<DroppedFile> file = readDroppedFile(url, read, true);
    if (!file)
        return std::nullopt;
    ExplicitCapturePayload payload = makeFilePayload(std::move(file->data), url.fileName(), std::nullopt);
    // Carries the measured size on to `addFileData`, which otherwise would see only empty data.
    // `std::get` throws if the payload is not a `File`, so `makeFilePayload` has to build one.
    std::get<ExplicitCapturePayload::File>(payload.value).unreadSize = file->unreadSize;
    return payload;
}

std::optional<QUrl> droppedFileURL(const ItemProvider& provider)
{
    if (!provider.hasItemConformingTo(ContentType::fileURL))
        return std::nullopt;
    const std::optional<QByteArray> bytes = provider.loadData(ContentType::fileURL);
    return bytes ? CaptureDropImporter::decodeDroppedURL(*bytes) : std::nullopt;
}

std::optional<QString> strictDropUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Invalid bytes are refused instead of being replaced: a text holding the byte FF gives
    // nullopt, not a replacement character.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

ExplicitCapturePayload droppedTextPayload(QString text)
{
    return {ExplicitCapturePayload::Text{std::move(text)}};
}

/// A format that names a type shared-mime-info knows. A uri-list counts only through the file URLs it holds.
bool isKnownDropType(const QString& format)
{
    const std::optional<ContentType> type = ContentType::fromIdentifier(format);
    return type && *type != ContentType::fileURL;
}

} // namespace

const QStringList& CaptureDropImporter::supportedTypeIdentifiers()
{
    static const QStringList identifiers = [] {
        QStringList list;
        // The list holds pointers so that the UTF-8 entry can be picked out by address; it alone
        // is written with its charset.
        for (const ContentType* type :
             {&ContentType::image, &ContentType::fileURL, &ContentType::item, &ContentType::audio, &ContentType::pdf,
              &ContentType::spreadsheet, &ContentType::presentation, &ContentType::archive, &ContentType::movie,
              &ContentType::rtf, &ContentType::html, &ContentType::data, &ContentType::utf8PlainText,
              &ContentType::plainText, &ContentType::text})
            list.push_back(type == &ContentType::utf8PlainText ? QStringLiteral("text/plain;charset=utf-8")
                                                                : type->identifier());
        return list;
    }();
    return identifiers;
}

// Looks at what is offered without building a payload, so a drop accepted here can still give
// nothing in `loadPayload`.
bool CaptureDropImporter::canImport(const QList<ItemProvider>& providers)
{
    return std::ranges::any_of(providers, [](const ItemProvider& provider) {
        if (provider.canLoadString() || provider.canLoadURL())
            return true;
        const QStringList formats = provider.registeredTypeIdentifiers();
        if (std::ranges::any_of(formats, isKnownDropType) || provider.hasItemConformingTo(ContentType::fileURL))
            return true;
        return provider.canLoadImage();
    });
}

bool CaptureDropImporter::canImport(const QMimeData& data, const QObject* dragSource)
{
    // Comes first because such a drag may also carry an image or text, which the tests below would
    // accept.
    if (carriesClipboardItem(data, dragSource))
        return false;
    // Known types cover text and images from other programs; Qt keeps an image of this process as a QImage.
    if (data.hasImage())
        return true;
    const QStringList formats = data.formats();
    if (std::ranges::any_of(formats, isKnownDropType))
        return true;
    const QList<QUrl> urls = data.urls();
    // A web address does not count by itself; such a drag is accepted only through another format
    // it carries.
    return std::ranges::any_of(urls, [](const QUrl& u) { return u.isLocalFile(); });
}

bool CaptureDropImporter::canImport(const QDropEvent& event)
{
    // The event's source is passed along because `carriesClipboardItem` takes it into account.
    return event.mimeData() && canImport(*event.mimeData(), event.source());
}

std::optional<QUrl> CaptureDropImporter::decodeDroppedURL(const QByteArray& bytes)
{
    const QUrl encoded = QUrl::fromEncoded(bytes, QUrl::StrictMode);
    if (encoded.isValid() && encoded.isLocalFile())
        return encoded;
    const std::optional<QString> text = strictDropUtf8(bytes);
    if (!text)
        return std::nullopt;
    // Trimming removes a line end after the address. The result need not be a local file;
    // `readDroppedFile` refuses those that are not.
    const QUrl url(text->trimmed());
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

// The order of the steps is the rule: each returns at its first success, so moving one changes
// what a drop becomes. A file dragged with both its URL and its path as text, for instance, is
// stored as the file because the URL steps precede the string step. A step that fails falls
// through to the next, except for generic data.
std::optional<ExplicitCapturePayload> CaptureDropImporter::loadPayload(const ItemProvider& provider,
                                                                      const CaptureFileReader& read)
{
    // Names payloads made from raw data. Those read through a URL take the last part of its path
    // instead.
    const std::optional<QString>& suggested = provider.suggestedName();

    // 1. An image that came as an image, never one behind a URL.
    if (!provider.canLoadURL())
        if (const std::optional<QImage> image = provider.loadImageObject())
            if (std::optional<QByteArray> png = makePNGData(*image))
                return ExplicitCapturePayload{
                    ExplicitCapturePayload::Image{std::move(*png), suggested.value_or(kDefaultImageName)}};

    // 2–3. The URL object: an image file, else any file.
    if (const std::optional<QUrl> url = provider.loadURLObject()) {
        // A web address fails both attempts, as only local files are read, and the item goes on to
        // the later steps, where it can still become text.
        if (std::optional<ExplicitCapturePayload> image = imageFilePayload(*url, read))
            return image;
        if (std::optional<ExplicitCapturePayload> file = anyFilePayload(*url, read))
            return file;
    }

    // 4–5. The same through the file-URL bytes.
    if (const std::optional<QUrl> url = droppedFileURL(provider)) {
        if (std::optional<ExplicitCapturePayload> image = imageFilePayload(*url, read))
            return image;
        if (std::optional<ExplicitCapturePayload> file = anyFilePayload(*url, read))
            return file;
    }

    // 6. Only the first image format is tried. Loading it as a file or as data gives the same copied bytes.
    for (const ItemProvider::Representation& r : provider.representations()) {
        // Formats that are not images are passed over without using up the single attempt.
        const std::optional<ContentType> type = ContentType::fromIdentifier(r.format);
        if (!type || !type->conformsTo(ContentType::image))
            continue;
        if (!r.data.isEmpty() && !decodeCapturedImage(r.data).isNull())
            return ExplicitCapturePayload{ExplicitCapturePayload::Image{r.data, suggested.value_or(kDefaultImageName)}};
        // Ends the search even when the bytes were empty or did not decode; the item can still be
        // taken as text or data below.
        break;
    }

    // 7. Any string, the empty one included.
    if (std::optional<QString> string = provider.loadStringObject())
        return droppedTextPayload(std::move(*string));

    // 8. Rich text, as its plain string.
    if (provider.hasItemConformingTo(ContentType::rtf))
        if (const std::optional<QByteArray> bytes = provider.loadData(ContentType::rtf))
            if (std::expected<QString, RtfError> plain = readRtfPlainText(*bytes))
                return droppedTextPayload(std::move(*plain));
    // Reached also when RTF was offered but could not be loaded or parsed.
    if (provider.hasItemConformingTo(ContentType::html))
        if (const std::optional<QByteArray> bytes = provider.loadData(ContentType::html))
            return droppedTextPayload(readHtml(*bytes).string());

    // 9. Plain text that is valid UTF-8.
    for (const ContentType* type : {&ContentType::utf8PlainText, &ContentType::plainText, &ContentType::text}) {
        if (!provider.hasItemConformingTo(*type))
            continue;
        if (const std::optional<QByteArray> bytes = provider.loadData(*type))
            if (std::optional<QString> text = strictDropUtf8(*bytes))
                return droppedTextPayload(std::move(*text));
    }

    // 10. Generic data; when it cannot be loaded the chain ends here.
    if (provider.hasItemConformingTo(ContentType::data)) {
        std::optional<QByteArray> bytes = provider.loadData(ContentType::data);
        if (!bytes)
            return std::nullopt;
        // No content type is passed, as generic data names none; step 11 passes the type it found.
        return makeFilePayload(std::move(*bytes), suggested, std::nullopt);
    }

    // 11. Whatever else is a known, non-image, non-text type.
    for (const ItemProvider::Representation& r : provider.representations()) {
        const std::optional<ContentType> type = ContentType::fromIdentifier(r.format);
        // Images and texts had their turn above, and the bytes of a file URL are an address, not
        // content.
        if (!type || *type == ContentType::fileURL || type->conformsTo(ContentType::image) ||
            type->conformsTo(ContentType::text))
            continue;
        // An empty representation is skipped, and a later one may still be taken.
        if (!r.data.isEmpty())
            return makeFilePayload(r.data, suggested, type);
    }
    return std::nullopt;
}

// The providers are held by value for the life of the coroutine, but `service` is a reference and
// must outlive the task. Items are added one after another, each awaited before the next is
// loaded, so they reach the service in the order of the drop.
QCoro::Task<int> CaptureDropImporter::importToClipboardHistory(QList<ItemProvider> providers,
                                                               ClipboardHistoryService& service,
                                                               CaptureFileReader read)
{
    int stored = 0;
    for (const ItemProvider& provider : providers) {
        std::optional<ExplicitCapturePayload> payload = loadPayload(provider, read);
        // One unusable item does not stop the others. Of three providers, with one giving no
        // payload and one refused by the service, the result is 1.
        if (!payload)
            continue;
        bool added = false;
        if (const auto* text = payload->text()) {
            QCoro::Task<bool> add = service.addText(text->text);
            added = co_await add;
        } else if (const auto* image = payload->image()) {
            QCoro::Task<bool> add = service.addFile(image->data, image->filename);
            added = co_await add;
        } else if (const auto* file = payload->file()) {
            // A file that was only measured arrives with empty data and its size in `unreadSize`;
            // whether it counts is the service's answer.
            QCoro::Task<bool> add = service.addFileData(file->data, file->filename, file->contentType, file->unreadSize);
            added = co_await add;
        }
        if (added)
            ++stored;
    }
    co_return stored;
}

QList<NoteAttachment> CaptureDropImporter::importImageAttachments(const QList<ItemProvider>& providers,
                                                                  const CaptureFileReader& read)
{
    QList<NoteAttachment> attachments;
    for (const ItemProvider& provider : providers) {
        const std::optional<ExplicitCapturePayload> payload = loadPayload(provider, read);
        // The whole chain runs first, so an item whose first successful reading is text or a file
        // is left out, even if it also offers an image format.
        const ExplicitCapturePayload::Image* image = payload ? payload->image() : nullptr;
        if (!image)
            continue;
        // The type comes from the bytes, not from the name, and goes into both the file name and
        // the content type.
        const std::optional<ContentType> type = imageTypeOfData(image->data);
        NoteAttachment attachment;
        attachment.filename = imageFileName(image->filename, type);
        attachment.contentType =
            (type ? type->preferredMIMEType() : std::nullopt).value_or(QStringLiteral("image/png"));
        attachment.data = image->data;
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

} // namespace pinwharf
