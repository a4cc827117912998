/*
 * Checks when a loading store adds the nine tutorial notes and what those notes contain. The tests
 * prepare a notes file or the seed flag, open a store through the fixture, and then look at the
 * notes, the selection, the flag and the local revision. The revision tells a load that changed
 * something (1) from one that only read (0). Tests that open a second store reset the first one
 * beforehand, so that the second gets its notes from the file rather than from memory.
 */
#include "OnboardingFixture.h"

#include "storage/NoteOrder.h"

namespace pinwharf::test {
namespace {

using SeedingTest = OnboardingFixture;

// The tests count note ages back from this moment, so it has to agree with the time on the
// fixture's clock when the store loads.
constexpr double kNow = 700000000;

TEST_F(SeedingTest, FirstLoadOfAnEmptyStoreGivesTheNineTutorialNotes)
{
    NoteStore& s = openSeeded();

    // An assertion that ends the test, because the loop below indexes nine notes without checking
    // the size again.
    ASSERT_EQ(idsOf(s.notes()), tutorialIDs());
    EXPECT_EQ(s.selectedNoteID(), tutorialIDs().first());
    EXPECT_EQ(seedFlag(), true);

    const QStringList titles{
        QStringLiteral("先记下来，再慢慢整理"), QStringLiteral("合成大便签：把同主题卡片合在一起"),
        QStringLiteral("图片整理：像刷卡片一样管理照片"), QStringLiteral("截图也能变成随手记"),
        QStringLiteral("越用越懂你：从你确认过的记录开始"), QStringLiteral("置顶：把重要的留在最前面"),
        QStringLiteral("语音、待办和图片都能放进来"), QStringLiteral("标签会自己长出来"),
        QStringLiteral("点开任何一张卡片，继续写")};
    const QList<QStringList> tags{
        {QStringLiteral("生活"), QStringLiteral("记录")},
        {QStringLiteral("工作"), QStringLiteral("整理"), QStringLiteral("产品")},
        {QStringLiteral("生活"), QStringLiteral("整理"), QStringLiteral("图片")},
        {QStringLiteral("工作"), QStringLiteral("截图"), QStringLiteral("效率")},
        {QStringLiteral("长期记忆"), QStringLiteral("隐私")},
        {QStringLiteral("整理"), QStringLiteral("计划")},
        {QStringLiteral("工作"), QStringLiteral("生活"), QStringLiteral("记录")},
        {QStringLiteral("标签"), QStringLiteral("AI"), QStringLiteral("整理")},
        {QStringLiteral("记录"), QStringLiteral("编辑"), QStringLiteral("回收站")}};
    // These end in 01 to 03 while the tutorial note ids end in multiples of ten, so an attachment
    // never shares an id with a note.
    const QStringList attachmentIDs{QStringLiteral("D0A00001-0000-4000-8000-000000000001"),
                                    QStringLiteral("D0A00002-0000-4000-8000-000000000002"),
                                    QStringLiteral("D0A00003-0000-4000-8000-000000000003")};
    const QStringList attachmentNames{QStringLiteral("整理练习.png"), QStringLiteral("截图理解.png"),
                                      QStringLiteral("长期记忆.png")};

    for (qsizetype k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const NoteRecord& note = s.notes().at(k);
        // The notes are two hours apart, starting one hour back: k = 0 gives kNow - 3600, k = 8
        // gives kNow - 61200, which is 17 hours. Newest first is therefore also the tutorial
        // order.
        const Date created(kNow - double(2 * k + 1) * 3600);
        EXPECT_EQ(note.title, titles.at(k));
        EXPECT_EQ(note.tags, tags.at(k));
        EXPECT_EQ(Date(note.createdAt), created);
        // The sync date equals the creation date, so a fresh tutorial note does not look edited
        // after it was made.
        EXPECT_EQ(Date(note.syncUpdatedAt), created);
        EXPECT_FALSE(note.preservedUpdatedAt.has_value());
        EXPECT_TRUE(note.isTutorialDemo);
        EXPECT_FALSE(note.isPinned);
        // Tutorial text is marked as reference material although its editor below is the user.
        EXPECT_EQ(note.personalInferenceScope, NotePersonalInferenceScope::referenceMaterial);
        EXPECT_EQ(note.creationSource, std::nullopt);
        EXPECT_EQ(note.lastContentEditor.kind, NoteContentEditorKind::user);
        EXPECT_EQ(note.lastContentEditor.displayName, QStringLiteral("User"));
        EXPECT_EQ(note.lastContentEditor.identifier, std::nullopt);
        EXPECT_EQ(Date(note.lastContentEditor.editedAt), created);
        EXPECT_EQ(note.wasCreatedByAgent, false);
        EXPECT_FALSE(s.plainText(note).trimmed().isEmpty());
        EXPECT_TRUE(note.automaticallyGeneratedTags.isEmpty());
        EXPECT_FALSE(note.automaticTagDueDate.has_value());
        // The third to fifth notes carry a picture; k - 2 turns their index into 0 to 2 for the
        // attachment lists.
        if (k >= 2 && k <= 4) {
            EXPECT_EQ(note.sourceKind, MemorySourceKind::screenshot);
            ASSERT_EQ(note.attachments.size(), 1);
            const NoteAttachment& attachment = note.attachments.first();
            EXPECT_EQ(attachment.id, QUuid::fromString(attachmentIDs.at(k - 2)));
            EXPECT_EQ(attachment.filename, attachmentNames.at(k - 2));
            EXPECT_EQ(attachment.contentType, QStringLiteral("image/png"));
            // The eight bytes with which a PNG file begins; the picture itself is tested elsewhere
            // by its pixels.
            EXPECT_TRUE(attachment.data.startsWith("\x89PNG\r\n\x1a\n"));
        } else {
            EXPECT_EQ(note.sourceKind, MemorySourceKind::text);
            EXPECT_TRUE(note.attachments.isEmpty());
        }
    }

    // One save for the whole seeding; the file then holds the nine notes.
    EXPECT_EQ(s.localRevision(), 1);
    // The write is counted after a second of clock time, so a second save following shortly on the
    // first would show up here.
    advance(1);
    EXPECT_EQ(writes.count(), 1u);
    EXPECT_EQ(idsOf(notesOnDisk()), tutorialIDs());
}

// Trashing two notes shows that the seeding neither refills gaps nor brings back what the user
// removed.
TEST_F(SeedingTest, SeededNotesComeBackAsStoredAndAreNeverAddedAgain)
{
    {
        NoteStore& s = openSeeded();
        // Lets the save of the seeded notes happen before the user's change, which gets its own
        // second below.
        advance(1);
        // The user trashes two of them; the others stay as they are.
        EXPECT_EQ(s.trashNotes({tutorialIDs().at(0), tutorialIDs().at(1)}).size(), 2);
        advance(1);
    }
    // The reference to the first store ended with the block above, so nothing points at the store
    // destroyed here.
    store.reset();
    NoteStore& s = openSeeded();
    // The first two were trashed, so the list starts at the third tutorial note and holds seven.
    EXPECT_EQ(idsOf(s.notes()), tutorialIDs().mid(2));
    // A load that finds nothing to add or remove leaves the revision at 0.
    EXPECT_EQ(s.localRevision(), 0);
}

// One starting state of the notes file and the outcome expected after loading it. The notes are
// built by a function, so a case makes its notes only when the loop reaches it.
struct DecisionCase {
    const char* name;
    std::function<QList<NoteRecord>()> notes;
    // Also settles the expected tutorial count (9 or 0), the revision (1 or 0) and whether the
    // selection is checked.
    bool seeds;
    /// Ids (by title) of the notes that stay besides the tutorial notes.
    QStringList keptTitles;
};

// Walks through what counts as user content, which stops the seeding, and which leftover notes the
// seeding removes. The two questions are separate: a note may be too empty to stop the seeding and
// still be kept beside the tutorial notes.
TEST_F(SeedingTest, SeedingDecisions)
{
    const auto blank = [](const QString& title, double at) {
        NoteRecord note = makeNote(title, at);
        // Stores an encoded empty text, which differs from having no body data at all; the second
        // case covers the latter by calling makeNote directly.
        note.richTextData = richTextData(AttributedText());
        return note;
    };
    const QList<DecisionCase> cases{
        {"only a blank new note: replaced", [&] { return QList<NoteRecord>{blank(QStringLiteral("新随手记"), kNow - 10)}; },
         true, {}},
        {"a blank new note without any body data: replaced",
         [&] { return QList<NoteRecord>{makeNote(QStringLiteral("新随手记"), kNow - 10)}; }, true, {}},
        {"title with spaces around: not user content, but not removed either",
         [&] { return QList<NoteRecord>{blank(QStringLiteral(" 新随手记 "), kNow - 10)}; }, true,
         {QStringLiteral(" 新随手记 ")}},
        {"empty title and body: kept",
         [&] { return QList<NoteRecord>{blank(QString(), kNow - 10)}; }, true, {QString()}},
        {"an attachment without text: user content",
         [&] {
             // Title and body match the first case, so the attachment alone makes the difference.
             NoteRecord note = blank(QStringLiteral("新随手记"), kNow - 10);
             NoteAttachment attachment;
             attachment.filename = QStringLiteral("a.png");
             attachment.contentType = QStringLiteral("image/png");
             attachment.data = QByteArray("png");
             note.attachments = {attachment};
             return QList<NoteRecord>{note};
         },
         false, {QStringLiteral("新随手记")}},
        {"body text: user content",
         [&] { return QList<NoteRecord>{noteWithBody(QStringLiteral("新随手记"), QStringLiteral(" 买牛奶 "), kNow - 10)}; },
         false, {QStringLiteral("新随手记")}},
        {"a title of one's own: user content",
         [&] { return QList<NoteRecord>{blank(QStringLiteral("周会"), kNow - 10)}; }, false, {QStringLiteral("周会")}},
        {"text written by the AI or an agent does not count",
         [&] {
             NoteRecord ai = noteWithBody(QStringLiteral("AI 摘要"), QStringLiteral("很长的一段 AI 文字"), kNow - 4 * 3600);
             ai.lastContentEditor = NoteContentEditor::makeAIEditor(QStringLiteral("Kimi"), Date(kNow - 4 * 3600));
             NoteRecord agent = noteWithBody(QStringLiteral("Agent 笔记"), QStringLiteral("项目进度"), kNow - 30 * 3600);
             agent.lastContentEditor.kind = NoteContentEditorKind::mcp;
             // This blank note is missing from the kept titles below: being pinned, 50 hours old
             // and last edited by the AI does not save it from removal.
             NoteRecord pinned = makeNote(QStringLiteral("新随手记"), kNow - 50 * 3600, true);
             pinned.richTextData = richTextData(AttributedText());
             pinned.lastContentEditor.kind = NoteContentEditorKind::ai;
             return QList<NoteRecord>{pinned, ai, agent};
         },
         true, {QStringLiteral("AI 摘要"), QStringLiteral("Agent 笔记")}},
    };

    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The old store has to be gone before the flag and the file are changed under it.
        store.reset();
        UserDefaults& defaults = flagDefaults();
        // The previous case left the flag set, and a set flag would stop the seeding in this one.
        defaults.removeValue(QString::fromLatin1(kOnboardingSeedFlagKey));
        writeNotesFile(c.notes());

        NoteStore& s = openSeeded();
        // The flag is set in the cases without seeding too: the decision is taken once, whatever
        // its result.
        EXPECT_EQ(seedFlag(), true);
        QStringList others;
        qsizetype tutorialCount = 0;
        for (const NoteRecord& note : s.notes()) {
            if (note.isTutorialDemo)
                ++tutorialCount;
            else
                others << note.title;
        }
        EXPECT_EQ(tutorialCount, c.seeds ? 9 : 0);
        QStringList expected = c.keptTitles;
        QStringList actual = others;
        // The cases list titles without regard to position, so both sides are sorted before they
        // are compared; the order itself is checked at the end of the loop.
        expected.sort();
        actual.sort();
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(s.localRevision(), c.seeds ? 1 : 0);
        if (c.seeds) {
            EXPECT_EQ(s.selectedNoteID(), tutorialIDs().first());
        }
        QList<NoteRecord> sorted = s.notes();
        // Sorting a copy must change nothing, which proves that kept notes were merged into their
        // places and not just put before or after the tutorial.
        sortIntoNoteOrder(sorted);
        EXPECT_EQ(sorted, s.notes());
    }
}

// Neither note was last edited by the user, so the seeding goes ahead despite their body text, and
// both stay.
TEST_F(SeedingTest, AgentAndAINotesMixWithTheTutorialByDateAndAPinnedNoteStaysOnTop)
{
    NoteRecord ai = noteWithBody(QStringLiteral("AI 摘要"), QStringLiteral("很长的一段 AI 文字"), kNow - 4 * 3600);
    ai.lastContentEditor = NoteContentEditor::makeAIEditor(QStringLiteral("Kimi"), Date(kNow - 4 * 3600));
    NoteRecord pinned = makeNote(QStringLiteral("置顶的 AI 便签"), kNow - 50 * 3600, true);
    pinned.richTextData = richTextData(AttributedText(QStringLiteral("正文")));
    pinned.lastContentEditor.kind = NoteContentEditorKind::ai;
    writeNotesFile({pinned, ai});

    NoteStore& s = openSeeded();
    QList<QUuid> expected = tutorialIDs();
    expected.insert(2, ai.id); // 4 hours old: after notes of 1 and 3 hours, before 5
    // Done after the insertion, because index 2 above counts tutorial notes only. The pinned note
    // leads although it is 50 hours old.
    expected.prepend(pinned.id);
    EXPECT_EQ(idsOf(s.notes()), expected);
    // The selection goes to the first tutorial note, not to the pinned note at the top of the
    // list.
    EXPECT_EQ(s.selectedNoteID(), tutorialIDs().first());
}

// Two independent signs that the tutorial was already given: the stored flag, and a tutorial note
// in the file. Either one is enough.
TEST_F(SeedingTest, FlagOrAnyTutorialNoteStopsTheSeeding)
{
    // The flag set: an empty store gets the load's own blank note.
    setSeedFlag(true);
    NoteStore& first = openSeeded();
    ASSERT_EQ(first.notes().size(), 1);
    EXPECT_FALSE(first.notes().first().isTutorialDemo);
    EXPECT_EQ(first.notes().first().title, QStringLiteral("新随手记"));

    // The flag lost but one tutorial note left: the flag comes back, nothing is filled in.
    store.reset();
    flagDefaults().removeValue(QString::fromLatin1(kOnboardingSeedFlagKey));
    // Made to match the eighth tutorial note: index 7 has an age of 2 * 7 + 1 = 15 hours.
    NoteRecord leftover = makeNote(QStringLiteral("标签会自己长出来"), kNow - 15 * 3600);
    leftover.id = tutorialIDs().at(7);
    leftover.isTutorialDemo = true;
    writeNotesFile({leftover});
    NoteStore& second = openSeeded();
    EXPECT_EQ(idsOf(second.notes()), QList<QUuid>{leftover.id});
    EXPECT_EQ(seedFlag(), true);
    // Setting the flag again is not a change to the notes, so the revision stays at 0.
    EXPECT_EQ(second.localRevision(), 0);
}

// An unreadable file says nothing about whether the user has notes, so the decision has to wait
// for a load that succeeds.
TEST_F(SeedingTest, ACorruptedNotesFileDoesNotSeedSoALaterGoodLoadStillCan)
{
    // The broken file is written before a store exists, so its folder has to be made here.
    ASSERT_TRUE(makePrivateDirectories(dataFolder()));
    writeFile(notesPath(), QByteArray("not json"));
    NoteStore& s = openSeeded();
    EXPECT_EQ(s.dataHealthState(), DataHealthState::archiveCorrupted);
    EXPECT_TRUE(s.notes().isEmpty());
    // No value, rather than false: the failed load wrote no decision, and the reload below can
    // still make one.
    EXPECT_EQ(seedFlag(), std::nullopt);

    NoteRecord blank = makeNote(QStringLiteral("新随手记"), kNow - 10);
    writeNotesFile({blank});
    s.reloadIfNotesFileChanged();
    // Waiting only for the load to stop could end at once, before the reload has begun; the health
    // state must have left archiveCorrupted as well.
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning() && s.dataHealthState() != DataHealthState::archiveCorrupted; }));
    // The same store seeds on its reload, and the blank note from the repaired file gives way to
    // the tutorial.
    EXPECT_EQ(idsOf(s.notes()), tutorialIDs());
    EXPECT_EQ(seedFlag(), true);
}

TEST_F(SeedingTest, WithoutTheAppGroupTheStandardDefaultsHoldTheFlag)
{
    // The switch outlives this test, so a destructor turns it back on however the test is left.
    struct NoContainer {
        NoContainer() { setAppGroupContainerAvailableForTesting(false); }
        ~NoContainer() { setAppGroupContainerAvailableForTesting(true); }
    } noContainer;
    NoteStore& s = openSeeded();
    EXPECT_EQ(idsOf(s.notes()), tutorialIDs());
    // Reads the standard defaults directly; seedFlag would choose the place by the same rule that
    // is being tested.
    EXPECT_EQ(UserDefaults::standard().boolValue(QString::fromLatin1(kOnboardingSeedFlagKey)), true);
    advance(1);
    store.reset();
    NoteStore& again = openSeeded();
    EXPECT_EQ(idsOf(again.notes()), tutorialIDs());
    EXPECT_EQ(again.localRevision(), 0);
    // Closes the store while the container is still switched off, since noContainer is destroyed
    // only after this line.
    store.reset();
}

TEST_F(SeedingTest, TextsAreLookedUpInTheAppLanguageOnceAndStoredAsTheyAre)
{
    // Replaces the language chosen by the fixture's constructor. It has to come before the store
    // opens, because the texts are looked up during the seeding.
    setLanguage(QStringLiteral("ja"));
    NoteStore& s = openSeeded();
    ASSERT_EQ(s.notes().size(), 9);
    EXPECT_EQ(s.notes().at(0).title, QStringLiteral("まず書き留めて、整理はあとで"));
    EXPECT_EQ(s.notes().at(0).tags, (QStringList{QStringLiteral("生活"), QStringLiteral("記録")}));
    EXPECT_EQ(s.notes().at(3).tags.at(1), QStringLiteral("スクリーンショット"));
    EXPECT_TRUE(s.plainText(s.notes().at(4)).startsWith(QStringLiteral("あなたが確認した内容だけが")));

    // Every title, body and tag has an entry in every table: no Chinese key is left in the notes.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ko"), QStringLiteral("zh-Hant")}) {
        SCOPED_TRACE(language.toStdString());
        setLanguage(language);
        const QList<NoteRecord> notes = makeInteractiveOnboardingNotes(Date(kNow));
        // Builds the Chinese notes for comparison and then puts the language of this round back.
        // Both lists use the same date, so differences come from the language.
        const QList<NoteRecord> chinese = [&] {
            setLanguage(QStringLiteral("zh-Hans"));
            auto built = makeInteractiveOnboardingNotes(Date(kNow));
            setLanguage(language);
            return built;
        }();
        // A missing translation would return the Chinese key and make the two sides equal.
        for (qsizetype k = 0; k < notes.size(); ++k) {
            EXPECT_NE(notes.at(k).title, chinese.at(k).title) << k;
            EXPECT_NE(notes.at(k).richTextData, chinese.at(k).richTextData) << k;
        }
    }

    // A later change of language leaves the stored notes alone.
    setLanguage(QStringLiteral("en"));
    advance(1);
    store.reset();
    NoteStore& again = openSeeded();
    // The app language is English by now, yet the Japanese title comes back, because the file
    // holds the text and not a key to look up again.
    EXPECT_EQ(again.notes().at(0).title, QStringLiteral("まず書き留めて、整理はあとで"));
}

} // namespace
} // namespace pinwharf::test
