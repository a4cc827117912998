/*
 * Tests the memo editor inside a live capture view: which keys submit, how pastes are split into
 * text and attachments, and when the typed text reaches the capture store. Keys go to the editor,
 * which writes the draft to the store at once or, for long texts, after a pause on the manual
 * clock. Return hands the editor's text over to be saved as a note. A counter on the store's
 * textChanged signal exposes writes that the final text alone would not show.
 */
#include "floating_capture/FloatingCaptureFixture.h"

#include "ui/capture/FloatingMemoTextEditor.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtWidgets/QApplication>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class MemoEditorTest : public FloatingCaptureFixture {
protected:
    UnifiedCaptureView* view = nullptr;
    FloatingMemoTextView* editor = nullptr;
    // Counts changes from both sides, the editor's writes and the store's own, so a test has to
    // allow for each setText() and each clear on submit.
    int storeTextWrites = 0;

    void SetUp() override
    {
        view = &makeView();
        editor = view->memoTextView();
        ASSERT_TRUE(editor->hasFocus());
        QObject::connect(&capture, &FloatingCaptureStore::textChanged, [this] { ++storeTextWrites; });
    }

    // The events carry no text, so the editor must act on the key code and modifiers alone. Press
    // and release share the repeat flag, and settle() lets a submit finish before the caller
    // checks.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, k, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, k, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(editor, &release);
        settle();
    }
    /// The draft set from outside and shown in the editor, caret at the end.
    void startWith(const QString& text)
    {
        capture.setText(text);
        settle();
        // A failed ASSERT_ leaves only this helper; the calling test goes on.
        ASSERT_EQ(editor->text(), text);
        editor->moveCursor(QTextCursor::End);
        // Reset last, so the setup's own write is not counted.
        storeTextWrites = 0;
    }
};

TEST_F(MemoEditorTest, ReturnSubmitsAndShiftReturnBreaksTheLine)
{
    // An empty editor: the submit is refused and nothing changes.
    key(Qt::Key_Return);
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_EQ(editor->text(), QString());
    EXPECT_FALSE(view->visibleFeedback().has_value());

    type(editor, QStringLiteral("第一行"));
    key(Qt::Key_Return, Qt::ShiftModifier);
    type(editor, QStringLiteral("第二行"));
    EXPECT_EQ(capture.text(), QStringLiteral("第一行\n第二行"));
    EXPECT_TRUE(notes().isEmpty());

    // The keypad's Enter arrives as a different key with its own modifier, and must submit as
    // Return does.
    key(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(notes().size(), 1);
    EXPECT_EQ(bodyOf(notes().front()), QStringLiteral("第一行\n第二行"));
    EXPECT_EQ(editor->text(), QString());
    EXPECT_EQ(view->visibleFeedback(), CaptureFeedback::of(CaptureFeedback::Kind::memo));
    EXPECT_TRUE(editor->hasFocus());
}

TEST_F(MemoEditorTest, HeldReturnSubmitsOnceAndAddsNoLines)
{
    type(editor, QStringLiteral("一"));
    key(Qt::Key_Return);
    type(editor, QStringLiteral("二"));
    // A held key sends repeats after the note is saved. They must neither submit the newly typed
    // text as a second note nor add line breaks to it.
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_EQ(notes().size(), 1);
    EXPECT_EQ(capture.text(), QStringLiteral("二"));
    EXPECT_EQ(editor->text(), QStringLiteral("二"));
}

TEST_F(MemoEditorTest, ReturnDuringACompositionOnlyCommitsIt)
{
    // Starts a composition with uncommitted text. The Return that follows belongs to the input
    // method, so it turns that text into content without saving a note.
    QInputMethodEvent preedit(QStringLiteral("zhong"), {});
    QApplication::sendEvent(editor, &preedit);
    ASSERT_TRUE(editor->hasMarkedText());
    key(Qt::Key_Return);
    EXPECT_FALSE(editor->hasMarkedText());
    EXPECT_EQ(editor->text(), QStringLiteral("zhong"));
    EXPECT_EQ(capture.text(), QStringLiteral("zhong"));
    EXPECT_TRUE(notes().isEmpty());
}

TEST_F(MemoEditorTest, PastesTakeImagesAsAttachmentsAndTextAsPlainText)
{
    const QByteArray png = pngOfSize(3, 2);
    const auto clipboardWith = [](std::initializer_list<std::pair<const char*, QByteArray>> formats) {
        auto* data = new QMimeData;
        for (const auto& [type, bytes] : formats)
            data->setData(QString::fromLatin1(type), bytes);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
    };

    clipboardWith({{"image/png", png}, {"text/plain", "说明文字"}});
    key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(capture.attachments().isEmpty()) << "Ctrl+Shift+V is the main window's, not a paste";
    EXPECT_EQ(editor->text(), QString());

    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(capture.attachments().size(), 1);
    // The attachment holds the clipboard's bytes exactly, so the image was not decoded and encoded
    // again.
    EXPECT_EQ(capture.attachments().front().data, png);
    EXPECT_EQ(capture.attachments().front().filename, QStringLiteral("clipboard-image.png"));
    EXPECT_EQ(capture.attachments().front().contentType, QStringLiteral("image/png"));
    EXPECT_EQ(editor->text(), QString()) << "the text beside the image is not inserted";
    EXPECT_EQ(view->visibleFeedback(), CaptureFeedback::of(CaptureFeedback::Kind::attachment));

    clipboardWith({{"text/html", "<b>粗体</b> 与&nbsp;空格"}, {"text/plain", QStringLiteral("粗体 与\u00a0空格").toUtf8()}});
    key(Qt::Key_Insert, Qt::ShiftModifier);
    // Qt's toPlainText() turns a no-break space into an ordinary one, so a draft read that way
    // would fail this check.
    EXPECT_EQ(capture.text(), QStringLiteral("粗体 与\u00a0空格"));
    editor->selectAll();
    clipboardWith({{"text/html", "<i>x</i>"}, {"text/plain", "纯文本"}});
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(capture.text(), QStringLiteral("纯文本"));
    // A single undo must bring back the selection that the paste replaced.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(capture.text(), QStringLiteral("粗体 与\u00a0空格")) << "a paste is undone like typing";
    EXPECT_EQ(capture.attachments().size(), 1);
}

TEST_F(MemoEditorTest, LongTextsAreWrittenAfterAPauseAndAtOnceOnLeaving)
{
    startWith(QString(3998, u'a'));
    type(editor, QStringLiteral("b"));
    EXPECT_EQ(capture.text().size(), 3999) << "below 4000 units every key writes";

    // This key makes the text 4000 units long, so the write now waits for a pause of 0.05 seconds.
    // When "d" comes 0.03 seconds later the wait starts again: after another 0.03 nothing is
    // written, and 0.02 more completes it. The two writes counted are "b" at once and "c" with "d"
    // together.
    type(editor, QStringLiteral("c"));
    EXPECT_EQ(capture.text().size(), 3999);
    advance(0.03);
    type(editor, QStringLiteral("d"));
    advance(0.03);
    EXPECT_EQ(capture.text().size(), 3999) << "each key restarts the wait";
    advance(0.02);
    EXPECT_EQ(capture.text(), QString(3998, u'a') + QStringLiteral("bcd"));
    EXPECT_EQ(storeTextWrites, 2);

    type(editor, QStringLiteral("e"));
    view->modeControl()->setFocus();
    settle();
    EXPECT_EQ(capture.text(), QString(3998, u'a') + QStringLiteral("bcde")) << "leaving the editor flushes";
    // Lets the old wait run out, to show that the flush cancelled it and no second write follows.
    advance(0.05);
    EXPECT_EQ(storeTextWrites, 3);
}

TEST_F(MemoEditorTest, AnAcceptedSubmitDropsThePendingWrite)
{
    startWith(QString(4000, u'x'));
    type(editor, QStringLiteral("!"));
    // The store still holds 4000 units while the editor has 4001, so submitting the store's copy
    // would lose the last character.
    key(Qt::Key_Return);
    ASSERT_EQ(notes().size(), 1);
    EXPECT_EQ(bodyOf(notes().front()), QString(4000, u'x') + u'!') << "the editor submits its own newer text";
    // Twice the pause. A write left pending would put the saved text back as a new draft.
    advance(0.1);
    EXPECT_EQ(capture.text(), QString());
    EXPECT_EQ(editor->text(), QString());
}

TEST_F(MemoEditorTest, ClosingTheViewDropsThePendingWrite)
{
    startWith(QString(4000, u'x'));
    type(editor, QStringLiteral("?"));
    // Destroys the view, so view and editor must not be used after this. The unwritten "?" is lost
    // with it and the store keeps its older text.
    views.clear();
    advance(0.1);
    EXPECT_EQ(capture.text(), QString(4000, u'x'));
    EXPECT_EQ(storeTextWrites, 0);
}

TEST_F(MemoEditorTest, TheEditorNeverEchoesTheStoreBack)
{
    capture.setText(QStringLiteral("链接里的文字"));
    settle();
    EXPECT_EQ(editor->text(), QStringLiteral("链接里的文字"));
    // The one change is the setText() above; an editor that wrote the shown text back would make
    // it two.
    EXPECT_EQ(storeTextWrites, 1);

    editor->moveCursor(QTextCursor::End);
    key(Qt::Key_Return);
    ASSERT_EQ(notes().size(), 1);
    EXPECT_EQ(storeTextWrites, 2) << "only the store's own clear";
    advance(1.5);
    EXPECT_EQ(storeTextWrites, 2);
}

TEST_F(MemoEditorTest, AnEditorOfASavedDraftWritesAndSubmitsNothing)
{
    type(editor, QStringLiteral("旧"));
    // The other host saves the draft; this editor has not been refreshed yet.
    ASSERT_TRUE(capture.submit(capture.text(), capture.draftRevision(),
                               [&](const QString& t, const QList<NoteAttachment>& a) { return view->saveMemo(t, a); }));
    // Read after the submit, so that the store's own clear is not counted. There is no settle()
    // before the typing, because running the event loop could refresh the editor and leave no
    // stale draft to test.
    const int writes = storeTextWrites;
    type(editor, QStringLiteral("稿"));
    key(Qt::Key_Return);
    EXPECT_EQ(storeTextWrites, writes);
    EXPECT_EQ(capture.text(), QString());
    EXPECT_EQ(notes().size(), 1);
}

} // namespace
