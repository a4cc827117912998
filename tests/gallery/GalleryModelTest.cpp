/*
 * Runs the gallery model against a store opened from a notes file, with a hand-moved clock for the
 * model's own waits. The store must be open before the model is made, because the model's
 * environment takes a pointer to it. Searching shows title matches at once and adds body matches
 * after a short wait and a scan on a worker thread. The scan is injected, so a test can count
 * runs, see their tokens and hold one in progress while the notes change. The other tests cover
 * selection, undoing deletes and a restore that the store refuses.
 */
#include "storage/NoteStoreFixture.h"

#include "app/StatusToastCenter.h"
#include "platform/UserDefaults.h"
#include "storage/RichTextSupport.h"
#include "ui/gallery/GalleryModel.h"

#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtTest/QTest>
#include <QtCore/QThread>

namespace pinwharf::test {
namespace {

constexpr double kGalleryNow = 700000000;

NoteAttachment modelImage(int n)
{
    NoteAttachment attachment;
    attachment.id = numberedID(100 + n);
    attachment.filename = QStringLiteral("image-%1.png").arg(n);
    attachment.contentType = QStringLiteral("image/png");
    return attachment;
}

class GalleryModelTest : public NoteStoreFixture {
protected:
    GalleryModelTest()
    {
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
    }

    // Age is in seconds before the gallery's start time, so a larger age means an older note. The
    // id is replaced with a numbered one so that tests can name the note.
    NoteRecord note(int n, const QString& title, const QString& body, double age, QList<NoteAttachment> images = {})
    {
        NoteRecord record = makeNote(title, kGalleryNow - age);
        record.id = numberedID(n);
        record.richTextData = richTextData(AttributedText(body));
        record.attachments = std::move(images);
        return record;
    }

    /// Three notes, newest first: a body-only match for "预算", a title match with two images, a plain one.
    void openThreeNotes()
    {
        writeNotesFile({note(1, QStringLiteral("周会"), QStringLiteral("周会\n讨论预算"), 10),
                        note(2, QStringLiteral("预算表"), QStringLiteral("预算表"), 20, {modelImage(1), modelImage(2)}),
                        note(3, QStringLiteral("灵感"), QStringLiteral("灵感"), 30, {modelImage(3)})});
        open();
    }

    // Making a second model destroys the first, so a reference from an earlier call must not be
    // used afterwards.
    GalleryModel& makeModel()
    {
        GalleryModel::Environment env;
        env.store = store.get();
        env.clock = &galleryClock;
        env.toasts = &toasts;
        env.calendar = ZonedCalendar("Asia/Shanghai");
        env.scan = [this](const QList<NoteRecord>& notes, const QHash<QUuid, PackedBytes>& rich,
                          const QHash<QUuid, QString>& plain, const QString& query, const CancellationToken& token) {
            {
                // The lock covers only the bookkeeping and is released before the gate, so
                // scanCount can answer while a scan is held.
                QMutexLocker lock(&scanMutex);
                scanThreads.append(QThread::currentThread());
                tokens.append(token);
            }
            // A scan that is already waiting stays there when holdScans turns false; it needs a
            // release of the gate.
            if (holdScans)
                gate.acquire();
            return GalleryFeed::matchingBodyNoteIDs(notes, rich, plain, query, token);
        };
        model = std::make_unique<GalleryModel>(std::move(env));
        return *model;
    }

    // The events are processed after the clock moves so that work already queued on this thread
    // runs before the test looks at the result.
    void galleryAdvance(double seconds)
    {
        galleryClock.advance(seconds);
        QCoreApplication::processEvents();
    }

    QStringList titles() const
    {
        QStringList out;
        for (const DesktopGalleryItem& item : model->entries())
            out << item.title;
        return out;
    }

    // The order of these fields matters: toasts takes the clock in its constructor, and the model,
    // declared after both, is destroyed while they still exist.
    ManualClock galleryClock{Date(kGalleryNow)};
    StatusToastCenter toasts{galleryClock};
    std::unique_ptr<GalleryModel> model;
    [[nodiscard]] qsizetype scanCount()
    {
        QMutexLocker lock(&scanMutex);
        return scanThreads.size();
    }

    QMutex scanMutex;
    QList<QThread*> scanThreads;
    QList<CancellationToken> tokens;
    std::atomic<bool> holdScans{false};
    QSemaphore gate;
};

TEST_F(GalleryModelTest, BodyOnlyMatchesArriveAfterTheWaitFromAScanOnAWorker)
{
    openThreeNotes();
    GalleryModel& m = makeModel();
    m.setSearchText(QStringLiteral(" 预算 "));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("预算表")});
    EXPECT_TRUE(m.isSearchingBodies());
    // The wait ends between the two steps: after 0.14 seconds no scan has begun, and at 0.151 it
    // may.
    galleryAdvance(0.14);
    EXPECT_EQ(scanCount(), 0);
    galleryAdvance(0.011);
    ASSERT_TRUE(waitUntil([&] { return !m.isSearchingBodies(); }));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("周会"), QStringLiteral("预算表")}));
    ASSERT_EQ(scanThreads.size(), 1);
    EXPECT_NE(scanThreads.first(), QThread::currentThread());

    // An empty query clears the result at once.
    m.setSearchText(QStringLiteral("  "));
    EXPECT_FALSE(m.bodyMatches().has_value());
    EXPECT_EQ(titles().size(), 3);
}

TEST_F(GalleryModelTest, ANotesChangeDuringTheScanDropsItsResultAndScansAgain)
{
    openThreeNotes();
    GalleryModel& m = makeModel();
    holdScans = true;
    m.setSearchText(QStringLiteral("预算"));
    galleryAdvance(0.15);
    ASSERT_TRUE(waitUntil([&] { return scanCount() == 1; }));

    // The scan is blocked at the gate here, so the tag change is certain to fall in the middle of
    // it.
    store->updateTags({QStringLiteral("新")}, numberedID(3));
    settle();
    // The running scan was told to stop; its result is dropped.
    EXPECT_TRUE(tokens.first().isCancelled());
    gate.release();
    // Running the event loop for a moment gives the old result time to arrive. The model must
    // still be searching and show only the title match.
    QTest::qWait(20);
    EXPECT_TRUE(m.isSearchingBodies());
    EXPECT_EQ(titles(), QStringList{QStringLiteral("预算表")});

    holdScans = false;
    galleryAdvance(0.15);
    ASSERT_TRUE(waitUntil([&] { return !m.isSearchingBodies(); }));
    EXPECT_EQ(scanCount(), 2);
    // The result carries the revision of the notes it was made from, which ties it to the changed
    // notes and not to the first scan.
    EXPECT_EQ(m.bodyMatches()->key.revision, store->notesRevision());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("周会"), QStringLiteral("预算表")}));
}

TEST_F(GalleryModelTest, SelectionPreselectsMovesWithWrapAndFollowsTheNoteAcrossModes)
{
    openThreeNotes();
    store->setSelectedNoteID(numberedID(2));
    GalleryModel& m = makeModel();
    m.preselect();
    EXPECT_EQ(m.resolvedEntry()->id, (DesktopGalleryItemID{numberedID(2), std::nullopt}));

    m.setMode(GalleryMode::images);
    // Changing the mode keeps the note and picks its first image, which is 101.
    EXPECT_EQ(m.resolvedEntry()->id, (DesktopGalleryItemID{numberedID(2), numberedID(101)}));
    // The preview pages the whole feed in the images mode, the note's attachments otherwise.
    EXPECT_EQ(m.previewList(numberedID(101)).size(), 3);
    m.setMode(GalleryMode::all);
    // Note 2 has two images and note 3 has one, so the whole feed gives three and the note alone
    // gives two.
    EXPECT_EQ(m.previewList(numberedID(101)).size(), 2);

    // Note 3 is last of three, so one step forward wraps to note 1 and one step back wraps to note
    // 3 again.
    m.select(DesktopGalleryItemID{numberedID(3), std::nullopt});
    m.move(1);
    EXPECT_EQ(m.resolvedEntry()->note().id, numberedID(1));
    m.move(-1);
    EXPECT_EQ(m.resolvedEntry()->note().id, numberedID(3));

    // With nothing selected in the store, the newest note is preselected.
    store->setSelectedNoteID(std::nullopt);
    GalleryModel& fresh = makeModel();
    fresh.preselect();
    EXPECT_EQ(fresh.resolvedEntry()->note().id, numberedID(1));
}

TEST_F(GalleryModelTest, DeletesOfferUndoForFiveSecondsAfterTheLast)
{
    openThreeNotes();
    GalleryModel& m = makeModel();
    m.select(DesktopGalleryItemID{numberedID(1), std::nullopt});
    m.moveToRecentlyDeleted(numberedID(1));
    EXPECT_FALSE(m.selectedItemID().has_value());
    EXPECT_EQ(m.undoNoteIDs(), QSet<QUuid>{numberedID(1)});
    galleryAdvance(3);
    m.moveToRecentlyDeleted(numberedID(2));
    // The first delete is now 7.9 seconds old and the second 4.9. Both can still be undone,
    // because the second delete restarted the five seconds for the whole group.
    galleryAdvance(4.9);
    EXPECT_EQ(m.undoNoteIDs().size(), 2);
    m.undoRecentDeletes();
    EXPECT_TRUE(m.undoNoteIDs().isEmpty());
    EXPECT_EQ(store->notes().size(), 3);
    EXPECT_FALSE(toasts.currentMessage().has_value());

    m.moveToRecentlyDeleted(numberedID(3));
    // Exactly five seconds is enough to end the offer, and the note stays deleted.
    galleryAdvance(5);
    EXPECT_TRUE(m.undoNoteIDs().isEmpty());
    EXPECT_EQ(store->notes().size(), 2);

    // A refused delete leaves everything as it was.
    m.moveToRecentlyDeleted(numberedID(42));
    // No note has the number 42, so nothing may be offered for undo.
    EXPECT_TRUE(m.undoNoteIDs().isEmpty());

    // Closing cancels the dismissal; the notes stay deleted.
    m.moveToRecentlyDeleted(numberedID(2));
    m.disappear();
    galleryAdvance(6);
    // Six seconds would have emptied this set had the dismissal still been pending.
    EXPECT_FALSE(m.undoNoteIDs().isEmpty());
    EXPECT_EQ(store->notes().size(), 1);
}

TEST_F(GalleryModelTest, ARefusedRestoreIsReported)
{
    openThreeNotes();
    GalleryModel& m = makeModel();
    m.moveToRecentlyDeleted(numberedID(1));
    // The store's week passes (the gallery's five seconds do not): the trashed note has expired.
    clock.advance(8 * 86400);
    settle();
    // The store and the gallery run on separate clocks, so the undo is still on offer although the
    // store can no longer restore the note.
    m.undoRecentDeletes();
    // A refused restore also ends the offer, and the message is what tells the user.
    EXPECT_TRUE(m.undoNoteIDs().isEmpty());
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("撤销失败，随手记仍在最近删除中。"));
}

} // namespace
} // namespace pinwharf::test
