/*
 * Checks the content of a collection's detail page as plain values, without widgets: which notes,
 * memories and reminders belong to it and in what order, what its header says, and how text typed
 * in the composer becomes a note. The small builders at the top make records that share one
 * project id, and the tests hand them to the content functions and compare whole results. Time is
 * passed in as small numbers such as Date(1000), so order and expiry can be read off the
 * arguments. Tests that compare translated texts pin the app language first.
 */
#include "CollectionDetailSupport.h"

#include "collections/CollectionHandoffStore.h"
#include "model/DateTexts.h"
#include "platform/Json.h"
#include "platform/richtext/RtfReader.h"
#include "relationships/TopicCollectionFixtures.h"
#include "ui/collections/CollectionNoteDraft.h"
#include "ui/collections/DailyTopicCollectionContent.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The same id serves as the membership key of notes, the project of agent memories and the key of
// stored handoffs; records are matched to the collection through it.
const QString kProject = QStringLiteral("manual-collection:P");

// Fills both id sets with the same notes, as if every listed member had been inferred. Notes that
// joined by hand are left out on purpose and must be found through their own memberships.
DailyTopicCollection projectCollection(QSet<QUuid> inferred = {})
{
    DailyTopicCollection c;
    c.id = kProject;
    c.title = QStringLiteral("发布会");
    c.inferredNoteIDs = inferred;
    c.noteIDs = inferred;
    return c;
}

QList<QUuid> ids(const QList<NoteRecord>& notes)
{
    QList<QUuid> out;
    for (const NoteRecord& note : notes)
        out.append(note.id);
    return out;
}

QList<QUuid> ids(const QList<PersonalMemoryItem>& items)
{
    QList<QUuid> out;
    for (const PersonalMemoryItem& item : items)
        out.append(item.id);
    return out;
}

ReminderSummary reminder(const QString& id, const QString& title, const QString& syncID = {})
{
    ReminderSummary r;
    r.id = id;
    r.syncID = syncID;
    r.title = title;
    return r;
}

// Builds a member note with an optional reminder link. No link and an empty link are different
// inputs: std::nullopt means none was ever set, while QString() is a link with empty text.
NoteRecord linked(int n, double updated, std::optional<QString> link, bool suggestion = false)
{
    NoteRecord note = collectionNote(n, updated, {{kProject, QStringLiteral("发布会")}});
    note.locallyCreatedReminderID = std::move(link);
    if (suggestion) {
        NoteReminderSuggestion s;
        s.title = QStringLiteral("proposal %1").arg(n);
        // The proposal's date is fixed at 5000, which lets the expected rows tell a proposal from
        // a real reminder.
        s.dueDate = Date(5000);
        note.pendingReminderSuggestion = s;
    }
    return note;
}

ProjectHandoff handoff(const QString& completed, const QString& blocker, const QString& nextStep, double updated)
{
    ProjectHandoff h;
    h.completed = completed;
    h.blocker = blocker;
    h.nextStep = nextStep;
    h.updatedAt = Date(updated);
    return h;
}

} // namespace

// Membership comes from either of two places, the collection's inferred ids or the note's own map,
// and the result is sorted by the displayed date, with the greater id first on a tie.
TEST(CollectionDetailContent, NotesAreTheInferredMembersAndLiveMembershipsNewestFirst)
{
    NoteRecord inferred = collectionNote(1, 100);
    // Joined by hand a moment ago: the collection record does not list it yet.
    NoteRecord joined = collectionNote(2, 300, {{kProject, QStringLiteral("发布会")}});
    NoteRecord tieGreater = collectionNote(9, 300, {{kProject, QStringLiteral("发布会")}});
    NoteRecord elsewhere = collectionNote(3, 400, {{QStringLiteral("manual-collection:Q"), QStringLiteral("别的")}});
    NoteRecord outsider = collectionNote(4, 500);
    NoteRecord preserved = collectionNote(5, 900, {{kProject, QStringLiteral("发布会")}});
    // The preserved date replaces the update date for sorting: this note counts as 200, not 900,
    // and so lands below the two notes at 300.
    preserved.preservedUpdatedAt = Date(200);

    const auto notes = collectionNotes({inferred, joined, elsewhere, outsider, tieGreater, preserved},
                                       projectCollection({numberedID(1)}));
    // Dates in order are 300, 300, 200 and 100. Notes 3 and 4 are newer than all of these but
    // belong to another collection or to none.
    EXPECT_EQ(ids(notes), (QList<QUuid>{numberedID(9), numberedID(2), numberedID(5), numberedID(1)}));
}

// The project's own agent memories come first and are not limited; after them come at most four
// other active memories that cite one of the collection's notes. Both groups run from newest to
// oldest.
TEST(CollectionDetailContent, MemoriesPutTheProjectFirstThenAtMostFourCitingOnes)
{
    const QList<QUuid> cited{numberedID(1)};
    const Date now(1000);
    PersonalMemoryItem pending = agentMemory(10, 100, kProject, true);
    PersonalMemoryItem inEffect = agentMemory(11, 200, kProject);
    PersonalMemoryItem expired = agentMemory(12, 300, kProject);
    // Expiry at 900 lies before the `now` of 1000, so this memory drops out although it is the
    // project's newest.
    expired.expiresAt = Date(900);
    PersonalMemoryItem otherProject = agentMemory(13, 400, QStringLiteral("manual-collection:Q"), false, cited);
    // Equal dates: the smaller id text first.
    PersonalMemoryItem sameDate = agentMemory(14, 200, kProject);

    QList<PersonalMemoryItem> active;
    // Six citing memories dated 30 to 35, more than the limit lets through, so the cut itself is
    // tested.
    for (int n = 20; n < 26; ++n)
        active.append(detailMemory(n, 10 + n, false, cited));
    // Written through the app's own AI: not an agent's project memory, so it counts among the citing ones.
    PersonalMemoryItem ownAI = agentMemory(30, 500, kProject, false, cited);
    ownAI.provenance->authorizationSource = AgentAuthorizationSource::penrillAI;
    active.append(ownAI);
    // It cites note 1 and its date of 400 would place it second among the citing ones, yet an
    // agent's memory of another project must not show up here.
    active.append(otherProject);
    active.append(detailMemory(40, 600, false, {numberedID(77)}));
    active.append(detailMemory(41, 700, false, {}));

    // The pending memory is in two of the lists and has to give one row; the other project's
    // memory is in all three and has to give none.
    const CollectionMemorySources sources{.pendingReviewItems = {pending, otherProject},
                                          .profileItems = {pending, inEffect, expired, otherProject, sameDate},
                                          .activeMemoryItems = active};
    const auto items = collectionMemoryItems(kProject, {collectionNote(1, 1)}, sources, now);
    // First 11 and 14 (both dated 200) and 10 (dated 100), then the four citing ones: 30 (dated
    // 500), 25, 24 and 23. Memories 22, 21 and 20 fall past the limit.
    EXPECT_EQ(ids(items), (QList<QUuid>{numberedID(11), numberedID(14), numberedID(10), numberedID(30), numberedID(25),
                                        numberedID(24), numberedID(23)}));
}

// Rows are made by walking the notes in their given order and looking up each link in the reminder
// lists. A reminder gives one row however many notes point at it, and a note's proposal stands in
// only if its link finds nothing.
TEST(CollectionDetailContent, ReminderRowsFollowTheNotesOnceEach)
{
    ReminderSummary due = reminder(QStringLiteral("r-due"), QStringLiteral("交稿"));
    // The date and the completed state must be carried into the row; the other reminders leave
    // both at their defaults.
    due.dueDate = Date(7000);
    due.isCompleted = true;
    struct Case {
        const char* name;
        QList<NoteRecord> notes;
        CollectionReminderSources lists;
        QList<CollectionReminder> expected;
    };
    // A proposal has no reminder id yet, so its row id is derived from the note's id and stays
    // unique for each note.
    const QString suggestion3 = QStringLiteral("suggestion-") + uuidString(numberedID(3));
    const std::vector<Case> cases{
        {"the all list wins over today",
         {linked(1, 10, QStringLiteral("r1"))},
         {.all = {reminder(QStringLiteral("r1"), QStringLiteral("全部"))},
          .today = {reminder(QStringLiteral("r1"), QStringLiteral("今天"))}},
         {{QStringLiteral("r1"), QStringLiteral("全部"), std::nullopt, false, false}}},
        {"a link on the sync id",
         {linked(1, 10, QStringLiteral("sync-9"))},
         {.upcomingThreeDays = {reminder(QStringLiteral("r2"), QStringLiteral("同步"), QStringLiteral("sync-9"))}},
         {{QStringLiteral("r2"), QStringLiteral("同步"), std::nullopt, false, false}}},
        {"two notes on one reminder: one row at the newer note",
         {linked(1, 30, QStringLiteral("r1")), linked(2, 20, QStringLiteral("r-due")), linked(3, 10, QStringLiteral("r1"))},
         {.all = {reminder(QStringLiteral("r1"), QStringLiteral("一"))}, .completed = {due}},
         {{QStringLiteral("r1"), QStringLiteral("一"), std::nullopt, false, false},
          {QStringLiteral("r-due"), QStringLiteral("交稿"), Date(7000), true, false}}},
        {"a proposal only when the link finds nothing",
         {linked(1, 30, QStringLiteral("r1"), true), linked(3, 10, QStringLiteral("gone"), true)},
         {.all = {reminder(QStringLiteral("r1"), QStringLiteral("一"))}},
         {{QStringLiteral("r1"), QStringLiteral("一"), std::nullopt, false, false},
          {suggestion3, QStringLiteral("proposal 3"), Date(5000), false, true}}},
        {"an empty link claims no reminder without a sync id",
         {linked(1, 30, QString()), linked(3, 10, QString(), true)},
         {.all = {reminder(QStringLiteral("r1"), QStringLiteral("一"))}},
         {{suggestion3, QStringLiteral("proposal 3"), Date(5000), false, true}}},
    };
    // In the last case note 1 has an empty link and no proposal, so it yields no row: its empty
    // link must not match the empty sync id of r1.
    for (const Case& c : cases)
        EXPECT_EQ(collectionReminders(c.notes, c.lists), c.expected) << c.name;
}

// With a handoff the header reports the last progress, dated by the handoff; without one it falls
// back to the newest note's title and date, and with no notes either there is no subtitle.
TEST(CollectionDetailContent, HeaderVariants)
{
    PinnedAppLanguage language(QStringLiteral("zh-Hans"));
    NoteRecord newest = collectionNote(2, 5000);
    NoteRecord older = collectionNote(1, 100);
    NoteRecord untitled = collectionNote(3, 6000);
    // At 6000 this is the newest note, so the header needs the placeholder title instead of an
    // empty line.
    untitled.title.clear();
    // The handoff's own date of 1000 is expected even though the note beside it was updated at
    // 5000.
    const QString handoffDate = QStringLiteral("更新于 ") + formatLongDate(Date(1000));

    struct Case {
        const char* name;
        QList<NoteRecord> notes;
        std::optional<ProjectHandoff> handoff;
        CollectionHeader expected;
    };
    // Builds the whole expected header. The reminder and memory counts are fixed at zero to match
    // the two zeros passed to makeCollectionHeader below.
    auto expect = [](QString title, std::optional<QString> subtitle, std::optional<QString> next,
                     QList<CollectionHandoffLine> lines, std::optional<QString> noteLine, qint64 notes) {
        CollectionHeader h;
        h.title = title;
        h.subtitle = subtitle;
        h.nextStep = next;
        h.lines = lines;
        h.noteLine = noteLine;
        h.metrics = {CollectionMetric{notes, QStringLiteral("随手记"), CollectionMetricTint::teal,
                                      QStringLiteral("%1 条随手记").arg(notes)},
                     CollectionMetric{0, QStringLiteral("提醒"), CollectionMetricTint::blue, QStringLiteral("0 条提醒")},
                     CollectionMetric{0, QStringLiteral("记忆"), CollectionMetricTint::pink, QStringLiteral("0 条记忆")}};
        return h;
    };
    const std::vector<Case> cases{
        {"empty", {}, std::nullopt, expect(u"最近更新"_qs, std::nullopt, std::nullopt, {}, std::nullopt, 0)},
        {"notes without handoff", {newest, older}, std::nullopt,
         expect(u"最近更新"_qs, u"更新于 "_qs + formatLongDate(Date(5000)), std::nullopt, {}, u"note 2"_qs, 2)},
        {"newest note untitled", {untitled, newest}, std::nullopt,
         expect(u"最近更新"_qs, u"更新于 "_qs + formatLongDate(Date(6000)), std::nullopt, {}, u"未命名随手记"_qs, 2)},
        {"handoff older than a note", {newest}, handoff({}, {}, u"排练"_qs, 1000),
         expect(u"上次进度"_qs, handoffDate, u"排练"_qs, {}, std::nullopt, 1)},
        {"only a blocker", {newest}, handoff({}, u"场地未定"_qs, {}, 1000),
         expect(u"上次进度"_qs, handoffDate, std::nullopt, {{u"当前卡点"_qs, u"场地未定"_qs}}, std::nullopt, 1)},
        {"completed and blocker", {newest}, handoff(u"写完稿"_qs, u"场地未定"_qs, {}, 1000),
         expect(u"上次进度"_qs, handoffDate, std::nullopt,
                {{u"已完成"_qs, u"写完稿"_qs}, {u"当前卡点"_qs, u"场地未定"_qs}}, std::nullopt, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeCollectionHeader(c.notes, c.handoff, 0, 0), c.expected) << c.name;
}

// Runs the full path from stored records to page content, so the counts must agree with the rows
// that the separate functions would give.
TEST(CollectionDetailContent, ContentResolvesTheStoredHandoffAndCountsEveryList)
{
    PinnedAppLanguage language(QStringLiteral("zh-Hans"));
    NoteRecord member = linked(1, 100, QStringLiteral("r1"));
    // A member only through its own membership; its proposal adds the second reminder.
    NoteRecord removable = linked(2, 90, std::nullopt, true);
    const DailyTopicCollection collection = projectCollection({numberedID(1)});
    // No note carries this handoff. It comes from the store, under the collection's id, and still
    // decides the header.
    const CollectionHandoffStore handoffs({{kProject, handoff({}, {}, u"彩排"_qs, 50)}});
    const auto content = DailyTopicCollectionContent::make(
        collection, {member, removable, collectionNote(5, 999)},
        {.all = {reminder(QStringLiteral("r1"), QStringLiteral("一"))}},
        {.pendingReviewItems = {agentMemory(10, 1, kProject, true)}}, handoffs, Date(100));
    EXPECT_EQ(content.header.title, u"上次进度"_qs);
    EXPECT_EQ(content.header.nextStep, u"彩排"_qs);
    // Notes 1 and 2 are counted, while note 5 has no tie to the collection. The two reminders are
    // r1 and note 2's proposal.
    EXPECT_EQ(content.header.metrics[0].value, 2);
    EXPECT_EQ(content.header.metrics[1].accessibilityTitle, u"2 条提醒"_qs);
    EXPECT_EQ(content.header.metrics[2].accessibilityTitle, u"1 条记忆"_qs);
    ASSERT_EQ(content.noteRows.size(), 2);
    // The star map's member is never removable here, even with a membership of its own.
    EXPECT_FALSE(content.noteRows[0].isRemovable);
    EXPECT_TRUE(content.noteRows[1].isRemovable);
    ASSERT_EQ(content.memoryRows.size(), 1);
    EXPECT_TRUE(content.memoryRows[0].isAgentMemory && content.memoryRows[0].isPending && content.memoryRows[0].isExpandable);
}

TEST(CollectionDetailContent, MetricValuesAreGroupedInTheAppLanguage)
{
    PinnedAppLanguage language(QStringLiteral("en"));
    EXPECT_EQ(formatMetricValue(1234), u"1,234"_qs);
    EXPECT_EQ(formatMetricValue(7), u"7"_qs);
}

// The title is the first line of the trimmed text, cut to 28 characters, while the body keeps the
// whole trimmed text.
TEST(CollectionNoteDraft, TheNoteOfTheComposer)
{
    const DailyTopicCollection collection = projectCollection();
    // Longer than the title limit: the title must stop at 28 of the 40 characters and the body
    // must lose none.
    const QString forty = QString(40, QChar(u'字'));
    struct Case {
        const char* name;
        QString text;
        QString title;
        QString body;
    };
    const std::vector<Case> cases{
        {"outer spaces and two lines", u"  第一\n第二  "_qs, u"第一"_qs, u"第一\n第二"_qs},
        {"a 40-character first line", forty + u"\n尾"_qs, QString(28, QChar(u'字')), forty + u"\n尾"_qs},
        {"a short first line", u"五个字标题"_qs, u"五个字标题"_qs, u"五个字标题"_qs},
        {"a line separator ends the title", u"标题\u2028正文"_qs, u"标题"_qs, u"标题\u2028正文"_qs},
        {"graphemes, not code units", u"👍🏽👍🏽"_qs + QString(30, QChar(u'a')), u"👍🏽👍🏽"_qs + QString(26, QChar(u'a')),
         u"👍🏽👍🏽"_qs + QString(30, QChar(u'a'))},
    };
    // In the emoji case each thumb with its skin tone is four UTF-16 units but one character, so
    // the title holds 2 thumbs and 26 letters: 28 characters in 34 units.
    for (const Case& c : cases) {
        const auto note = makeCollectionNote(c.text, collection, Date(4242));
        ASSERT_TRUE(note) << c.name;
        EXPECT_EQ(note->title, c.title) << c.name;
        const auto body = readRtf(note->richTextData.bytes());
        ASSERT_TRUE(body) << c.name;
        // The writer keeps a line separator as a line break of its own.
        EXPECT_EQ(QString(body->string()).replace(QChar(0x2028), u'\n'), QString(c.body).replace(QChar(0x2028), u'\n'))
            << c.name;
    }
    // Nothing is left after trimming, so no note is made at all.
    EXPECT_FALSE(makeCollectionNote(u" \n\t "_qs, collection, Date(1)));
}

TEST(CollectionNoteDraft, TagsLinksMembershipAndDates)
{
    const DailyTopicCollection collection = projectCollection();
    const auto note = makeCollectionNote(u"准备 #发布会 和 #职场 见 https://example.com/plan 。"_qs, collection, Date(4242));
    ASSERT_TRUE(note);
    // Both hashtags, the preset category ("职场" is "工作") first.
    EXPECT_EQ(note->tags, (QStringList{u"工作"_qs, u"发布会"_qs}));
    EXPECT_EQ(note->collectionMemberships, (QMap<QString, QString>{{kProject, u"发布会"_qs}}));
    EXPECT_EQ(note->sourceKind, MemorySourceKind::text);
    EXPECT_EQ(note->personalInferenceScope, NotePersonalInferenceScope::userAuthored);
    // The date passed in becomes the note's date; the clock is not read.
    EXPECT_EQ(note->displayDate(), Date(4242));
    const auto body = readRtf(note->richTextData.bytes());
    ASSERT_TRUE(body);
    // The link must begin at the first character of the address and end before the space, leaving
    // the full stop outside.
    const int at = int(body->string().indexOf(u"https://"_qs));
    ASSERT_GE(at, 0);
    EXPECT_EQ(body->attributesAt(at).link, u"https://example.com/plan"_qs);
}

// The encoder passed as the last argument returns no bytes, which counts as a failure: no note
// comes back, rather than one whose text is missing.
TEST(CollectionNoteDraft, AFailedConversionSavesNothing)
{
    EXPECT_FALSE(makeCollectionNote(u"文字"_qs, projectCollection(), Date(1), [](const AttributedText&) { return QByteArray(); }));
}
