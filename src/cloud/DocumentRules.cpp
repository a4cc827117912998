/*
 * Describes, for each single-record document, how it is named, converted to and from bytes, dated
 * and reconciled. A rule's decide function receives the local copy, the cloud copy if there is
 * one, and whether the record exists; it returns the value to go on with and whether that value
 * must be uploaded. Decoding yields no value on failure, so a record can exist while its cloud
 * copy is absent, and the decide functions treat that case separately from a missing record.
 */
#include "cloud/DocumentRules.h"

#include "cloud/DocumentMerges.h"

namespace pinwharf {

namespace {

// Makes comparisons ignore order: [A, B] and [B, A] give equal sets, so a mere reordering causes
// no upload.
template <class T>
QSet<T> asSet(const QList<T>& list)
{
    return QSet<T>(list.cbegin(), list.cend());
}

// Folds every decoding failure into an empty optional; the error detail is dropped here.
template <class Doc>
std::optional<Doc> decodeDocument(const QByteArray& bytes)
{
    Decoded<Doc> decoded = decodeJson<Doc>(bytes);
    return decoded ? std::optional<Doc>(std::move(*decoded)) : std::nullopt;
}

} // namespace

DocumentRule<PersonalMemoryProfile> personalMemoryDocumentRule()
{
    DocumentRule<PersonalMemoryProfile> rule;
    rule.recordName = cloudrecords::personalMemoryRecordName;
    rule.newRecordType = cloudrecords::personalMemoryRecordType;
    rule.decode = decodeDocument<PersonalMemoryProfile>;
    rule.encode = [](const PersonalMemoryProfile& p) { return toCompactJson(p.toJson()); };
    rule.updatedAt = [](const PersonalMemoryProfile& p) { return p.updatedAt.value(); };
    // The last argument is unnamed because the outcome does not depend on whether the record
    // exists.
    rule.decide = [](const PersonalMemoryProfile& local, const std::optional<PersonalMemoryProfile>& remote, bool) {
        if (!remote)
            return DocumentDecision<PersonalMemoryProfile>{local, true};
        PersonalMemoryProfile merged = mergePersonalMemoryProfiles(local, *remote);
        // Compared with the cloud copy, not the local one: what matters is whether the server
        // lacks something. It must be computed before merged is moved from in the return.
        const bool upload = !(merged == *remote);
        return DocumentDecision<PersonalMemoryProfile>{std::move(merged), upload};
    };
    return rule;
}

DocumentRule<ReminderTimerArchive> reminderTimerDocumentRule()
{
    DocumentRule<ReminderTimerArchive> rule;
    rule.recordName = cloudrecords::reminderTimerRecordName;
    rule.newRecordType = cloudrecords::reminderTimerRecordType;
    rule.decode = decodeDocument<ReminderTimerArchive>;
    rule.encode = [](const ReminderTimerArchive& a) { return toCompactJson(a.toJson()); };
    rule.updatedAt = [](const ReminderTimerArchive& a) { return a.updatedAt.value(); };
    rule.decide = [](const ReminderTimerArchive& local, const std::optional<ReminderTimerArchive>& remote,
                     bool recordExists) {
        // An absent cloud copy is replaced by an empty archive, so the local sessions still pass
        // through the merge's duration filter and sorting.
        ReminderTimerArchive merged = mergeReminderTimerArchives(local, remote ? *remote : ReminderTimerArchive::empty());
        bool upload = true;
        // The archive's updatedAt is left out on purpose of this test: if local is dated 12:00 and
        // remote 11:00 but their sessions match, nothing is uploaded.
        if (remote && merged.activeSession == remote->activeSession &&
            asSet(merged.completedSessions) == asSet(remote->completedSessions))
            upload = false;
        // Applies only while no record exists. If a record exists but could not be decoded, upload
        // stays true even for an archive without sessions.
        if (!recordExists && !merged.activeSession && merged.completedSessions.isEmpty())
            upload = false;
        return DocumentDecision<ReminderTimerArchive>{std::move(merged), upload};
    };
    return rule;
}

DocumentRule<ReminderSubtaskArchive> reminderSubtaskDocumentRule()
{
    DocumentRule<ReminderSubtaskArchive> rule;
    rule.recordName = cloudrecords::reminderSubtaskRecordName;
    // The relationship document uses this record type as well, so the type alone does not identify
    // either; the record name does.
    rule.newRecordType = cloudrecords::noteRecordType;
    rule.clearsDeletedAt = true;
    rule.conflictRetries = 2;
    rule.decode = decodeDocument<ReminderSubtaskArchive>;
    rule.encode = [](const ReminderSubtaskArchive& a) { return toCompactJson(a.toJson()); };
    rule.updatedAt = [](const ReminderSubtaskArchive& a) { return a.updatedAt.value(); };
    rule.decide = [](const ReminderSubtaskArchive& local, const std::optional<ReminderSubtaskArchive>& remote,
                     bool recordExists) {
        // Both lists must be empty to skip: an archive holding nothing but deletions is still
        // merged and uploaded.
        if (!recordExists && local.groups.isEmpty() && local.deletions.isEmpty())
            return DocumentDecision<ReminderSubtaskArchive>{local, false};
        ReminderSubtaskArchive merged = local.merge(remote ? *remote : ReminderSubtaskArchive::empty());
        // Without a cloud copy this is false, which forces the upload. Groups are compared
        // regardless of order, deletions with plain equality, and a difference in updatedAt alone
        // does not count.
        const bool same = remote && merged.deletions == remote->deletions && asSet(merged.groups) == asSet(remote->groups);
        return DocumentDecision<ReminderSubtaskArchive>{std::move(merged), !same};
    };
    return rule;
}

DocumentRule<NoteRelationshipArchive> noteRelationshipDocumentRule(QSet<QUuid> validNoteIDs)
{
    DocumentRule<NoteRelationshipArchive> rule;
    rule.recordName = cloudrecords::noteRelationshipRecordName;
    rule.newRecordType = cloudrecords::noteRecordType;
    rule.clearsDeletedAt = true;
    rule.conflictRetries = 2;
    rule.decode = [](const QByteArray& bytes) -> std::optional<NoteRelationshipArchive> {
        Decoded<NoteRelationshipArchive> decoded = NoteRelationshipArchive::fromDocument(bytes);
        return decoded ? std::optional<NoteRelationshipArchive>(std::move(*decoded)) : std::nullopt;
    };
    rule.encode = [](const NoteRelationshipArchive& a) { return a.toDocument(); };
    rule.updatedAt = [](const NoteRelationshipArchive& a) { return a.updatedAt; };
    // The ids are moved into the lambda because the rule outlives this call. They are a snapshot:
    // after notes are added or removed, a new rule has to be built.
    rule.decide = [ids = std::move(validNoteIDs)](const NoteRelationshipArchive& local,
                                                  const std::optional<NoteRelationshipArchive>& remote,
                                                  bool recordExists) {
        if (!recordExists && local.profiles.isEmpty() && local.relationships.isEmpty())
            return DocumentDecision<NoteRelationshipArchive>{local, false};
        NoteRelationshipArchive merged = local.recomputeArchive(remote ? *remote : NoteRelationshipArchive::empty(), ids);
        // Compares the archives as a whole, unlike the subtask rule, which picks out deletions and
        // groups.
        const bool same = remote && merged == *remote;
        return DocumentDecision<NoteRelationshipArchive>{std::move(merged), !same};
    };
    return rule;
}

} // namespace pinwharf
