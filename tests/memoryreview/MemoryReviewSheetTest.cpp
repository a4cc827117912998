// The review sheet, its range sections, the citation links and the note previews, over a real note store, a
// fake memory store and a loopback chat service; pictures of the sheet are written for people to look at
// (PINWHARF_GALLERY_DIR).

#include "MemoryReviewTestSupport.h"

#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"
#include "support/PictureProbe.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ExternalUrl.h"
#include "ui/memory/MBTIInsightDetailView.h"
#include "ui/memory/review/MemoryReviewIndex.h"
#include "ui/memory/review/MemoryReviewRangeSection.h"
#include "ui/memory/review/MemoryReviewSheet.h"
#include "ui/memory/review/MemoryReviewSummaryArea.h"
#include "ui/memory/review/MemoryReviewSummaryInputs.h"
#include "ui/memory/review/NotePreviewPopover.h"

#include <QtCore/QDir>
#include <QtGui/QDesktopServices>
#include <QtGui/QTextBlock>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace pinwharf::test {
namespace {

// The environment variable takes precedence over the folder compiled in, and the folder is created
// when it is missing.
QString memoryReviewGalleryDir()
{
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_GALLERY_DIR")
                            ? qEnvironmentVariable("PINWHARF_GALLERY_DIR")
                            : QStringLiteral(PINWHARF_MEMORY_REVIEW_GALLERY_DIR);
    QDir().mkpath(dir);
    return dir;
}

QImage saveReviewPicture(QWidget* widget, const QString& name)
{
    // Pending layout and paint events have to run before the grab, or the picture could show an
    // earlier state.
    QCoreApplication::processEvents();
    // A fixed format without transparency lets a caller compare plain colours in the returned
    // image.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(image.save(memoryReviewGalleryDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    return image;
}

/// Records every address handed to the desktop, by our opener or by Qt's.
class DesktopOpenerSpy : public QObject {
    Q_OBJECT
public:
    DesktopOpenerSpy()
    {
        // Returning true reports the address as opened, so the caller sees a success while nothing
        // leaves the test.
        setExternalUrlOpenerForTesting([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        // Qt finds the handler by the name "record", which is why that method is a slot and the
        // class needs Q_OBJECT. The review scheme is in the list too, so a citation link that
        // slips through to the desktop is noticed.
        for (const char* scheme : {"http", "https", "file", "pinwharf-review", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "record");
    }
    // Both registrations are global and refer to this object, so they have to be undone before it
    // goes away.
    ~DesktopOpenerSpy() override
    {
        setExternalUrlOpenerForTesting({});
        for (const char* scheme : {"http", "https", "file", "pinwharf-review", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void record(const QUrl& url) { opened.append(url); }
};

/// Monday 2025-03-03 10:00 in Shanghai: the week reaches back into February.
Date monday()
{
    // The seven days then begin on 25 February, which puts the note of 28 February inside the
    // week.
    return shanghai(2025, 3, 3, 10);
}

// Runs the sheet against a note store on disk, a fake memory store and a loopback chat server. A
// test usually calls open(), then publishSnapshot() and perhaps storeSummary(), and openSheet()
// last. What the server answers is set through `reply` and `replyStatus`, and `duringRequest` lets
// a test act while a request is under way.
class MemoryReviewSheetTest : public ::testing::Test {
protected:
    MemoryReviewSheetTest()
    {
        // The shared clock stays the real one: a request a test leaves to the loopback server finishes in a later
        // test, and its transport keeps the clock it started with.
        AppLanguage::save(QStringLiteral("zh-Hans"));
        server.setHandler([this](const RecordedRequest& request) {
            // The hook is taken out before it is called, so it runs once. A hook that spins the
            // event loop cannot be entered again by another request, and a test can wait for
            // `duringRequest` to become empty.
            if (duringRequest)
                std::exchange(duringRequest, {})(request);
            if (replyStatus != 200)
                return LoopbackServer::raw(replyStatus, QByteArrayLiteral("{\"error\":\"busy\"}"));
            return LoopbackServer::chatAnswer(reply);
        });
    }
    ~MemoryReviewSheetTest() override
    {
        // The sheet's model points to the store, so the sheet has to go first. The palette is
        // reset because it belongs to the application and would colour later tests.
        sheet.reset();
        store.reset();
        QApplication::setPalette(designPalette(ColorScheme::light));
    }

    static NoteRecord note(int n, Date at, const QString& title, const QString& text)
    {
        NoteRecord record = userNote(n, at, title);
        record.richTextData = richTextData(AttributedText(text));
        return record;
    }

    /// Three notes this week (two in March, one in February) and one of last December.
    static QList<NoteRecord> usualNotes()
    {
        // The agent note is the oldest of the week, so it takes index number 3 and is the row that
        // shows a badge.
        NoteRecord agent = note(3, shanghai(2025, 2, 28, 21), u"发布计划的背景"_qs, u"Agent 整理的项目背景"_qs);
        agent.wasCreatedByAgent = true;
        // The December note decides what is unlocked on 3 March. It is older than the start of the
        // 30 days, 2 February, but younger than 1 October and 3 March 2024, so six months and one
        // year stay locked.
        return {note(1, shanghai(2025, 3, 3, 9), u"确定了发布日期"_qs, u"下周三发布，先灰度一成用户。"_qs),
                note(2, shanghai(2025, 3, 1, 18), u"傍晚散步"_qs, u"沿着河走了四十分钟，想清楚了排期。"_qs), agent,
                note(4, shanghai(2024, 12, 10, 8), u"年末计划"_qs, u"把旧笔记整理一遍。"_qs)};
    }

    // Puts the notes on disk first and returns after the store has loaded them. Their texts are
    // not available to the review until publishSnapshot() has run.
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

    void publishSnapshot()
    {
        const qint64 version = store->reviewSnapshotVersion();
        EXPECT_TRUE(waitUntil([&] {
            // The store waits on the manual clock, so time has to be pushed forward while polling,
            // or the rebuild would not come due.
            clock.advance(0.02);
            return store->reviewSnapshotVersion() > version && !store->isReviewRebuildPending();
        }));
    }

    // Needs a store from open(), whose pointer is handed over here. The sheet is not shown, so
    // tests that send keys or look at visibility call show() themselves.
    MemoryReviewSheet& openSheet()
    {
        sheet = std::make_unique<MemoryReviewSheet>(
            MemoryReviewModel::Environment{store.get(), &memories, &ai, &clock, shanghaiCalendar()});
        return *sheet;
    }

    /// A stored summary of `range` made at `generatedAt` that cites the given entries by their numbers.
    void storeSummary(MemoryReviewRange range, const QString& text, const QList<std::pair<int, MemoryReviewEntry>>& cited,
                      Date generatedAt)
    {
        MemoryReviewSummarySnapshot snapshot;
        snapshot.text = text;
        // A made-up signature that matches no prepared one. Tests that store a summary from a
        // minute ago still expect it to be shown without a request.
        snapshot.contentSignature = u"stored"_qs;
        snapshot.generatedAt = generatedAt;
        QList<MemoryReviewCitationSnapshot> citations;
        for (const auto& [number, entry] : cited) {
            MemoryReviewCitationSnapshot citation;
            citation.number = number;
            // The entry must come from a note; a memory has no note ID and the optional would be
            // empty.
            citation.noteID = *entry.noteID;
            citation.title = entry.title;
            citation.detail = entry.detail;
            citation.createdAt = entry.date;
            citations.append(citation);
        }
        snapshot.citations = citations;
        // Filed under the key the section looks up. The profile is written directly and no signal
        // is sent, so do this before openSheet().
        memories.storedProfile.reviewSummaries.insert(memory_review_range::summaryStorageKey(range), snapshot);
    }

    MemoryReviewRangeSection* section(MemoryReviewRange range) const { return sheet->view()->section(range); }

    IsolatedHome home;
    ManualClock clock{monday()};
    // Declared ahead of `ai`, which is built from it.
    LoopbackServer server;
    LoopbackAISettings ai{server};
    FakeMemoryStore memories{clock};
    // The store is declared before the sheet that uses it, the same order the destructor follows
    // in reverse.
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<MemoryReviewSheet> sheet;
    // Cites [1] and [2], both of which exist in the usual week, so a generated summary ends up
    // with two references.
    QString reply = u"这一周确定了发布日期[1]，也在散步时想清楚了排期[2]。"_qs;
    int replyStatus = 200;
    // Runs inside the server's handler, before the answer is made, so the request is still open
    // from the sheet's point of view.
    std::function<void(const RecordedRequest&)> duringRequest;
};

TEST_F(MemoryReviewSheetTest, OpenedBeforeTheSnapshotOnlyTheWeekIsOpenAndTheSheetFillsInWhenItCompletes)
{
    open(usualNotes());
    // Opened without a snapshot on purpose; the notes are loaded, but their texts are not ready.
    MemoryReviewSheet& review = openSheet();
    EXPECT_GE(review.minimumWidth(), 720);
    EXPECT_GE(review.minimumHeight(), 560);
    EXPECT_EQ(review.size(), QSize(860, 680));
    // The week starts expanded, which is also why opening a sheet can start a request without a
    // click.
    EXPECT_EQ(review.view()->expandedRanges(), QSet<MemoryReviewRange>{MemoryReviewRange::sevenDays});
    // A locked section has no header at all, so a null pointer is how the tests recognise one.
    ASSERT_NE(section(MemoryReviewRange::sevenDays)->header(), nullptr);
    for (MemoryReviewRange range :
         {MemoryReviewRange::thirtyDays, MemoryReviewRange::sixMonths, MemoryReviewRange::oneYear})
        EXPECT_EQ(section(range)->header(), nullptr) << "locked until the entries arrive";
    ASSERT_NE(section(MemoryReviewRange::sevenDays)->emptyIndexView(), nullptr);
    EXPECT_TRUE(section(MemoryReviewRange::sevenDays)->indexRows().isEmpty());

    publishSnapshot();
    EXPECT_NE(section(MemoryReviewRange::thirtyDays)->header(), nullptr) << "December's note unlocks 30 days";
    EXPECT_EQ(section(MemoryReviewRange::sevenDays)->emptyIndexView(), nullptr);
    // Two notes from March and one from 28 February; the December note lies outside the week.
    EXPECT_EQ(section(MemoryReviewRange::sevenDays)->indexRows().size(), 3);
    EXPECT_EQ(section(MemoryReviewRange::sevenDays)->header()->countText(), u"3 条索引"_qs);
    // Unlocking adds the header but leaves the section closed.
    EXPECT_FALSE(section(MemoryReviewRange::thirtyDays)->isExpanded());
}

TEST_F(MemoryReviewSheetTest, StoringASummaryReloadsTheEntriesOnceAndAsksNothingMore)
{
    open(usualNotes());
    publishSnapshot();
    MemoryReviewSheet& review = openSheet();
    // Storing the summary changes the profile, and this counts the reload that follows from it.
    QSignalSpy reloads(&review.view()->model(), &MemoryReviewModel::allEntriesChanged);
    MemoryReviewSectionState& week = review.view()->model().section(MemoryReviewRange::sevenDays);
    // Waits for the text and for the end of generation, because the checks below need the finished
    // state of both.
    ASSERT_TRUE(waitUntil([&] { return !week.generatedSummary().isEmpty() && !week.isGeneratingSummary(); }, 15000));
    EXPECT_EQ(week.generatedSummary(), reply);
    ASSERT_EQ(memories.calls.size(), 1);
    EXPECT_EQ(reloads.size(), 1);

    // Nothing the reload changed asks again.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(reloads.size(), 1);
    MemoryReviewSummaryArea* area = section(MemoryReviewRange::sevenDays)->summaryArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->summaryText()->toPlainText(), reply);
    // The count comes from the citations [1] and [2] in the reply.
    EXPECT_EQ(area->referenceLabel()->text(), u"2 个引用"_qs);
}

TEST_F(MemoryReviewSheetTest, CollapsingDuringARequestStopsTheSpinnerAndStoresNothing)
{
    open(usualNotes());
    publishSnapshot();
    // Starts as true, so the check at the end fails if the hook did not run or found the spinner
    // still on.
    bool spinnerAfterCollapse = true;
    // The hook captures this by reference. It is filled in after openSheet() and before the event
    // loop runs, which is when the request can reach the server.
    MemoryReviewSectionState* week = nullptr;
    duringRequest = [&](const RecordedRequest&) {
        MemoryReviewRangeSection* weekSection = section(MemoryReviewRange::sevenDays);
        EXPECT_TRUE(week->isGeneratingSummary());
        // Collapses the section in the middle of the request, which is the moment under test.
        QTest::mouseClick(weekSection->header(), Qt::LeftButton);
        EXPECT_FALSE(weekSection->isExpanded());
        EXPECT_EQ(weekSection->summaryArea(), nullptr) << "the content exists only while open";
        spinnerAfterCollapse = week->isGeneratingSummary();
    };
    MemoryReviewSheet& review = openSheet();
    week = &review.view()->model().section(MemoryReviewRange::sevenDays);
    // An empty `duringRequest` alone could mean the hook is still running, but this wait is also
    // nested outside it, so both conditions together mark the request as seen.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1 && !duringRequest; }, 15000));
    EXPECT_FALSE(spinnerAfterCollapse);
    EXPECT_FALSE(review.view()->expandedRanges().contains(MemoryReviewRange::sevenDays));
    // The reply still arrives, and is dropped.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(memories.calls.isEmpty());
    EXPECT_TRUE(week->generatedSummary().isEmpty());
    EXPECT_FALSE(week->isGeneratingSummary());
}

TEST_F(MemoryReviewSheetTest, ExpandingACollapsedRangeRunsOnceAndReusesTheStoredSummary)
{
    QList<NoteRecord> notes = usualNotes();
    open(notes);
    publishSnapshot();
    const MemoryReviewEntry first = MemoryReviewEntry::fromNote(notes.at(0), u"下周三发布，先灰度一成用户。"_qs);
    // The week opens with the sheet, so it needs a stored summary too; without one it would ask
    // the server and spoil the last check.
    storeSummary(MemoryReviewRange::sevenDays, u"本周[1]"_qs, {{1, first}}, monday() - 60);
    storeSummary(MemoryReviewRange::thirtyDays, u"这个月[1]"_qs, {{1, first}}, monday() - 60);
    MemoryReviewSheet& review = openSheet();
    MemoryReviewSectionState& month = review.view()->model().section(MemoryReviewRange::thirtyDays);
    // The signal is used as a counter for runs of the section's task: one for each time it is
    // expanded.
    QSignalSpy runs(&month, &MemoryReviewSectionState::preparedInputsChanged);
    MemoryReviewRangeSection* monthSection = section(MemoryReviewRange::thirtyDays);
    ASSERT_NE(monthSection->header(), nullptr);
    EXPECT_EQ(monthSection->summaryArea(), nullptr);

    // The second round shows that reopening starts a fresh run, builds the content again and still
    // takes the stored text.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(monthSection->header(), Qt::LeftButton);
        ASSERT_TRUE(monthSection->isExpanded());
        ASSERT_TRUE(waitUntil([&] { return runs.size() == round && month.generatedSummary() == u"这个月[1]"_qs; }, 15000));
        // The task is keyed by the identity the section has while expanded, hence the argument
        // true.
        EXPECT_EQ(monthSection->runningTaskKey(), month.taskIdentity(true));
        ASSERT_NE(monthSection->summaryArea(), nullptr);
        EXPECT_EQ(monthSection->summaryArea()->referenceLabel()->text(), u"1 个引用"_qs);
        QTest::mouseClick(monthSection->header(), Qt::LeftButton);
        EXPECT_FALSE(monthSection->isExpanded());
    }
    // Lets late events pass, so an extra run or a request after the last collapse would be
    // counted.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(runs.size(), 2);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MemoryReviewSheetTest, ALockedRangeDoesNotExpandOnClickOrKey)
{
    open(usualNotes());
    publishSnapshot();
    MemoryReviewSheet& review = openSheet();
    review.show();
    // The oldest note is from December 2024 and a year back from the sheet's clock is March 2024,
    // so this range is locked.
    MemoryReviewRangeSection* year = section(MemoryReviewRange::oneYear);
    ASSERT_FALSE(year->state().isUnlocked());
    EXPECT_EQ(year->header(), nullptr);
    // There is no header to aim at, so the click goes to the section itself at half its height,
    // where a header would react.
    QTest::mouseClick(year, Qt::LeftButton, {}, QPoint(20, year->height() / 2));
    year->setFocus();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Right})
        QTest::keyClick(year, key);
    // The direct call is refused as well, so the lock does not depend on how the request to expand
    // arrives.
    year->setExpanded(true);
    EXPECT_FALSE(year->isExpanded());
    EXPECT_EQ(year->summaryArea(), nullptr);
    EXPECT_FALSE(review.view()->expandedRanges().contains(MemoryReviewRange::oneYear));
    // No key means that no task was started for the locked range.
    EXPECT_EQ(year->runningTaskKey(), std::nullopt);
}

TEST_F(MemoryReviewSheetTest, EscapeClosesLikeDone)
{
    // An empty store is enough, since closing does not depend on the content.
    open({});
    for (bool escape : {true, false}) {
        MemoryReviewSheet& review = openSheet();
        review.show();
        // The key press needs a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));
        if (escape)
            QTest::keyClick(&review, Qt::Key_Escape);
        else
            review.doneButton()->click();
        EXPECT_FALSE(review.isVisible());
        // Done ends with Rejected, the same result as Escape, so a caller cannot tell the two
        // apart.
        EXPECT_EQ(review.result(), int(QDialog::Rejected));
        // Each way of closing gets a new sheet.
        sheet.reset();
    }
}

TEST_F(MemoryReviewSheetTest, PicturesInLightAndDark)
{
    QList<NoteRecord> notes = usualNotes();
    open(notes);
    publishSnapshot();
    const MemoryReviewEntry first = MemoryReviewEntry::fromNote(notes.at(0), u"下周三发布，先灰度一成用户。"_qs);
    const MemoryReviewEntry second = MemoryReviewEntry::fromNote(notes.at(1), u"沿着河走了四十分钟，想清楚了排期。"_qs);
    const MemoryReviewEntry third = MemoryReviewEntry::fromNote(notes.at(2), u"Agent 整理的项目背景"_qs);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::light ? u"-light"_qs : u"-dark"_qs;
        SCOPED_TRACE(suffix.toStdString());
        // Set before the sheet is built, so its widgets start out with the colours of this scheme.
        QApplication::setPalette(designPalette(scheme));
        memories.storedProfile.reviewSummaries.clear();
        // The text also mentions [8], for which no citation is stored. It stays plain text, and
        // the label counts three references.
        storeSummary(MemoryReviewRange::sevenDays,
                     u"这一周的重心是发布：日期已经定在下周三[1]，先灰度一成用户。傍晚散步时把排期想清楚了[2]，"
                     u"Agent 也补上了项目背景[3]。还提到了一条没有出处的想法[8]。"_qs,
                     {{1, first}, {2, second}, {3, third}}, monday() - 60);
        MemoryReviewSheet& review = openSheet();
        review.resize(860, 1000);
        review.show();
        MemoryReviewRangeSection* week = section(MemoryReviewRange::sevenDays);
        ASSERT_TRUE(waitUntil([&] { return !week->state().generatedSummary().isEmpty(); }, 15000));
        QCoreApplication::processEvents();
        const QImage sheetPicture = saveReviewPicture(&review, u"memory-review-sheet"_qs + suffix);
        EXPECT_EQ(week->summaryArea()->referenceLabel()->text(), u"3 个引用"_qs);
        // The cited markers are drawn in the citation teal.
        MemoryReviewSummaryBrowser* browser = week->summaryArea()->summaryText();
        // The picture shows the whole sheet, so the browser's rectangle is converted to sheet
        // coordinates first.
        const QRect textRect(browser->mapTo(&review, QPoint(0, 0)), browser->size());
        // More than 20 pixels close to the teal are asked for, not an exact number, because
        // smoothed glyph edges vary.
        EXPECT_GT(countNear(sheetPicture, textRect, QColor::fromRgbF(0, 0.53f, 0.5f), 40), 20);

        // The third row is the agent's note.
        MemoryReviewIndexRow* row = week->indexRows().at(2);
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(week->referencePopup());
        saveReviewPicture(week->referencePopup(), u"memory-review-row-popover"_qs + suffix);
        week->referencePopup()->close();
        // Closed before the stored summaries are replaced, so that the next sheet starts from the
        // new state.
        sheet.reset();

        // The week fails, the month regenerates over its old summary, the longer ranges are locked.
        memories.storedProfile.reviewSummaries.clear();
        // Only the month has a summary now. The week has to ask the server and meets the error,
        // while the month can show its old text.
        storeSummary(MemoryReviewRange::thirtyDays, u"这个月主要在为发布做准备[1]，也留出了散步的时间[2]。"_qs,
                     {{1, first}, {2, second}}, monday() - 60);
        replyStatus = 500;
        MemoryReviewSheet& states = openSheet();
        states.resize(860, 1000);
        states.show();
        MemoryReviewSectionState& weekState = states.view()->model().section(MemoryReviewRange::sevenDays);
        // The week's failed request must be over before the hook is set below, or it would use the
        // hook up.
        ASSERT_TRUE(waitUntil([&] { return weekState.summaryMessage().has_value() && !weekState.isGeneratingSummary(); },
                              15000));
        MemoryReviewRangeSection* month = section(MemoryReviewRange::thirtyDays);
        QTest::mouseClick(month->header(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !month->state().generatedSummary().isEmpty(); }, 15000));
        bool pictured = false;
        // Takes the picture while the month's request is open, the one moment when old text and
        // running state are visible together.
        duringRequest = [&](const RecordedRequest&) {
            EXPECT_TRUE(month->state().isGeneratingSummary());
            EXPECT_FALSE(month->summaryArea()->regenerateButton()->isEnabled());
            EXPECT_TRUE(month->summaryArea()->summaryText()->isVisible()) << "the old summary stays";
            // Saving a picture runs the event loop inside the server's handler. That works because
            // the hook was already removed before it was called.
            saveReviewPicture(&states, u"memory-review-states"_qs + suffix);
            pictured = true;
        };
        month->summaryArea()->regenerateButton()->click();
        ASSERT_TRUE(waitUntil([&] { return pictured && !month->state().isGeneratingSummary(); }, 15000));
        sheet.reset();
        // The dark round opens its own sheets and should not start with a failing server.
        replyStatus = 200;

        // One known type in small letters, one of four unknown letters, and one that is too long
        // to have letter rows.
        for (const QString& title : {u"intj"_qs, u"ABCD"_qs, u"intj-a"_qs}) {
            MBTIInsightDetailDialog dialog({title, u"你常在深夜整理长期计划，喜欢先把结构想清楚再动手，也会反复推敲方案的逻辑。"_qs});
            dialog.resize(520, 700);
            dialog.show();
            QCoreApplication::processEvents();
            saveReviewPicture(&dialog, u"mbti-"_qs + title + suffix);
        }
    }
}

class MemoryReviewLinksTest : public MemoryReviewSheetTest {
protected:
    // Opens a shown sheet whose week has citations for [1] and [2] but none for [9]. It returns
    // when the summary is in place, and keeps both entries so that tests can compare IDs.
    MemoryReviewRangeSection& openWeekWithSummary()
    {
        QList<NoteRecord> notes = usualNotes();
        open(notes);
        publishSnapshot();
        first = MemoryReviewEntry::fromNote(notes.at(0), u"下周三发布，先灰度一成用户。"_qs);
        second = MemoryReviewEntry::fromNote(notes.at(1), u"沿着河走了四十分钟，想清楚了排期。"_qs);
        storeSummary(MemoryReviewRange::sevenDays, u"定了日子[1]，散步[2]，还有[9]。"_qs, {{1, first}, {2, second}},
                     monday() - 60);
        MemoryReviewSheet& review = openSheet();
        review.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&review));
        MemoryReviewRangeSection* week = section(MemoryReviewRange::sevenDays);
        EXPECT_TRUE(waitUntil([&] { return !week->state().generatedSummary().isEmpty(); }, 15000));
        QCoreApplication::processEvents();
        return *week;
    }

    /// Clicks the run of `text` in the summary.
    static void clickRun(MemoryReviewSummaryBrowser* browser, const QString& text)
    {
        // Finds the first place where the text occurs, so it should be unique in the summary.
        const qsizetype at = browser->toPlainText().indexOf(text);
        // A failed ASSERT returns from this helper only; the test itself goes on and fails at its
        // next check.
        ASSERT_GE(at, 0);
        QTextCursor cursor(browser->document());
        // One character into the run, so the point lies inside the link and not on its left edge.
        cursor.setPosition(int(at + 1));
        // cursorRect() answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the browser.
        const QPoint point = browser->cursorRect(cursor).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, point);
    }

    // Created with the fixture, so it is listening before a test opens its sheet.
    DesktopOpenerSpy desktop;
    MemoryReviewEntry first;
    MemoryReviewEntry second;
};

TEST_F(MemoryReviewLinksTest, AClickedCitationOpensItsPreviewAndNothingElseReachesTheDesktop)
{
    MemoryReviewRangeSection& week = openWeekWithSummary();
    MemoryReviewSummaryBrowser* browser = week.summaryArea()->summaryText();
    EXPECT_EQ(week.summaryArea()->referenceLabel()->text(), u"2 个引用"_qs) << "[9] is not cited";

    clickRun(browser, u"[2]"_qs);
    // The selection holds the entry behind the number: 2 leads to the walk, matched by ID.
    ASSERT_TRUE(week.selectedCitation().has_value());
    EXPECT_EQ(week.selectedCitation()->id, second.id);
    ASSERT_NE(week.citationPopup(), nullptr);
    EXPECT_TRUE(week.citationPopup()->isVisible());
    auto* preview = qobject_cast<NotePreviewPopover*>(week.citationPopup()->content());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->shownTitle(), u"傍晚散步"_qs);
    EXPECT_EQ(preview->width(), 276);
    // The review gives the preview no second action, so there is just the button that opens the
    // note.
    EXPECT_EQ(preview->secondaryButton(), nullptr);
    EXPECT_EQ(preview->openButton()->text(), u"查看原文"_qs);
    // The popup's close must clear the selection, or the section would go on treating the citation
    // as open.
    week.citationPopup()->close();
    EXPECT_FALSE(week.selectedCitation().has_value()) << "closing clears the selection";

    // Links this code did not make, or that no longer resolve, open nothing anywhere.
    for (const QString& raw : {u"pinwharf-review://9"_qs, u"PINWHARF-REVIEW://1"_qs, u"https://example.com/1"_qs,
                               u"file:///etc/passwd"_qs, u"pinwharf-review://1a"_qs}) {
        SCOPED_TRACE(raw.toStdString());
        // Refused for different reasons: 9 has no citation, the capital scheme is not an exact
        // match, two schemes are foreign, and 1a is not a number. False also means that no popup
        // opened.
        EXPECT_FALSE(week.handleCitationLink(raw));
        EXPECT_FALSE(week.selectedCitation().has_value());
    }
    // A sign is accepted, since +1 reads as the number 1.
    EXPECT_TRUE(week.handleCitationLink(u"pinwharf-review://+1"_qs));
    EXPECT_EQ(week.selectedCitation()->id, first.id);
    week.citationPopup()->close();

    // A foreign link placed in the shown text, clicked.
    QTextCursor cursor(browser->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat foreign;
    foreign.setAnchor(true);
    // Differs from a real citation link only in its capitals, so a check that ignored case would
    // open the first note.
    foreign.setAnchorHref(u"PINWHARF-REVIEW://1"_qs);
    cursor.insertText(u"[外链]"_qs, foreign);
    QCoreApplication::processEvents();
    clickRun(browser, u"[外链]"_qs);
    EXPECT_FALSE(week.selectedCitation().has_value());
    // Changing the format after the first insertion affects only the next text; the earlier link
    // keeps its address.
    foreign.setAnchorHref(u"https://example.com/"_qs);
    cursor.insertText(u"[网页]"_qs, foreign);
    QCoreApplication::processEvents();
    clickRun(browser, u"[网页]"_qs);
    EXPECT_FALSE(week.selectedCitation().has_value());
    // Neither the application's opener nor Qt's was called during the whole test, by the clicks or
    // by the refused links.
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(MemoryReviewLinksTest, OpeningFromAPreviewSetsTheOriginThenTheNoteAndAnEntryWithoutANoteOnlyCloses)
{
    MemoryReviewRangeSection& week = openWeekWithSummary();
    std::optional<NoteOpenOrigin> originSeen;
    std::optional<QUuid> idSeen;
    int requests = 0;
    // Both values are read at the moment the note ID changes. If the origin were set after the ID,
    // a listener would see the old origin, and so would this test.
    QObject::connect(store.get(), &NoteStore::pendingOpenNoteIDChanged, store.get(), [&] {
        ++requests;
        originSeen = store->pendingOpenOrigin();
        idSeen = store->pendingOpenNoteID();
    });

    ASSERT_TRUE(week.handleCitationLink(u"pinwharf-review://1"_qs));
    auto* preview = qobject_cast<NotePreviewPopover*>(week.citationPopup()->content());
    preview->openButton()->click();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(originSeen, NoteOpenOrigin::memoryReview);
    EXPECT_EQ(idSeen, first.noteID);
    // Opening the note clears the selection at once; the popup itself may need the event loop to
    // disappear.
    EXPECT_FALSE(week.selectedCitation().has_value());
    QCoreApplication::processEvents();
    // The popup may already be deleted or merely hidden, and both count as closed.
    EXPECT_TRUE(!week.citationPopup() || !week.citationPopup()->isVisible());

    // An index row's preview opens its note the same way.
    MemoryReviewIndexRow* row = week.indexRows().at(1);
    // Aims 6 pixels from the right edge and 3 from the bottom, in the padding away from the text.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 6, row->height() - 3));
    ASSERT_TRUE(week.selectedReference().has_value()) << "the whole padded row is the button";
    qobject_cast<NotePreviewPopover*>(week.referencePopup()->content())->openButton()->click();
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(idSeen, row->entry().noteID);
    EXPECT_FALSE(week.selectedReference().has_value());

    // Without a note: the previews close and nothing is asked.
    MemoryReviewEntry loose = first;
    // A copy of a real entry without its note ID, as an entry made from a memory would be.
    loose.noteID.reset();
    // A preview is opened first, so that there is a selection for the next call to clear.
    ASSERT_TRUE(week.handleCitationLink(u"pinwharf-review://2"_qs));
    week.openCitationNote(loose);
    week.selectReference(week.indexRows().at(0)->entry());
    week.openReferenceNote(loose);
    QCoreApplication::processEvents();
    // Still the two requests from before, so an entry without a note asked the store for nothing.
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(week.selectedCitation().has_value());
    EXPECT_FALSE(week.selectedReference().has_value());
    EXPECT_TRUE(!week.referencePopup() || !week.referencePopup()->isVisible());
}

TEST_F(MemoryReviewLinksTest, OneRowPreviewAtATimeAndALateCloseKeepsTheNewerSelection)
{
    // Checked before the event loop runs again: the offscreen platform closes every popup when the last
    // one closes and no window is left active.
    MemoryReviewRangeSection& week = openWeekWithSummary();
    const QList<MemoryReviewIndexRow*> rows = week.indexRows();
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows.at(0), Qt::LeftButton);
    // Replacing the popup may delete it; the guarded pointer then becomes null instead of
    // dangling.
    QPointer<MemoryReviewPopup> firstPopup = week.referencePopup();
    ASSERT_TRUE(firstPopup && firstPopup->isVisible());
    ASSERT_TRUE(week.handleCitationLink(u"pinwharf-review://2"_qs)) << "the citation preview is independent";

    week.selectReference(rows.at(2)->entry());
    // Selecting another row closes the earlier row preview before the new one counts as the
    // current one.
    EXPECT_TRUE(!firstPopup || !firstPopup->isVisible());
    ASSERT_TRUE(week.selectedReference().has_value());
    EXPECT_EQ(week.selectedReference()->id, rows.at(2)->entry().id);
    EXPECT_NE(week.referencePopup(), firstPopup);
    EXPECT_TRUE(week.referencePopup()->isVisible());
    // The citation preview has its own selection, which a change of rows must leave alone.
    ASSERT_TRUE(week.selectedCitation().has_value());
    EXPECT_EQ(week.selectedCitation()->id, second.id);

    // The first popover reports its close again, late: the newer selection stays.
    if (firstPopup)
        Q_EMIT firstPopup->closed();
    // A close belongs to the popup that sent it. If each one cleared the selection, this late
    // signal would wipe out the third row's.
    EXPECT_EQ(week.selectedReference()->id, rows.at(2)->entry().id);
}

TEST_F(MemoryReviewSheetTest, TheIndexNumbersRowsByMonthWithBadgesAndDividers)
{
    open(usualNotes());
    publishSnapshot();
    openSheet();
    MemoryReviewRangeSection* week = section(MemoryReviewRange::sevenDays);
    const QList<MemoryReviewIndexMonth*> months = week->findChildren<MemoryReviewIndexMonth*>();
    // March and February, newest first; December is outside the week and gets no heading.
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months.at(0)->title(), u"3 月"_qs);
    EXPECT_EQ(months.at(1)->title(), u"2 月"_qs);
    // Dividers stand between rows, so two rows have one and a single row has none.
    EXPECT_EQ(months.at(0)->dividerCount(), 1);
    EXPECT_EQ(months.at(1)->dividerCount(), 0);
    QStringList numbers;
    QList<bool> badges;
    for (MemoryReviewIndexRow* row : week->indexRows()) {
        numbers.append(row->numberText());
        badges.append(row->showsAgentBadge());
    }
    // Numbering runs on across months: February's note is 3 and does not begin again at 1.
    EXPECT_EQ(numbers, (QStringList{u"1"_qs, u"2"_qs, u"3"_qs}));
    EXPECT_EQ(badges, (QList<bool>{false, false, true}));

    const ZonedCalendar calendar = shanghaiCalendar();
    // The year is written out only when it differs from the current one, here 2024 seen from March
    // 2025.
    EXPECT_EQ(memory_review_index::monthTitle(shanghai(2024, 12, 1), monday(), calendar), u"2024 年 12 月"_qs);
    EXPECT_EQ(memory_review_index::monthTitle(shanghai(2025, 1, 1), monday(), calendar), u"1 月"_qs);
    MemoryReviewEntry stranger = noteEntry(99, monday());
    // With no entry in the number map the result falls back to 1.
    EXPECT_EQ(memory_review_index::indexNumber(stranger, {}), 1);
    MemoryReviewEntry untitled = noteEntry(98, monday());
    untitled.title.clear();
    EXPECT_EQ(MemoryReviewIndexRow(untitled, 4).shownTitle(), u"未命名随手记"_qs);
}

TEST(MemoryReviewIndexMonthTitle, FollowsTheAppLanguageAndKeepsTheChineseForm)
{
    struct Case {
        const char* language;
        const char16_t* otherYear;
        const char16_t* thisYear;
    };
    // The expected titles are for December 2026, seen first from January 2027 and then from within
    // the same year.
    const Case cases[] = {
        {"zh-Hans", u"2026 年 12 月", u"12 月"},
        {"zh-Hant", u"2026 年 12 月", u"12 月"},
        {"en", u"December 2026", u"December"},
        {"ja", u"2026年12月", u"12月"},
        {"ko", u"2026년 12월", u"12월"},
    };
    const ZonedCalendar calendar = shanghaiCalendar();
    const Date month = shanghai(2026, 12, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        AppLanguage::save(QString::fromLatin1(c.language));
        EXPECT_EQ(memory_review_index::monthTitle(month, shanghai(2027, 1, 5), calendar), QString::fromUtf16(c.otherYear));
        EXPECT_EQ(memory_review_index::monthTitle(month, shanghai(2026, 12, 20), calendar), QString::fromUtf16(c.thisYear));
    }
    // The saved language outlasts this test, so the one the other tests expect is put back.
    AppLanguage::save(QStringLiteral("zh-Hans"));
}

TEST(MemoryReviewNotePreview, ShowsTheSecondaryButtonOnlyWithBothItsTitleAndAction)
{
    AppLanguage::save(QStringLiteral("zh-Hans"));
    int secondary = 0;
    // Bit 0 supplies the title of the second button and bit 1 its action, so the four values cover
    // each combination and only 3 has both.
    for (int mask = 0; mask < 4; ++mask) {
        NotePreviewPopover::Content content;
        content.title = mask == 0 ? QString() : u"标题"_qs;
        if (mask & 1)
            content.secondaryActionTitle = u"关联"_qs;
        if (mask & 2)
            content.onSecondaryAction = [&] { ++secondary; };
        content.openActionTitle = u"打开"_qs;
        NotePreviewPopover popover(content);
        EXPECT_EQ(popover.secondaryButton() != nullptr, mask == 3) << mask;
        EXPECT_EQ(popover.detailView(), nullptr) << "an empty detail shows no excerpt";
        if (mask == 0) {
            EXPECT_EQ(popover.shownTitle(), u"未命名随手记"_qs);
        }
        if (mask == 3)
            popover.secondaryButton()->click();
    }
    // The button was clicked in one round only, so 1 shows that the click ran the action exactly
    // once.
    EXPECT_EQ(secondary, 1);

    NotePreviewPopover::Content longOne;
    longOne.detail = QString(400, u'长');
    NotePreviewPopover popover(longOne);
    popover.adjustSize();
    ASSERT_NE(popover.detailView(), nullptr);
    // A set width makes 400 characters wrap well past three lines, and the height leaves room for
    // more, so the limit comes from the view and not from lack of space.
    popover.detailView()->resize(248, 200);
    const QStringList lines = popover.detailView()->shownLines();
    ASSERT_EQ(lines.size(), 3);
    // The ellipsis marks the text as cut; without it the excerpt would look complete.
    EXPECT_TRUE(lines.last().endsWith(u'…'));
}

TEST(MBTIInsightDetail, TitlesPickTheNameAndTheRowsOfEachLetter)
{
    AppLanguage::save(QStringLiteral("zh-Hans"));
    struct Case {
        QString title;
        QString code;
        QString name;
        QString letters;
        int dividers;
    };
    // Rows are built for titles of exactly four characters. A letter outside its pair falls back
    // to one side: A, B, C and D give I, N, T and J. The accented e is two code points but one
    // character, so four rows remain, and as it is not a plain E it gives I. With six characters
    // or none there are no rows.
    const QList<Case> cases{
        {u"intj"_qs, u"INTJ"_qs, u"建筑师"_qs, u"INTJ"_qs, 3},
        {u"inTJ"_qs, u"INTJ"_qs, u"建筑师"_qs, u"INTJ"_qs, 3},
        {u"ENFP"_qs, u"ENFP"_qs, u"竞选者"_qs, u"ENFP"_qs, 3},
        {u"ABCD"_qs, u"ABCD"_qs, u"独特组合"_qs, u"INTJ"_qs, 3},
        {u"intj-a"_qs, u"INTJ-A"_qs, u"独特组合"_qs, u""_qs, 0},
        {u"e\u0301stp"_qs, u"E\u0301STP"_qs, u"独特组合"_qs, u"ISTP"_qs, 3},
        {u""_qs, u""_qs, u"独特组合"_qs, u""_qs, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        MBTIInsightDetailView view({c.title, u"理由"_qs});
        EXPECT_EQ(view.codeText(), c.code);
        // The name needs a full match with a known code after the change to capitals; anything
        // else gets 独特组合.
        EXPECT_EQ(view.nameText(), c.name);
        QString letters;
        for (const MBTIDimension& dimension : view.shownDimensions())
            letters += dimension.letter;
        EXPECT_EQ(letters, c.letters);
        // One divider fewer than there are rows, and none when the list is empty.
        EXPECT_EQ(view.dividerCount(), c.dividers);
    }
    // Small letters are accepted here too. All four letters of this code are the ones that the
    // fallback does not produce, so the rows really come from the title.
    const QList<MBTIDimension> rows = MBTIDimension::dimensions(u"esfp"_qs);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).title, u"外向取向"_qs);
    EXPECT_EQ(rows.at(3).detail, u"更愿意保留选择空间，随着新信息调整安排，在探索中逐步确定最终方向。"_qs);
    EXPECT_EQ(MBTIInsightDetailView::typeNames().size(), 16);
}

} // namespace
} // namespace pinwharf::test

#include "MemoryReviewSheetTest.moc"
