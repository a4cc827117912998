// The quick composer over the real note store: what a save makes, how pictures come in (paste, drop, picker)
// under the limit of nine, the voice button, and a store that refuses changes.

#include "today_composer/TodayComposerFixture.h"

#include "capture/VoiceCaptureController.h"
#include "platform/FileSystem.h"
#include "support/CompositionProbe.h"
#include "support/MotionProbe.h"
#include "ui/design/DesignSystem.h"
#include "ui/today/composer/TodayComposer.h"
#include "ui/today/composer/TodayTextEditor.h"

#include <QtCore/QMimeData>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragLeaveEvent>
#include <QtWidgets/QAbstractButton>

namespace pinwharf::test {
namespace {

/// Records nothing; stopping completes at once with a few bytes.
class SilentRecorder final : public AudioRecorder {
public:
    std::expected<void, QString> record(const QString& path) override
    {
        // Only the path is kept; the file appears when recording stops. Returning an empty
        // expected reports success.
        m_path = path;
        return {};
    }
    void stop() override
    {
        // The file is written before the signal is queued, so whoever handles stopped() finds it
        // in place.
        writeFile(m_path, QByteArray("m4a"));
        // Queued, so stop() returns before the signal goes out and a test must let the event loop
        // run. With the recorder as context object, the call is dropped if the recorder is
        // destroyed first.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT stopped(); }, Qt::QueuedConnection);
    }
    QString actualLocation() const override { return m_path; }

private:
    QString m_path;
};

// Puts a composer in a shown window together with a voice controller that uses the silent
// recorder. The window owns the composer, so the pointer here is valid only until the windows are
// deleted.
class TodayComposerTest : public TodayComposerFixture {
protected:
    TodayComposer* composer = nullptr;
    std::unique_ptr<VoiceCaptureController> voice;

    // Call it once at the start of a test, before type(), which uses the composer pointer. A test
    // can pass its own reader to watch how dropped files are read.
    TodayComposer& make(CaptureFileReader readDroppedFile = {})
    {
        // Opening comes first, because the voice controller and the composer both take pointers to
        // what is set up here.
        AppModel& m = open();
        VoiceCaptureController::Environment voiceEnv;
        voiceEnv.noteStore = store.get();
        voiceEnv.clock = &clock;
        // Recordings go into the fixture's temporary folder and disappear with it.
        voiceEnv.folder = pictures.path();
        voiceEnv.makeRecorder = [] { return std::make_unique<SilentRecorder>(); };
        voice = std::make_unique<VoiceCaptureController>(std::move(voiceEnv));
        composer = &host(
            new TodayComposer({.appModel = &m, .voice = voice.get(), .readDroppedFile = std::move(readDroppedFile)}));
        return *composer;
    }
    ~TodayComposerTest() override
    {
        // The composer holds a plain pointer to the voice controller, so the windows must go first
        // and the controller last. Left to the base destructor, the windows would be deleted after
        // the voice member was already gone. The exchange empties the list, so that destructor
        // finds nothing to delete a second time.
        qDeleteAll(std::exchange(windows, {}));
        QCoreApplication::processEvents();
        voice.reset();
    }
    QList<NoteRecord> notes() const { return store->notes(); }
    // Inserts at the cursor without key events, so a line break in the text stays text and does
    // not act as the Return key. It adds to what is already in the field.
    void type(const QString& text)
    {
        composer->editor()->setFocus();
        composer->editor()->insertPlainText(text);
        settle();
    }
};

TEST_F(TodayComposerTest, SavesTitleBodyTagsAndKindFromTheDraft)
{
    TodayComposer& c = make();
    // The title is the first line that is not blank, trimmed and cut to 40 characters; the body
    // loses only its outer white space, so the space before the inner line break and the indent
    // after it survive. Fifty characters therefore give a title of 40 and a body of 50. One
    // picture is enough to make the note a screenshot, and pictures without text get a stock
    // title.
    const struct {
        const char* name;
        QString draft;
        int images;
        QString title;
        QString body;
        QStringList tags;
        MemorySourceKind kind;
    } cases[] = {
        {"leading blank and indented lines", u"\n\n   先买菜 \n  再做饭 #生活"_qs, 0, u"先买菜"_qs,
         u"先买菜 \n  再做饭 #生活"_qs, {u"生活"_qs}, MemorySourceKind::text},
        {"a first line of fifty characters", QString(50, u'字'), 0, QString(40, u'字'), QString(50, u'字'), {},
         MemorySourceKind::text},
        {"pictures only", u"  \n "_qs, 3, u"图片随手记"_qs, QString(), {}, MemorySourceKind::screenshot},
        {"text with a picture", u"截图说明"_qs, 1, u"截图说明"_qs, u"截图说明"_qs, {}, MemorySourceKind::screenshot},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Counted again for each row, because the rows share one store and earlier notes stay in
        // it.
        const qsizetype before = notes().size();
        type(k.draft);
        if (k.images > 0)
            c.appendImages(pictures_(k.images));
        ASSERT_TRUE(c.canSave());
        c.submit();
        settle();
        ASSERT_EQ(notes().size(), before + 1);
        // A new note goes to the front of the list.
        const NoteRecord note = notes().front();
        EXPECT_EQ(note.title, k.title);
        EXPECT_EQ(bodyOf(note), k.body);
        EXPECT_EQ(note.tags, k.tags);
        EXPECT_EQ(note.sourceKind, k.kind);
        // Compares whole attachments, so ids, names and data must pass through a save unchanged.
        // Rows without pictures compare with an empty list.
        EXPECT_EQ(note.attachments, pictures_(k.images));
        // The clock moves only when the test moves it, so the time can be compared exactly.
        EXPECT_EQ(note.syncUpdatedAt, clock.now());
        // The draft is cleared and the field keeps the focus for the next entry.
        EXPECT_EQ(c.text(), QString());
        EXPECT_EQ(c.editor()->text(), QString());
        EXPECT_TRUE(c.images().isEmpty());
        EXPECT_TRUE(c.editor()->hasFocus());
    }
}

TEST_F(TodayComposerTest, ABlankDraftSavesNothingAndShowsTheShortcutWhileUnfocused)
{
    TodayComposer& c = make();
    const qsizetype before = notes().size();
    c.editor()->clearFocus();
    settle();
    EXPECT_FALSE(c.showsSaveButton());
    EXPECT_TRUE(c.showsShortcutHint());
    // White space does not count as content: there is nothing to save and no button, and the
    // shortcut hint is hidden here only because typing took the focus.
    type(u"  \n\t "_qs);
    EXPECT_FALSE(c.canSave());
    EXPECT_FALSE(c.showsSaveButton());
    EXPECT_FALSE(c.showsShortcutHint()); // focused
    c.editor()->clearFocus();
    settle();
    EXPECT_TRUE(c.showsShortcutHint());
    // Called directly, since the button is hidden. Submitting has to check for content by itself.
    c.submit();
    EXPECT_EQ(notes().size(), before);

    // Added after the white space typed above, and one visible character is enough to bring the
    // button. With content present, the hint stays away even after the focus is gone.
    type(u"x"_qs);
    EXPECT_TRUE(c.showsSaveButton());
    c.editor()->clearFocus();
    settle();
    EXPECT_FALSE(c.showsShortcutHint());
}

TEST_F(TodayComposerTest, ThePlaceholderGivesWayToTextBeingComposed)
{
    TodayComposer& c = make();
    c.editor()->setFocus();
    // The placeholder is looked up by its object name, so a renamed widget would give a null
    // pointer here.
    expectPlaceholderGivesWayToComposition(c.editor(), c.findChild<QWidget*>(u"todayComposerPlaceholder"_qs),
                                           [this] { settle(); });
    // The text that was being composed must end up in the field as ordinary text.
    EXPECT_EQ(c.editor()->text(), u"你好"_qs);
}

TEST_F(TodayComposerTest, ASaveAsksForAutomaticTagging)
{
    TodayComposer& c = make();
    type(u"今天读完了一本关于城市规划的书，记下几个观点"_qs);
    c.submit();
    settle();
    const QUuid id = notes().front().id;
    EXPECT_EQ(notes().front().title, u"今天读完了一本关于城市规划的书，记下几个观点"_qs);
    EXPECT_TRUE(notes().front().automaticTagDueDate.has_value());
    // Saving only sets a due date; the request goes out once the clock has passed it, which 61
    // seconds cover.
    advance(61, 1);
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(workflows->taggingStarted.empty());
    for (const AutomaticTagRequest& request : workflows->taggingStarted)
        EXPECT_EQ(request.noteID, id);
}

TEST_F(TodayComposerTest, PicturesStopAtNineOnEveryPath)
{
    TodayComposer& c = make();
    // Eight pictures leave exactly one free place under the limit of nine.
    c.appendImages(pictures_(8));
    // Twelve dropped files: only the first is read.
    const QStringList files = pictureFiles(12, u"drop"_qs);
    QMimeData drop;
    drop.setUrls(urlsOf(files));
    // The return value says only that the drop was taken. The files are read afterwards, and
    // isReceivingImages() stays true until that is done.
    ASSERT_TRUE(c.handleDrop(ItemProvider::fromDrop(drop)));
    EXPECT_TRUE(c.isReceivingImages());
    ASSERT_TRUE(waitUntil([&] { return !c.isReceivingImages(); }));
    ASSERT_EQ(c.images().size(), 9);
    EXPECT_EQ(c.images().last().filename, u"drop-1.png"_qs);

    // Full: drops are refused, picker results ignored, pastes add nothing but still focus the field.
    EXPECT_FALSE(c.handleDrop(ItemProvider::fromDrop(drop)));
    c.handleImportedFiles(files);
    EXPECT_FALSE(c.isReceivingImages());
    c.editor()->clearFocus();
    // Numbered from 20, so their ids cannot match the eight pictures already there.
    c.appendImages(pictures_(2, 20));
    settle();
    EXPECT_EQ(c.images().size(), 9);
    EXPECT_TRUE(c.editor()->hasFocus());
    EXPECT_EQ(c.removeImageButtons().size(), 9);

    // Picture 1 goes, the rest move up in order and picture 2 becomes the first.
    c.removeImage(c.images().first().id);
    EXPECT_EQ(c.images().size(), 8);
    EXPECT_EQ(c.images().first(), picture(2));
}

TEST_F(TodayComposerTest, PickedFilesAreReadOffTheGuiThreadByNameAndExtension)
{
    TodayComposer& c = make();
    const QStringList png = pictureFiles(2);
    // The type comes from the file extension in any letter case, not from the content: these bytes
    // are no JPEG and still become image/jpeg. An extension that is not known falls back to
    // image/png, as the next file shows.
    const QString jpeg = pictures.filePath(u"cat.JPG"_qs);
    writeFile(jpeg, QByteArray("not really a jpeg"));
    const QString odd = pictures.filePath(u"scan.unknownext"_qs);
    writeFile(odd, QByteArray("bytes"));
    const QString missing = pictures.filePath(u"gone.png"_qs);
    // Gives the draft something to save, so the submit below is held back by the reading alone.
    type(u"说明"_qs);
    const qsizetype before = notes().size();
    c.handleImportedFiles(QStringList{png[0], missing, jpeg, odd});
    EXPECT_TRUE(c.isReceivingImages());
    // Return while the files are read saves nothing.
    c.submit();
    EXPECT_EQ(notes().size(), before);
    EXPECT_EQ(c.text(), u"说明"_qs);
    ASSERT_TRUE(waitUntil([&] { return !c.isReceivingImages(); }));
    // Four paths give three pictures: the missing file is skipped without leaving a gap, and the
    // others keep the order in which they were picked.
    ASSERT_EQ(c.images().size(), 3);
    EXPECT_EQ(c.images()[0].filename, u"photo-1.png"_qs);
    EXPECT_EQ(c.images()[0].contentType, u"image/png"_qs);
    EXPECT_EQ(c.images()[0].data, readFile(png[0]));
    EXPECT_EQ(c.images()[1].filename, u"cat.JPG"_qs);
    EXPECT_EQ(c.images()[1].contentType, u"image/jpeg"_qs);
    EXPECT_EQ(c.images()[1].data, QByteArray("not really a jpeg"));
    EXPECT_EQ(c.images()[2].contentType, u"image/png"_qs);
    // In the draft the picture is held as data, with no stored file behind it yet.
    EXPECT_FALSE(c.images()[0].storagePath.has_value());

    // A cancelled picker does nothing.
    c.handleImportedFiles(std::nullopt);
    EXPECT_FALSE(c.isReceivingImages());
    EXPECT_EQ(c.images().size(), 3);
}

TEST_F(TodayComposerTest, DroppedFilesAreReadOffTheGuiThread)
{
    // Shared ownership keeps the list and the lock alive for the reader, which runs on other
    // threads and holds its own references.
    auto readers = std::make_shared<QList<QThread*>>();
    auto lock = std::make_shared<QMutex>();
    TodayComposer& c = make([readers, lock](const QString& path) {
        // Reads may overlap on several threads, so adding to the list is guarded.
        const QMutexLocker locked(lock.get());
        readers->append(QThread::currentThread());
        return readCapturedFile(path);
    });
    QMimeData drop;
    drop.setUrls(urlsOf(pictureFiles(2, u"drop"_qs)));
    ASSERT_TRUE(c.handleDrop(ItemProvider::fromDrop(drop)));
    ASSERT_TRUE(waitUntil([&] { return !c.isReceivingImages(); }));
    ASSERT_EQ(c.images().size(), 2);
    const QMutexLocker locked(lock.get());
    // An empty list would let the loop pass without a single file having been read.
    ASSERT_FALSE(readers->isEmpty());
    for (QThread* reader : std::as_const(*readers))
        EXPECT_NE(reader, QCoreApplication::instance()->thread());
}

TEST_F(TodayComposerTest, ADropWithoutPicturesTellsSoAndKeepsTheDraft)
{
    TodayComposer& c = make();
    c.appendImages(pictures_(1));
    const QString text = pictures.filePath(u"notes.txt"_qs);
    writeFile(text, QByteArray("plain words"));
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(text)});
    // The drop is accepted although it holds only a text file, because that comes out during
    // reading. The result is a message, and the picture added before stays. An empty drop is
    // refused at once, as the last check shows.
    ASSERT_TRUE(c.handleDrop(ItemProvider::fromDrop(drop)));
    ASSERT_TRUE(waitUntil([&] { return !c.isReceivingImages(); }));
    EXPECT_EQ(toastMessage(), u"没有可添加的图片。"_qs);
    EXPECT_EQ(c.images(), pictures_(1));
    EXPECT_FALSE(c.isReceivingImages());
    EXPECT_FALSE(c.handleDrop({}));
}

TEST_F(TodayComposerTest, TheVoiceButtonDrivesTheSharedRecorderAndLeavesTheDraft)
{
    TodayComposer& c = make();
    const qsizetype before = notes().size();
    // A draft with text and pictures is in place first, so the end of the test can show that a
    // recording becomes a note of its own and takes nothing from it.
    type(u"草稿"_qs);
    c.appendImages(pictures_(2));
    EXPECT_EQ(c.voiceButton()->accessibleName(), u"语音输入"_qs);
    c.voiceButton()->click();
    settle();
    ASSERT_TRUE(voice->isRecording());
    EXPECT_EQ(c.voiceButton()->accessibleName(), u"停止录音"_qs);
    // Five seconds on the manual clock are what the recording text shows as 0:00:05.
    advance(5, 1);
    EXPECT_EQ(c.recordingText(), u"正在录音 0:00:05"_qs);

    c.voiceButton()->click();
    // Both kinds of time have to move. Waiting runs the event loop, which delivers the recorder's
    // queued signal, and each try also pushes the manual clock on by a quarter of a second for
    // work that is timed by it.
    ASSERT_TRUE(waitUntil([&] {
        advance(0.25);
        return notes().size() == before + 1;
    }));
    EXPECT_FALSE(voice->isRecording());
    EXPECT_EQ(notes().front().sourceKind, MemorySourceKind::voice);
    EXPECT_EQ(c.recordingText(), QString());
    EXPECT_EQ(c.text(), u"草稿"_qs);
    EXPECT_EQ(c.images(), pictures_(2));
}

TEST_F(TodayComposerTest, ARefusingStoreKeepsTheDraftAndSaysSo)
{
    TodayComposer& c = make();
    type(u"很长的一段话，值得自动打标签的那种长度"_qs);
    c.appendImages(pictures_(1));
    ASSERT_TRUE(QDir().mkpath(home.root() + u"/Pinwharf"_qs));
    // A notes file that cannot be parsed makes the store refuse changes once it has reloaded. The
    // reload runs in the background, so the test waits for it before going on.
    ASSERT_TRUE(writeFileAtomically(home.root() + u"/Pinwharf/notes.json"_qs, QByteArray("{ not json")));
    store->reloadIfNotesFileChanged(true);
    ASSERT_TRUE(waitUntil([&] { return !store->isDiskLoadRunning(); }));
    settle();
    // The rest of the test means something only if the store really refuses.
    ASSERT_FALSE(store->canMutateNotes());
    const qsizetype before = notes().size();

    c.editor()->setFocus();
    // A plain Return in the editor submits, so this takes the same path as a user's key press and
    // not a direct call.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_qs);
    QApplication::sendEvent(c.editor(), &press);
    settle();
    EXPECT_EQ(notes().size(), before);
    // Checked with ASSERT because the next line reads the optional. The message shown must be the
    // store's own reason.
    ASSERT_TRUE(store->localPersistenceError());
    EXPECT_EQ(toastMessage(), *store->localPersistenceError()) << "why, not \"try again later\"";
    EXPECT_EQ(c.text(), u"很长的一段话，值得自动打标签的那种长度"_qs);
    EXPECT_EQ(c.images(), pictures_(1));
    // Long enough for tagging to start after a successful save, as in the tagging test; nothing
    // may start for a note that was not saved.
    advance(61, 1);
    EXPECT_TRUE(workflows->taggingStarted.empty());
}

TEST_F(TodayComposerTest, TheBorderLightsUpWhileFocusedWithTheHoverMotion)
{
    TodayComposer& c = make();
    c.editor()->clearFocus();
    settle();
    // Lets a fade left from the earlier focus change run out, so the loop starts from zero.
    clock.advance(0.2);
    EXPECT_EQ(c.highlightAmount(), 0);
    for (const MotionProbe& t : kHoverMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "ease-out");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        c.editor()->setFocus();
        settle();
        ASSERT_TRUE(c.isFocused());
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(c.highlightAmount(), 0, 1)) << c.highlightAmount();
        // Together with the first advance this lands exactly on the end of the motion. Losing the
        // focus runs the same way back to zero, ready for the next pass.
        clock.advance(t.end - t.mid);
        EXPECT_EQ(c.highlightAmount(), 1);
        c.editor()->clearFocus();
        settle();
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(c.highlightAmount(), 0, 1)) << c.highlightAmount();
        clock.advance(t.end - t.mid);
        EXPECT_EQ(c.highlightAmount(), 0);
    }
    // Shared by the whole process, so it is put back before the drag part and for later tests.
    DesignEnvironment::setReduceMotion(false);

    // A drag over the card switches the border at once: only focus moves it.
    QMimeData images;
    // The drag event keeps only a pointer to this data, so it must live until the event has been
    // handled.
    images.setUrls({QUrl::fromLocalFile(pictureFiles(1).front())});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &images, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&c, &enter);
    ASSERT_TRUE(c.isImageDropTargeted());
    // The clock has not moved since the drag entered, so a value of 1 here, and of 0 after the
    // leave, can only come from a direct switch.
    EXPECT_EQ(c.highlightAmount(), 1);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&c, &leave);
    EXPECT_EQ(c.highlightAmount(), 0);
}

} // namespace
} // namespace pinwharf::test
