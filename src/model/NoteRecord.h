#pragma once

#include "model/AgentProvenance.h"
#include "model/Finite.h"
#include "model/Hashing.h"
#include "model/NoteAnalysis.h"
#include "model/NoteArticleImport.h"
#include "model/NoteAttachment.h"
#include "model/NoteContentEditor.h"
#include "model/NoteEnums.h"
#include "model/NoteOriginalSource.h"
#include "model/SharedOptional.h"
#include "platform/Json.h"
#include "platform/PackedBytes.h"

namespace pinwharf {

/// One quick note ("随手记"). A plain value: the note store changes notes only through copies.
///
/// The display date is `preservedUpdatedAt` when present, else `syncUpdatedAt` (JSON key "updatedAt").
///
/// The large fields that few notes have are `SharedOptional`s: a record of 10,000 otherwise takes half a
/// kilobyte more each.
struct NoteRecord {
    /// A new note: random id, title "新随手记", created and updated now (`Clock::shared()`), on this computer,
    /// a user editor, `wasCreatedByAgent` false.
    NoteRecord();

    QUuid id;
    QString title;
    /// The body as RTF; empty for an empty body. Held compressed: `bytes()` unpacks it for each call.
    PackedBytes richTextData;
    QList<NoteAttachment> attachments;
    FiniteDate createdAt;
    std::optional<NoteCreationSource> creationSource;
    FiniteDate syncUpdatedAt;
    std::optional<FiniteDate> preservedUpdatedAt;
    QStringList tags;
    bool isPinned = false;
    MemorySourceKind sourceKind = MemorySourceKind::text;
    std::optional<FiniteDouble> audioDuration;
    SharedOptional<MemoryAnalysis> analysis;
    QStringList automaticallyGeneratedTags;
    qint64 automaticTagGenerationCount = 0;
    std::optional<FiniteDate> automaticTagDueDate;
    std::optional<QString> automaticTagContentSignature;
    std::optional<QString> lastAutomaticallyTaggedContentSignature;
    std::optional<QString> locallyCreatedReminderID;
    std::optional<QString> locallyCreatedReminderContentSignature;
    SharedOptional<NoteReminderSuggestion> pendingReminderSuggestion;
    SharedOptional<NoteAIActionSuggestion> pendingAIActionSuggestion;
    std::optional<QString> dismissedAIActionSignature;
    bool hasConsumedAIActionSuggestion = false;
    QList<NoteOriginalSource> originalSources;
    NotePersonalInferenceScope personalInferenceScope = NotePersonalInferenceScope::userAuthored;
    bool isTutorialDemo = false;
    NoteContentEditor lastContentEditor;
    /// Absent in notes written before the field existed; see `isAgentWritten`.
    std::optional<bool> wasCreatedByAgent;
    std::optional<QUuid> lastAgentOperationID;
    /// Collection key to collection title.
    std::optional<QMap<QString, QString>> collectionMemberships;
    SharedOptional<ProjectHandoff> projectHandoff;
    SharedOptional<NoteArticleImport> articleImport;

    /// `preservedUpdatedAt` when present, else `syncUpdatedAt`.
    [[nodiscard]] Date displayDate() const { return preservedUpdatedAt ? Date(*preservedUpdatedAt) : Date(syncUpdatedAt); }

    /// Records an edit at `date`. With a preserved display date and `date` not later than `syncUpdatedAt`, the
    /// sync stamp still grows by 0.001 s and the display date becomes `date`; otherwise the sync stamp becomes
    /// `date` and the preserved date goes. E.g. preserved 100, sync 200, markUpdated(150): sync 200.001,
    /// preserved 150. Without a preserved date an earlier `date` is stored as is.
    void markUpdated(Date date);
    /// Records a change that leaves the shown date as it is (a restore, tags, a pin, what the AI stored):
    /// the display date stays by way of `preservedUpdatedAt`, and the sync stamp moves to `now`, or to
    /// 0.001 s after `after` and after itself when those are not earlier, so the change wins over both.
    void markChangedKeepingDisplayDate(Date now, Date after);
    void markChangedKeepingDisplayDate(Date now) { markChangedKeepingDisplayDate(now, syncUpdatedAt); }
    /// The sync stamp becomes `syncDate` while the note goes on showing the date it showed.
    void setSyncStampKeepingDisplayDate(Date syncDate);
    /// Whether the two differ in anything the other computers should see: all but the tagging schedule
    /// (`automaticTagDueDate`, `automaticTagContentSignature`), which is this computer's bookkeeping.
    [[nodiscard]] bool differsInSharedFields(const NoteRecord& other) const;

    /// This note kept beside another version of it: a new id, the title + "（冲突副本）", unpinned, updated at
    /// `now`; everything else as it is.
    [[nodiscard]] NoteRecord conflictCopy(Date now) const;

    /// `wasCreatedByAgent` when present, else whether the last editor is an outside agent (mcp).
    [[nodiscard]] bool isAgentWritten() const;
    /// May take part in a merge: not agent-written, not a tutorial note, last editor not the AI.
    [[nodiscard]] bool isMergeable() const;
    /// May feed personal inference: user-authored scope, not tutorial, not agent-written, last edited by the user.
    [[nodiscard]] bool isPersonalInferenceEligible() const;

    /// This note's handoff for the collection `collectionID`: only when the note belongs to that collection
    /// and the handoff has content; a handoff naming a project counts for that project only, one naming none
    /// only for the note's sole collection. Keys compare exactly.
    [[nodiscard]] std::optional<ProjectHandoff> resolveProjectHandoff(const QString& collectionID) const;

    /// Whether `a`'s display date is later than `b`'s.
    [[nodiscard]] static bool isMoreRecentlyUpdated(const NoteRecord& a, const NoteRecord& b);

    /// Missing keys take the defaults of older files; "createdAt", "sourceKind", "personalInferenceScope",
    /// "hasConsumedAIActionSuggestion" and the editor derive theirs from other keys, "updatedAt" takes the
    /// time of reading. An unknown "creationSource" reads as absent; other unknown enumeration values fail.
    [[nodiscard]] static Decoded<NoteRecord> fromJson(const QJsonValue& value, const QString& path);
    /// `fromJson` of an element of a notes file, the body read straight from the text rather than through a
    /// document (it is most of the file); none when anything is out of the ordinary, for `fromJson` to decide.
    [[nodiscard]] static std::optional<NoteRecord> fromJsonTextFast(QByteArrayView text);
    [[nodiscard]] QJsonValue toJson() const;
    /// The text of `toJson`, written without building it.
    void writeJson(JsonText& out) const;

    friend bool operator==(const NoteRecord&, const NoteRecord&) = default;
    friend size_t qHash(const NoteRecord& n, size_t seed);

private:
    struct Blank {};
    explicit NoteRecord(Blank) {}
};

size_t qHash(const NoteRecord& n, size_t seed = 0);

} // namespace pinwharf
