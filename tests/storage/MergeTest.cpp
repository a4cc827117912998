/*
 * Checks what NoteStore does when two notes are merged into one and when that merge is undone. A
 * test writes its notes to the notes file, opens the store on it and calls mergeNotes(), which
 * returns a token on success and nothing on refusal. The token names the merged note and carries
 * the original notes and the date of their deletion records, which is what undoMerge() works from.
 * The fixture's store, clock and relationships recorder are shared state: a loop resets the store
 * before rewriting the file, and the expected dates assume that the clock reads kMergeNow at the
 * merge.
 */
#include "StoreServicesFixture.h"

namespace pinwharf::test {
namespace {

using MergeTest = StoreServicesFixture;

// Seconds on the scale Date takes. In the tests' time zone it reads 2023-03-09 04:26, and 100000
// seconds (27 h 46 min 40 s) earlier reads 2023-03-08 00:40; the expected date lines below depend
// on both.
constexpr double kMergeNow = 700000000;

// Gives a fresh id unless one is passed; passing the same id twice is how a test makes two notes
// share an attachment. The bytes are held inline and no storagePath is set.
NoteAttachment attachment(const QString& contentType, QUuid id = QUuid::createUuid())
{
    NoteAttachment a;
    a.id = id;
    a.filename = QStringLiteral("f");
    a.contentType = contentType;
    a.data = "x";
    return a;
}

// The newer note is passed first although the body must start with the older one, so the order has
// to come from the notes' dates and not from the arguments.
TEST_F(MergeTest, BodyPutsTheOlderNoteFirstWithItsDateLine)
{
    // 2023-03-09 04:26 and 2023-03-10 08:13 in Asia/Shanghai (the tests' time zone).
    const NoteRecord older = textNote(QStringLiteral("早"), QStringLiteral("第一条"), kMergeNow - 100000);
    const NoteRecord newer = textNote(QStringLiteral("晚"), QStringLiteral("第二条"), kMergeNow);
    writeNotesFile({older, newer});
    NoteStore& s = openStore();

    const auto token = s.mergeNotes(newer.id, older.id);
    ASSERT_TRUE(token);
    const auto merged = s.noteByID(token->mergedNoteID);
    ASSERT_TRUE(merged);
    EXPECT_EQ(s.plainText(merged),
              QStringLiteral("第一条\n——来自2023年3月8日 00:40的记录\n\n⸻\n\n第二条\n——来自2023年3月9日 04:26的记录"));
    // The merged note is as old as its older source but counts as edited by the user at the time
    // of the merge. Here that time equals the newer note's own date.
    EXPECT_EQ(Date(merged->createdAt), Date(older.createdAt));
    EXPECT_EQ(Date(merged->syncUpdatedAt), Date(kMergeNow));
    EXPECT_EQ(merged->lastContentEditor, NoteContentEditor::makeUserEditor(Date(kMergeNow)));
    EXPECT_EQ(s.notes().first().id, merged->id);
}

// Run alone with LANG=C.UTF-8 (CMakeLists.txt): a locale that names no language must not turn the date line
// English while the texts around it are Chinese.
using MergeUnderTheCLocale = StoreServicesFixture;

// Only the date changes with the language; the words around it stay Chinese in all the rows. The
// newer note is dated kMergeNow, so the rows write the same 04:26 in different ways.
TEST_F(MergeUnderTheCLocale, TheDateLineIsInTheAppLanguage)
{
    const struct {
        const char* language;
        const char* line;
    } cases[] = {
        {"system", "2023年3月9日 04:26"}, // the texts resolve to Simplified Chinese, and so do the dates
        {"zh-Hans", "2023年3月9日 04:26"},
        {"zh-Hant", "2023年3月9日 凌晨4:26"},
        {"en", "March 9, 2023 at 4:26\u202fAM"}, // ICU 72 puts a narrow no-break space before AM
        {"ja", "2023年3月9日 4:26"},
        {"ko", "2023년 3월 9일 오전 4:26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the store is opened, so that the store and its merge run under this row's
        // language from the start.
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QString::fromLatin1(c.language));
        store.reset();
        const NoteRecord older = textNote(QStringLiteral("早"), QStringLiteral("第一条"), kMergeNow - 100);
        const NoteRecord newer = textNote(QStringLiteral("晚"), QStringLiteral("第二条"), kMergeNow);
        writeNotesFile({older, newer});
        NoteStore& s = openStore();
        const auto token = s.mergeNotes(newer.id, older.id);
        ASSERT_TRUE(token);
        const QString text = s.plainText(s.noteByID(token->mergedNoteID));
        // The newer note's text comes last in the body, so the end of the body is its date line.
        // fromUtf8 is needed because the expected strings hold non-ASCII characters.
        EXPECT_TRUE(text.endsWith(QStringLiteral("——来自") + QString::fromUtf8(c.line) + QStringLiteral("的记录"))) << text.toStdString();
    }
}

// The rows fit one rule: trim both titles, take the longer, let the older win a tie, and fall back
// to 随手记 when both are blank.
TEST_F(MergeTest, TitleRules)
{
    struct Case {
        QString older;
        QString newer;
        QString expected;
    };
    // In the last row the two flags count as 2 characters against 3 for "abc", so "abc" wins.
    // Counted in UTF-16 units the flags would be 8 and would win instead.
    const Case cases[] = {
        {QStringLiteral("  会议纪要 \n"), QStringLiteral("随手记"), QStringLiteral("会议纪要")},
        {QStringLiteral("未命名随手记"), QStringLiteral("随手记"), QStringLiteral("未命名随手记")},
        {QString(), QStringLiteral("  "), QStringLiteral("随手记")},
        {QStringLiteral("早的"), QStringLiteral("晚的"), QStringLiteral("早的")},
        {QStringLiteral("短"), QStringLiteral("长一些"), QStringLiteral("长一些")},
        // Characters, not UTF-16 units: one emoji flag is one character.
        {QStringLiteral("🇨🇳🇨🇳"), QStringLiteral("abc"), QStringLiteral("abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.older.toStdString() + " / " + c.newer.toStdString());
        // The previous row's store has to go before the notes file is replaced, so that
        // openStore() loads this row's notes.
        store.reset();
        const NoteRecord older = textNote(c.older, QStringLiteral("a"), kMergeNow - 100);
        const NoteRecord newer = textNote(c.newer, QStringLiteral("b"), kMergeNow - 50);
        writeNotesFile({older, newer});
        NoteStore& s = openStore();
        const auto token = s.mergeNotes(newer.id, older.id);
        ASSERT_TRUE(token);
        EXPECT_EQ(s.noteByID(token->mergedNoteID)->title, c.expected);
    }
}

// Despite its name, first is the newer note and second the older one. The fields follow different
// orders: attachments go oldest source first, while tags and collection memberships favour first.
TEST_F(MergeTest, MergedFieldsComeFromBothSources)
{
    const QUuid sharedImage = QUuid::createUuid();
    const QUuid sharedAudio = QUuid::createUuid();
    NoteRecord first = textNote(QStringLiteral("a"), QStringLiteral("a"), kMergeNow - 50);
    // The upper-case type must still count as an image. Otherwise the two copies of sharedImage
    // would not fold into one and four attachments would remain instead of three.
    first.attachments = {attachment(QStringLiteral("audio/m4a"), sharedAudio), attachment(QStringLiteral("IMAGE/PNG"), sharedImage)};
    first.tags = {QStringLiteral("工作")};
    first.audioDuration = 30.0;
    first.collectionMemberships = QMap<QString, QString>{{QStringLiteral("k1"), QStringLiteral("first")}};
    first.isPinned = true;
    NoteRecord second = textNote(QStringLiteral("b"), QStringLiteral("b"), kMergeNow - 100);
    second.attachments = {attachment(QStringLiteral("image/png"), sharedImage),
                          attachment(QStringLiteral("audio/m4a"), sharedAudio)};
    second.tags = {QStringLiteral("生活"), QStringLiteral("工作")};
    second.collectionMemberships =
        QMap<QString, QString>{{QStringLiteral("k1"), QStringLiteral("second")}, {QStringLiteral("k2"), QStringLiteral("two")}};
    second.originalSources = {NoteOriginalSource{QUuid::createUuid(), QStringLiteral("x"), Date(10), std::nullopt},
                              NoteOriginalSource{first.id, QStringLiteral("dup"), Date(5), std::nullopt}};
    writeNotesFile({first, second});
    NoteStore& s = openStore();

    const auto token = s.mergeNotes(first.id, second.id);
    ASSERT_TRUE(token);
    const NoteRecord merged = *s.noteByID(token->mergedNoteID);
    // Sources oldest first: second, then first. One image per id, ahead of every other attachment.
    ASSERT_EQ(merged.attachments.size(), 3);
    // The lower-case type shows that the surviving copy is the older note's. The audio attachment
    // is not folded: both copies stay although they share an id.
    EXPECT_EQ(merged.attachments.at(0).id, sharedImage);
    EXPECT_EQ(merged.attachments.at(0).contentType, QStringLiteral("image/png"));
    EXPECT_EQ(merged.attachments.at(1).id, sharedAudio);
    EXPECT_EQ(merged.attachments.at(2).id, sharedAudio);
    // With both an image and a recording present, the image decides the kind, even though the
    // audio duration is carried over too.
    EXPECT_EQ(merged.sourceKind, MemorySourceKind::screenshot);
    EXPECT_EQ(merged.tags, notebody::normalizeTags(first.tags + second.tags));
    EXPECT_EQ(merged.audioDuration, std::optional<FiniteDouble>(30.0));
    EXPECT_TRUE(merged.isPinned);
    // k1 is in both notes and first's value wins; k2 is only in second and is kept. As first is
    // both the newer note and the first argument, this does not tell which of the two decides.
    EXPECT_EQ(merged.collectionMemberships,
              (QMap<QString, QString>{{QStringLiteral("k1"), QStringLiteral("first")}, {QStringLiteral("k2"), QStringLiteral("two")}}));
    // second's own list, then first itself, whose id that list already names; sorted by creation date.
    ASSERT_EQ(merged.originalSources.size(), 2);
    // Sorted by date, "dup" (5) comes before "x" (10). Adding first again under its own id would
    // give three entries.
    EXPECT_EQ(merged.originalSources.at(0).title, QStringLiteral("dup"));
    EXPECT_EQ(merged.originalSources.at(1).title, QStringLiteral("x"));
    EXPECT_EQ(merged.personalInferenceScope, NotePersonalInferenceScope::userAuthored);

    EXPECT_EQ(token->originalNotes, (QList<NoteRecord>{first, second}));
    // Both sources are dated before the clock's time, so the clock gives the deletion date. A
    // source dated later pushes it forward, as UndoRestoresAtLeastJustAfterTheSourceDeletion
    // shows.
    EXPECT_EQ(token->sourceDeletionDate, Date(kMergeNow));
    EXPECT_EQ(s.deletedNoteDates().value(first.id), Date(kMergeNow));
    EXPECT_EQ(s.deletedNoteDates().value(second.id), Date(kMergeNow));
    EXPECT_FALSE(s.noteByID(first.id));
    EXPECT_TRUE(s.trashItems().isEmpty()) << "merged-away notes are not trashed";
    ASSERT_EQ(relationships->archived.size(), 1u);
    // The archive lists the sources oldest first, whereas the token above holds them as first,
    // then second.
    EXPECT_EQ(relationships->archived.front().sourceIDs, (QList<QUuid>{second.id, first.id}));
    EXPECT_TRUE(relationships->archived.front().sourcesReadable);
}

// Crosses four reminder combinations with one fixed set of tags, so the tag results must be the
// same in all rows while the reminder fields vary.
TEST_F(MergeTest, TheMergedNoteKeepsTheSourcesReminderAndWhichTagsWereTheAIs)
{
    const NoteReminderSuggestion proposal{QStringLiteral("明天 开会"), QStringLiteral("开会"), std::nullopt,
                                          QStringLiteral("sig-proposed")};
    struct Reminder {
        std::optional<QString> link;
        bool proposed = false;
    };
    // A real reminder beats a proposal whichever source holds it, and of two real reminders the
    // older source's is kept. A proposal survives only when neither source has a reminder.
    const struct {
        const char* name;
        Reminder older;
        Reminder newer;
        std::optional<QString> link;
        bool proposed;
    } cases[] = {
        {"the older source's reminder", {u"reminder-old"_qs, false}, {u"reminder-new"_qs, false}, u"reminder-old"_qs, false},
        {"the newer source's reminder over a proposal", {std::nullopt, true}, {u"reminder-new"_qs, false},
         u"reminder-new"_qs, false},
        {"a proposal without a reminder", {std::nullopt, false}, {std::nullopt, true}, std::nullopt, true},
        {"neither", {}, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        // Derives the signature from the reminder's id, so that a merge which took the id from one
        // source and the signature from the other would be caught below.
        const auto reminded = [&](NoteRecord note, const Reminder& reminder) {
            note.locallyCreatedReminderID = reminder.link;
            if (reminder.link)
                note.locallyCreatedReminderContentSignature = QStringLiteral("sig-") + *reminder.link;
            if (reminder.proposed)
                note.pendingReminderSuggestion = proposal;
            return note;
        };
        NoteRecord older = reminded(textNote(QStringLiteral("早"), QStringLiteral("明天开会"), kMergeNow - 100), c.older);
        // The user's 星球, the AI's 天文, and an AI tag the user took off.
        older.tags = {QStringLiteral("星球"), QStringLiteral("天文")};
        // 已删 is listed as the AI's but is no longer among the note's tags; it must not come back
        // through the merge, neither as a tag nor in the AI's list.
        older.automaticallyGeneratedTags = {QStringLiteral("天文"), QStringLiteral("已删")};
        NoteRecord newer = reminded(textNote(QStringLiteral("晚"), QStringLiteral("带上周报"), kMergeNow - 50), c.newer);
        // The user's 天文 wins over the older source's AI 天文.
        newer.tags = {QStringLiteral("天文"), QStringLiteral("观测")};
        newer.automaticallyGeneratedTags = {QStringLiteral("观测")};
        writeNotesFile({older, newer});
        NoteStore& s = openStore();

        const auto token = s.mergeNotes(newer.id, older.id);
        ASSERT_TRUE(token);
        const NoteRecord merged = *s.noteByID(token->mergedNoteID);
        // The newer note's tags come first, then what the older one adds: 天文, 观测, then 星球, with
        // the second 天文 dropped. Only 观测 stays the AI's, because the user chose 天文 in the newer
        // note.
        EXPECT_EQ(merged.tags, (QStringList{QStringLiteral("天文"), QStringLiteral("观测"), QStringLiteral("星球")}));
        EXPECT_EQ(merged.automaticallyGeneratedTags, QStringList{QStringLiteral("观测")});
        EXPECT_EQ(merged.locallyCreatedReminderID, c.link);
        EXPECT_EQ(merged.locallyCreatedReminderContentSignature,
                  c.link ? std::optional(QStringLiteral("sig-") + *c.link) : std::nullopt);
        EXPECT_EQ(merged.pendingReminderSuggestion.has_value(), c.proposed);
        // A note with its reminder made is not tagged again, so its intent is not written a second time.
        EXPECT_EQ(s.hasLocallyCreatedReminder(merged.id), c.link.has_value());
        // A proposal alone does not block tagging: in the third row there is no link, so the
        // merged note is still eligible.
        EXPECT_EQ(s.isEligibleForAutomaticTagging(merged.id), !c.link.has_value());
    }
}

// The scope depends on who last edited the sources: one source last edited through MCP is enough
// to make the whole merged note reference material.
TEST_F(MergeTest, SourceKindDurationAndScopeFollowTheSources)
{
    struct Case {
        const char* name;
        QString firstType;
        std::optional<double> firstDuration;
        NoteContentEditorKind secondEditor;
        MemorySourceKind kind;
        std::optional<double> duration;
        NotePersonalInferenceScope scope;
    };
    const Case cases[] = {
        {"voice and text", QStringLiteral("audio/m4a"), 30.0, NoteContentEditorKind::user, MemorySourceKind::voice, 30.0,
         NotePersonalInferenceScope::userAuthored},
        {"plain texts", QString(), std::nullopt, NoteContentEditorKind::user, MemorySourceKind::text, std::nullopt,
         NotePersonalInferenceScope::userAuthored},
        {"mcp editor without agent flag", QString(), std::nullopt, NoteContentEditorKind::mcp, MemorySourceKind::text,
         std::nullopt, NotePersonalInferenceScope::referenceMaterial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        NoteRecord first = textNote(QStringLiteral("a"), QStringLiteral("a"), kMergeNow - 50);
        // An empty type means that the first note gets no attachment at all, not an attachment
        // with an empty type.
        if (!c.firstType.isEmpty())
            first.attachments = {attachment(c.firstType)};
        if (c.firstDuration)
            first.audioDuration = *c.firstDuration;
        NoteRecord second = textNote(QStringLiteral("b"), QStringLiteral("b"), kMergeNow - 100);
        second.lastContentEditor.kind = c.secondEditor;
        // Set explicitly so that only the editor kind can change the scope. An agent-created
        // source would also be refused outright, as RefusedMergesChangeNothing checks.
        second.wasCreatedByAgent = false;
        writeNotesFile({first, second});
        NoteStore& s = openStore();
        const auto token = s.mergeNotes(first.id, second.id);
        ASSERT_TRUE(token);
        const NoteRecord merged = *s.noteByID(token->mergedNoteID);
        EXPECT_EQ(merged.sourceKind, c.kind);
        // Unwraps the stored FiniteDouble to a plain double so that both sides are the same
        // optional type; a missing duration stays missing instead of turning into 0.
        EXPECT_EQ(merged.audioDuration ? std::optional<double>(*merged.audioDuration) : std::nullopt, c.duration);
        EXPECT_EQ(merged.personalInferenceScope, c.scope);
    }
}

// Covers five refusals: a note merged with itself, an unknown id, a note last edited by the AI,
// one created by an agent and a tutorial note. An MCP editor is not among them; the previous test
// merges such a note.
TEST_F(MergeTest, RefusedMergesChangeNothing)
{
    NoteRecord plain = textNote(QStringLiteral("a"), QStringLiteral("a"), kMergeNow - 50);
    NoteRecord byAI = textNote(QStringLiteral("ai"), QStringLiteral("b"), kMergeNow - 60);
    byAI.lastContentEditor.kind = NoteContentEditorKind::ai;
    NoteRecord byAgent = textNote(QStringLiteral("agent"), QStringLiteral("c"), kMergeNow - 70);
    byAgent.wasCreatedByAgent = true;
    NoteRecord tutorial = textNote(QStringLiteral("tutorial"), QStringLiteral("d"), kMergeNow - 80);
    tutorial.isTutorialDemo = true;
    writeNotesFile({plain, byAI, byAgent, tutorial});
    NoteStore& s = openStore();
    const QList<NoteRecord> before = s.notes();
    // Taken once before the loop, so the checks after it cover all five refusals together. An
    // unchanged revision means that a refusal does not even register as a local edit.
    const qint64 revision = s.localRevision();

    for (const QUuid& other : {plain.id, QUuid::createUuid(), byAI.id, byAgent.id, tutorial.id})
        EXPECT_FALSE(s.mergeNotes(plain.id, other));
    EXPECT_EQ(s.notes(), before);
    EXPECT_EQ(s.localRevision(), revision);
    EXPECT_TRUE(relationships->archived.empty());
}

// The round trip without edits in between: the sources return, their deletion records go, and the
// merged note gets a deletion record of its own.
TEST_F(MergeTest, UndoBringsTheSourcesBackAndDeletesTheMergedNote)
{
    const NoteRecord first = textNote(QStringLiteral("a"), QStringLiteral("a"), kMergeNow - 50);
    const NoteRecord second = textNote(QStringLiteral("b"), QStringLiteral("b"), kMergeNow - 100);
    writeNotesFile({first, second});
    NoteStore& s = openStore();
    const auto token = s.mergeNotes(first.id, second.id);
    ASSERT_TRUE(token);
    EXPECT_EQ(s.selectedNoteID(), token->mergedNoteID);
    advance(1);
    // Moves the undo to five seconds after the merge, so the dates written by the undo can be told
    // apart from those written by the merge.
    clock.setNow(Date(kMergeNow + 5));

    EXPECT_TRUE(s.undoMerge(*token));
    EXPECT_FALSE(s.noteByID(token->mergedNoteID));
    EXPECT_EQ(s.deletedNoteDates().value(token->mergedNoteID), Date(kMergeNow + 5));
    EXPECT_TRUE(s.trashItems().isEmpty()) << "an unedited merged note is simply deleted";
    for (const NoteRecord& original : {first, second}) {
        const auto back = s.noteByID(original.id);
        ASSERT_TRUE(back);
        EXPECT_EQ(Date(back->syncUpdatedAt), Date(kMergeNow + 5));
        EXPECT_FALSE(s.deletedNoteDates().contains(original.id));
    }
    // Selection went to the merged note at the merge; since that note is now gone, it has to move
    // to a restored one, here first.
    EXPECT_EQ(s.selectedNoteID(), first.id);
    ASSERT_EQ(relationships->released.size(), 1u);
    EXPECT_EQ(relationships->released.front().containerID, token->mergedNoteID);
    EXPECT_EQ(relationships->released.front().restoredIDs, (QList<QUuid>{first.id, second.id}));
}

// Undo gives the sources a new sync date, which could make them look freshly edited. The note
// between them shows that they return to their old places instead of both moving to the top.
TEST_F(MergeTest, UndoKeepsTheSourcesDatesAndPlaces)
{
    const NoteRecord first = textNote(QStringLiteral("a"), QStringLiteral("a"), kMergeNow - 50);
    const NoteRecord between = textNote(QStringLiteral("m"), QStringLiteral("m"), kMergeNow - 70);
    const NoteRecord second = textNote(QStringLiteral("b"), QStringLiteral("b"), kMergeNow - 100);
    writeNotesFile({first, between, second});
    NoteStore& s = openStore();
    const auto token = s.mergeNotes(first.id, second.id);
    ASSERT_TRUE(token);
    clock.setNow(Date(kMergeNow + 3));

    ASSERT_TRUE(s.undoMerge(*token));
    QList<QUuid> order;
    for (const NoteRecord& note : s.notes())
        order << note.id;
    EXPECT_EQ(order, (QList<QUuid>{first.id, between.id, second.id}));
    for (const NoteRecord& original : {first, second}) {
        const NoteRecord back = *s.noteByID(original.id);
        // Two dates are at work: displayDate() still gives the original time, while syncUpdatedAt
        // moves past the deletion record so that the restored note is the later of the two.
        EXPECT_EQ(back.displayDate(), Date(original.syncUpdatedAt));
        EXPECT_GT(Date(back.syncUpdatedAt), token->sourceDeletionDate) << "later than its deletion record";
    }
}

// The picture's file must outlive its last mention in a live note for as long as an undo could
// bring that mention back. Both the save and the trash purge are tried, as either could drop the
// file.
TEST_F(MergeTest, TheSourcesOfAMergeThatCanStillBeUndoneKeepTheirPictures)
{
    NoteAttachment picture;
    picture.filename = QStringLiteral("a.png");
    picture.contentType = QStringLiteral("image/png");
    picture.storagePath = attachmentRelativePath(picture.id, QStringLiteral("png"));
    const QString file = dataFolder() + u'/' + *picture.storagePath;
    NoteRecord withPicture = textNote(QStringLiteral("图"), QStringLiteral("图"), kMergeNow - 50);
    withPicture.attachments = {picture};
    const NoteRecord plain = textNote(QStringLiteral("字"), QStringLiteral("字"), kMergeNow - 100);
    NoteRecord trashedCopy = textNote(QStringLiteral("旧"), QStringLiteral("旧"), kMergeNow - 1e6);
    trashedCopy.attachments = {picture};

    // Removed from the merged note and saved; with a trashed note naming it too, that note expires meanwhile.
    for (const bool purged : {false, true}) {
        SCOPED_TRACE(purged ? "the purge" : "the save");
        store.reset();
        // The trash date below is counted from kMergeNow, so the second pass must not start from
        // wherever the first one left the clock.
        clock.setNow(Date(kMergeNow));
        writeNotesFile({withPicture, plain});
        ASSERT_TRUE(makePrivateDirectories(attachmentsFolder()));
        writeFile(file, "png");
        NoteStore& s = openStore();
        // 604800 seconds is seven days. The item is one second short of that age at the merge, and
        // the purge after advance(1) is expected to remove it, taking away the trash's mention of
        // the picture.
        if (purged)
            s.setTrashItems({NoteTrashItem{trashedCopy, Date(kMergeNow - 604800 + 1)}});
        const auto token = s.mergeNotes(withPicture.id, plain.id);
        ASSERT_TRUE(token);
        // From here the merged note no longer names the picture; only the original notes kept for
        // the undo still do.
        s.removeAttachment(picture.id, token->mergedNoteID);
        advance(1);
        s.purgeExpiredTrash(true, clock.now());
        EXPECT_TRUE(s.trashItems().isEmpty());
        EXPECT_TRUE(QFile::exists(file));

        ASSERT_TRUE(s.undoMerge(*token));
        // The attachment comes back with the same storagePath, so the restored note would point at
        // nothing had the file been deleted. The later check makes sure that the next save leaves
        // it alone too.
        EXPECT_EQ(s.noteByID(withPicture.id)->attachments, withPicture.attachments);
        advance(1);
        EXPECT_TRUE(QFile::exists(file));
    }

    // Once the undo is no longer offered, the picture goes.
    store.reset();
    writeNotesFile({withPicture, plain});
    writeFile(file, "png");
    NoteStore& s = openStore();
    const auto token = s.mergeNotes(withPicture.id, plain.id);
    ASSERT_TRUE(token);
    s.removeAttachment(picture.id, token->mergedNoteID);
    advance(1);
    EXPECT_TRUE(QFile::exists(file));
    // One second after the removal the file is still there; only when the whole undo window has
    // passed does it go.
    advance(NoteStore::kMergeUndoWindow, 0.1);
    EXPECT_FALSE(QFile::exists(file));
}

// With a source dated 30 seconds ahead of the clock, the deletion record takes that later date. An
// undo stamped with the clock's time would then be older than the record.
TEST_F(MergeTest, UndoRestoresAtLeastJustAfterTheSourceDeletion)
{
    const NoteRecord first = textNote(QStringLiteral("a"), QStringLiteral("a"), kMergeNow + 30); // dated in the future
    const NoteRecord second = textNote(QStringLiteral("b"), QStringLiteral("b"), kMergeNow - 100);
    writeNotesFile({first, second});
    NoteStore& s = openStore();
    const auto token = s.mergeNotes(first.id, second.id);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->sourceDeletionDate, Date(kMergeNow + 30));
    s.undoMerge(*token);
    // The later of the clock (kMergeNow) and one millisecond past the deletion date (kMergeNow +
    // 30.001) is used. In the earlier undo tests the clock was ahead, so its time was used
    // instead.
    EXPECT_DOUBLE_EQ(Date(s.noteByID(second.id)->syncUpdatedAt).referenceSeconds(), kMergeNow + 30.001);
}

// Once edited, the merged note holds words that neither source has, so undo moves it to the trash
// instead of just deleting it. The sources still come back.
TEST_F(MergeTest, UndoKeepsAMergedNoteEditedSinceTheMergeInTheTrash)
{
    const NoteRecord first = textNote(QStringLiteral("a"), QStringLiteral("a"), kMergeNow - 50);
    const NoteRecord second = textNote(QStringLiteral("b"), QStringLiteral("b"), kMergeNow - 100);
    writeNotesFile({first, second});
    NoteStore& s = openStore();
    const auto token = s.mergeNotes(first.id, second.id);
    ASSERT_TRUE(token);
    clock.setNow(Date(kMergeNow + 2));
    ASSERT_TRUE(s.updateNoteContent(token->mergedNoteID, QStringLiteral("edited"), AttributedText(QStringLiteral("new words")),
                                    NoteContentEditor::makeUserEditor(Date(kMergeNow + 2))));

    s.undoMerge(*token);
    EXPECT_FALSE(s.noteByID(token->mergedNoteID));
    ASSERT_EQ(s.trashItems().size(), 1);
    EXPECT_EQ(s.trashItems().first().note.title, QStringLiteral("edited"));
    EXPECT_TRUE(s.noteByID(first.id));
    EXPECT_TRUE(s.noteByID(second.id));
}

// A source that is already present again is left as it is, so undo does not overwrite its newer
// title with the token's copy; only first is restored.
TEST_F(MergeTest, UndoRestoresOnlyTheSourcesThatAreMissing)
{
    const NoteRecord first = textNote(QStringLiteral("a"), QStringLiteral("a"), kMergeNow - 50);
    const NoteRecord second = textNote(QStringLiteral("b"), QStringLiteral("b"), kMergeNow - 100);
    writeNotesFile({first, second});
    NoteStore& s = openStore();
    const auto token = s.mergeNotes(first.id, second.id);
    ASSERT_TRUE(token);
    // The second source came back by other means (for example a sync).
    NoteRecord returned = second;
    returned.title = QStringLiteral("synced");
    s.insertNote(returned);
    // Read after insertNote(), so the comparison below covers only what undoMerge() does to the
    // record.
    const Date recordBefore = s.deletedNoteDates().value(second.id);

    s.undoMerge(*token);
    EXPECT_EQ(s.noteByID(second.id)->title, QStringLiteral("synced"));
    EXPECT_EQ(s.deletedNoteDates().value(second.id), recordBefore);
    EXPECT_TRUE(s.noteByID(first.id));
    EXPECT_FALSE(s.deletedNoteDates().contains(first.id));
}

TEST_F(MergeTest, UndoInRecoveryModeIsRefusedAndSaysSo)
{
    const NoteRecord first = textNote(QStringLiteral("a"), QStringLiteral("a"), kMergeNow - 50);
    const NoteRecord second = textNote(QStringLiteral("b"), QStringLiteral("b"), kMergeNow - 100);
    writeNotesFile({first, second});
    NoteStore& s = openStore();
    const auto token = s.mergeNotes(first.id, second.id);
    ASSERT_TRUE(token);
    // Running an empty job synchronously lets saves queued by the merge finish first; a late one
    // could otherwise overwrite the broken file written next.
    s.localPersistenceQueue().sync([] {});
    ASSERT_TRUE(writeFileAtomically(notesPath(), QByteArray("{ not json")));
    s.reloadIfNotesFileChanged(true);
    // The reload runs in the background, so the health state means something only once the load
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    ASSERT_EQ(s.dataHealthState(), DataHealthState::archiveCorrupted);
    const QList<NoteRecord> before = s.notes();

    // The refusal must leave memory as it was: the merged note stays and the sources stay away, so
    // there is no half-done undo.
    EXPECT_FALSE(s.undoMerge(*token));
    EXPECT_EQ(s.notes(), before);
    EXPECT_TRUE(s.noteByID(token->mergedNoteID));
    EXPECT_FALSE(s.noteByID(first.id));
}

} // namespace
} // namespace pinwharf::test
