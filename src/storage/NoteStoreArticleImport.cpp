// The note store's steps of the web-article import: marking, completion and failure.
#include "platform/Characters.h"
#include "storage/NoteStore.h"

#include "platform/Json.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteOrder.h"
#include "storage/NotePersistenceLog.h"
#include "storage/RichTextSupport.h"
#include "storage/WebArticleImportTask.h"


namespace pinwharf {

namespace {

// Carries a note's web-article import through its states: parsing, then completed or failed. The
// content base returned when parsing starts must be handed back on completion, where it is the
// reference for telling whether the note changed in between. Completion and failure act only on a
// note still marked parsing, so a late or repeated result changes nothing. Each step edits a copy
// of the record and then stores it.
constexpr qsizetype kMaximumTitleCharacters = 120;

} // namespace

// Accepts an import in any status, so a failed or completed one can be started again; each start
// clears the old failure reason and adds one to the attempt count. Returns nullopt, with nothing
// changed, when notes can't be mutated, the id is unknown or the note has no import.
std::optional<NoteContentBase> NoteStore::markArticleImportParsing(const QUuid& id)
{
    if (!canMutateNotes())
        return std::nullopt;
    const qsizetype i = indexOfNote(id);
    if (i < 0 || !m_notes.at(i).articleImport)
        return std::nullopt;
    NoteRecord note = m_notes.at(i);
    const Date now = m_clock.now();
    // Refers into the local copy, so it must not be used once that copy is moved into the store.
    NoteArticleImport& articleImport = *note.articleImport;
    articleImport.status = NoteArticleImportStatus::parsing;
    articleImport.failureReason.reset();
    articleImport.attemptCount += 1;
    articleImport.lastAttemptAt = now;
    note.markUpdated(now);
    // Taken after the update mark and before the move, so it describes the note exactly as it is
    // stored.
    NoteContentBase started = NoteContentBase::of(note);
    storeEditedNote(i, std::move(note));
    return started;
}

void NoteStore::completeArticleImport(const QUuid& id, const ParsedWebArticle& article,
                                      const QList<DownloadedWebArticleImage>& images, const NoteContentBase& started)
{
    using Outcome = EditorSaveResult::Outcome;
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0 || !m_notes.at(i).articleImport
        || m_notes.at(i).articleImport->status != NoteArticleImportStatus::parsing)
        return;
    NoteRecord note = m_notes.at(i);
    NoteArticleImport& articleImport = *note.articleImport;
    const bool weChat = article.platform == NoteArticlePlatform::weChat;
    // Must run before sourceURL is overwritten below, or the address the import began with is
    // lost. An original already recorded is kept, so a second import doesn't replace it.
    if (weChat && !articleImport.originalSourceURL && articleImport.sourceURL != article.canonicalURL)
        articleImport.originalSourceURL = articleImport.sourceURL;
    articleImport.sourceURL = article.canonicalURL;
    articleImport.platform = article.platform;
    articleImport.status = NoteArticleImportStatus::completed;
    articleImport.failureReason.reset();
    if (weChat)
        articleImport.needsAIOrganization = true;

    // Another writer (an agent, the AI, the cloud) may have changed the note while the page loaded: the
    // article meets that change as an editor's save does.
    const QString articleTitle =
        article.title.isEmpty() ? started.title : firstCharacters(article.title, kMaximumTitleCharacters);
    const AttributedText articleText(articleNoteText(article));
    const std::optional<ContentMeeting> meeting = meetStoredContent(note, articleTitle, articleText, started, true);
    // Without a meeting result there is no merged text to use, so that case also keeps both
    // versions.
    const bool keepsOtherVersion = !meeting || meeting->outcome == Outcome::keptConflictCopy;
    // Copied after the import fields were set, so the article's version carries the completed
    // import whichever branch follows.
    NoteRecord withArticle = note;
    if (keepsOtherVersion) {
        withArticle.title = articleTitle;
        withArticle.richTextData = notebody::richTextData(articleText);
    } else {
        withArticle.title = meeting->title;
        // An encoding failure keeps the note's current body rather than blanking it.
        if (auto body = editedRichTextData(meeting->body, note.richTextData))
            withArticle.richTextData = std::move(*body);
    }
    const QString label = articlePlatformLabel(article.platform).replace(u' ', u'-');
    for (qsizetype n = 0; n < images.size(); ++n) {
        const DownloadedWebArticleImage& image = images.at(n);
        NoteAttachment attachment;
        // Numbered from 1 in list order: a label "A B" with a first image of extension "png" gives
        // "A-B-1.png".
        attachment.filename = label + u'-' + QString::number(n + 1) + u'.' + image.fileExtension;
        attachment.contentType = image.contentType;
        attachment.data = image.data;
        withArticle.attachments.push_back(std::move(attachment));
    }
    withArticle.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
    const Date now = m_clock.now();
    withArticle.markUpdated(now);

    QList<NoteRecord> notes = m_notes;
    if (keepsOtherVersion) {
        // The other writer's version stays the note, done with its import as after a user's edit; the
        // article, its images and import with it, is the copy beside it.
        NoteRecord copy = withArticle.conflictCopy(now);
        qCInfo(lcNotePersistence).noquote() << "event=article_import_conflict_copy id=" + uuidString(id)
                                                   + " copy=" + uuidString(copy.id);
        note.articleImport.reset();
        note.markUpdated(now);
        // Written before the insertion below, which can shift positions and leave i pointing at
        // another note.
        notes[i] = std::move(note);
        insertAfterPinnedNotes(notes, std::move(copy));
    } else {
        notes[i] = std::move(withArticle);
    }
    setNotes(std::move(notes));
    reindexNotes();
    dropTextCaches(id);
    scheduleSave();
}

// Leaves title, body and attempt count alone. An empty message is replaced by a general one, so a
// failed import has a reason to show.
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
