#include "ui/notes/editor/NoteEditorActions.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"
#include "ui/notes/NotesSearch.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/editor/RecognizedTextAppend.h"

#include <QtCore/QThreadPool>

namespace pinwharf {

NoteEditorActions::NoteEditorActions(NotesViewModel& model, Environment environment, QObject* parent)
    : QObject(parent), m_model(model), m_environment(std::move(environment))
{
    if (!m_environment.runInBackground)
        m_environment.runInBackground = [](std::function<void()> work) {
            QThreadPool::globalInstance()->start(std::move(work));
        };
}

NoteEditorActions::~NoteEditorActions() = default;

void NoteEditorActions::returnToOrigin()
{
    const std::optional<NoteOpenOrigin> origin = m_model.returnOrigin();
    if (!origin)
        return;
    m_model.setReturnOrigin(std::nullopt);
    switch (*origin) {
    case NoteOpenOrigin::today: m_model.store().requestReturnToToday(); break;
    case NoteOpenOrigin::memoryReview:
    case NoteOpenOrigin::personalMemory: m_model.store().requestReturnToMemory(); break;
    case NoteOpenOrigin::notes:
    case NoteOpenOrigin::imageFeed: break;
    }
}

void NoteEditorActions::sendFormatCommand(RichTextFormatAction action)
{
    m_model.setFormatCommand(RichTextFormatCommand{QUuid::createUuid(), action});
}

void NoteEditorActions::toggleMarkdownPreview()
{
    if (!m_model.desktopShowsMarkdownPreview()) {
        // The editor stays alive under the preview and the preview reads the live text, so the text
        // only has to reach the store.
        if (m_model.desktopDraft().needsSave && m_model.desktopDraft().editedStorage)
            m_model.replaceDraftText(m_model.liveDraftText());
        m_model.saveLoadedDesktopNote();
    }
    m_model.setDesktopShowsMarkdownPreview(!m_model.desktopShowsMarkdownPreview());
}

void NoteEditorActions::addPastedImages(const QList<NoteAttachment>& images)
{
    const std::optional<QUuid> loaded = m_model.loadedDesktopNoteID();
    if (!loaded)
        return;
    const std::optional<NoteRecord> selected = m_model.selectedNote();
    if (!selected || selected->id != *loaded)
        return;
    if (m_model.store().addAttachments(images, *loaded))
        m_model.toasts().show(L(QStringLiteral("图片已加入随手记。")));
}

void NoteEditorActions::recognizeTextAction(const NoteAttachment& attachment)
{
    if (const std::optional<QUuid> loaded = m_model.loadedDesktopNoteID())
        appendRecognizedImageText(attachment, *loaded);
}

void NoteEditorActions::appendRecognizedImageText(const NoteAttachment& attachment, const QUuid& noteID)
{
    QPointer<NoteEditorActions> self(this);
    m_environment.runInBackground([self, attachment, noteID, recognize = m_environment.recognizeImageText] {
        const QByteArray bytes = readAttachmentBytes(attachment.data, attachment.storagePath);
        const QString text = recognize && !bytes.isEmpty() ? recognize(bytes) : QString();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text, noteID] {
                if (self)
                    self->applyRecognizedText(text, noteID);
            },
            Qt::QueuedConnection);
    });
}

void NoteEditorActions::applyRecognizedText(const QString& recognized, const QUuid& noteID)
{
    if (m_model.isExecutingAIAction()) {
        // The AI action appends to the stored note and the editor is read-only meanwhile: the text waits for
        // the action's end, then goes to the note if it is still the one loaded.
        auto waiting = std::make_shared<QMetaObject::Connection>();
        *waiting = connect(&m_model, &NotesViewModel::presentationChanged, this, [this, waiting, recognized, noteID] {
            if (m_model.isExecutingAIAction())
                return;
            disconnect(*waiting);
            applyRecognizedText(recognized, noteID);
        });
        return;
    }
    const QString text = trimmedNotesQuery(recognized);
    if (text.isEmpty()) {
        m_model.toasts().show(L(QStringLiteral("没有识别到图片中的文字。")));
        Q_EMIT recognizedTextHandled();
        return;
    }
    const std::optional<NoteRecord> selected = m_model.selectedNote();
    if (m_model.loadedDesktopNoteID() != noteID || !selected || selected->id != noteID) {
        Q_EMIT recognizedTextHandled();
        return;
    }
    // Into the live document as one edit when the editor is there: its formatting, caret and any
    // composition stay. The editor reports the edit like typing, which marks the draft dirty.
    if (!m_liveDocumentAppend || !m_liveDocumentAppend(text))
        m_model.replaceDraftText(appendingRecognizedText(m_model.liveDraftText(), text));
    m_model.saveLoadedDesktopNote();
    m_model.toasts().show(L(QStringLiteral("已将图片文字追加到随手记。")));
    Q_EMIT recognizedTextHandled();
}

} // namespace pinwharf
