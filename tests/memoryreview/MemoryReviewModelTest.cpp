/*
 * Checks the rules that decide what a memory review contains, from the start date of a range to
 * the reloading of the model. The first fixture needs just a fixed calendar and feeds hand-made
 * entries to the range, unlocking, month, conversion and sorting functions. The second one opens a
 * real note store on a manual clock beside a fake memory store, and follows a change through the
 * store's text snapshot into the model's entries and on to its sections. There the order matters:
 * open the store first, then build the model, and move the clock to let a snapshot appear.
 */
#include "MemoryReviewTestSupport.h"

#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"
#include "ui/memory/review/MemoryReviewModel.h"
#include "ui/memory/review/MemoryReviewRange.h"

#include <QtTest/QSignalSpy>

namespace pinwharf::test {
namespace {

using namespace memory_review_range;
namespace entries = memory_review_entries;

class MemoryReviewModelTest : public ::testing::Test {
protected:
    MemoryReviewModelTest() { AppLanguage::save(QStringLiteral("zh-Hans")); }

    IsolatedHome home;
    // A fixed time zone keeps day and month boundaries the same on whatever machine runs the
    // tests.
    ZonedCalendar calendar = shanghaiCalendar();
};

TEST_F(MemoryReviewModelTest, RangesStartWhereTheirTableSaysAndCarryTheirTitles)
{
    struct Case {
        Date now;
        MemoryReviewRange range;
        Date start;
        const char16_t* title;
    };
    // The day ranges count today and begin at midnight: from 27 February to 5 March is 7 days,
    // from 4 February to 5 March is 30. Six months begins on the first day of the fifth month
    // back, so October to March makes six. One year is the exception that keeps the time of day.
    const Case cases[] = {
        {wednesday(), MemoryReviewRange::sevenDays, shanghai(2025, 2, 27), u"过去 7 天"},
        {wednesday(), MemoryReviewRange::thirtyDays, shanghai(2025, 2, 4), u"过去 30 天"},
        {wednesday(), MemoryReviewRange::sixMonths, shanghai(2024, 10, 1), u"近 6 个月"},
        {wednesday(), MemoryReviewRange::oneYear, shanghai(2024, 3, 5, 10), u"近一年"},
        {thursday(), MemoryReviewRange::sevenDays, shanghai(2025, 3, 14), u"过去 7 天"},
        {thursday(), MemoryReviewRange::thirtyDays, shanghai(2025, 2, 19), u"过去 30 天"},
        {thursday(), MemoryReviewRange::sixMonths, shanghai(2024, 10, 1), u"近 6 个月"},
        {thursday(), MemoryReviewRange::oneYear, shanghai(2024, 3, 20, 10), u"近一年"},
        // A year back from a leap day keeps the time of day, on the last day of February.
        {shanghai(2024, 2, 29, 10, 0, 30.25), MemoryReviewRange::oneYear, shanghai(2023, 2, 28, 10, 0, 30.25), u"近一年"},
    };
    for (const Case& c : cases) {
        const QString raw = rawValue(c.range);
        EXPECT_EQ(startDate(c.range, c.now, calendar), c.start) << raw.toStdString();
        EXPECT_EQ(title(c.range), QString::fromUtf16(c.title));
        EXPECT_EQ(fromRawValue(raw), c.range);
        // Stored summaries are found by this key, so changing the prefix or a raw value would
        // leave the existing ones unread.
        EXPECT_EQ(summaryStorageKey(c.range), QStringLiteral("ios-citations-v3-agent-projects-") + raw);
    }
    // Raw values match exactly: a capital letter or a trailing space is enough to be rejected.
    for (const QString& other : {u"other"_qs, u"SevenDays"_qs, u""_qs, u"sevenDays "_qs})
        EXPECT_FALSE(fromRawValue(other).has_value()) << other.toStdString();
}

TEST_F(MemoryReviewModelTest, ANoteAtARangeStartUnlocksItAndBelongsToItWhileMemoriesAndTheFutureDoNot)
{
    const Date now = wednesday();
    // Midnight on 4 February, the boundary that the next two lists sit on and just behind.
    const Date start = startDate(MemoryReviewRange::thirtyDays, now, calendar);

    const QList<MemoryReviewEntry> atStart{noteEntry(1, start)};
    // Unlocking needs a note at or before the start, in other words notes that reach back over the
    // whole range. The boundary itself counts.
    EXPECT_TRUE(entries::isUnlocked(atStart, MemoryReviewRange::thirtyDays, now, calendar));
    EXPECT_EQ(entries::summaryEntries(atStart, MemoryReviewRange::thirtyDays, now, calendar), atStart);

    const QList<MemoryReviewEntry> secondLater{noteEntry(1, start + 1)};
    EXPECT_FALSE(entries::isUnlocked(secondLater, MemoryReviewRange::thirtyDays, now, calendar));

    // A memory from 2020 is older than the start of each range and still unlocks none of them. The
    // week comes out true because it needs no old note.
    const QList<MemoryReviewEntry> oldMemory{memoryEntry(1, shanghai(2020, 1, 1))};
    for (MemoryReviewRange range : allRanges())
        EXPECT_EQ(entries::isUnlocked(oldMemory, range, now, calendar), range == MemoryReviewRange::sevenDays);

    // One entry for each edge: a second in the future, exactly now, a memory inside the week, and
    // a note one second before the week begins at midnight on 27 February.
    const QList<MemoryReviewEntry> mixed{noteEntry(1, now + 1), noteEntry(2, now), memoryEntry(3, now - 60),
                                         noteEntry(4, shanghai(2025, 2, 26, 23, 59, 59))};
    const auto week = entries::summaryEntries(mixed, MemoryReviewRange::sevenDays, now, calendar);
    ASSERT_EQ(week.size(), 2) << "the future note and the one before the range are left out";
    EXPECT_EQ(week.at(0).id, mixed.at(1).id);
    EXPECT_EQ(week.at(1).id, mixed.at(2).id);
    // The index lists notes only, so the memory that counts for the summary drops out here.
    EXPECT_EQ(entries::indexEntries(week), QList<MemoryReviewEntry>{mixed.at(1)});
}

TEST_F(MemoryReviewModelTest, MonthsOfTheIndexFollowTheRangeAndTheDay)
{
    ManualClock clock(wednesday());
    // Follows the same steps as the model's data: pick the entries of the range, take the notes
    // among them for the index, and hand both to a section. The clock is captured by reference, so
    // a later setNow() also applies to calls of this lambda.
    const auto monthsOf = [&](MemoryReviewRange range, const QList<MemoryReviewEntry>& all) {
        MemoryReviewSectionState section(range, {nullptr, nullptr, &clock, calendar});
        const auto summary = entries::summaryEntries(all, range, clock.now(), calendar);
        section.setInputs(true, summary, entries::indexEntries(summary));
        return section.months();
    };
    // A month is identified by its first day at midnight, which lets the tests compare plain
    // dates.
    const auto ids = [](const QList<MemoryReviewMonth>& months) {
        QList<Date> starts;
        for (const MemoryReviewMonth& month : months)
            starts.append(month.id);
        return starts;
    };

    const QList<MemoryReviewEntry> week{noteEntry(1, shanghai(2025, 2, 28, 9)), noteEntry(2, shanghai(2025, 3, 1, 8)),
                                        noteEntry(3, shanghai(2025, 3, 4, 22))};
    // From 5 March the week reaches back to 27 February, so two months are listed, the newer
    // first. The input runs oldest first, yet the March notes come out with the 4th before the
    // 1st.
    const auto sevenOnThe3rd = monthsOf(MemoryReviewRange::sevenDays, week);
    ASSERT_EQ(ids(sevenOnThe3rd), (QList<Date>{shanghai(2025, 3, 1), shanghai(2025, 2, 1)}));
    EXPECT_EQ(sevenOnThe3rd.at(0).entries, (QList<MemoryReviewEntry>{week.at(2), week.at(1)}));
    EXPECT_EQ(sevenOnThe3rd.at(1).entries, QList<MemoryReviewEntry>{week.at(0)});

    // On 20 March the week begins on the 14th and stays inside one month, while 30 days begin on
    // 19 February and touch two.
    clock.setNow(thursday());
    EXPECT_EQ(ids(monthsOf(MemoryReviewRange::sevenDays, {})), QList<Date>{shanghai(2025, 3, 1)});
    EXPECT_EQ(ids(monthsOf(MemoryReviewRange::thirtyDays, {})), (QList<Date>{shanghai(2025, 3, 1), shanghai(2025, 2, 1)}));
    const auto six = monthsOf(MemoryReviewRange::sixMonths, {});
    EXPECT_EQ(ids(six).size(), 6);
    EXPECT_EQ(ids(six).last(), shanghai(2024, 10, 1));
    EXPECT_TRUE(six.at(2).entries.isEmpty()) << "empty months are produced";

    // A year back from 20 March reaches 20 March 2024, but only April 2024 onwards is listed.
    const QList<MemoryReviewEntry> year{noteEntry(1, shanghai(2025, 3, 19)), noteEntry(2, shanghai(2024, 4, 2)),
                                        noteEntry(3, shanghai(2024, 3, 25))};
    MemoryReviewSectionState section(MemoryReviewRange::oneYear, {nullptr, nullptr, &clock, calendar});
    const auto summary = entries::summaryEntries(year, MemoryReviewRange::oneYear, clock.now(), calendar);
    section.setInputs(true, summary, entries::indexEntries(summary));
    // Numbers are given over the whole range before months come into it: 19 March 2025 is 1, 2
    // April 2024 is 2 and 25 March 2024 is 3.
    EXPECT_EQ(section.indexNumberByEntryID().value(year.at(2).id), 3) << "numbered";
    const auto months = section.months();
    ASSERT_EQ(months.size(), 12);
    EXPECT_EQ(months.first().id, shanghai(2025, 3, 1));
    EXPECT_EQ(months.last().id, shanghai(2024, 4, 1));
    // Adding up the rows of the twelve months shows that the third note is missing from all of
    // them, not just filed under a wrong one.
    qsizetype listed = 0;
    for (const MemoryReviewMonth& month : months)
        listed += month.entries.size();
    EXPECT_EQ(listed, 2) << "the March 2024 note is under no month";
}

TEST_F(MemoryReviewModelTest, NoteEntriesCarryTheirSourceAndEvidence)
{
    // These sentences are compared word for word because they go into both the digest and the
    // signature. Rewording one changes the prompt and makes earlier signatures differ.
    const QString agentText = u"Agent 撰写的项目记录，可能不准确。仅用于描述项目背景，不能作为关于用户本人的证据。"_qs;
    const QString aiText = u"AI 或 Agent 编辑过的记录。正文可能包含生成内容，不能将其中说法直接归为用户本人。"_qs;
    const QString imageText = u"含图片；图片或截图只表示保存了素材，不能据此认定用户经历过其中内容"_qs;
    const QString userText = u"用户记录；是否已发生须以正文措辞为准"_qs;
    const QString materialText =
        u"Action Button 截图 OCR 外部素材；只能描述用户保存或关注了其中主题，禁止据此推断用户本人属性、经历、状态、习惯、偏好、拥有或认同"_qs;

    struct Case {
        const char* name;
        // Applied to an otherwise plain user note, so each row shows the effect of one change.
        std::function<void(NoteRecord&)> change;
        QString evidence;
        bool isAgent;
    };
    const Case cases[] = {
        {"created by an agent", [](NoteRecord& n) { n.wasCreatedByAgent = true; }, agentText, true},
        {"agent tool, origin unknown",
         [](NoteRecord& n) {
             // With the origin unknown, an agent tool as last editor is enough to treat the note
             // as the agent's own. The next row keeps the known origin, and the same editor then
             // only gives the weaker AI text.
             n.wasCreatedByAgent.reset();
             n.lastContentEditor.kind = NoteContentEditorKind::mcp;
         },
         agentText, true},
        {"user note edited by an agent tool",
         [](NoteRecord& n) { n.lastContentEditor.kind = NoteContentEditorKind::mcp; }, aiText, false},
        {"edited by the AI", [](NoteRecord& n) { n.lastContentEditor.kind = NoteContentEditorKind::ai; }, aiText, false},
        {"with an image",
         [](NoteRecord& n) {
             NoteAttachment image;
             image.contentType = u"image/png"_qs;
             // The image comes second, behind an empty attachment, so a check of the first
             // attachment alone would miss it.
             n.attachments = {NoteAttachment{}, image};
         },
         imageText, false},
        {"plain user note", [](NoteRecord&) {}, userText, false},
        {"reference material",
         [](NoteRecord& n) { n.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial; }, materialText,
         false},
        {"tutorial", [](NoteRecord& n) { n.isTutorialDemo = true; }, materialText, false},
    };
    for (const Case& c : cases) {
        NoteRecord note = userNote(7, wednesday(), u"标题 "_qs);
        note.tags = {u"工作"_qs};
        // Set apart from the note's own date, so that mixing up date and versionDate would show.
        note.syncUpdatedAt = wednesday() + 50;
        c.change(note);
        // The text is padded on both sides because fromNote() trims the detail but leaves the
        // title's trailing space alone.
        const MemoryReviewEntry entry = MemoryReviewEntry::fromNote(note, u"\n  正文\n"_qs);
        EXPECT_EQ(entry.summaryEvidence, c.evidence) << c.name;
        EXPECT_EQ(entry.isAgentProjectRecord, c.isAgent) << c.name;
        EXPECT_EQ(entry.id, u"note-00000007-0000-4000-8000-000000000000"_qs);
        EXPECT_EQ(entry.title, u"标题 "_qs) << "the title is kept as it is";
        EXPECT_EQ(entry.detail, u"正文"_qs);
        EXPECT_EQ(entry.date, wednesday());
        EXPECT_EQ(entry.versionDate, wednesday() + 50);
        EXPECT_EQ(entry.noteID, note.id);
        EXPECT_EQ(entry.tags, QStringList{u"工作"_qs});
    }
    NoteRecord preserved = userNote(8, wednesday());
    preserved.preservedUpdatedAt = wednesday() - 5;
    preserved.syncUpdatedAt = wednesday() + 5;
    // When both dates are present the preserved one wins, although the sync date is ten seconds
    // later.
    EXPECT_EQ(MemoryReviewEntry::fromNote(preserved, {}).versionDate, wednesday() - 5);
}

TEST_F(MemoryReviewModelTest, MemoryEntriesCarryTheirSourceAndEvidence)
{
    using Status = PersonalMemoryReviewStatus;
    using Formation = PersonalMemoryFormation;
    const QString confirmedExplicit = u"用户已确认的明确记忆"_qs;
    const QString confirmedOther = u"用户已确认，但仍须保留原有事实或推测措辞"_qs;
    const QString guessed = u"未确认的推测或观察，不能作为事实陈述"_qs;
    const QString pending = u"待确认记忆，不能作为事实陈述"_qs;
    struct Case {
        Status status;
        std::optional<Formation> formation;
        QString evidence;
    };
    // The status decides first: once confirmed, an explicit memory gets the strong text and the
    // others, including one of unknown formation, the careful one. If it is not confirmed, the
    // formation decides: explicit or unknown reads as pending, the remaining kinds as a guess.
    // Skipped and denied are handled like pending.
    const Case cases[] = {
        {Status::confirmed, Formation::explicit_, confirmedExplicit}, {Status::confirmed, Formation::inferred, confirmedOther},
        {Status::confirmed, std::nullopt, confirmedOther},           {Status::pending, Formation::inferred, guessed},
        {Status::pending, Formation::observed, guessed},             {Status::skipped, Formation::gentlePrompt, guessed},
        {Status::denied, Formation::device, guessed},                {Status::pending, Formation::explicit_, pending},
        {Status::pending, std::nullopt, pending},
    };
    for (const Case& c : cases) {
        PersonalMemoryItem item = memoryItem(3, wednesday(), u"喜欢爬山"_qs, u"周末常去"_qs);
        item.category = PersonalMemoryCategory::active;
        item.updatedAt = wednesday() + 9;
        item.reviewStatus = c.status;
        item.formation = c.formation;
        const MemoryReviewEntry entry = MemoryReviewEntry::fromMemory(item);
        // A missing formation is printed as -1, since an empty optional must not be dereferenced
        // for the message.
        EXPECT_EQ(entry.summaryEvidence, c.evidence) << int(c.status) << ' ' << (c.formation ? int(*c.formation) : -1);
        // Memory 3 has 1003 in its ID, which keeps it apart from note 3 even without the prefix.
        EXPECT_EQ(entry.id, u"memory-00001003-0000-4000-8000-000000000000"_qs);
        EXPECT_EQ(entry.kind, MemoryReviewEntryKind::memory);
        EXPECT_EQ(entry.title, u"喜欢爬山"_qs);
        EXPECT_EQ(entry.detail, u"周末常去"_qs);
        EXPECT_EQ(entry.date, wednesday());
        EXPECT_EQ(entry.versionDate, wednesday() + 9);
        EXPECT_EQ(entry.category, PersonalMemoryCategory::active);
        EXPECT_FALSE(entry.noteID.has_value());
        EXPECT_FALSE(entry.isAgentProjectRecord);
    }
    PersonalMemoryItem agent = memoryItem(4, wednesday());
    agent.provenance = PersonalMemoryProvenance{};
    // Project scope is set together with a provenance; both are present in the case that counts as
    // an agent record.
    agent.scope = PersonalMemoryScope::project;
    const MemoryReviewEntry agentEntry = MemoryReviewEntry::fromMemory(agent);
    EXPECT_TRUE(agentEntry.isAgentProjectRecord);
    EXPECT_EQ(agentEntry.summaryEvidence,
              u"Agent 整理的项目记忆，可能不准确。仅用于描述项目背景，不能作为关于用户本人的证据。"_qs);
}

TEST_F(MemoryReviewModelTest, EntriesAreSortedNewestFirstWithNotesBeforeMemoriesOnATie)
{
    const QList<NoteRecord> notes{userNote(1, wednesday() - 100), userNote(2, wednesday()), userNote(3, wednesday() - 50)};
    // Note 3 is left out on purpose, to stand for a note whose text has not reached the snapshot
    // yet.
    const QHash<QUuid, QString> texts{{numberedID(1), u" 一 "_qs}, {numberedID(2), u"二"_qs}};
    const auto all = entries::collect(notes, texts, {memoryItem(1, wednesday()), memoryItem(2, wednesday() - 75)});
    QStringList order;
    for (const MemoryReviewEntry& entry : all)
        order.append(entry.title);
    // Note 2 and memory 1 share 10:00, so the tie rule puts the note first. After them the ages
    // 50, 75 and 100 seconds interleave notes and memories.
    EXPECT_EQ(order, (QStringList{u"记录 2"_qs, u"记忆 1"_qs, u"记录 3"_qs, u"记忆 2"_qs, u"记录 1"_qs}));
    EXPECT_EQ(all.at(4).detail, u"一"_qs);
    EXPECT_EQ(all.at(2).detail, QString()) << "a note missing from the snapshot has no text";
}

/// The model over a real note store on the manual clock.
class MemoryReviewReloadTest : public MemoryReviewModelTest {
protected:
    // Code that asks for the shared clock has to see the same manual time as the store and the
    // model. Passing `clock` on is fine because it is declared before `memories`.
    MemoryReviewReloadTest() : memories(clock) { Clock::setShared(&clock); }
    ~MemoryReviewReloadTest() override
    {
        // The model goes before the store it points to, and the shared clock is taken back while
        // the manual one still exists.
        model.reset();
        store.reset();
        Clock::setShared(nullptr);
    }

    // Writes the notes to disk before the store is created, so they arrive through the store's
    // normal loading path. It returns once that load has finished, and a test can use the store
    // straight away.
    NoteStore& open(const QList<NoteRecord>& notes)
    {
        const QString folder = home.root() + u"/Pinwharf"_qs;
        EXPECT_TRUE(makePrivateDirectories(folder));
        EXPECT_TRUE(writeFileAtomically(folder + u"/notes.json"_qs, encodeJson(notes)));
        NoteStore::Environment environment;
        environment.clock = &clock;
        environment.dataFolder = folder;
        store = std::make_unique<NoteStore>(std::move(environment));
        EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        return *store;
    }

    /// Lets the note store publish its next text snapshot.
    void publishSnapshot()
    {
        // Read before the clock moves, so the wait ends on a newer snapshot and not on the one
        // already there.
        const qint64 version = store->reviewSnapshotVersion();
        EXPECT_TRUE(waitUntil([&] {
            // A manual clock stands still by itself; each check of the condition moves it 0.02
            // seconds so that the delayed rebuild comes due.
            clock.advance(0.02);
            return store->reviewSnapshotVersion() > version && !store->isReviewRebuildPending();
        }));
    }

    // Call open() first, because the model receives the store pointer as it is at this moment. No
    // AI settings are passed, as nothing here asks for a summary.
    MemoryReviewModel& makeModel()
    {
        model = std::make_unique<MemoryReviewModel>(
            MemoryReviewModel::Environment{store.get(), &memories, nullptr, &clock, calendar});
        return *model;
    }

    // The members below depend on this clock; being declared first, it is destroyed last.
    ManualClock clock{wednesday()};
    FakeMemoryStore memories;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<MemoryReviewModel> model;
};

TEST_F(MemoryReviewReloadTest, AnIncompleteSnapshotKeepsTheOldEntriesUntilItCompletes)
{
    NoteRecord first = userNote(1, wednesday() - 3600, u"旧的"_qs);
    first.richTextData = richTextData(AttributedText(u"第一条"_qs));
    open({first});
    memories.items = {memoryItem(1, wednesday() - 7200)};
    memories.storedProfile.updatedAt = wednesday();

    // Opened before the first snapshot: nothing yet, only the week is unlocked.
    MemoryReviewModel& page = makeModel();
    EXPECT_TRUE(page.allEntries().isEmpty());
    EXPECT_FALSE(page.isUnlocked(MemoryReviewRange::thirtyDays));
    // Attached after construction, so it counts reloads caused by later signals only.
    QSignalSpy reloads(&page, &MemoryReviewModel::allEntriesChanged);

    publishSnapshot();
    ASSERT_EQ(reloads.size(), 1);
    // The note and the memory arrive together. The memory was available from the start but was not
    // shown alone before the snapshot.
    ASSERT_EQ(page.allEntries().size(), 2);
    EXPECT_EQ(page.allEntries().at(0).detail, u"第一条"_qs);
    // The key joins the snapshot version and the profile's update time; 762832800.0 is Wednesday
    // 10:00 in seconds since 2001. A change of either part is a reason to reload.
    EXPECT_EQ(page.reloadKey(), QString::number(store->reviewSnapshotVersion()) + u":762832800.0"_qs);
    EXPECT_EQ(page.section(MemoryReviewRange::sevenDays).summaryEntries(), page.allEntries());

    // A new note is in the store before its text is: the page keeps what it has.
    ASSERT_TRUE(store->createNote(u"新的"_qs, u"第二条"_qs).has_value());
    // Moving the date makes the key differ, so the missing text of the new note is what holds the
    // reload back.
    memories.storedProfile.updatedAt = clock.now();
    Q_EMIT memories.profileChanged();
    EXPECT_EQ(reloads.size(), 1);
    EXPECT_EQ(page.allEntries().size(), 2);

    publishSnapshot();
    EXPECT_EQ(reloads.size(), 2);
    ASSERT_EQ(page.allEntries().size(), 3);
    EXPECT_EQ(page.allEntries().at(0).title, u"新的"_qs);
    EXPECT_EQ(page.allEntries().at(0).detail, u"第二条"_qs);
    // Two notes are indexed, while allEntries() has three because it includes the memory.
    EXPECT_EQ(page.section(MemoryReviewRange::sevenDays).indexEntries().size(), 2);

    // A profile change that does not move `updatedAt` is not a reason to reload.
    Q_EMIT memories.profileChanged();
    EXPECT_EQ(reloads.size(), 2);
}

} // namespace
} // namespace pinwharf::test
