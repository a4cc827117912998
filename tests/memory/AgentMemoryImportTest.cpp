/*
 * Checks how the memory store works off its agent inbox, a JSON array of requests in the data
 * folder. Each test writes requests, calls importAgentMemory(), which returns how many it applied,
 * and compares the profile, the status file and what is left in the inbox. New memories are
 * weighed by a trust rule and land as confirmed or pending; updates and deletes need a user
 * instruction and a known memory. The last tests bring in the journal, which lets a request be
 * answered without being applied again after a run that stopped halfway.
 */
#include "MemoryTestSupport.h"

#include "storage/AgentInboxJournal.h"
#include "storage/NoteBodyText.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <functional>

namespace pinwharf::test {
namespace {

class AgentMemoryImportTest : public MemoryStoreTest {
protected:
    QString inboxPath() const { return dataFolder() + u"/agent-memory-candidate-inbox.json"_qs; }
    QString statusPath() const { return dataFolder() + u"/agent-operation-status.json"_qs; }

    static QString text(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
    // 901 and up, clear of the numbers used for notes and memories, such as 1 to 4, 55, 70 and 77.
    static QUuid requestID(int n) { return numberedID(900 + n); }

    // The source is the part that varies, and it counts in opposite ways: penrill_ai makes a
    // create trusted but gets an update refused, while local_mcp_user_instruction lets a change
    // through but leaves a create pending. The project p2 is what project-scoped memories are
    // compared with.
    static QJsonObject context(const QUuid& operation, const char* source)
    {
        return QJsonObject{{u"authorizationSource"_qs, QLatin1String(source)},
                           {u"actor"_qs, u"user"_qs},
                           {u"agent"_qs, u"tool"_qs},
                           {u"sessionID"_qs, u"s"_qs},
                           {u"project"_qs, u"p2"_qs},
                           {u"scope"_qs, u"memory"_qs},
                           {u"operationID"_qs, text(operation)},
                           {u"explicitUserInstruction"_qs, true},
                           {u"userInstruction"_qs, u"remember"_qs}};
    }

    /// A create that meets the trust rule over the notes 1 and 2.
    static QJsonObject trustedCreate(int n)
    {
        // The statement is padded and note 2 is named twice, before note 1; the import has to
        // store trimmed text and the notes 1, 2 once each.
        return QJsonObject{{u"requestID"_qs, text(requestID(n))},
                           {u"statement"_qs, u"  喜欢清晨跑步  "_qs},
                           {u"evidenceNoteIDs"_qs, QJsonArray{text(numberedID(2)), text(numberedID(1)), text(numberedID(2))}},
                           {u"agentName"_qs, u"tool"_qs},
                           {u"confidence"_qs, 0.9},
                           {u"contentType"_qs, u"goalsAndLongTermFocus"_qs},
                           {u"authorization"_qs, context(requestID(n), "penrill_ai")},
                           {u"createdAt"_qs, 790000000.0}};
    }

    static QJsonObject change(int n, const char* operation, std::optional<QUuid> memoryID, const QString& statement,
                              const char* source = "local_mcp_user_instruction")
    {
        QJsonObject r{{u"requestID"_qs, text(requestID(n))},
                      {u"operation"_qs, QLatin1String(operation)},
                      {u"statement"_qs, statement},
                      {u"evidenceNoteIDs"_qs, QJsonArray{}},
                      {u"agentName"_qs, u"tool"_qs},
                      {u"authorization"_qs, context(requestID(n), source)},
                      {u"createdAt"_qs, 790000000.0}};
        // Without an ID the field is left out altogether, which request 1 of the change test
        // relies on.
        if (memoryID)
            r.insert(u"memoryID"_qs, text(*memoryID));
        return r;
    }

    void writeInbox(const QJsonArray& requests)
    {
        // The folder may not be there yet; mkpath() also succeeds when it is.
        QDir().mkpath(dataFolder());
        writeFile(inboxPath(), toCompactJson(requests));
    }

    [[nodiscard]] QList<AgentOperationStatus> statuses() const
    {
        // A status file that does not decode counts as an empty list, so statusOf() then finds
        // nothing.
        return decodeJson<QList<AgentOperationStatus>>(readFile(statusPath())).value_or(QList<AgentOperationStatus>{});
    }
    [[nodiscard]] std::optional<AgentOperationStatus> statusOf(const QUuid& id) const
    {
        for (const auto& s : statuses())
            if (s.requestID == id)
                return s;
        return std::nullopt;
    }
    [[nodiscard]] QByteArray inbox() const { return readFile(inboxPath()); }

    // Finds a memory by the request that made it. The pointer goes into the store's own profile,
    // so take it again after anything that changes the profile.
    [[nodiscard]] const PersonalMemoryItem* memoryOf(const QUuid& request) const
    {
        for (const auto& item : store->profile().memoryItems)
            if (item.provenance && item.provenance->requestID == request)
                return &item;
        return nullptr;
    }

    /// Notes 1 and 2 are the user's own; 3 is a tutorial note, 4 written by an agent.
    void seedNotes()
    {
        QList<NoteRecord> notes;
        for (int n = 1; n <= 4; ++n) {
            NoteRecord note = personalNote(n);
            // The padding would show up in the evidence snippet if it were not trimmed: "  note 1
            // " is expected as "note 1".
            note.richTextData = notebody::richTextData(AttributedText(u"  note "_qs + QString::number(n) + u" "_qs));
            notes.push_back(note);
        }
        notes[2].isTutorialDemo = true;
        notes[3].wasCreatedByAgent = true;
        setNotes(notes);
    }
};

TEST_F(AgentMemoryImportTest, TrustedCreateBecomesAnAgentInferredMemory)
{
    seedNotes();
    open();
    writeInbox({trustedCreate(1)});
    EXPECT_EQ(store->importAgentMemory(), 1);
    const PersonalMemoryItem* item = memoryOf(requestID(1));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->statement, u"喜欢清晨跑步"_qs);
    EXPECT_EQ(item->reviewStatus, PersonalMemoryReviewStatus::confirmed);
    EXPECT_EQ(item->lifecycle, PersonalMemoryLifecycle::active);
    // Confirmed here means accepted by the trust rule; isUserConfirmed stays false because the
    // user has not agreed to it.
    EXPECT_FALSE(item->isUserConfirmed);
    EXPECT_EQ(item->category, PersonalMemoryCategory::active);
    EXPECT_EQ(item->sourceNoteIDs, (QList<QUuid>{numberedID(1), numberedID(2)}));
    ASSERT_EQ(item->evidence.size(), 2);
    EXPECT_EQ(item->evidence.at(0).sourceType, PersonalMemoryEvidenceSourceType::aiInferred);
    EXPECT_EQ(item->evidence.at(0).snippet, u"note 1"_qs);
    EXPECT_EQ(item->provenance->authorizationSource, AgentAuthorizationSource::penrillAI);
    EXPECT_EQ(statusOf(requestID(1))->message, u"已接纳为 Agent 推断记忆（未标记为用户确认）"_qs);
    EXPECT_EQ(statusOf(requestID(1))->operation, u"memoryCandidate"_qs);
    // A worked-off inbox stays as an empty array; the file is not deleted.
    EXPECT_EQ(inbox(), QByteArray("[]"));
    EXPECT_TRUE(archivedProfile().memoryItems.size() == 1);
}

TEST_F(AgentMemoryImportTest, CandidatesThatMissTheTrustRuleWaitForReview)
{
    seedNotes();
    open();
    using Edit = std::function<void(QJsonObject&)>;
    struct Case {
        const char* name;
        Edit edit;
        // Decides review status, lifecycle, evidence type and message together: an accepted memory
        // is confirmed and active, any other is pending and a candidate.
        bool trusted;
        // The stored value, held to the range 0 to 1: 1.7 becomes 1.0 and -0.2 becomes 0.0. A
        // missing one becomes 0.5, which is not enough for trust.
        double confidence;
        // An unknown scope name falls back to global. Case matters here, so "Project" is unknown,
        // whereas the risk " LOW " still counts as low.
        PersonalMemoryScope scope;
        qsizetype evidence;
    };
    const Case cases[] = {
        {"one eligible note (tutorial, agent-written and unknown dropped)",
         [](QJsonObject& r) {
             r.insert(u"evidenceNoteIDs"_qs, QJsonArray{text(numberedID(1)), text(numberedID(3)), text(numberedID(4)),
                                                        text(numberedID(77))});
         },
         false, 0.9, PersonalMemoryScope::global, 1},
        {"medium risk", [](QJsonObject& r) { r.insert(u"riskLevel"_qs, u"medium"_qs); }, false, 0.9,
         PersonalMemoryScope::global, 2},
        {"blank risk counts as risky", [](QJsonObject& r) { r.insert(u"riskLevel"_qs, u" "_qs); }, false, 0.9,
         PersonalMemoryScope::global, 2},
        {"low risk", [](QJsonObject& r) { r.insert(u"riskLevel"_qs, u" LOW "_qs); }, true, 0.9,
         PersonalMemoryScope::global, 2},
        {"external evidence", [](QJsonObject& r) { r.insert(u"evidenceSource"_qs, u" External_Import "_qs); }, false,
         0.9, PersonalMemoryScope::global, 2},
        {"confidence above 1", [](QJsonObject& r) { r.insert(u"confidence"_qs, 1.7); }, true, 1.0,
         PersonalMemoryScope::global, 2},
        {"negative confidence", [](QJsonObject& r) { r.insert(u"confidence"_qs, -0.2); }, false, 0.0,
         PersonalMemoryScope::global, 2},
        {"no confidence", [](QJsonObject& r) { r.remove(u"confidence"_qs); }, false, 0.5, PersonalMemoryScope::global,
         2},
        {"project mismatch",
         [](QJsonObject& r) {
             // The scope names p1 but the authorization was given for p2, so the memory waits.
             r.insert(u"scope"_qs, u"project"_qs);
             r.insert(u"scopeIdentifier"_qs, u" p1 "_qs);
         },
         false, 0.9, PersonalMemoryScope::project, 2},
        {"project match",
         [](QJsonObject& r) {
             r.insert(u"scope"_qs, u"project"_qs);
             r.insert(u"scopeIdentifier"_qs, u"p2"_qs);
         },
         true, 0.9, PersonalMemoryScope::project, 2},
        {"scope in the wrong case", [](QJsonObject& r) { r.insert(u"scope"_qs, u"Project"_qs); }, true, 0.9,
         PersonalMemoryScope::global, 2},
        {"not the app's own AI",
         [](QJsonObject& r) {
             // The lambda does not know n, so it takes the ID from the request; operationID then
             // still equals requestID.
             r.insert(u"authorization"_qs, context(QUuid::fromString(r.value(u"requestID").toString()),
                                                   "local_mcp_user_instruction"));
         },
         false, 0.9, PersonalMemoryScope::global, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting goes on across the twelve cases, so the IDs numbered 901 to 912 are all new; a
        // repeated one would be answered without being applied.
        QJsonObject r = trustedCreate(++n);
        r.insert(u"statement"_qs, QString(u"事实 "_qs + QString::number(n)));
        c.edit(r);
        writeInbox({r});
        // Pending memories count too: the number is that of requests taken into the profile, not
        // of trusted ones.
        EXPECT_EQ(store->importAgentMemory(), 1);
        const PersonalMemoryItem* item = memoryOf(requestID(n));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->reviewStatus,
                  c.trusted ? PersonalMemoryReviewStatus::confirmed : PersonalMemoryReviewStatus::pending);
        EXPECT_EQ(item->lifecycle, c.trusted ? PersonalMemoryLifecycle::active : PersonalMemoryLifecycle::candidate);
        EXPECT_DOUBLE_EQ(double(item->confidence), c.confidence);
        EXPECT_EQ(item->scope, c.scope);
        ASSERT_EQ(item->evidence.size(), c.evidence);
        EXPECT_EQ(item->evidence.at(0).sourceType, c.trusted ? PersonalMemoryEvidenceSourceType::aiInferred
                                                             : PersonalMemoryEvidenceSourceType::externalImport);
        EXPECT_EQ(statusOf(requestID(n))->message,
                  c.trusted ? u"已接纳为 Agent 推断记忆（未标记为用户确认）"_qs : u"已进入待确认记忆"_qs);
        // Memories resting on the same two notes fold together: each case starts from an empty profile.
        store->deleteMemory(item->id);
    }
}

TEST_F(AgentMemoryImportTest, ChangesNeedAnExplicitInstructionAndAValidMemory)
{
    PersonalMemoryProfile profile;
    // Starts as pending, so the confirmed status checked below can only come from the update.
    PersonalMemoryItem kept = memoryItem(u"住在杭州"_qs, PersonalMemoryReviewStatus::pending);
    PersonalMemoryItem doomed = memoryItem(u"养了一只猫"_qs, PersonalMemoryReviewStatus::confirmed);
    profile.memoryItems = {kept, doomed};
    writeArchive(profile);
    open();
    // One message for three reasons: no memory ID (1), a source that may not change memories (2)
    // and an ID the profile does not hold (4).
    const QString refused = u"修改或删除记忆必须由用户明确要求，并提供有效记忆 ID"_qs;
    // All six go in one inbox, so the four refusals must not stop the two valid changes after
    // them.
    writeInbox({change(1, "update", std::nullopt, u"x"_qs), change(2, "update", kept.id, u"x"_qs, "penrill_ai"),
                change(3, "update", kept.id, u"  "_qs), change(4, "delete", numberedID(55), QString()),
                change(5, "update", kept.id, u" 住在上海 "_qs), change(6, "delete", doomed.id, QString())});
    EXPECT_EQ(store->importAgentMemory(), 2);

    struct Expected {
        int request;
        // Refusals report the request's own operation, applied changes report memoryCandidate.
        const char* operation;
        AgentOperationStatusKind status;
        QString message;
        bool audit;
    };
    const Expected expected[] = {
        {1, "update", AgentOperationStatusKind::failed, refused, false},
        {2, "update", AgentOperationStatusKind::failed, refused, false},
        {3, "update", AgentOperationStatusKind::failed, u"修改后的记忆内容不能为空"_qs, false},
        {4, "delete", AgentOperationStatusKind::failed, refused, false},
        {5, "memoryCandidate", AgentOperationStatusKind::applied, u"已按用户指令修改正式记忆"_qs, true},
        {6, "memoryCandidate", AgentOperationStatusKind::applied, u"已按用户指令删除正式记忆"_qs, true},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.request);
        const auto status = statusOf(requestID(e.request));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->operation, QLatin1String(e.operation));
        EXPECT_EQ(status->status, e.status);
        EXPECT_EQ(status->message, e.message);
        EXPECT_EQ(status->audit.has_value(), e.audit);
    }
    // Stops here on a wrong count, since first() must not be called on an empty list.
    ASSERT_EQ(store->profile().memoryItems.size(), 1);
    const PersonalMemoryItem& updated = store->profile().memoryItems.first();
    EXPECT_EQ(updated.statement, u"住在上海"_qs);
    EXPECT_TRUE(updated.isUserConfirmed);
    EXPECT_EQ(updated.reviewStatus, PersonalMemoryReviewStatus::confirmed);
    ASSERT_TRUE(updated.lastMutation);
    EXPECT_EQ(updated.lastMutation->targetID, kept.id);
    EXPECT_EQ(updated.lastMutation->conflictPolicy, AgentConflictPolicy::rejectOnVersionMismatch);
    EXPECT_EQ(inbox(), QByteArray("[]"));
}

TEST_F(AgentMemoryImportTest, KnownAndRepeatedRequestsAreAppliedOnce)
{
    seedNotes();
    open();
    QJsonObject first = trustedCreate(1);
    writeInbox({first, first});
    EXPECT_EQ(store->importAgentMemory(), 1);
    EXPECT_EQ(store->profile().memoryItems.size(), 1);
    EXPECT_EQ(statuses().size(), 1);

    // Left in the inbox by an earlier run (say its save failed): answered, applied no more.
    writeInbox({first});
    EXPECT_EQ(store->importAgentMemory(), 0);
    EXPECT_EQ(store->profile().memoryItems.size(), 1);
    EXPECT_EQ(statusOf(requestID(1))->message, u"已处理"_qs);
    EXPECT_EQ(inbox(), QByteArray("[]"));
}

TEST_F(AgentMemoryImportTest, AnImportTheJournalCannotRecordChangesNothing)
{
    seedNotes();
    open();
    const PersonalMemoryProfile before = store->profile();
    writeInbox({trustedCreate(1)});
    // A folder where the journal file belongs: the journal cannot be written.
    const QString journal = dataFolder() + u"/"_qs + QLatin1String(AgentInboxJournal::fileName);
    // The child keeps the blocking folder from being empty, so it cannot be cleared away by a
    // simple remove either.
    ASSERT_TRUE(QDir().mkpath(journal + u"/blocked"_qs));
    // Moves the clock so that a changed updatedAt would differ from the one in `before`; with the
    // clock standing still it could go unnoticed.
    clock.advance(60);

    EXPECT_EQ(store->importAgentMemory(), 0);
    // Not even the date moves: a moved date would win the next cloud merge with nothing new in it.
    EXPECT_EQ(store->profile(), before);
    EXPECT_FALSE(statusOf(requestID(1)));
    // The request stays in the inbox, which is what lets the second import below apply it.
    EXPECT_NE(inbox(), QByteArray("[]"));

    ASSERT_TRUE(QDir(journal).removeRecursively());
    EXPECT_EQ(store->importAgentMemory(), 1);
    EXPECT_EQ(store->profile().updatedAt, FiniteDate(clock.now()));
}

TEST_F(AgentMemoryImportTest, JournalAnswersADeleteThatReachedTheProfileBeforeAKill)
{
    // The state a kill after the profile write leaves: the memory is gone, the journal names the request,
    // the request is still in the inbox and unanswered.
    open();
    // No memory has this ID. Without the journal entry the delete would be refused for an unknown
    // ID, like request 4 of the change test.
    const QUuid gone = numberedID(70);
    const QJsonObject request = change(1, "delete", gone, QString());
    writeInbox({request});
    // The answer is stored ready-made in the journal, and the import has to bring it into the
    // status file, message included.
    AgentOperationStatus answer{requestID(1), u"memoryCandidate"_qs, AgentOperationStatusKind::applied, std::nullopt,
                                u"已按用户指令删除正式记忆"_qs, Date(1), std::nullopt};
    ASSERT_TRUE(AgentInboxJournal::add(
        dataFolder(), {AgentInboxJournalEntry{AgentInboxJournal::memoryInbox, requestID(1), u"delete"_qs, gone, answer,
                                              std::nullopt}}));
    // Nothing is applied this time, so the count is 0 although the status says applied.
    EXPECT_EQ(store->importAgentMemory(), 0);
    EXPECT_EQ(statusOf(requestID(1))->status, AgentOperationStatusKind::applied);
    EXPECT_EQ(statusOf(requestID(1))->message, u"已按用户指令删除正式记忆"_qs);
    EXPECT_EQ(inbox(), QByteArray("[]"));
    // Once the answer is out and the inbox is empty, the entry has done its work and is dropped.
    EXPECT_TRUE(AgentInboxJournal::read(dataFolder()).isEmpty());
}

} // namespace
} // namespace pinwharf::test
