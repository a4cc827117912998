#pragma once

#include "capture/CaptureImages.h"
#include "capture/ExplicitCapturePayload.h"
#include "capture/ItemProvider.h"
#include "model/NoteAttachment.h"

#include <qcorotask.h>

class QDropEvent;
class QMimeData;
class QObject;

namespace pinwharf {

class ClipboardHistoryService;

/// The import of dropped content: each item provider becomes at most one payload, by trying its
/// representations in a fixed order; the station stores payloads, the note editors take the images.
class CaptureDropImporter {
public:
    CaptureDropImporter() = delete;

    /// The types drop targets accept, in order of preference.
    [[nodiscard]] static const QStringList& supportedTypeIdentifiers();

    /// Whether one of the providers has content the import can take.
    [[nodiscard]] static bool canImport(const QList<ItemProvider>& providers);
    /// The drop targets' test, cheap enough for a drag move: some format names a known type, or the drop holds
    /// a file: URL or an image; and the drag is not a station item started in this process (`dragSource`
    /// non-null).
    [[nodiscard]] static bool canImport(const QMimeData& data, const QObject* dragSource);
    [[nodiscard]] static bool canImport(const QDropEvent& event);

    /// The payload of one provider, or none.
    [[nodiscard]] static std::optional<ExplicitCapturePayload> loadPayload(const ItemProvider& provider,
                                                                          const CaptureFileReader& read = readCapturedFile);

    /// Adds every provider's payload to the station, one after another; the number the station stored.
    [[nodiscard]] static QCoro::Task<int> importToClipboardHistory(QList<ItemProvider> providers,
                                                                   ClipboardHistoryService& service,
                                                                   CaptureFileReader read = readCapturedFile);
    /// The providers' images as attachments, in order, named and typed by what their bytes are; everything
    /// else is left out.
    [[nodiscard]] static QList<NoteAttachment> importImageAttachments(const QList<ItemProvider>& providers,
                                                                      const CaptureFileReader& read = readCapturedFile);

    /// A URL from the bytes of a file-URL representation: the bytes as an encoded URL when that is a file URL,
    /// else the strictly decoded UTF-8 text, trimmed, as a URL; none when neither works.
    [[nodiscard]] static std::optional<QUrl> decodeDroppedURL(const QByteArray& bytes);
};

} // namespace pinwharf
