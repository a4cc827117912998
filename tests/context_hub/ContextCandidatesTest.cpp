/*
 * Checks how notes, personal memories and note relationships become the flat list of context
 * results. The fixture holds five notes and a table of their texts; each test passes these to
 * makeCandidateResults with the memories or relationships it needs and looks results up by item
 * ID. What matters is which inputs are left out, what evidence the kept ones carry and whom their
 * provenance names. Notes 90 and 91 are missing from the fixture, and that absence is what makes
 * them deleted.
 */
#include "context_hub/ContextTestSupport.h"

#include "memory/ContextCandidates.h"

namespace pinwharf::test {
namespace {

/// Fixed ids: notes 1–9, merged-away sources 11 (reference material) and 12, deleted notes 90 and 91, memories
/// 100 and up.
NoteRecord note(int n, const QString& title, double updatedAt = 10)
{
    // Creation and sync dates are set to the same value, so a test need not care which of the two
    // is used.
    NoteRecord record = personalNote(n);
    record.title = title;
    record.createdAt = Date(updatedAt);
    record.syncUpdatedAt = Date(updatedAt);
    return record;
}

PersonalMemoryEvidence evidenceOn(int evidence, int noteNumber)
{
    PersonalMemoryEvidence e;
    e.id = numberedID(evidence);
    e.sourceType = PersonalMemoryEvidenceSourceType::explicitSelfReport;
    e.noteID = numberedID(noteNumber);
    e.strength = 0.7;
    e.recordedAt = Date(3);
    return e;
}

// The sources and the evidence are separate lists, because a bad source and bad evidence have
// different effects: the first can remove the memory, the second may cost it just that piece of
// evidence.
PersonalMemoryItem memoryOn(int n, QList<int> sources, QList<int> evidenceNotes = {})
{
    PersonalMemoryItem item = confirmedMemory(QStringLiteral("记忆 %1").arg(n), QStringLiteral("细节"));
    item.id = numberedID(n);
    for (int source : sources)
        item.sourceNoteIDs.append(numberedID(source));
    // Evidence IDs are the memory number times ten plus the index: memory 101 gets 1010 and 1011.
    // They stay distinct for up to ten pieces per memory.
    for (int i = 0; i < evidenceNotes.size(); ++i)
        item.evidence.append(evidenceOn(n * 10 + i, evidenceNotes[i]));
    return item;
}

NoteRelationship relationship(int a, int b)
{
    NoteRelationship r;
    r.firstNoteID = numberedID(a);
    r.secondNoteID = numberedID(b);
    // The ID is derived from the two note IDs, so both must be set before this line.
    r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID);
    r.topic = QStringLiteral("跑步");
    r.strength = 0.8;
    r.judgment = QStringLiteral("同一计划");
    r.explanation = QStringLiteral("都在写跑步");
    r.updatedAt = Date(7);
    return r;
}

class ContextCandidates : public ::testing::Test {
protected:
    ContextCandidates()
    {
        NoteRecord merged = note(2, u"合并"_qs);
        NoteOriginalSource reference;
        reference.id = numberedID(11);
        reference.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
        NoteOriginalSource own;
        own.id = numberedID(12);
        // Note 2 has two merged-away sources, of which just 11 is marked as reference material.
        // Neither is in the note list itself.
        merged.originalSources = {reference, own};

        NoteRecord agent = note(3, u"代理"_qs);
        agent.lastContentEditor.kind = NoteContentEditorKind::mcp;
        agent.lastContentEditor.displayName = u"Claude"_qs;
        agent.lastContentEditor.identifier = u"session-7"_qs;
        agent.lastAgentOperationID = numberedID(77);
        agent.wasCreatedByAgent.reset(); // an outside agent last edited it: agent-written

        NoteRecord tutorial = note(5, u"教程"_qs);
        tutorial.isTutorialDemo = true;

        notes = {note(1, u"跑步"_qs), merged, agent, note(4, u"长文"_qs), tutorial};
        texts.insert(numberedID(1), u"周末去跑步"_qs);
        texts.insert(numberedID(2), u"合并后的正文"_qs);
        texts.insert(numberedID(3), u"代理写的"_qs);
        // The leading blank lines and tab must disappear, while the 1000 characters are long
        // enough for the snippet to be cut.
        texts.insert(numberedID(4), u"\n \n\t"_qs + QString(1000, QChar(u'字')));
        texts.insert(numberedID(5), u"教程正文"_qs);
    }

    // The returned function captures the fixture and must not outlive it. A note without an entry
    // in the table gives an empty text.
    [[nodiscard]] NoteTextSource text() const
    {
        return [this](const NoteRecord& n) { return texts.value(n.id); };
    }
    // The pointer leads into the list passed in, so that list must stay alive and unchanged while
    // it is used. An ID that is not found gives null.
    [[nodiscard]] const ContextResult* find(const QList<ContextResult>& results, const QUuid& id) const
    {
        for (const ContextResult& r : results)
            if (r.itemID == uuidString(id))
                return &r;
        return nullptr;
    }

    QList<NoteRecord> notes;
    QHash<QUuid, QString> texts;
};

TEST_F(ContextCandidates, NotesGiveTrimmedTextEvidenceAndProvenanceByEditor)
{
    // The fourth argument asks for results from the notes themselves; memories and relationships
    // are passed empty here.
    const QList<ContextResult> results = makeCandidateResults(notes, {}, {}, true, text());
    EXPECT_EQ(results.size(), 4) << "the tutorial note gives none";
    EXPECT_FALSE(find(results, numberedID(5)));

    const ContextResult* own = find(results, numberedID(1));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->provenance, (ContextProvenance{.kind = u"user_authored_note"_qs, .isUserConfirmed = true, .actor = u"user"_qs}));
    EXPECT_EQ(own->evidence.value(0).id, u"note:"_qs + uuidString(numberedID(1)));

    const ContextResult* merged = find(results, numberedID(2));
    ASSERT_TRUE(merged);
    // The result keeps note 2 as its item but names source 11, the first in its list, both as the
    // original note and as the source of its evidence.
    EXPECT_EQ(merged->originalNoteID, uuidString(numberedID(11)));
    EXPECT_EQ(merged->evidence.value(0).sourceID, uuidString(numberedID(11)));

    const ContextResult* agent = find(results, numberedID(3));
    ASSERT_TRUE(agent);
    // An outside agent's note is not confirmed by the user. Agent name, session and operation ID
    // come from the last editor and last operation stored on the note.
    EXPECT_EQ(agent->provenance, (ContextProvenance{.kind = u"external_agent_note"_qs,
                                                    .isUserConfirmed = false,
                                                    .actor = u"agent"_qs,
                                                    .agent = u"Claude"_qs,
                                                    .sessionID = u"session-7"_qs,
                                                    .project = std::nullopt,
                                                    .authorizationSource = u"external_agent"_qs,
                                                    .operationID = uuidString(numberedID(77))}));

    const ContextResult* longNote = find(results, numberedID(4));
    ASSERT_TRUE(longNote);
    // The result carries the full trimmed text, while its evidence snippet holds the first 280 of
    // the 1000 characters.
    EXPECT_EQ(longNote->text, QString(1000, QChar(u'字')));
    EXPECT_EQ(longNote->evidence.value(0).snippet, QString(280, QChar(u'字')));

    // With the flag off, the same notes give no results of their own.
    EXPECT_TRUE(makeCandidateResults(notes, {}, {}, false, text()).isEmpty());
}

TEST_F(ContextCandidates, MemoriesRestingOnMissingReferenceOrSensitiveContentAreLeftOut)
{
    PersonalMemoryItem sensitive = memoryOn(105, {1});
    // The source note is fine; the wording of the memory's detail alone keeps it out.
    sensitive.detail = u"银行卡密码写在抽屉里"_qs;
    PersonalMemoryItem gentle = memoryOn(106, {});
    // With no stored content type, the category has to supply one, which is checked further down
    // as recentStatesAndEvents.
    gentle.contentType.reset();
    gentle.category = PersonalMemoryCategory::gentleReminder;
    PersonalMemoryItem agentProject = memoryOn(107, {3});
    // Provenance and project scope together let this memory rest on agent-written note 3. Memory
    // 108 rests on the same note without them and is left out.
    agentProject.provenance = PersonalMemoryProvenance{};
    agentProject.scope = PersonalMemoryScope::project;
    agentProject.scopeIdentifier = u"跑步"_qs;
    // A memory falls away if a source is missing, is reference material or is a tutorial note. One
    // bad source is enough: 103 goes although its note 1 is present. Bad evidence is dropped by
    // itself, so 101 and 102 stay. Memory 106 has no sources and stays too.
    const QList<PersonalMemoryItem> items{
        memoryOn(100, {11}),          // rests on a reference source
        memoryOn(101, {1}, {11, 1}),  // evidence on a reference source and on its own note
        memoryOn(102, {1}, {90}),     // evidence on a deleted note
        memoryOn(103, {1, 90}),       // one source deleted
        memoryOn(104, {5}, {5}),      // a tutorial note
        sensitive, gentle, agentProject,
        memoryOn(108, {3}),           // an agent-written note, not an agent project memory
    };
    const QList<ContextResult> results = makeCandidateResults(notes, items, {}, false, text());

    QStringList kept;
    for (const ContextResult& r : results)
        kept.append(r.itemID);
    EXPECT_EQ(kept, (QStringList{uuidString(numberedID(101)), uuidString(numberedID(102)), uuidString(numberedID(106)),
                                 uuidString(numberedID(107))}));

    const ContextResult* withEvidence = find(results, numberedID(101));
    // Memory 101 had two pieces of evidence; the one on reference source 11 is gone and the one on
    // note 1 remains.
    ASSERT_EQ(withEvidence->evidence.size(), 1);
    EXPECT_EQ(withEvidence->evidence[0].sourceID, uuidString(numberedID(1)));
    // The snippet is taken from the text of the note, not from the memory.
    EXPECT_EQ(withEvidence->evidence[0].snippet, u"周末去跑步"_qs);
    EXPECT_EQ(withEvidence->evidence[0].sourceType, u"explicit_self_report"_qs);
    // The single piece of evidence pointed to deleted note 90, so the memory is kept with an empty
    // list.
    EXPECT_TRUE(find(results, numberedID(102))->evidence.isEmpty());
    EXPECT_EQ(find(results, numberedID(106))->contentType, u"recentStatesAndEvents"_qs);
    const ContextResult* project = find(results, numberedID(107));
    EXPECT_EQ(project->provenance.kind, u"external_agent_import"_qs);
    EXPECT_EQ(project->scope, (ContextScope{u"project"_qs, u"跑步"_qs}));
}

TEST_F(ContextCandidates, RelationshipsStayWithTheEvidenceOfTheirRemainingNotes)
{
    // Of the first pair only note 1 still exists, of the second neither does. Both relationships
    // are kept, and the number of surviving notes sets the number of evidence entries: one and
    // zero.
    const QList<NoteRelationship> relationships{relationship(1, 90), relationship(90, 91)};
    const QList<ContextResult> results = makeCandidateResults(notes, {}, relationships, false, text());
    ASSERT_EQ(results.size(), 2);
    for (const ContextResult& r : results) {
        const bool touchesNote1 = r.itemID == relationships[0].id;
        ASSERT_EQ(r.evidence.size(), touchesNote1 ? 1 : 0) << qPrintable(r.itemID);
        EXPECT_EQ(r.keywords, QStringList{u"跑步"_qs});
        EXPECT_EQ(r.provenance.agent, u"kelvo-ai"_qs);
        if (touchesNote1) {
            // The evidence ID joins relationship and note, so one note can back several
            // relationships without a clash of IDs.
            EXPECT_EQ(r.evidence[0].id, u"relationship:"_qs + r.itemID + u":"_qs + uuidString(numberedID(1)));
        }
    }
}

TEST_F(ContextCandidates, TheAssembledListIsInItemIDOrder)
{
    // Notes are passed backwards and memory 106 before 100, so the sorted result cannot simply
    // follow the input.
    QList<NoteRecord> reversed(notes.rbegin(), notes.rend());
    const QList<ContextResult> results = makeCandidateResults(
        reversed, {memoryOn(106, {}), memoryOn(100, {})}, {relationship(1, 2), relationship(3, 4)}, true, text());
    // Four notes without the tutorial one, two memories and two relationships make eight.
    ASSERT_EQ(results.size(), 8);
    // The strict comparison also rules out two results with the same item ID.
    for (qsizetype i = 1; i < results.size(); ++i)
        EXPECT_LT(results[i - 1].itemID, results[i].itemID);
}

} // namespace
} // namespace pinwharf::test
