/*
 * Runs write requests from the inbox file through the store and checks the answers, the notes and
 * the files that remain. The usual path is to write the notes, open the store with its inbox,
 * write the requests, make a pass and save. A pass changes notes in memory and answers refusals at
 * once; an applied request is answered and leaves the inbox only when a save has put the notes on
 * disk. A journal in the same data folder covers the time in between, so that a restart does not
 * repeat work.
 */
#include "AgentWritesFixture.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <algorithm>
#include <functional>

namespace pinwharf::test {
namespace {

class AgentNoteInboxTest : public AgentWritesFixture {};

// Sends one bad request at a time to the same store. A case passes when its answer is exact and
// the notes file is still the same byte for byte.
TEST_F(AgentNoteInboxTest, RefusalsAreAnsweredAndChangeNothing)
{
    NoteRecord note = seededNote(u"n"_qs, 700000000, u"body"_qs);
    NoteRecord tutorial = seededNote(u"t"_qs, 700000000, u"tour"_qs);
    tutorial.isTutorialDemo = true;
    // The body is neither packed text nor RTF, which brings the cases for unreadable bodies to
    // their own refusal.
    NoteRecord damaged = makeNote(u"d"_qs, 700000000);
    damaged.richTextData = QByteArray("\x01\x02 not rtf");
    writeNotesFile({note, tutorial, damaged});
    openWithInbox();
    const QByteArray notesBefore = readWholeFile(notesPath()).value_or(QByteArray());

    using Edit = std::function<void(QJsonObject&)>;
    // QJsonObject hands out copies, so the nested object is taken out, changed and put back. The
    // inner lambda captures by value because it runs long after this call has returned.
    const auto withContext = [](const char* key, QJsonValue value) {
        return [=](QJsonObject& r) {
            QJsonObject c = r.value(u"authorization").toObject();
            c.insert(QLatin1String(key), value);
            r.insert(u"authorization"_qs, c);
        };
    };
    // One bad request and its whole expected answer. The edit is applied to a request that is
    // otherwise well formed, so a case differs from a good request in what its edit or missing
    // fields make wrong.
    struct Case {
        const char* name;
        const char* operation;
        std::optional<QUuid> noteID;
        Edit edit;
        AgentOperationStatusKind status;
        QString message;
        // The note id is repeated in the answer even when no such note exists, as with id(50). The
        // refused creates answer without one.
        std::optional<QUuid> answeredNoteID;
        // Set for the updates refused over their patch or the body it would change; refusals from
        // the earlier checks on authorization, target and version carry no audit.
        bool audit;
        // False for the conflict alone: that request stays in the inbox so that it can be answered
        // again.
        bool leaves;
    };
    const QString refused = u"Agent 写入授权无效："_qs;
    const Case cases[] = {
        {"operation id of another request", "create", std::nullopt,
         withContext("operationID", id(99).toString(QUuid::WithoutBraces)), AgentOperationStatusKind::failed,
         refused + u"invalidOperationID"_qs, std::nullopt, false, true},
        {"own AI source", "update", note.id, withContext("authorizationSource", u"penrill_ai"_qs),
         AgentOperationStatusKind::failed, refused + u"untrustedAuthorizationSource"_qs, note.id, false, true},
        {"external agent", "delete", note.id, withContext("authorizationSource", u"external_agent"_qs),
         AgentOperationStatusKind::failed, refused + u"untrustedAuthorizationSource"_qs, note.id, false, true},
        {"no context", "create", std::nullopt, [](QJsonObject& r) { r.remove(u"authorization"_qs); },
         AgentOperationStatusKind::failed, refused + u"untrustedAuthorizationSource"_qs, std::nullopt, false, true},
        {"blank title and text", "create", std::nullopt,
         [](QJsonObject& r) {
             // Neither string is empty, but both are only white space, which counts as blank.
             r.insert(u"title"_qs, u" "_qs);
             r.insert(u"plainText"_qs, u"\n"_qs);
         },
         AgentOperationStatusKind::failed, u"标题和正文不能同时为空"_qs, std::nullopt, false, true},
        {"collection the context does not cover", "create", std::nullopt,
         [](QJsonObject& r) {
             // The title is there to get past the check for blank content, so that the collection
             // is what the request fails on.
             r.insert(u"title"_qs, u"x"_qs);
             r.insert(u"projectID"_qs, u"q"_qs);
         },
         AgentOperationStatusKind::failed, u"找不到这条交接所属的合集"_qs, std::nullopt, false, true},
        {"update of a missing note", "update", id(50), [](QJsonObject& r) { r.insert(u"contentPatch"_qs, patch("metadataOnly")); },
         AgentOperationStatusKind::failed, u"找不到要修改的随手记"_qs, id(50), false, true},
        {"update against a newer version", "update", note.id,
         [](QJsonObject& r) {
             // The note's date is 700000000, so this is 0.0011 s off and just beyond the tolerance
             // of 0.001 s. An update answers that with a conflict, whereas a delete with a wrong
             // version fails.
             r.insert(u"expectedUpdatedAt"_qs, 700000000.0011);
             r.insert(u"contentPatch"_qs, patch("metadataOnly"));
         },
         AgentOperationStatusKind::conflict, u"随手记已在其他设备或界面更新，请重新读取后再修改"_qs, note.id, false,
         false},
        {"update without a patch", "update", note.id, [](QJsonObject& r) { r.insert(u"title"_qs, u"new"_qs); },
         AgentOperationStatusKind::failed,
         u"update_note 必须使用 metadataOnly、appendPlainText 或显式 replacePlainText 契约"_qs, note.id, true, true},
        {"replacement not permitted", "update", note.id,
         [](QJsonObject& r) { r.insert(u"contentPatch"_qs, patch("replacePlainText", u"x"_qs)); },
         AgentOperationStatusKind::failed, u"富文本保护策略拒绝了更新：replacementNotExplicitlyPermitted"_qs, note.id,
         true, true},
        {"append to a body that cannot be read", "update", damaged.id,
         [](QJsonObject& r) { r.insert(u"contentPatch"_qs, patch("appendPlainText", u"x"_qs)); },
         AgentOperationStatusKind::failed, u"随手记正文无法读取，不能追加"_qs, damaged.id, true, true},
        {"permitted replacement of a body that cannot be read", "update", damaged.id,
         [](QJsonObject& r) { r.insert(u"contentPatch"_qs, patch("replacePlainText", u"x"_qs, true)); },
         AgentOperationStatusKind::failed, u"随手记正文无法读取，不能追加"_qs, damaged.id, true, true},
        {"delete without a version", "delete", note.id, [](QJsonObject&) {}, AgentOperationStatusKind::failed,
         u"找不到要删除的随手记，或笔记在读取后已改动"_qs, note.id, false, true},
        {"delete more than 0.001 s off", "delete", note.id,
         [](QJsonObject& r) { r.insert(u"expectedUpdatedAt"_qs, 700000000.0015); }, AgentOperationStatusKind::failed,
         u"找不到要删除的随手记，或笔记在读取后已改动"_qs, note.id, false, true},
        {"delete of a tutorial note", "delete", tutorial.id,
         [](QJsonObject& r) { r.insert(u"expectedUpdatedAt"_qs, 700000000.0); }, AgentOperationStatusKind::failed,
         u"找不到要删除的随手记，或笔记在读取后已改动"_qs, tutorial.id, false, true},
    };
    // Serves both as the number of the request id and, after the loop, as the number of answers to
    // expect.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject r = request(++n, c.operation, c.noteID);
        c.edit(r);
        writeInbox({r});
        pass();
        // Without a save, a change wrongly made in memory would not reach the file that is
        // compared below.
        save();
        const auto status = statusOf(id(n));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status, c.status);
        EXPECT_EQ(status->message, c.message);
        EXPECT_EQ(status->noteID, c.answeredNoteID);
        EXPECT_EQ(status->audit.has_value(), c.audit);
        EXPECT_EQ(status->operation, QLatin1String(c.operation));
        EXPECT_EQ(inboxIDs().contains(id(n)), !c.leaves);
        EXPECT_EQ(readWholeFile(notesPath()).value_or(QByteArray()), notesBefore);
    }
    // Answers from earlier cases are kept, and each request has exactly one, including the
    // conflict that was never settled.
    EXPECT_EQ(statuses().size(), n);
}

// A change of the title must not depend on reading the body, so a note with a damaged body can
// still be renamed.
TEST_F(AgentNoteInboxTest, ABodyThatCannotBeReadTakesAMetadataChangeAndKeepsItsBytes)
{
    NoteRecord damaged = makeNote(u"d"_qs, 700000000);
    damaged.richTextData = QByteArray("\x01\x02 not rtf");
    writeNotesFile({damaged});
    openWithInbox();
    QJsonObject rename = request(1, "update", damaged.id);
    rename.insert(u"title"_qs, u"renamed"_qs);
    rename.insert(u"contentPatch"_qs, patch("metadataOnly"));
    writeInbox({rename});
    pass();
    save();
    ASSERT_TRUE(statusOf(id(1)));
    EXPECT_EQ(statusOf(id(1))->status, AgentOperationStatusKind::applied);
    const QList<NoteRecord> saved = notesOnDisk();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].title, u"renamed"_qs);
    // The bytes come back exactly as they were: the body was not decoded and written anew on the
    // way.
    EXPECT_EQ(saved[0].richTextData.bytes(), QByteArray("\x01\x02 not rtf"));
}

// One pass takes a create, an update, a delete and a malformed element, and the save is the point
// at which the three good ones are answered.
TEST_F(AgentNoteInboxTest, AppliedRequestsAreAnsweredOnlyOnceOnDisk)
{
    NoteRecord pinned = seededNote(u"pinned"_qs, 600000000, u"p"_qs, true);
    NoteRecord target = seededNote(u"old title"_qs, 700000000, u"A"_qs);
    NoteRecord doomed = seededNote(u"doomed"_qs, 700000000, u"d"_qs);
    writeNotesFile({pinned, target, doomed});
    openWithInbox();

    // Asks for a note id of its own; the created note gets a different one, which the answer
    // reports.
    QJsonObject create = request(1, "create", id(77));
    // The outer white space is trimmed, "#Work" becomes a tag while staying in the text, and the
    // missing title is replaced by the default one.
    create.insert(u"plainText"_qs, u"  hello #Work \n"_qs);
    QJsonObject update = request(2, "update", target.id);
    update.insert(u"title"_qs, u" new title "_qs);
    // 0.0009 s off is within the tolerance of 0.001 s, so this is still taken as the same version.
    // The delete below uses the same margin.
    update.insert(u"expectedUpdatedAt"_qs, 700000000.0009);
    update.insert(u"contentPatch"_qs, patch("appendPlainText", u" B "_qs));
    QJsonObject remove = request(3, "delete", doomed.id);
    remove.insert(u"expectedUpdatedAt"_qs, 700000000.0009);
    // An element whose authorisation lacks its instruction is not a request; it blocks nothing.
    QJsonObject broken = request(4, "create");
    QJsonObject brokenContext = broken.value(u"authorization").toObject();
    brokenContext.insert(u"userInstruction"_qs, QJsonValue::Null);
    broken.insert(u"authorization"_qs, brokenContext);
    writeInbox({create, broken, update, remove});
    // Moves the clock past the notes' dates, so that the date of the update can be told from the
    // one it replaces.
    clock.advance(10);

    pass();
    // Applied in memory; no answer before "notes.json" holds the change.
    EXPECT_FALSE(statusOf(id(1)));
    // The malformed element needs no save: it is answered as failed and gone from the inbox after
    // the pass, while the three applied requests wait.
    EXPECT_EQ(statusOf(id(4))->status, AgentOperationStatusKind::failed);
    EXPECT_EQ(inboxIDs(), (QList<QUuid>{id(1), id(2), id(3)}));
    pass(); // a pending request is not applied again
    save();

    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        const auto status = statusOf(id(n));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status, AgentOperationStatusKind::applied);
        EXPECT_EQ(status->message, u"已写入文珞随手记"_qs);
        ASSERT_TRUE(status->audit);
        EXPECT_EQ(status->audit->authorization.operationID, id(n));
    }
    EXPECT_EQ(statusOf(id(2))->audit->conflictPolicy, AgentConflictPolicy::append);
    EXPECT_EQ(statusOf(id(3))->audit->conflictPolicy, AgentConflictPolicy::rejectOnVersionMismatch);
    EXPECT_TRUE(inboxIDs().isEmpty());
    // The journal file may be gone or remain, but it must hold no entries once the answers are
    // written.
    EXPECT_FALSE(QFile::exists(journalPath()) && !AgentInboxJournal::read(dataFolder()).isEmpty());

    const QList<NoteRecord> disk = notesOnDisk();
    ASSERT_EQ(disk.size(), 3);
    EXPECT_EQ(disk.at(0).id, pinned.id); // the new note sits after the pinned one
    ASSERT_TRUE(statusOf(id(1))->noteID);
    // Finds the created note through the id in its answer, as only the pinned note has a position
    // that is checked.
    const auto createdAt = std::ranges::find_if(disk, [&](const NoteRecord& n) { return n.id == *statusOf(id(1))->noteID; });
    ASSERT_NE(createdAt, disk.end());
    const NoteRecord& created = *createdAt;
    EXPECT_NE(created.id, id(77));
    EXPECT_EQ(created.title, u"随手记"_qs);
    EXPECT_EQ(created.tags, QStringList{u"Work"_qs});
    EXPECT_EQ(created.wasCreatedByAgent, true);
    EXPECT_EQ(created.creationSource, NoteCreationSource::agent);
    EXPECT_EQ(created.lastContentEditor.displayName, u"Claude"_qs);
    EXPECT_EQ(created.lastContentEditor.kind, NoteContentEditorKind::mcp);
    EXPECT_EQ(bodyOf(created.id), u"hello #Work"_qs);

    const NoteRecord* updated = store->findNote(target.id);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->title, u"new title"_qs);
    // " B " is trimmed and goes on a line of its own. A second application in the extra pass above
    // would have given "A\nB\nB".
    EXPECT_EQ(bodyOf(target.id), u"A\nB"_qs);
    EXPECT_GT(Date(updated->syncUpdatedAt), Date(700000000));
    EXPECT_EQ(updated->lastContentEditor.identifier, u"s1"_qs);
    EXPECT_FALSE(store->findNote(doomed.id));
    // The delete leaves a dated record of the id besides removing the note.
    EXPECT_TRUE(store->deletedNoteDates().contains(doomed.id));
}

// Requests are worked through in order against the notes as the pass has left them so far, not as
// they were when it began.
TEST_F(AgentNoteInboxTest, LaterRequestsOfAPassSeeItsEarlierChanges)
{
    NoteRecord pinned = seededNote(u"p"_qs, 600000000, u"p"_qs, true);
    NoteRecord a = seededNote(u"a"_qs, 699999000, u"a"_qs);
    NoteRecord b = seededNote(u"b"_qs, 699998000, u"b"_qs);
    NoteRecord c = seededNote(u"c"_qs, 699997000, u"c"_qs);
    writeNotesFile({pinned, a, b, c});
    openWithInbox();
    clock.advance(10);
    // The manual clock stands still during the pass, so a note edited in it carries this very
    // date. Requests 2 and 5 name it as the version they expect.
    const double now = clock.now().referenceSeconds();

    QJsonObject appendX = request(1, "update", c.id);
    appendX.insert(u"contentPatch"_qs, patch("appendPlainText", u"x"_qs));
    QJsonObject appendY = request(2, "update", c.id);
    appendY.insert(u"contentPatch"_qs, patch("appendPlainText", u"y"_qs));
    // The note starts with the date 699997000; this version exists only after request 1. The body
    // goes from "c" to "c\nx" to "c\nx\ny".
    appendY.insert(u"expectedUpdatedAt"_qs, now);
    QJsonObject create = request(3, "create");
    create.insert(u"plainText"_qs, u"new"_qs);
    QJsonObject rename = request(4, "update", b.id);
    rename.insert(u"title"_qs, u"b2"_qs);
    rename.insert(u"contentPatch"_qs, patch("metadataOnly"));
    // Only the renamed note carries this date.
    QJsonObject remove = request(5, "delete", b.id);
    remove.insert(u"expectedUpdatedAt"_qs, now);
    // Five notes exist for a moment and four remain: pinned, a, b and c plus the new one, less the
    // renamed and then deleted b.
    writeInbox({appendX, appendY, create, rename, remove});

    pass();
    EXPECT_EQ(bodyOf(c.id), u"c\nx\ny"_qs);
    EXPECT_FALSE(store->findNote(b.id));
    ASSERT_EQ(store->notes().size(), 4);
    // Edited and new notes in the note order; equal dates keep the list's order, new notes last.
    QList<QUuid> order;
    for (const NoteRecord& note : store->notes())
        order.push_back(note.id);
    // The pinned note comes first although its date is the oldest. The edited c and the new note
    // share the current date and follow in that order, ahead of a with 699999000.
    EXPECT_EQ(order.at(0), pinned.id);
    EXPECT_EQ(order.at(1), c.id);
    EXPECT_EQ(order.at(3), a.id);
    EXPECT_EQ(store->notes().at(2).title, u"随手记"_qs);
    save();
    for (int n : {1, 2, 3, 4, 5})
        EXPECT_EQ(statusOf(id(n))->status, AgentOperationStatusKind::applied) << n;
    EXPECT_EQ(notesOnDisk().size(), 4);
}

// A conflict is no final answer: the request is looked at again in each later pass and its single
// answer is renewed.
TEST_F(AgentNoteInboxTest, ConflictStaysAndIsAnsweredAgain)
{
    NoteRecord note = seededNote(u"n"_qs, 700000000, u"body"_qs);
    writeNotesFile({note});
    openWithInbox();
    QJsonObject update = request(1, "update", note.id);
    // One second older than the note, far outside the tolerance.
    update.insert(u"expectedUpdatedAt"_qs, 699999999.0);
    update.insert(u"contentPatch"_qs, patch("metadataOnly"));
    writeInbox({update});
    pass();
    const Date first = statusOf(id(1))->updatedAt;
    // Without this step both answers could carry the same date, and the comparison below could not
    // show that the second was written anew.
    clock.advance(5);
    pass();
    EXPECT_EQ(statusOf(id(1))->status, AgentOperationStatusKind::conflict);
    EXPECT_GT(statusOf(id(1))->updatedAt, first);
    EXPECT_EQ(statuses().size(), 1);
    EXPECT_EQ(inboxIDs(), QList<QUuid>{id(1)});
}

// The inbox file is shared with other processes. Clearing out handled requests must work on the
// file as it is at that time, or a request added since the pass would be lost.
TEST_F(AgentNoteInboxTest, RequestAppendedByAnotherProcessSurvivesThePass)
{
    openWithInbox();
    QJsonObject first = request(1, "create");
    first.insert(u"title"_qs, u"one"_qs);
    writeInbox({first});
    // No save follows yet, so request 1 is applied in memory but still in the file when the other
    // process adds to it.
    pass();
    QJsonObject second = request(2, "create");
    second.insert(u"title"_qs, u"two"_qs);
    const QString file = dataFolder() + u"/second.json"_qs;
    ASSERT_TRUE(writeFileAtomically(file, toCompactJson(QJsonArray{second})));
    QProcess tool;
    // Runs the real tool as a process of its own against the same data folder, so both sides go
    // through the file and share no memory.
    tool.start(QStringLiteral(PINWHARF_INBOX_TOOL),
               {u"agent-note-write"_qs, u"--json"_qs, file, u"--data-folder"_qs, dataFolder()});
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // Answers request 1 and takes it out of the file; request 2, which the pass did not see, has
    // to stay for the next one.
    save();
    EXPECT_EQ(statusOf(id(1))->status, AgentOperationStatusKind::applied);
    EXPECT_EQ(inboxIDs(), QList<QUuid>{id(2)});
    pass();
    save();
    EXPECT_EQ(statusOf(id(2))->status, AgentOperationStatusKind::applied);
    EXPECT_TRUE(inboxIDs().isEmpty());
}

// Both inboxes hold a request that would be valid in an ordinary file, so it is the form of the
// file that keeps it from being applied.
TEST_F(AgentNoteInboxTest, UnsafeInboxesAreNotReadAndStayUntouched)
{
    openWithInbox();
    QJsonObject create = request(1, "create");
    create.insert(u"title"_qs, u"x"_qs);
    const QByteArray bytes = toCompactJson(QJsonArray{create});
    const qsizetype notesBefore = store->notes().size();
    const QString elsewhere = dataFolder() + u"/elsewhere.json"_qs;
    ASSERT_TRUE(writeFileAtomically(elsewhere, bytes));
    // QFile::link makes the second path a link to the first, so the inbox path now leads to a
    // readable request elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere, inboxPath()));
    pass();
    save();
    // The link must still be a link and its target unchanged; a rewrite of the inbox would have
    // shown in one or the other.
    EXPECT_TRUE(QFileInfo(inboxPath()).isSymLink());
    EXPECT_EQ(readWholeFile(elsewhere).value_or(QByteArray()), bytes);

    // Removes the link itself and not its target, which leaves the path free for an ordinary file.
    ASSERT_TRUE(QFile::remove(inboxPath()));
    // A readable request, made longer than the cap by JSON white space.
    QByteArray padded = bytes;
    // Position 1 is just after the opening bracket, where JSON allows white space. The file is
    // then longer than the cap by the length of the request, and still parses.
    padded.insert(1, QByteArray(SharedNoteInbox::maximumInboxBytes, ' '));
    ASSERT_TRUE(writeFileAtomically(inboxPath(), padded));
    const qint64 oversized = padded.size();
    pass();
    save();
    // The size is the same, there is no answer and no new note: the file was neither cleared nor
    // served in part.
    EXPECT_EQ(QFileInfo(inboxPath()).size(), oversized);
    EXPECT_TRUE(statuses().isEmpty());
    EXPECT_EQ(store->notes().size(), notesBefore);
}

// The request names the collection by key alone; the name and the handoff's project have to be
// settled when the note is created.
TEST_F(AgentNoteInboxTest, CreateJoinsTheNamedCollectionWithItsHandoff)
{
    // The key ends in the id in upper case without braces. An existing member carries it together
    // with the collection's name, which is where the new note can get that name from.
    const QString key = u"manual-collection:"_qs + id(60).toString(QUuid::WithoutBraces).toUpper();
    NoteRecord member = seededNote(u"m"_qs, 700000000, u"m"_qs);
    member.collectionMemberships = QMap<QString, QString>{{key, u"读书"_qs}};
    writeNotesFile({member});
    openWithInbox();
    QJsonObject create = request(1, "create");
    create.insert(u"plainText"_qs, u"progress"_qs);
    create.insert(u"projectID"_qs, key);
    // The authorization names the same collection as the request. A create whose context does not
    // cover its collection is refused, as an earlier test shows.
    create.insert(u"authorization"_qs, context(id(1), "penrill_app_user_action", key, u"project:"_qs + key));
    // The handoff names another project on purpose. The note joins the collection of the request,
    // and the stored handoff has to follow that key.
    create.insert(u"projectHandoff"_qs,
                  QJsonObject{{u"completed"_qs, u"a"_qs}, {u"blocker"_qs, u""_qs}, {u"nextStep"_qs, u"b"_qs},
                              {u"updatedAt"_qs, 700000000.0}, {u"projectID"_qs, u"other"_qs}});
    writeInbox({create});
    pass();
    save();
    const auto status = statusOf(id(1));
    ASSERT_TRUE(status && status->noteID);
    const NoteRecord* created = store->findNote(*status->noteID);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->collectionMemberships, (QMap<QString, QString>{{key, u"读书"_qs}}));
    ASSERT_TRUE(created->projectHandoff);
    EXPECT_EQ(created->projectHandoff->projectID, key);
    EXPECT_EQ(created->resolveProjectHandoff(key)->nextStep, u"b"_qs);
}

// Lays out the files by hand as a kill would leave them, then starts a store on them. Whatever was
// on disk already, the end must be the same: two notes, two answers, an empty inbox and an empty
// journal.
TEST_F(AgentNoteInboxTest, RestartAfterAKillAppliesEveryRequestOnce)
{
    // The files a kill leaves at each point after the journal write: the created note and the appended text
    // are on disk or not, the answer is written or not; the request is still in the inbox.
    struct Case {
        const char* name;
        bool notesWritten;
        bool answered;
    };
    const Case cases[] = {
        {"killed after the journal write", false, false},
        {"killed after the notes write", true, false},
        {"killed after the answers", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case keeps the files of one from reaching the next.
        IsolatedHome isolated;
        NoteRecord target = seededNote(u"t"_qs, 700000000, u"A"_qs);
        NoteRecord created = seededNote(u"随手记"_qs, 700000000, u"new"_qs);
        created.wasCreatedByAgent = true;
        // The target as the pass would have saved it, with the text appended and a date 0.001 s
        // later. The same date goes into the journal entry for the update.
        NoteRecord appended = target;
        appended.richTextData = notebody::richTextData(AttributedText(u"A\nB"_qs));
        appended.syncUpdatedAt = Date(700000000.001);
        writeNotesFile(c.notesWritten ? QList<NoteRecord>{appended, created} : QList<NoteRecord>{target});

        QJsonObject create = request(1, "create");
        create.insert(u"plainText"_qs, u"new"_qs);
        QJsonObject update = request(2, "update", target.id);
        update.insert(u"contentPatch"_qs, patch("appendPlainText", u"B"_qs));
        writeInbox({create, update});
        QList<AgentInboxJournalEntry> entries;
        // The create's entry carries the id of the note it made and no date; the update's carries
        // the target's id and the date of the changed note. These are the values that can be
        // matched against the notes on disk.
        for (const auto& [n, operation, noteID, synced] :
             {std::tuple{1, u"create"_qs, created.id, std::optional<Date>()},
              std::tuple{2, u"update"_qs, target.id, std::optional<Date>(Date(700000000.001))}}) {
            AgentOperationStatus answer{id(n), operation, AgentOperationStatusKind::applied, noteID,
                                        u"已写入文珞随手记"_qs, Date(700000000), std::nullopt};
            entries.push_back(AgentInboxJournalEntry{AgentInboxJournal::noteInbox, id(n), operation, noteID, answer, synced});
            // Answers are recorded only in the last case; in the others the journal entry is the
            // one place that holds them.
            if (c.answered)
                SharedNoteInbox::recordAgentOperationStatus(dataFolder(), answer);
        }
        // The journal has to be in place before the store opens, since loading already runs a pass
        // over the inbox.
        ASSERT_TRUE(AgentInboxJournal::add(dataFolder(), entries));

        openWithInbox(); // the load runs the first pass
        save();
        // One more pass and save after the recovery, to show that nothing is applied a second time
        // later on.
        pass();
        save();
        EXPECT_TRUE(inboxIDs().isEmpty());
        EXPECT_EQ(statuses().size(), 2);
        for (int n : {1, 2})
            EXPECT_EQ(statusOf(id(n))->status, AgentOperationStatusKind::applied) << n;
        // A repeated create would make three notes, and a repeated append would turn the body into
        // "A\nB\nB".
        EXPECT_EQ(store->notes().size(), 2);
        EXPECT_EQ(bodyOf(target.id), u"A\nB"_qs);
        EXPECT_EQ(std::ranges::count_if(store->notes(), [](const NoteRecord& n) { return n.wasCreatedByAgent == true; }),
                  1);
        EXPECT_TRUE(AgentInboxJournal::read(dataFolder()).isEmpty());
        // The store goes before the isolated home does at the end of the round, so it never
        // outlives the folder it works in.
        store.reset();
    }
}

} // namespace
} // namespace pinwharf::test
