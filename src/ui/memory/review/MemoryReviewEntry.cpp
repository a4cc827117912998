/*
 * Maps a note or a personal memory onto the one entry shape that the memory review lists, sorts
 * and summarises. The two factories copy the fields over and mark the entry with its kind and a
 * prefixed id. Both also attach a Chinese sentence, picked by the local helpers from who wrote the
 * source and how certain it is, which tells the AI how far the entry may count as evidence about
 * the user.
 */
#include "ui/memory/review/MemoryReviewEntry.h"

#include "platform/Json.h"

namespace pinwharf {

namespace {

// The first matching rule wins, so the order matters: an agent-written note that also holds an
// image gets the agent sentence, not the image one.
QString noteEvidence(const NoteRecord& note)
{
    const NoteContentEditorKind editor = note.lastContentEditor.kind;
    if (note.isAgentWritten())
        return QStringLiteral("Agent 撰写的项目记录，可能不准确。仅用于描述项目背景，不能作为关于用户本人的证据。");
    if (editor == NoteContentEditorKind::ai || editor == NoteContentEditorKind::mcp)
        return QStringLiteral("AI 或 Agent 编辑过的记录。正文可能包含生成内容，不能将其中说法直接归为用户本人。");
    if (!note.isPersonalInferenceEligible())
        return QStringLiteral("Action Button 截图 OCR 外部素材；只能描述用户保存或关注了其中主题，禁止据此推断用户本人属性、经历、状态、习惯、偏好、拥有或认同");
    const bool hasImage = std::any_of(note.attachments.cbegin(), note.attachments.cend(), [](const NoteAttachment& a) {
        return a.contentType.startsWith(QStringLiteral("image"));
    });
    return hasImage ? QStringLiteral("含图片；图片或截图只表示保存了素材，不能据此认定用户经历过其中内容")
                    : QStringLiteral("用户记录；是否已发生须以正文措辞为准");
}

QString memoryEvidence(const PersonalMemoryItem& memory)
{
    if (memory.isAgentProjectMemory())
        return QStringLiteral("Agent 整理的项目记忆，可能不准确。仅用于描述项目背景，不能作为关于用户本人的证据。");
    const bool isExplicit = memory.formation == PersonalMemoryFormation::explicit_;
    if (memory.reviewStatus == PersonalMemoryReviewStatus::confirmed)
        return isExplicit ? QStringLiteral("用户已确认的明确记忆") : QStringLiteral("用户已确认，但仍须保留原有事实或推测措辞");
    // A missing formation is grouped with explicit here but not above: unconfirmed it gets the
    // pending sentence, confirmed it gets the cautious one about keeping the original wording.
    if (isExplicit || !memory.formation)
        return QStringLiteral("待确认记忆，不能作为事实陈述");
    return QStringLiteral("未确认的推测或观察，不能作为事实陈述");
}

} // namespace

MemoryReviewEntry MemoryReviewEntry::fromNote(const NoteRecord& note, const QString& plainText)
{
    MemoryReviewEntry entry;
    // The prefix keeps a note and a memory apart even if their UUIDs are equal.
    entry.id = QStringLiteral("note-") + uuidString(note.id);
    entry.kind = MemoryReviewEntryKind::note;
    entry.title = note.title;
    entry.detail = plainText.trimmed();
    entry.date = note.createdAt;
    entry.versionDate = note.displayDate();
    entry.noteID = note.id;
    entry.tags = note.tags;
    entry.isAgentProjectRecord = note.isAgentWritten();
    entry.summaryEvidence = noteEvidence(note);
    return entry;
}

MemoryReviewEntry MemoryReviewEntry::fromMemory(const PersonalMemoryItem& memory)
{
    MemoryReviewEntry entry;
    entry.id = QStringLiteral("memory-") + uuidString(memory.id);
    entry.kind = MemoryReviewEntryKind::memory;
    entry.title = memory.statement;
    entry.detail = memory.detail;
    entry.date = memory.lastObservedAt;
    entry.versionDate = memory.updatedAt;
    entry.category = memory.category;
    entry.isAgentProjectRecord = memory.isAgentProjectMemory();
    entry.summaryEvidence = memoryEvidence(memory);
    return entry;
}

} // namespace pinwharf
