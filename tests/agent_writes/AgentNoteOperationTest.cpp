/*
 * Applies single agent operations to a real note store and checks the answer, the notes and the
 * bytes of the notes file. An operation can end with applied, conflict, failed or no answer, and
 * ending with no answer is kept apart from not having ended. The first test runs operations that
 * must leave the file as it was, the second applies changes and then claims some of them again,
 * and the third covers a save that is pending or keeps failing. Time is virtual, so a waiting
 * operation moves on as the test advances the clock.
 */
#include "AgentWritesFixture.h"

#include "agent/AgentNoteOperationApplier.h"
#include "platform/Timing.h"

#include <QtCore/QFile>

#include <functional>

namespace pinwharf::test {
namespace {

// The two optionals say different things: the outer one is filled once the task has ended, the
// inner one stays empty when the task ended without an answer. The target is written after the
// await, so it must outlive the task.
QCoro::Task<void> runInto(QCoro::Task<std::optional<QString>> task, std::optional<std::optional<QString>>* out)
{
    std::optional<QString> answer = co_await std::move(task);
    *out = answer;
}

class AgentNoteOperationTest : public AgentWritesFixture {
protected:
    /// Runs the operation to its answer, moving virtual time along; absent when it never answered.
    std::optional<std::optional<QString>> run(const AgentNoteOperation& operation, double seconds = 12,
                                              std::optional<QString> account = std::nullopt)
    {
        AgentNoteOperationEnvironment env;
        env.archive = [this]() -> const NoteRelationshipArchive& { return archive; };
        std::optional<std::optional<QString>> out;
        detach(runInto(applyAgentNoteOperation(*store, operation, account, env), &out));
        // The default of 12 s gives up to 240 steps of 0.05 s. That is longer than the 10 s an
        // operation waits for its write, so even a write that keeps failing ends within the loop.
        for (double t = 0; !out && t < seconds; t += 0.05)
            advance(0.05, 0.05);
        return out;
    }

    static AgentNoteOperation op(AgentNoteOperation::Kind kind, const QUuid& noteID, int n = 1)
    {
        AgentNoteOperation o;
        // Operation ids start at 501, apart from the note ids used in these tests. For example n =
        // 2 gives id(502), which is later expected as the note's last operation.
        o.id = id(500 + n);
        o.noteID = noteID;
        o.operation = kind;
        // Blanks only: a note created under this name is expected to show the editor name Agent.
        o.agentName = u"  "_qs;
        return o;
    }
};

TEST_F(AgentNoteOperationTest, Cases)
{
    using Kind = AgentNoteOperation::Kind;
    // The same key goes into the seeded member's memberships and into projectID, so both have the
    // id in the same upper-case spelling.
    const QString key = u"manual-collection:"_qs + id(60).toString(QUuid::WithoutBraces).toUpper();
    struct Case {
        const char* name;
        std::function<AgentNoteOperation(const NoteRecord& note, const NoteRecord& deleted)> make;
        // Empty when the operation must end without an answer.
        std::optional<QString> answer;
        bool changes;
        bool unreadableBody = false;
    };
    const auto expected = [](AgentNoteOperation o, double at) {
        o.expectedUpdatedAt = Date(at);
        return o;
    };
    const Case cases[] = {
        {"create of a used id", [](const auto& n, const auto&) { return op(Kind::create, n.id); }, u"conflict"_qs, false},
        {"create of a deleted id", [](const auto&, const auto& d) { return op(Kind::create, d.id); }, u"conflict"_qs,
         false},
        {"create in a missing collection",
         [](const auto&, const auto&) {
             // No seeded note uses id(80), so the conflict comes from the unknown collection and
             // not from a used id.
             AgentNoteOperation o = op(Kind::create, id(80));
             o.projectID = u"nowhere"_qs;
             return o;
         },
         u"conflict"_qs, false},
        {"create with a handoff for another collection",
         [&](const auto&, const auto&) {
             AgentNoteOperation o = op(Kind::create, id(80));
             o.projectID = key;
             // The last field names another collection than projectID. The key itself is known
             // through the seeded member, and the answer is failed, where an unknown collection
             // gives conflict.
             o.projectHandoff = ProjectHandoff{u"a"_qs, QString(), u"b"_qs, Date(1), u"other"_qs};
             return o;
         },
         u"failed"_qs, false},
        {"create with a sensitive handoff",
         [&](const auto&, const auto&) {
             AgentNoteOperation o = op(Kind::create, id(80));
             o.projectID = key;
             // The last field matches projectID here, so the mismatch of the case above is ruled
             // out and the text about a medical report is what makes it fail.
             o.projectHandoff = ProjectHandoff{u"拿到体检报告"_qs, QString(), u"b"_qs, Date(1), key};
             return o;
         },
         u"failed"_qs, false},
        {"update without a version", [](const auto& n, const auto&) { return op(Kind::update, n.id); },
         u"conflict"_qs, false},
        {"update 0.001 s off",
         [&](const auto& n, const auto&) {
             // The seeded note has version 700000000, so this is 0.0015 s late, and the delete
             // below is 0.002 s early. Both must conflict: the version check allows neither gap,
             // in either direction.
             AgentNoteOperation o = expected(op(Kind::update, n.id), 700000000.0015);
             o.title = u"t"_qs;
             return o;
         },
         u"conflict"_qs, false},
        {"delete 0.001 s off", [&](const auto& n, const auto&) { return expected(op(Kind::remove, n.id), 699999999.998); },
         u"conflict"_qs, false},
        {"delete of an unknown note", [](const auto&, const auto&) { return op(Kind::remove, id(81)); },
         u"conflict"_qs, false},
        {"delete of a note deleted before", [](const auto&, const auto& d) { return op(Kind::remove, d.id); },
         u"applied"_qs, false},
        {"replace not found",
         [&](const auto& n, const auto&) {
             AgentNoteOperation o = expected(op(Kind::update, n.id), 700000000);
             o.text = u"x"_qs;
             o.replace = u"zzz"_qs;
             return o;
         },
         u"conflict"_qs, false},
        {"replace found twice",
         [&](const auto& n, const auto&) {
             AgentNoteOperation o = expected(op(Kind::update, n.id), 700000000);
             o.text = u"x"_qs;
             // Occurs at positions 0 and 8 of "abc and abc". With two possible places the
             // operation refuses rather than picking the first.
             o.replace = u"abc"_qs;
             return o;
         },
         u"conflict"_qs, false},
        {"replace empty",
         [&](const auto& n, const auto&) {
             AgentNoteOperation o = expected(op(Kind::update, n.id), 700000000);
             o.text = u"x"_qs;
             o.replace = QString();
             return o;
         },
         u"conflict"_qs, false},
        {"append to a body that cannot be read",
         [&](const auto& n, const auto&) {
             AgentNoteOperation o = expected(op(Kind::update, n.id), 700000000);
             // Text without replace is appended, which needs the old body decoded first. If that
             // fails the answer is failed, not conflict, and the stored bytes stay.
             o.text = u"x"_qs;
             return o;
         },
         u"failed"_qs, false, true},
        {"cloud library not in step", [](const auto&, const auto&) { return op(Kind::create, id(82)); }, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new file and a new store, with a live note at version 700000000,
        // a member of the collection and a note that is deleted below.
        NoteRecord note = seededNote(u"n"_qs, 700000000, u"abc and abc"_qs);
        // Done before the file is written, so the store loads the unreadable body from disk.
        if (c.unreadableBody)
            note.richTextData = QByteArray("\x01\x02 not rtf");
        NoteRecord member = seededNote(u"m"_qs, 690000000, u"m"_qs);
        member.collectionMemberships = QMap<QString, QString>{{key, u"读书"_qs}};
        NoteRecord deleted = seededNote(u"d"_qs, 690000000, u"d"_qs);
        writeNotesFile({note, member, deleted});
        openWithInbox();
        // The deletion is made and saved before the bytes are read, so a later difference in the
        // file can only come from the operation under test.
        ASSERT_FALSE(store->trashNotes({deleted.id}).isEmpty());
        save();
        const QByteArray before = readWholeFile(notesPath()).value_or(QByteArray());
        // Matched by the case's name, so renaming that case without changing this text would run
        // it without an account.
        const bool cloud = std::string_view(c.name) == "cloud library not in step";
        const auto answer = run(c.make(note, deleted), 12, cloud ? std::optional(u"acct"_qs) : std::nullopt);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer);
        // Gives an unwanted change time to reach the file. Without this the comparison could pass
        // merely because nothing had been written yet.
        save();
        EXPECT_EQ(readWholeFile(notesPath()).value_or(QByteArray()), before);
        // The store goes first, so that it can't write the file again after the removal and leak
        // notes into the next case.
        store.reset();
        ASSERT_TRUE(QFile::remove(notesPath()));
    }
}

TEST_F(AgentNoteOperationTest, ChangesAreAppliedOnceAndReplayed)
{
    using Kind = AgentNoteOperation::Kind;
    NoteRecord pinned = seededNote(u"pinned"_qs, 600000000, u"p"_qs, true);
    NoteRecord note = seededNote(u"n"_qs, 700000000, u"one abc two"_qs);
    note.tags = {u"keep"_qs, u"auto"_qs};
    note.automaticallyGeneratedTags = {u"auto"_qs};
    note.lastContentEditor = NoteContentEditor::makeUserEditor(Date(700000000));
    NoteRecord doomed = seededNote(u"d"_qs, 700000000, u"d"_qs);
    writeNotesFile({pinned, note, doomed});
    openWithInbox();
    clock.advance(10);

    AgentNoteOperation create = op(Kind::create, id(90), 1);
    // With no title given the note gets the default one. The tag in the text is added after the
    // given ones, so the result is given, Idea.
    create.text = u"hello #Idea"_qs;
    create.tags = QStringList{u"given"_qs};
    EXPECT_EQ(run(create), std::optional(std::optional(u"applied"_qs)));
    const NoteRecord* created = store->findNote(id(90));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->title, u"随手记"_qs);
    EXPECT_EQ(created->tags, (QStringList{u"given"_qs, u"Idea"_qs}));
    EXPECT_EQ(created->lastContentEditor.displayName, u"Agent"_qs);
    // The pinned note stays first although its date is the oldest; the new note comes right after
    // it.
    EXPECT_EQ(store->notes().first().id, pinned.id);
    EXPECT_EQ(store->notes().at(1).id, id(90));

    AgentNoteOperation tagsOnly = op(Kind::update, note.id, 2);
    tagsOnly.expectedUpdatedAt = Date(700000000);
    // Leaves out auto, which must then also vanish from the generated tags. The body is not
    // touched, so the user remains the last content editor.
    tagsOnly.tags = QStringList{u"keep"_qs};
    EXPECT_EQ(run(tagsOnly), std::optional(std::optional(u"applied"_qs)));
    const NoteRecord afterTags = *store->findNote(note.id);
    EXPECT_EQ(afterTags.lastContentEditor.kind, NoteContentEditorKind::user);
    EXPECT_TRUE(afterTags.automaticallyGeneratedTags.isEmpty());
    EXPECT_EQ(afterTags.lastAgentOperationID, id(502));

    AgentNoteOperation replace = op(Kind::update, note.id, 3);
    // Read from the record after the tag change, which may have moved the version past 700000000;
    // an outdated version would conflict.
    replace.expectedUpdatedAt = Date(afterTags.syncUpdatedAt);
    replace.text = u"ABC"_qs;
    replace.replace = u"abc"_qs;
    EXPECT_EQ(run(replace), std::optional(std::optional(u"applied"_qs)));
    EXPECT_EQ(bodyOf(note.id), u"one ABC two"_qs);
    EXPECT_EQ(store->findNote(note.id)->lastContentEditor.kind, NoteContentEditorKind::mcp);

    AgentNoteOperation remove = op(Kind::remove, doomed.id, 4);
    remove.expectedUpdatedAt = Date(700000000);
    EXPECT_EQ(run(remove), std::optional(std::optional(u"applied"_qs)));

    // Claimed a second time: answered from the notes and the deletion records, nothing written.
    save();
    const QByteArray before = readWholeFile(notesPath()).value_or(QByteArray());
    const size_t writesBefore = writes.count();
    // Treated as new, the create would hit its own note's id and the replace would look for text
    // that is already replaced. Getting applied shows that the repeats were recognised.
    for (const AgentNoteOperation& again : {create, replace, remove})
        EXPECT_EQ(run(again), std::optional(std::optional(u"applied"_qs)));
    save();
    // The count also catches a rewrite with identical bytes, which the comparison below can't see.
    EXPECT_EQ(writes.count(), writesBefore);
    EXPECT_EQ(readWholeFile(notesPath()).value_or(QByteArray()), before);
}

TEST_F(AgentNoteOperationTest, PendingSaveAndTheWriteWait)
{
    openWithInbox();
    // A save pending: no answer, nothing changed.
    ASSERT_TRUE(store->createNote(u"x"_qs, u"y"_qs));
    AgentNoteOperation create = op(AgentNoteOperation::Kind::create, id(91));
    // A limit of 0.01 s allows one step of 0.05 s at most. in_place makes a filled outer optional
    // around an empty inner one; nullopt would empty the outer one and mean that the operation
    // never ended.
    EXPECT_EQ(run(create, 0.01), std::optional<std::optional<QString>>(std::in_place)); // answered: nothing
    EXPECT_FALSE(store->findNote(id(91)));
    save();

    // A write that keeps failing: the wait gives up after 40 steps of 0.25 s.
    writes.setFailing(true);
    std::optional<std::optional<QString>> out;
    AgentNoteOperationEnvironment env;
    detach(runInto(applyAgentNoteOperation(*store, create, std::nullopt, env), &out));
    // The wait adds up to 40 × 0.25 = 10 s, so it is still running at 9.9 s and has ended at 10.2
    // s.
    advance(9.9, 0.05);
    EXPECT_FALSE(out);
    advance(0.3, 0.05);
    ASSERT_TRUE(out);
    // The operation has ended but gives no answer, since the write was never confirmed.
    EXPECT_FALSE(*out);
    EXPECT_TRUE(store->findNote(id(91))); // the change stays and is saved later
}

} // namespace
} // namespace pinwharf::test
