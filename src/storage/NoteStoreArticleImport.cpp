// The note store's steps of the web-article import: marking, completion and failure.
#include "platform/Characters.h"
#include "storage/NoteStore.h"

#include "storage/NoteBodyText.h"
#include "storage/RichTextSupport.h"
#include "storage/WebArticleImportTask.h"


namespace pinwharf {

namespace {

constexpr qsizetype kMaximumTitleCharacters = 120;

} // namespace

bool NoteStore::markArticleImportParsing(const QUuid& id)
{
    if (!canMutateNotes())
        return false;
    const qsizetype i = indexOfNote(id);
    if (i < 0 || !m_notes.at(i).articleImport)
        return false;
    NoteRecord note = m_notes.at(i);
    const Date now = m_clock.now();
    NoteArticleImport& articleImport = *note.articleImport;
    articleImport.status = NoteArticleImportStatus::parsing;
    articleImport.failureReason.reset();
    articleImport.attemptCount += 1;
    articleImport.lastAttemptAt = now;
    note.markUpdated(now);
    storeEditedNote(i, std::move(note));
    return true;
}

void NoteStore::completeArticleImport(const QUuid& id, const ParsedWebArticle& article,
                                      const QList<DownloadedWebArticleImage>& images)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0 || !m_notes.at(i).articleImport
        || m_notes.at(i).articleImport->status != NoteArticleImportStatus::parsing)
        return;
    NoteRecord note = m_notes.at(i);
    NoteArticleImport& articleImport = *note.articleImport;
    const bool weChat = article.platform == NoteArticlePlatform::weChat;
    if (weChat && !articleImport.originalSourceURL && articleImport.sourceURL != article.canonicalURL)
        articleImport.originalSourceURL = articleImport.sourceURL;
    articleImport.sourceURL = article.canonicalURL;
    articleImport.platform = article.platform;
    articleImport.status = NoteArticleImportStatus::completed;
    articleImport.failureReason.reset();
    if (weChat)
        articleImport.needsAIOrganization = true;

    if (!article.title.isEmpty())
        note.title = firstCharacters(article.title, kMaximumTitleCharacters);
    // An encoding failure keeps the note's current body rather than blanking it.
    if (auto body = editedRichTextData(AttributedText(articleNoteText(article)), note.richTextData))
        note.richTextData = std::move(*body);
    const QString label = articlePlatformLabel(article.platform).replace(u' ', u'-');
    for (qsizetype n = 0; n < images.size(); ++n) {
        const DownloadedWebArticleImage& image = images.at(n);
        NoteAttachment attachment;
        attachment.filename = label + u'-' + QString::number(n + 1) + u'.' + image.fileExtension;
        attachment.contentType = image.contentType;
        attachment.data = image.data;
        note.attachments.push_back(std::move(attachment));
    }
    note.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
    note.markUpdated(m_clock.now());

    QList<NoteRecord> notes = m_notes;
    notes[i] = std::move(note);
    setNotes(std::move(notes));
    reindexNotes();
    dropTextCaches(id);
    scheduleSave();
}

void NoteStore::failArticleImport(const QUuid& id, const QString& message)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0 || !m_notes.at(i).articleImport
        || m_notes.at(i).articleImport->status != NoteArticleImportStatus::parsing)
        return;
    NoteRecord note = m_notes.at(i);
    note.articleImport->status = NoteArticleImportStatus::failed;
    note.articleImport->failureReason = message.isEmpty() ? QStringLiteral("未知错误，请稍后重试。") : message;
    note.markUpdated(m_clock.now());
    storeEditedNote(i, std::move(note));
}

} // namespace pinwharf
