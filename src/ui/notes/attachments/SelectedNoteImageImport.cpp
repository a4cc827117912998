/*
 * Adds images to a note by two routes. A drop is checked and tied to the selected note on the
 * calling thread, loaded through the background runner, then stored and announced by a call queued
 * to the application's thread. Files from the dialog are read and stored one after another,
 * synchronously.
 */
#include "ui/notes/attachments/SelectedNoteImageImport.h"

#include "app/StatusToastCenter.h"
#include "capture/CaptureDropImporter.h"
#include "capture/CaptureImages.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Placeholders.h"
#include "storage/NoteStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

namespace pinwharf {

SelectedNoteImageImport::SelectedNoteImageImport(NoteStore& store, StatusToastCenter& toasts,
                                                 BackgroundRunner runInBackground, QObject* parent)
    : QObject(parent), m_store(store), m_toasts(toasts), m_runInBackground(std::move(runInBackground))
{
    // An empty runner means the default; a caller can pass one that runs the work in place.
    if (!m_runInBackground)
        m_runInBackground = [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); };
}

bool SelectedNoteImageImport::acceptsDrop(const QList<ItemProvider>& providers) const
{
    if (!m_store.selectedNoteID())
        return false;
    return std::any_of(providers.begin(), providers.end(), [](const ItemProvider& provider) {
        // Qt's own image data (an image copied in another Qt program) counts as image data too.
        return provider.hasItemConformingTo(ContentType::image) || provider.canLoadImage()
               || provider.hasItemConformingTo(ContentType::fileURL);
    });
}

bool SelectedNoteImageImport::handleImageDrop(const QList<ItemProvider>& providers)
{
    if (!acceptsDrop(providers))
        return false;
    // Dereferenced without a test because acceptsDrop() has just refused the case of no selection.
    // The ID is captured now, so a later change of selection does not redirect the images.
    const QUuid noteID = *m_store.selectedNoteID();
    QPointer<SelectedNoteImageImport> self(this);
    m_runInBackground([self, providers, noteID] {
        const QList<NoteAttachment> images = CaptureDropImporter::importImageAttachments(providers);
        // Queued to the application object, not to this one, which may be gone by then. The worker
        // only passes the QPointer along; it is tested on the application's thread, where the
        // store and the toasts are used.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, images, noteID] {
                if (!self)
                    return;
                // With no images the store is not called. An empty list and a refusal by the store
                // lead to the same message.
                const bool added = !images.isEmpty() && self->m_store.addAttachments(images, noteID);
                self->m_toasts.show(added ? fillPlaceholders(L(QStringLiteral("已添加 %lld 张图片。"), images.size()),
                                                             {AppLanguage::current().locale().toString(images.size())})
                                          : L(QStringLiteral("没有可添加的图片。")));
                Q_EMIT self->dropImported();
            },
            Qt::QueuedConnection);
    });
    return true;
}

QString SelectedNoteImageImport::chosenFileType(const QString& path)
{
    // Only the name is looked at, not the content. The database's default type means no match, and
    // "image" then keeps the file an image for NoteAttachmentPreview::isImage.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("image");
}

void SelectedNoteImageImport::importChosenFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        const std::optional<QByteArray> bytes = readCapturedFile(path);
        if (!bytes)
            continue;
        m_store.addAttachmentToSelectedNote(QFileInfo(path).fileName(), chosenFileType(path), *bytes);
    }
}

} // namespace pinwharf
