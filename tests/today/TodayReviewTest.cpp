/*
 * Tests the Today page's review area on three levels: the pure rule functions that choose cards
 * and tile texts, the whole section running over a real note store, and the follow-up composer and
 * tool tile on their own. The section tests share one fixture. It must first open the notes and
 * build the memory store and app model with openWith, then build the section with showSection,
 * because each later object holds pointers to the earlier ones. Time comes from a clock the tests
 * move by hand, so "yesterday" is fixed and animations can be stopped halfway. Closed sheets are
 * checked only after posted deletions have been flushed.
 */
#include "TodayTestSupport.h"

#include "app/AppModel.h"
#include "app/StatusToastCenter.h"
#include "memory/PersonalMemoryStore.h"
#include "platform/FakeNotificationCenter.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "reminders/NotificationService.h"
#include "storage/NoteStoreFixture.h"
#include "storage/RichTextSupport.h"
#include "support/MotionProbe.h"
#include "ui/design/DesignSystem.h"
#include "ui/memory/MBTIInsightDetailView.h"
#include "ui/memory/review/MemoryReviewSheet.h"
#include "ui/today/review/FollowUpComposer.h"
#include "ui/today/review/TodayReviewRules.h"
#include "ui/today/review/TodayReviewSection.h"
#include "ui/today/review/TodayReviewSurface.h"
#include "ui/today/review/TodayReviewToolTile.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>
#include <QtGui/QEnterEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Shanghai time, 15:00 on 10 March 2026. Yesterday is therefore 9 March, and subtracting 3 * 86400
// seconds gives 15:00 on 7 March, outside the echo's day.
const Date kReviewNow = shanghaiAt(2026, 3, 10, 15, 0);

// The schema version decides whether the guess counts: the tests below use 8 for a guess that is
// accepted and 7 for one that must be generated again.
PersonalMemoryProfile profileWithGuess(qint64 schemaVersion, const QString& title, const QString& detail)
{
    PersonalMemoryProfile profile;
    profile.insightSchemaVersion = schemaVersion;
    profile.playfulInsight = PersonalMemoryPlayfulInsight{title, detail};
    return profile;
}

// Counts towards the five notes the MBTI guess needs as long as no flag is changed afterwards;
// OnlyEligibleNotesUnlockTheGuess spoils copies of it one field at a time.
NoteRecord eligibleNote(int n, Date createdAt)
{
    return todayNote(n, createdAt, QStringLiteral("记录 %1").arg(n));
}

// Holds everything the section points to. A test calls openWith once, optionally sets a follow-up
// suggestion on the model, then calls showSection. Opening a second set of notes in the same test
// requires resetting section, model, memory and store first, in that order.
class TodayReviewTest : public NoteStoreFixture {
protected:
    void SetUp() override
    {
        // The expected texts in the section tests are Chinese, so the language is fixed rather
        // than taken from the machine.
        AppLanguage::save(QStringLiteral("zh-Hans"));
        clock.setNow(kReviewNow);
    }

    // Tears down from the user to the used: the section points to the model and the memory store,
    // and all three point to objects that belong to the fixture, so those must outlive them.
    ~TodayReviewTest() override
    {
        section.reset();
        model.reset();
        memory.reset();
    }

    // Writes the notes, opens the store and builds the memory store and model on top of it. The
    // assertions in here end only this method, not the calling test. Without a profile no memory
    // file is written, so the memory store starts with no guess from disk.
    void openWith(const QList<NoteRecord>& notes, std::optional<PersonalMemoryProfile> profile = std::nullopt)
    {
        writeNotesFile(notes);
        open();
        advance(0.2, 0.05);
        // The review snapshot is built on a worker thread once its delay has passed.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // The clock does not run by itself, so every poll has to push time on; merely waiting
            // would leave the rebuild's delay unfinished until the 20-second limit.
            advance(0.05, 0.05);
            return !store->isReviewRebuildPending();
        }, 20000));
        const QString memoryFolder = home.root() + QStringLiteral("/memory");
        if (profile) {
            // The profile must be on disk before the memory store is constructed below with the
            // same folder, so that it is there from the store's first read.
            ASSERT_TRUE(makePrivateDirectories(memoryFolder));
            ASSERT_TRUE(writeFileAtomically(memoryFolder + QStringLiteral("/personal-memory.json"), encodeJson(*profile)));
        }
        PersonalMemoryStore::Environment memoryEnv;
        memoryEnv.clock = &clock;
        memoryEnv.noteStore = store.get();
        memoryEnv.memoryFolder = memoryFolder;
        memoryEnv.dataFolder = home.root() + QStringLiteral("/memory-data");
        memoryEnv.calendar = shanghai();
        memory = std::make_unique<PersonalMemoryStore>(std::move(memoryEnv));
        AppModel::Environment env;
        env.clock = &clock;
        env.noteStore = store.get();
        env.defaults = &defaults;
        // A null pointer stands for having no group defaults, so the model works only with the
        // test's own defaults file.
        env.groupDefaults = []() -> UserDefaults* { return nullptr; };
        env.toasts = &toasts;
        model = std::make_unique<AppModel>(std::move(env));
    }

    // Builds a new section and replaces any earlier one, so a reference returned before becomes
    // invalid. Call it after openWith, since the environment copies the raw pointers held at that
    // moment. The wide form gets 1100 pixels, the narrow one 700.
    TodayReviewSection& showSection(bool wide = false)
    {
        TodayReviewSection::Environment env;
        env.appModel = model.get();
        env.noteStore = store.get();
        env.memoryStore = memory.get();
        env.defaults = &defaults;
        env.clock = &clock;
        env.calendar = [] { return shanghai(); };
        env.notifications = &notifications;
        section = std::make_unique<TodayReviewSection>(std::move(env), wide);
        section->resize(wide ? 1100 : 700, 900);
        section->show();
        // Brings the content up to date at once, so a test can read cards and tiles right after
        // this call without running the event loop.
        section->refreshNow();
        return *section;
    }

    // The first value is the source note's ID. It is the ID of note 1, which the tests put in the
    // store, so opening the source has a real target.
    HomeFollowUpSuggestion suggestion(const QString& question)
    {
        return {numberedID(1), QStringLiteral("来源"), question, QStringLiteral("未完")};
    }

    // Turns the visible card widgets back into kinds by comparing pointers with the section's card
    // for each kind. The outer loop follows shownCards, so the result keeps that order and a
    // comparison with a list also checks the order of the cards.
    QList<TodayReviewCard::Kind> shownKinds() const
    {
        QList<TodayReviewCard::Kind> kinds;
        for (TodayReviewSurface* card : section->shownCards())
            for (auto kind : {TodayReviewCard::Kind::random, TodayReviewCard::Kind::echo, TodayReviewCard::Kind::followUp})
                if (section->card(kind) == card)
                    kinds.push_back(kind);
        return kinds;
    }

    // Declared ahead of the notification service, which takes a reference to it in its
    // initializer; members are initialized in the order they are declared.
    UserDefaults defaults{home.configHome() + QStringLiteral("/review-defaults.json")};
    StatusToastCenter toasts{clock};
    FakeNotificationCenter center;
    // Shares the defaults with the section, which is how a flag set by a test and a signal sent
    // from here meet in the same section.
    NotificationService notifications{center, defaults, clock, [] { return (UserDefaults*)nullptr; }};
    std::unique_ptr<PersonalMemoryStore> memory;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<TodayReviewSection> section;
};

} // namespace

// ---- Rules -------------------------------------------------------------------------------------------

TEST(TodayReviewRules, YesterdaysEchoIsItsLatestNoteFirstInListOnTies)
{
    const ZonedCalendar& calendar = shanghai();
    const NoteRecord morning = todayNote(1, shanghaiAt(2026, 3, 9, 8, 0));
    const NoteRecord lateNight = todayNote(2, shanghaiAt(2026, 3, 9, 23, 59));
    const NoteRecord today = todayNote(3, shanghaiAt(2026, 3, 10, 0, 1));
    const NoteRecord twoDaysAgo = todayNote(4, shanghaiAt(2026, 3, 8, 23, 59));
    const NoteRecord tieFirst = todayNote(5, shanghaiAt(2026, 3, 9, 12, 0));
    const NoteRecord tieSecond = todayNote(6, shanghaiAt(2026, 3, 9, 12, 0));
    // The tie case lists note 6 before note 5, both at 12:00, and expects note 6. That shows the
    // list position decides, not the number or the order of creation.
    struct Case {
        const char* name;
        QList<NoteRecord> notes;
        std::optional<QUuid> expected;
    } cases[] = {
        {"23:59 beats 08:00", {morning, lateNight, today}, lateNight.id},
        {"order does not matter", {lateNight, morning}, lateNight.id},
        {"today and two days ago never", {today, twoDaysAgo}, std::nullopt},
        {"equal times: first in the list", {tieSecond, tieFirst, morning}, tieSecond.id},
        {"no notes", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto echo = today_review::yesterdayEcho(c.notes, kReviewNow, calendar);
        // Compares optional IDs, so a missing echo is reported as a failed case instead of
        // dereferencing an empty result.
        EXPECT_EQ(echo ? std::optional<QUuid>(echo->id) : std::nullopt, c.expected);
    }
}

// The echo gives way only while the random card is really shown with the same note. Once the
// random card is switched off, the same note is allowed back as the echo.
TEST(TodayReviewRules, CardsLeaveOutAnEchoThatTheRandomCardShows)
{
    const NoteRecord a = todayNote(1, kReviewNow);
    const NoteRecord b = todayNote(2, kReviewNow);
    const HomeFollowUpSuggestion question{numberedID(9), QStringLiteral("t"), QStringLiteral("q"), QStringLiteral("r")};
    using K = TodayReviewCard::Kind;
    // Default settings have all three cards on, as the first case shows. The cases with other
    // settings name all three switches, so each row can be read by itself.
    struct Case {
        const char* name;
        today_review::CardSettings settings;
        NoteRecord random;
        NoteRecord echo;
        QList<K> expected;
    } cases[] = {
        {"all on, two notes", {}, a, b, {K::random, K::echo, K::followUp}},
        {"same note", {}, a, a, {K::random, K::followUp}},
        {"same note, random off", {.random = false, .echo = true, .followUp = true}, a, a, {K::echo, K::followUp}},
        {"all off", {.random = false, .echo = false, .followUp = false}, a, b, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<K> kinds;
        for (const TodayReviewCard& card : today_review::cards(c.settings, c.random, c.echo, question))
            kinds.push_back(card.kind);
        EXPECT_EQ(kinds, c.expected);
    }
}

// Both functions have a fallback so that a card is not left blank: a stale choice gives the first
// note, and a body of nothing but white space gives the title. Only an empty list gives no note.
TEST(TodayReviewRules, RandomNoteFallsBackToTheFirstAndDisplayTextToTheTitle)
{
    NoteRecord first = todayNote(1, kReviewNow, QStringLiteral("标题一"));
    NoteRecord second = todayNote(2, kReviewNow, QStringLiteral("标题二"));
    EXPECT_EQ(today_review::randomNote({first, second}, second.id)->id, second.id);
    EXPECT_EQ(today_review::randomNote({first, second}, numberedID(77))->id, first.id); // the chosen one was deleted
    EXPECT_FALSE(today_review::randomNote({}, std::nullopt));
    // The note on display is taken out of the candidates, which is what makes the next pick differ
    // from it.
    EXPECT_EQ(today_review::randomCandidates({first, second}, first), QList<QUuid>{second.id});

    const QHash<QUuid, QString> plain{{first.id, QStringLiteral("  正文 \n")}, {second.id, QStringLiteral(" \n\t")}};
    EXPECT_EQ(today_review::displayText(first, plain), QStringLiteral("正文"));
    EXPECT_EQ(today_review::displayText(second, plain), QStringLiteral("标题二"));
}

// The tile needs five different days, not five notes. Too few days change its subtitle but leave
// it enabled, so the review can still be opened.
TEST(TodayReviewRules, TimeReviewAsksForFiveDistinctDays)
{
    PinnedLanguage chinese(QStringLiteral("zh-Hans"));
    QList<NoteRecord> notes;
    // Gives 5:00, 10:00, 15:00 and 20:00 on 1 to 4 March. With the extra note at 23:30 on the 4th
    // there are five notes but four days, so 5 - 4 = 1 day is missing.
    for (int day = 1; day <= 4; ++day)
        notes.push_back(todayNote(day, shanghaiAt(2026, 3, day, day * 5))); // any time of day
    notes.push_back(todayNote(9, shanghaiAt(2026, 3, 4, 23, 30)));      // the same day counts once
    const qsizetype four = today_review::distinctRecordDayCount(notes, shanghai());
    EXPECT_EQ(four, 4);
    const TodayReviewTileValue short_ = today_review::timeReviewTile(four);
    EXPECT_EQ(short_.subtitle, QStringLiteral("数据还不够，还需在 1 个不同日期留下记录。"));
    EXPECT_TRUE(short_.isEnabled);
    // Midnight is the first moment of the new day: this note is only 30 minutes later than the one
    // at 23:30, but it adds the fifth day.
    notes.push_back(todayNote(10, shanghaiAt(2026, 3, 5, 0, 0)));
    EXPECT_EQ(today_review::timeReviewTile(today_review::distinctRecordDayCount(notes, shanghai())).subtitle,
              QStringLiteral("按时间范围查看阶段总结和随手记索引"));
}

// Walks through the tile's states: too few notes, outdated guess, generation running, guess hidden
// and guess revealed. The tile can be clicked in every state here except locked and generating.
TEST(TodayReviewRules, MBTITileFollowsNotesGuessAndGeneration)
{
    PinnedLanguage chinese(QStringLiteral("zh-Hans"));
    const PersonalMemoryProfile current = profileWithGuess(8, QStringLiteral("intj"), QStringLiteral("  重视计划。 "));
    const PersonalMemoryProfile older = profileWithGuess(7, QStringLiteral("intj"), QStringLiteral("重视计划。"));
    PersonalMemoryProfile none;
    none.insightSchemaVersion = 8;
    // The profile is held by reference, so the three profiles above must live as long as the
    // table. With 4 eligible notes the current guess stays locked, and the subtitle counts 5 - 4 =
    // 1 note still to write.
    struct Case {
        const char* name;
        qsizetype eligible;
        const PersonalMemoryProfile& profile;
        bool generating;
        bool revealed;
        TodayReviewTrailing trailing;
        bool enabled;
        QString title;
        QString subtitle;
    } cases[] = {
        {"four notes", 4, current, false, false, TodayReviewTrailing::locked, false, QStringLiteral("MBTI 趣味推测"),
         QStringLiteral("至少需要 5 条随手记，目前有 4 条，还差 1 条。")},
        {"schema 7", 5, older, false, false, TodayReviewTrailing::refresh, true, QStringLiteral("MBTI 趣味推测"),
         QStringLiteral("点击更新记忆后生成")},
        {"generating", 5, none, true, false, TodayReviewTrailing::progress, false, QStringLiteral("MBTI 趣味推测"),
         QStringLiteral("正在生成趣味推测…")},
        {"teaser", 5, current, false, false, TodayReviewTrailing::chevron, true, QStringLiteral("MBTI 趣味推测"),
         QStringLiteral("点击揭晓")},
        {"revealed", 6, current, false, true, TodayReviewTrailing::chevron, true, QStringLiteral("intj"),
         QStringLiteral("重视计划。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The insight goes through mbtiInsight first, so each row tests the note count and schema
        // check together with the tile built from their result. The revealed row also shows that
        // the detail is trimmed while the title keeps the stored lower case.
        const TodayReviewTileValue tile = today_review::mbtiTile(
            c.eligible, today_review::mbtiInsight(c.eligible, c.profile), c.generating, c.revealed);
        EXPECT_EQ(tile.trailing, c.trailing);
        EXPECT_EQ(tile.isEnabled, c.enabled);
        EXPECT_EQ(tile.title, c.title);
        EXPECT_EQ(tile.subtitle, c.subtitle);
    }
}

// The stored detail may be in another language than the interface. In English, a Chinese detail is
// replaced by an English sentence naming the type in capitals, while an English detail is only
// trimmed; in Chinese, the Chinese detail is used as it is.
TEST(TodayReviewRules, EnglishNamesAChineseGuessInASentence)
{
    PinnedLanguage english(QStringLiteral("en"));
    const PersonalMemoryPlayfulInsight chinese{QStringLiteral("enfp"), QStringLiteral("你喜欢尝试新事物。")};
    const QString sentence = today_review::mbtiSubtitle(chinese, AppLanguage::english);
    EXPECT_TRUE(sentence.contains(QStringLiteral("ENFP"))) << sentence.toStdString();
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("Based on"))) << sentence.toStdString();
    EXPECT_EQ(today_review::mbtiSubtitle({QStringLiteral("enfp"), QStringLiteral(" You like new things. ")},
                                         AppLanguage::english),
              QStringLiteral("You like new things."));
    EXPECT_EQ(today_review::mbtiSubtitle(chinese, AppLanguage::simplifiedChinese), chinese.detail);
}

// ---- The section -------------------------------------------------------------------------------------

TEST_F(TodayReviewTest, AnotherRandomNoteNeedsTwoAndAlternates)
{
    openWith({todayNote(1, kReviewNow - 3 * 86400)});
    TodayReviewSection& one = showSection();
    ASSERT_TRUE(one.randomNote());
    EXPECT_FALSE(one.anotherRandomButton()->isEnabled());
    // Everything is released in order of dependence before openWith runs again, the note store
    // last. The reference named one is dangling from here on.
    section.reset();
    model.reset();
    memory.reset();
    store.reset();

    openWith({todayNote(1, kReviewNow - 3 * 86400, QStringLiteral("甲")), todayNote(2, kReviewNow - 4 * 86400, QStringLiteral("乙"))});
    TodayReviewSection& two = showSection();
    ASSERT_TRUE(two.anotherRandomButton()->isEnabled());
    QUuid shown = two.randomNote()->id;
    // Four presses go there and back twice. A free random pick could repeat a note, and the chance
    // of passing all four presses by luck would be small.
    for (int press = 0; press < 4; ++press) {
        QTest::mouseClick(two.anotherRandomButton(), Qt::LeftButton);
        const QUuid next = two.randomNote()->id;
        EXPECT_NE(next, shown);
        EXPECT_EQ(two.shownNoteText(TodayReviewCard::Kind::random), two.randomNote()->title);
        shown = next;
    }
}

// The three display switches are read live from the defaults: the section must follow a change
// without being rebuilt.
TEST_F(TodayReviewTest, TheEchoShowsUnlessTheRandomCardHasItsNote)
{
    // One note, written yesterday: the random pick and the echo are the same note.
    openWith({todayNote(1, shanghaiAt(2026, 3, 9, 21, 0), QStringLiteral("昨晚"))});
    model->setHomeFollowUpSuggestion(suggestion(QStringLiteral("后来怎样了？")));
    TodayReviewSection& view = showSection(true);
    using K = TodayReviewCard::Kind;
    EXPECT_EQ(shownKinds(), (QList<K>{K::random, K::followUp}));
    EXPECT_EQ(view.shownNoteText(K::followUp), QStringLiteral("后来怎样了？"));

    defaults.setValue(QStringLiteral("Pinwharf.homeDisplay.randomReview"), false);
    // Lets the section react to the changed default before its cards are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownKinds(), (QList<K>{K::echo, K::followUp}));
    EXPECT_EQ(view.shownNoteText(K::echo), QStringLiteral("昨晚"));

    defaults.setValue(QStringLiteral("Pinwharf.homeDisplay.yesterdayEcho"), false);
    defaults.setValue(QStringLiteral("Pinwharf.homeDisplay.followUp"), false);
    QCoreApplication::processEvents();
    // Title and tiles only.
    EXPECT_TRUE(shownKinds().isEmpty());
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.tiles()->isVisible());
}

// Long text must wrap instead of forcing the cards wider than the page. Both cards that can show
// the note are checked, each beside a follow-up card with the same text.
TEST_F(TodayReviewTest, WideCardsWrapLongNotesWithinTheDefaultWindow)
{
    // 888: the page's content width in the default 1180-wide window beside the sidebar.
    constexpr int kWidth = 888;
    // Eight times 53 characters, 423 after trimming, which is far too long for one line in half of
    // 888 pixels.
    QString longText;
    for (int i = 0; i < 8; ++i)
        longText += QStringLiteral("Weekly note about project planning and reading #work ");
    openWith({todayNote(1, shanghaiAt(2026, 3, 9, 21, 0), longText.trimmed())});
    model->setHomeFollowUpSuggestion(suggestion(longText.trimmed()));
    TodayReviewSection& view = showSection(true);
    for (const bool random : {true, false}) {
        SCOPED_TRACE(random ? "random card" : "yesterday card");
        defaults.setValue(QStringLiteral("Pinwharf.homeDisplay.randomReview"), random);
        QCoreApplication::processEvents();
        // There are two cards on both passes: the note is from yesterday, so the echo takes the
        // free place when the random card is switched off.
        ASSERT_EQ(view.shownCards().size(), 2);
        EXPECT_LE(view.minimumSizeHint().width(), kWidth);
        view.resize(kWidth, 900);
        QCoreApplication::processEvents();
        // Maps each card's right edge into the section's coordinates, so the offset of the card
        // counts as well as its width.
        for (TodayReviewSurface* card : view.shownCards())
            EXPECT_LE(card->mapTo(&view, QPoint(card->width(), 0)).x(), kWidth);
    }
}

// The click leaves a request in the store, made of the note's ID and the page it was opened from.
// Taking it here stands in for the part of the app that would open the note.
TEST_F(TodayReviewTest, ClickingANoteOpensItFromTheTodayPage)
{
    openWith({todayNote(1, shanghaiAt(2026, 3, 9, 21, 0))});
    model->setHomeFollowUpSuggestion(suggestion(QStringLiteral("后来怎样了？")));
    showSection();
    QTest::mouseClick(section->findChild<QAbstractButton*>(QStringLiteral("openFollowUpSource")), Qt::LeftButton);
    const auto request = store->takePendingOpenRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->first, numberedID(1));
    EXPECT_EQ(request->second, NoteOpenOrigin::today);

    QTest::mouseClick(section->findChild<QAbstractButton*>(QStringLiteral("dismissFollowUp")), Qt::LeftButton);
    EXPECT_FALSE(model->homeFollowUpSuggestion());
    // The model drops the suggestion at once, but the card is checked only after the section has
    // had a chance to handle the change.
    QCoreApplication::processEvents();
    EXPECT_TRUE(section->card(TodayReviewCard::Kind::followUp)->isHidden());
}

// The stored flag says that a review is wanted; the signal or an appearance is only the moment to
// look at it. Opening the sheet removes the flag, so one request cannot open two sheets.
TEST_F(TodayReviewTest, APendingReviewRequestOpensTheReviewOnce)
{
    openWith({todayNote(1, kReviewNow - 86400 * 3)});
    TodayReviewSection& view = showSection();
    EXPECT_FALSE(view.timeReviewSheet());

    const QString key = QStringLiteral("Pinwharf.pendingMemoryReviewNavigation");
    defaults.setValue(key, true);
    Q_EMIT notifications.memoryReviewNavigationRequested();
    ASSERT_TRUE(view.timeReviewSheet());
    EXPECT_TRUE(qobject_cast<MemoryReviewSheet*>(view.timeReviewSheet()));
    EXPECT_FALSE(defaults.boolValue(key).has_value());
    QPointer<QDialog> first = view.timeReviewSheet();
    first->reject();
    // A deletion put off with deleteLater is not carried out by ordinary event processing here, so
    // it is sent explicitly. Until then the section could still point to the closed sheet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.timeReviewSheet());

    // The flag is gone: a second signal or a new appearance opens nothing.
    Q_EMIT notifications.memoryReviewNavigationRequested();
    // Called directly to go through the appearance step without hiding the section.
    view.chooseInitialRandomNote();
    EXPECT_FALSE(view.timeReviewSheet());

    // Set before the section comes on screen: taken up on appearance.
    defaults.setValue(key, true);
    view.hide();
    view.show();
    EXPECT_TRUE(view.timeReviewSheet());
    EXPECT_FALSE(defaults.boolValue(key).has_value());
}

// Notes that an AI edited last, that an agent created, that belong to the tutorial or that are
// reference material do not count for the guess. All eight notes are in the store, but only four
// are eligible.
TEST_F(TodayReviewTest, OnlyEligibleNotesUnlockTheGuess)
{
    QList<NoteRecord> notes;
    // Puts the four eligible notes at 15:00 on 9, 8, 7 and 6 March. The other four all fall on 10
    // March, which makes five record days from eight notes.
    for (int n = 1; n <= 4; ++n)
        notes.push_back(eligibleNote(n, kReviewNow - n * 86400.0));
    NoteRecord byAI = eligibleNote(5, kReviewNow);
    byAI.lastContentEditor = NoteContentEditor::makeAIEditor(QStringLiteral("Kimi"), kReviewNow);
    NoteRecord byAgent = eligibleNote(6, kReviewNow);
    byAgent.wasCreatedByAgent = true;
    NoteRecord tutorial = eligibleNote(7, kReviewNow);
    tutorial.isTutorialDemo = true;
    NoteRecord reference = eligibleNote(8, kReviewNow);
    reference.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
    for (const NoteRecord& note : {byAI, byAgent, tutorial, reference})
        notes.push_back(note);
    // The profile holds a current guess, so the locked tile below can only come from the number of
    // eligible notes.
    openWith(notes, profileWithGuess(8, QStringLiteral("INTJ"), QStringLiteral("重视计划。")));
    ASSERT_EQ(store->notes().size(), 8);
    TodayReviewSection& view = showSection();
    EXPECT_EQ(view.eligibleNoteCount(), 4);
    EXPECT_FALSE(view.mbtiInsight());
    EXPECT_FALSE(view.mbtiTile()->isEnabled());
    EXPECT_EQ(view.mbtiTile()->value().subtitle, QStringLiteral("至少需要 5 条随手记，目前有 4 条，还差 1 条。"));
    // Record days count every note, tutorial and agent notes included: five days here.
    EXPECT_EQ(view.timeReviewTile()->value().subtitle, QStringLiteral("按时间范围查看阶段总结和随手记索引"));
}

// The same tile has two actions in turn: the first click only reveals the guess in place, and the
// second opens the explanation. Closing the explanation does not hide the guess again.
TEST_F(TodayReviewTest, TheGuessIsRevealedThenExplained)
{
    QList<NoteRecord> notes;
    // All five notes lie between 10:00 and 14:00 on the same day: enough notes for the guess, but
    // only one record day for the time review opened at the end.
    for (int n = 1; n <= 5; ++n)
        notes.push_back(eligibleNote(n, kReviewNow - n * 3600.0));
    openWith(notes, profileWithGuess(8, QStringLiteral("enfp"), QStringLiteral("喜欢尝试新事物。")));
    TodayReviewSection& view = showSection();
    TodayReviewToolTile* tile = view.mbtiTile();
    EXPECT_EQ(tile->value().subtitle, QStringLiteral("点击揭晓"));
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(view.isMBTIRevealed());
    EXPECT_EQ(tile->value().title, QStringLiteral("enfp"));
    EXPECT_EQ(tile->value().subtitle, QStringLiteral("喜欢尝试新事物。"));
    EXPECT_FALSE(view.mbtiDetailSheet());

    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(view.mbtiDetailSheet());
    // The sheet shows the type in capitals, whereas the tile above keeps the stored spelling.
    EXPECT_EQ(view.mbtiDetailSheet()->view()->codeText(), QStringLiteral("ENFP"));
    EXPECT_GE(view.mbtiDetailSheet()->minimumWidth(), 560);
    QTest::mouseClick(view.mbtiDetailSheet()->doneButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.mbtiDetailSheet());
    EXPECT_TRUE(view.isMBTIRevealed());

    // The time review opens with any history.
    QTest::mouseClick(view.timeReviewTile(), Qt::LeftButton);
    EXPECT_TRUE(view.timeReviewSheet());
}

// ---- The follow-up composer --------------------------------------------------------------------------

TEST(FollowUpComposerTitle, KeepsTheFirstEightyWholeCharacters)
{
    const QString long120 = QString(120, QChar(u'问'));
    EXPECT_EQ(FollowUpComposer::noteTitle(long120), QString(80, QChar(u'问')));
    // A family emoji is one character of several code points; it is never cut.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // The 79 letters and the emoji make exactly 80 characters, so "bc" is dropped. The emoji alone
    // takes 8 UTF-16 units; a cut at 80 units would have left only a piece of it.
    const QString withEmoji = QString(79, QChar(u'a')) + family + QStringLiteral("bc");
    EXPECT_EQ(FollowUpComposer::noteTitle(withEmoji), QString(79, QChar(u'a')) + family);
    EXPECT_EQ(FollowUpComposer::noteTitle(QStringLiteral("短问题")), QStringLiteral("短问题"));
}

// Follows the answer from the card's button to the stored note: the question becomes the title,
// the trimmed draft becomes the body, the note is queued for opening and the question goes away.
TEST_F(TodayReviewTest, SavingTheAnswerCreatesAndOpensANote)
{
    openWith({todayNote(1, kReviewNow - 86400 * 3)});
    // The tags check that the question is handled as plain text: the label must not render them,
    // and the title must keep them.
    model->setHomeFollowUpSuggestion(suggestion(QStringLiteral("<b>后来</b>决定了吗？")));
    showSection();
    QTest::mouseClick(section->findChild<QAbstractButton*>(QStringLiteral("answerFollowUp")), Qt::LeftButton);
    FollowUpComposer* composer = section->followUpComposer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->width(), FollowUpComposer::kWidth);
    EXPECT_EQ(composer->questionLabel()->textFormat(), Qt::PlainText);
    EXPECT_GE(composer->editor()->parentWidget()->minimumHeight(), 140);

    EXPECT_FALSE(composer->saveButton()->isEnabled());
    // A draft of spaces and line breaks counts as empty, so it cannot be saved.
    composer->setDraft(QStringLiteral("  \n \n"));
    EXPECT_FALSE(composer->saveButton()->isEnabled());

    // Blank lines around the text are to be removed on saving, while the one between the two
    // paragraphs has to stay.
    composer->setDraft(QStringLiteral("\n\n决定了，换方向。\n\n下周开始。\n \n"));
    ASSERT_TRUE(composer->saveButton()->isEnabled());
    // Return breaks the line; Ctrl+Return saves.
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    // Guards the next key press: had plain Return saved and closed the sheet, composer could no
    // longer be used.
    ASSERT_TRUE(section->followUpComposer());
    QTest::keyClick(composer->editor(), Qt::Key_Return, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(section->followUpComposer());

    const auto request = store->takePendingOpenRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->second, NoteOpenOrigin::today);
    const auto note = store->noteByID(request->first);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, QStringLiteral("<b>后来</b>决定了吗？"));
    // The line break typed with Return does not show up either, since it is trimmed with the other
    // blank lines around the text.
    EXPECT_EQ(store->plainText(note), QStringLiteral("决定了，换方向。\n\n下周开始。"));
    EXPECT_FALSE(model->homeFollowUpSuggestion());
}

// Cancelling throws away only the draft. The suggestion stays in the model, so the question can
// still be answered later.
TEST_F(TodayReviewTest, EscapeKeepsTheQuestionAndCreatesNothing)
{
    openWith({todayNote(1, kReviewNow - 86400 * 3)});
    model->setHomeFollowUpSuggestion(suggestion(QStringLiteral("后来怎样了？")));
    showSection();
    section->openFollowUpComposer(*model->homeFollowUpSuggestion());
    FollowUpComposer* composer = section->followUpComposer();
    ASSERT_TRUE(composer);
    composer->setDraft(QStringLiteral("还没想好"));
    QTest::keyClick(composer, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(section->followUpComposer());
    EXPECT_EQ(store->notes().size(), 1);
    EXPECT_TRUE(model->homeFollowUpSuggestion());
    EXPECT_FALSE(store->pendingOpenNoteID());
}

// The user must not lose an answer that could not be stored, so a failed save leaves the sheet
// open with its draft and shows the store's own error as a toast.
TEST_F(TodayReviewTest, ARefusingStoreKeepsTheSheetTheAnswerAndTheQuestion)
{
    openWith({todayNote(1, kReviewNow - 86400 * 3)});
    model->setHomeFollowUpSuggestion(suggestion(QStringLiteral("后来怎样了？")));
    showSection();
    // The file is broken only after the section is up, so the store changes from working to
    // refusing while in use. The load has to finish before canMutateNotes tells the new state.
    ASSERT_TRUE(writeFileAtomically(notesPath(), QByteArray("{ not json")));
    store->reloadIfNotesFileChanged(true);
    ASSERT_TRUE(waitUntil([&] { return !store->isDiskLoadRunning(); }));
    settle();
    ASSERT_FALSE(store->canMutateNotes());

    section->openFollowUpComposer(*model->homeFollowUpSuggestion());
    FollowUpComposer* composer = section->followUpComposer();
    ASSERT_TRUE(composer);
    composer->setDraft(QStringLiteral("我的回答"));
    QTest::mouseClick(composer->saveButton(), Qt::LeftButton);
    // Carries out any pending deletion first. Without this, a sheet that had been closed by
    // mistake might still be found by the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(section->followUpComposer(), composer);
    EXPECT_EQ(composer->draft(), QStringLiteral("我的回答"));
    EXPECT_TRUE(model->homeFollowUpSuggestion());
    EXPECT_FALSE(store->pendingOpenNoteID());
    ASSERT_TRUE(store->localPersistenceError());
    EXPECT_EQ(toasts.currentMessage(), store->localPersistenceError());
}

// ---- The tile ----------------------------------------------------------------------------------------

namespace {

/// The tile drawn alone on a transparent image: its background's alpha shows the tile's opacity.
QImage tilePicture(TodayReviewToolTile& tile)
{
    QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The flags leave out the window background, so what the tile itself does not paint stays
    // transparent and the alpha comes from the tile alone.
    tile.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor backgroundPixel(TodayReviewToolTile& tile)
{
    // For a tile 360 wide this is the point (320, 6). It has to hit bare background: text or an
    // icon under it would change the measured alpha.
    return tilePicture(tile).pixelColor(tile.width() - 40, 6);
}

// Starts from a valid value for five days and then sets the trailing mark and enabled state
// freely, so a test can combine them without finding data that leads to each pair.
TodayReviewTileValue tileValue(TodayReviewTrailing trailing, bool enabled)
{
    TodayReviewTileValue value = today_review::timeReviewTile(5);
    value.trailing = trailing;
    value.isEnabled = enabled;
    return value;
}

} // namespace

// Being disabled has two looks: a locked tile fades to 80 percent, while one that shows progress
// keeps full strength although it cannot be clicked either.
TEST(TodayReviewToolTileTest, DisabledTilesDimExceptWhileWorkingAndTakeNoHoverTint)
{
    ManualClock clock;
    QWidget host;
    host.setPalette(designPalette(ColorScheme::light));
    auto makeTile = [&](TodayReviewTrailing trailing, bool enabled) {
        // The host owns the tiles and is a local, so they are deleted with it at the end of the
        // test, before the clock declared above it.
        auto* tile = new TodayReviewToolTile(clock, &host);
        tile->setValue(tileValue(trailing, enabled));
        tile->resize(360, 64);
        return tile;
    };
    TodayReviewToolTile* enabled = makeTile(TodayReviewTrailing::chevron, true);
    TodayReviewToolTile* locked = makeTile(TodayReviewTrailing::locked, false);
    TodayReviewToolTile* working = makeTile(TodayReviewTrailing::progress, false);
    host.show();

    const double full = backgroundPixel(*enabled).alphaF();
    // Makes sure the tile paints a clearly visible background before its alpha is used as a
    // divisor; with a value near zero the ratios below would mean nothing.
    ASSERT_GT(full, 0.5);
    EXPECT_NEAR(backgroundPixel(*locked).alphaF() / full, 0.8, 0.02);
    EXPECT_NEAR(backgroundPixel(*working).alphaF() / full, 1.0, 0.02);

    // Hover both an enabled and a disabled tile; once the enabled one shows its tint, the disabled one still
    // looks as before.
    const QColor lockedBefore = backgroundPixel(*locked);
    const QColor enabledBefore = backgroundPixel(*enabled);
    for (TodayReviewToolTile* tile : {enabled, locked}) {
        // The event is sent straight to the widget, so the result does not depend on the real
        // mouse pointer. The disabled tile also records the hover, which proves that its missing
        // tint is a decision and not a lost event.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(tile, &enter);
        ASSERT_TRUE(tile->isHovering());
    }
    // Long enough for the enabled tile to reach its final tint. The disabled tile gets the same
    // time, so a tint that starts late would be seen too.
    clock.advance(0.2);
    EXPECT_NEAR(enabled->tintOpacity(), 0.08, 1e-9);
    EXPECT_NE(backgroundPixel(*enabled), enabledBefore);
    // Compared exactly, since a tint that stays at its resting value has gone through no animation
    // that could leave a rounding error.
    EXPECT_EQ(locked->tintOpacity(), 0.035);
    EXPECT_EQ(backgroundPixel(*locked), lockedBefore);

    // A disabled tile takes no clicks.
    int clicks = 0;
    QObject::connect(locked, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(locked, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
}

// ---- Motion, on the manual clock, with and without reduce motion ---------------------------------------

TEST_F(TodayReviewTest, AnotherNoteCrossFadesAndTheGuessIsRevealedWithAFade)
{
    QList<NoteRecord> notes;
    // Moves the notes to 7 March, so no note from yesterday adds an echo card to this test.
    for (int n = 1; n <= 5; ++n)
        notes.push_back(eligibleNote(n, kReviewNow - n * 3600.0 - 3 * 86400));
    openWith(notes, profileWithGuess(8, QStringLiteral("enfp"), QStringLiteral("喜欢尝试新事物。")));
    TodayReviewSection& view = showSection();
    EXPECT_EQ(view.randomNoteFade(), 1);
    for (const MotionProbe& t : kStandardMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        QTest::mouseClick(view.anotherRandomButton(), Qt::LeftButton);
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(view.randomNoteFade(), 0, 1)) << view.randomNoteFade();
        // Only the rest of the time is added, so both steps together come to t.end.
        clock.advance(t.end - t.mid);
        EXPECT_EQ(view.randomNoteFade(), 1);
        EXPECT_EQ(view.shownNoteText(TodayReviewCard::Kind::random), view.randomNote()->title);
    }
    // The setting is global and the loop may leave it switched on, so it is put back for the steps
    // below and for later tests.
    DesignEnvironment::setReduceMotion(false);

    TodayReviewToolTile* tile = view.mbtiTile();
    EXPECT_EQ(tile->textFade(), 1);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(view.isMBTIRevealed());
    clock.advance(kStandardMotion[0].mid);
    EXPECT_TRUE(strictlyBetween(tile->textFade(), 0, 1)) << tile->textFade();
    // Comes on top of the middle step, so the clock ends beyond the animation's end time.
    clock.advance(kStandardMotion[0].end);
    EXPECT_EQ(tile->textFade(), 1);
}

// Checks the tint in both directions, from 0.035 at rest to 0.08 under the pointer and back, and
// then the fade of a replaced subtitle in each motion mode.
TEST(TodayReviewToolTileTest, TilesHoverAndCrossFadeAChangedText)
{
    ManualClock clock;
    QWidget host;
    auto* tile = new TodayReviewToolTile(clock, &host);
    tile->setValue(tileValue(TodayReviewTrailing::chevron, true));
    tile->resize(360, 64);
    host.show();
    test::expectHoverInAndOut(tile, clock, [&] { return tile->tintOpacity(); }, 0.035, 0.08, QPointF(10, 10));
    // Goes up with each pass, so every new subtitle differs from the one before it and there is a
    // change to fade.
    int days = 6;
    for (const MotionProbe& t : kStandardMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        TodayReviewTileValue changed = tileValue(TodayReviewTrailing::chevron, true);
        changed.subtitle = QStringLiteral("第 %1 天").arg(days++);
        tile->setValue(changed);
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(tile->textFade(), 0, 1)) << tile->textFade();
        clock.advance(t.end - t.mid);
        EXPECT_EQ(tile->textFade(), 1);
    }
    DesignEnvironment::setReduceMotion(false);
}
