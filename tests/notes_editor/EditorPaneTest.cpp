/*
 * Drives the editor pane over a real store and checks what the user sees together with what ends
 * up stored. Clicks, typed text, input method events and drops go in through the widgets; the
 * results are read from the view model's draft, the store, the toasts and the pane's child
 * widgets. Several tests swap the pane's component factories to record how rows and tiles are
 * built. Saving and animation depend on the manual clock, so a test has to advance it before it
 * looks for a saved text or a finished motion.
 */
#include "EditorPaneFixture.h"
#include "support/MotionProbe.h"

#include "app/NoteChangeRefusal.h"
#include "ui/editor/InteractiveRichTextView.h"
#include "ui/editor/StationPasteboardImages.h"
#include "ui/markdown/MarkdownNoteContent.h"
#include "ui/notes/attachments/NoteAttachmentPreview.h"
#include "ui/notes/attachments/VoiceNotePlayback.h"
#include "ui/notes/editor/AIInkRevealOverlay.h"
#include "ui/notes/editor/AIInkRevealView.h"
#include "ui/notes/editor/EditorBackButton.h"
#include "ui/notes/editor/EditorFormatBar.h"
#include "ui/notes/editor/NoteEditorActions.h"
#include "ui/notes/editor/RichTextControlBar.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QUrl>
#include <QtWidgets/QLabel>
#include <QtGui/QDropEvent>
#include <QtGui/QWindow>
#include <QtGui/QImage>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>

namespace pinwharf::test {
namespace {

class EditorPane : public EditorPaneFixture {
protected:
    // Looked up on each call, and valid only after openPane().
    InteractiveRichTextView& view() { return *pane->editor()->textView(); }

    /// Types `text` at the end of the editor, as the keyboard would.
    void typeAtEnd(const QString& text)
    {
        // The empty range at the end of the text is a plain caret, so the insertion replaces
        // nothing.
        view().setSelectedRange({int(view().plainString().size()), 0});
        view().insertTypedText(text);
    }
    // Reads the body held by the store, which lags behind the editor until the draft has been
    // saved.
    [[nodiscard]] QString storedString(const QUuid& id) { return storedText(id).string(); }
};

// ---- Back button ---------------------------------------------------------------------------------------

TEST_F(EditorPane, BackButtonTitlesAndTheCounterEachOriginGrows)
{
    openPage({note(QStringLiteral("a"), QStringLiteral("正文"))});
    openPane();
    EXPECT_FALSE(pane->backButton()->isVisible());

    struct Case {
        NoteOpenOrigin origin;
        const char* title;
        // By how much one click must raise the store's request counters. Origins with two zeros
        // return without asking the main window for anything.
        qint64 today;
        qint64 memory;
    };
    const Case cases[] = {
        {NoteOpenOrigin::today, "返回今日", 1, 0},
        {NoteOpenOrigin::memoryReview, "返回时间回顾", 0, 1},
        {NoteOpenOrigin::personalMemory, "返回记忆", 0, 1},
        {NoteOpenOrigin::notes, "返回随手记", 0, 0},
        {NoteOpenOrigin::imageFeed, "返回图片整理", 0, 0},
    };
    for (const Case& c : cases) {
        model->setReturnOrigin(c.origin);
        ASSERT_TRUE(pane->backButton()->isVisible()) << c.title;
        EXPECT_EQ(pane->backButton()->text(), QString::fromUtf8(c.title));

        // The counters keep growing from case to case, so each case compares with the values just
        // before its click.
        const qint64 today = store->returnToTodayRequest(), memory = store->returnToMemoryRequest();
        // The origin is cleared before the main window hears the request.
        std::vector<bool> originClearedWhenAsked;
        auto check = [&] { originClearedWhenAsked.push_back(!model->returnOrigin().has_value()); };
        auto a = QObject::connect(store.get(), &NoteStore::returnToTodayRequestChanged, check);
        auto b = QObject::connect(store.get(), &NoteStore::returnToMemoryRequestChanged, check);
        pane->backButton()->click();
        // The handlers refer to locals of this pass and must be gone before it ends.
        QObject::disconnect(a);
        QObject::disconnect(b);

        EXPECT_EQ(store->returnToTodayRequest() - today, c.today) << c.title;
        EXPECT_EQ(store->returnToMemoryRequest() - memory, c.memory) << c.title;
        // The vector's length is checked along with its values: one notification for the first
        // three origins, none for the last two, and each one sent with the origin already cleared.
        EXPECT_EQ(originClearedWhenAsked, std::vector<bool>(size_t(c.today + c.memory), true)) << c.title;
        EXPECT_FALSE(model->returnOrigin().has_value());
        EXPECT_FALSE(pane->backButton()->isVisible()) << c.title;
    }

    // Without an origin the action does nothing.
    pane->actions().returnToOrigin();
    // These are the sums over the cases above, 1 for today and 1 + 1 for memory, so the extra call
    // has added nothing.
    EXPECT_EQ(store->returnToTodayRequest(), 1);
    EXPECT_EQ(store->returnToMemoryRequest(), 2);
}

TEST_F(EditorPane, OpenRequestsShowTheBackButtonExceptFromTheNotesPage)
{
    const NoteRecord first = note(QStringLiteral("a"), QStringLiteral("一"));
    const NoteRecord second = note(QStringLiteral("b"), QStringLiteral("二"), 900);
    openPage({first, second});
    openPane();

    store->requestOpenNote(second.id, NoteOpenOrigin::today);
    // requestOpenNote() leaves a request in the store; the model acts on it when told to, which
    // the test does by hand.
    model->consumePendingOpenRequest();
    settle();
    EXPECT_TRUE(pane->backButton()->isVisible());
    EXPECT_EQ(pane->backButton()->text(), QStringLiteral("返回今日"));

    // An origin of notes set directly on the model does show a button, as the test above checks.
    // Coming from an open request it must show none, and must also remove the one left by the
    // earlier request.
    store->requestOpenNote(first.id, NoteOpenOrigin::notes);
    model->consumePendingOpenRequest();
    settle();
    EXPECT_FALSE(pane->backButton()->isVisible());
}

// ---- Format bar ----------------------------------------------------------------------------------------

TEST_F(EditorPane, EachPressIsANewCommandSoTheSameActionAppliesTwice)
{
    openPage({note(QStringLiteral("a"), QStringLiteral("粗体字"))});
    openPane();
    view().setSelectedRange({0, 3});
    FormatBarButton* bold = pane->formatBar()->bar()->button(RichTextFormatAction::bold);

    bold->click();
    const std::optional<RichTextFormatCommand> first = model->formatCommand();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->action, RichTextFormatAction::bold);
    // The selection is set again so that the format is read from the formatted characters and the
    // second press works on the same three.
    view().setSelectedRange({0, 3});
    EXPECT_TRUE(view().textCursor().charFormat().fontWeight() > QFont::Medium);

    bold->click();
    const std::optional<RichTextFormatCommand> second = model->formatCommand();
    ASSERT_TRUE(second);
    // The action is the same both times, so the id is what sets the second press apart from the
    // first. Without a new id the repeat could not be told from a command already carried out, and
    // bold would stay on.
    EXPECT_NE(second->id, first->id);
    view().setSelectedRange({0, 3});
    EXPECT_FALSE(view().textCursor().charFormat().fontWeight() > QFont::Medium);
    // Formatting is an edit of the draft like typing.
    EXPECT_TRUE(model->desktopDraft().needsSave);
}

TEST_F(EditorPane, FormatBarIsShownButDisabledInThePreview)
{
    openPage({note(QStringLiteral("a"), QStringLiteral("正文"))});
    openPane();
    EXPECT_TRUE(pane->formatBar()->isEnabled());
    pane->modeButton()->click();
    ASSERT_TRUE(model->desktopShowsMarkdownPreview());
    EXPECT_TRUE(pane->formatBar()->isVisible());
    EXPECT_FALSE(pane->formatBar()->isEnabled());
    const std::optional<RichTextFormatCommand> before = model->formatCommand();
    // click() on a disabled button does nothing. The menu entry below is triggered directly,
    // without a press on the bar, so it is a second way in that must also leave the last command
    // as it was.
    pane->formatBar()->bar()->button(RichTextFormatAction::bold)->click();
    pane->formatBar()->bar()->paragraphStyleMenu()->actions().at(0)->trigger();
    EXPECT_EQ(model->formatCommand(), before);

    pane->modeButton()->click();
    EXPECT_TRUE(pane->formatBar()->isEnabled());
}

TEST_F(EditorPane, ABodyThatCannotBeReadIsShownReadOnlyWithWhy)
{
    NoteRecord foreign = note(QStringLiteral("别处来的"));
    // These bytes were not written by richTextData(), which encodes the bodies of the other notes
    // here, so the model has to report the body as unreadable instead of showing it as empty.
    foreign.richTextData = QByteArray("\x01\x02 written by another program");
    openPage({foreign, note(QStringLiteral("b"), QStringLiteral("正文"), 900)});
    openPane();
    ASSERT_TRUE(model->loadedBodyIsUnreadable());
    EXPECT_TRUE(pane->editor()->textView()->isReadOnly());
    EXPECT_FALSE(pane->formatBar()->isEnabled());
    EXPECT_TRUE(pane->unreadableNotice()->isVisible());
    EXPECT_EQ(pane->unreadableNotice()->text(), unreadableNoteBodyMessage());

    // Moving to a readable note must lift everything the unreadable one imposed: the read-only
    // editor, the disabled bar and the notice.
    store->setSelectedNoteID(store->notes().at(1).id);
    settle();
    EXPECT_FALSE(pane->editor()->textView()->isReadOnly());
    EXPECT_TRUE(pane->formatBar()->isEnabled());
    EXPECT_FALSE(pane->unreadableNotice()->isVisible());
}

// Walks one pane from wide to narrow and back, since the bar has to change its form on a resize
// and not just when it is built.
TEST_F(EditorPane, NarrowPaneScrollsTheFormatBarWideOneShowsItWhole)
{
    openPage({note(QStringLiteral("a"), QStringLiteral("正文"))});
    openPane(noteEditorPaneComponents(), {900, 500});
    EXPECT_EQ(pane->formatBar()->variant(), EditorFormatBar::Variant::fixed);
    pane->resize(300, 500);
    settle();
    EXPECT_EQ(pane->formatBar()->variant(), EditorFormatBar::Variant::scrolling);
    // The back button keeps its size; the bar, too wide to sit beside it, takes the row's whole width on a line
    // of its own under it.
    model->setReturnOrigin(NoteOpenOrigin::memoryReview);
    settle();
    EXPECT_EQ(pane->backButton()->width(), pane->backButton()->sizeHint().width());
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so a
    // bar that starts directly under the button passes.
    EXPECT_GE(pane->formatBar()->y(), pane->backButton()->geometry().bottom());
    // With the pane 300 wide, the capsule has to be exactly 264 wide.
    EXPECT_EQ(pane->formatBar()->capsuleRect().width(), 300 - 36);
    // Where both fit, they share the line again.
    pane->resize(900, 500);
    settle();
    EXPECT_EQ(pane->formatBar()->variant(), EditorFormatBar::Variant::fixed);
    EXPECT_LT(pane->formatBar()->y(), pane->backButton()->geometry().bottom());
    EXPECT_GT(pane->formatBar()->x(), pane->backButton()->geometry().right());
}

// ---- Typing and the preview ----------------------------------------------------------------------------

TEST_F(EditorPane, TypingKeepsOneHandleOnTheLiveDocumentAndRebuildsNothing)
{
    // One recording and one PDF give the pane both a voice row and a tile, so a rebuild of either
    // list would be noticed.
    NoteRecord n = note(QStringLiteral("a"), QStringLiteral("正文"));
    n.attachments = {NoteAttachment{QUuid::createUuid(), QStringLiteral("v.m4a"), QStringLiteral("audio/mp4"),
                                    QByteArray("x"), std::nullopt},
                     NoteAttachment{QUuid::createUuid(), QStringLiteral("f.pdf"), QStringLiteral("application/pdf"),
                                    QByteArray("%PDF"), std::nullopt}};
    openPage({n});
    openPane();
    const QList<QWidget*> rows = pane->voiceRows();
    const QList<QWidget*> tiles = pane->attachmentTiles();
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(tiles.size(), 1);
    // Taken before the typing starts: keystrokes must leave this revision alone, although the text
    // changes.
    const quint64 revision = model->draftTextRevision();

    typeAtEnd(QStringLiteral("一"));
    const auto handle = model->desktopDraft().editedStorage;
    ASSERT_TRUE(handle);
    typeAtEnd(QStringLiteral("二"));
    // Compares the handle itself, not its text: the second keystroke must go on using the one made
    // by the first.
    EXPECT_EQ(model->desktopDraft().editedStorage, handle);
    // The handle reads the document as it is now: no copy was taken per keystroke.
    typeAtEnd(QStringLiteral("三"));
    EXPECT_EQ(handle->string(), QStringLiteral("正文一二三"));
    EXPECT_EQ(model->draftTextRevision(), revision);
    // The lists hold widget pointers, so equality means the very same widgets are still in place,
    // not similar new ones.
    EXPECT_EQ(pane->voiceRows(), rows);
    EXPECT_EQ(pane->attachmentTiles(), tiles);
    // Loading the text into the editor afresh would have emptied the undo history.
    EXPECT_TRUE(view().document()->isUndoAvailable());

    // One save, 1.2 s after the last keystroke, with everything typed.
    advance(1.1);
    // At 1.1 s the save is still due, so the store has the old body. The next 0.2 s bring the
    // total to 1.3 s, past the 1.2 s delay.
    EXPECT_EQ(storedString(n.id), QStringLiteral("正文"));
    advance(0.2);
    EXPECT_EQ(storedString(n.id), QStringLiteral("正文一二三"));
    EXPECT_FALSE(model->desktopDraft().needsSave);
}

TEST_F(EditorPane, ACompositionHoldsTheSaveBackUntilItIsCommitted)
{
    const NoteRecord n = note(QStringLiteral("a"), QStringLiteral("你好"));
    openPage({n});
    openPane();
    typeAtEnd(QStringLiteral("，"));
    // A preedit string without a commit string is text still being composed: the editor shows it,
    // but it is not yet part of the document.
    QInputMethodEvent compose(QStringLiteral("shi"), {});
    QCoreApplication::sendEvent(&view(), &compose);
    ASSERT_TRUE(view().hasMarkedText());
    // Far longer than the autosave delay. Even the comma typed before the composition has to wait,
    // because the draft is held back as a whole.
    advance(3);
    EXPECT_EQ(storedString(n.id), QStringLiteral("你好"));

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("是"));
    QCoreApplication::sendEvent(&view(), &commit);
    // Counted from the commit, this is just over the 1.2 s delay. The stored text has the
    // committed character and nothing of the "shi" that was being composed.
    advance(1.3);
    EXPECT_EQ(storedString(n.id), QStringLiteral("你好，是"));
}

TEST_F(EditorPane, EnteringThePreviewSavesAtOnceAndLeavingSavesNothing)
{
    const NoteRecord n = note(QStringLiteral("a"), QStringLiteral("第一行"));
    openPage({n});
    openPane();
    typeAtEnd(QStringLiteral("\n第二行"));
    ASSERT_TRUE(model->desktopDraft().needsSave);
    // Shows that the text is still unsaved at this point, so the save found after the click must
    // come from the switch of mode.
    EXPECT_EQ(storedString(n.id), QStringLiteral("第一行"));

    pane->modeButton()->click();
    settle();
    // Saved without waiting for the autosave, and the preview shows what was typed.
    EXPECT_EQ(storedString(n.id), QStringLiteral("第一行\n第二行"));
    EXPECT_FALSE(model->desktopDraft().needsSave);
    EXPECT_EQ(model->draftText().string(), QStringLiteral("第一行\n第二行"));
    EXPECT_TRUE(pane->showsPreview());
    // The text has no Markdown in it, so the rich text preview is used and not the Markdown one.
    ASSERT_EQ(pane->previewContent(), pane->richTextPreview());
    EXPECT_EQ(pane->richTextPreview()->toPlainText(), QStringLiteral("第一行\n第二行"));
    EXPECT_EQ(pane->modeButton()->text(), QStringLiteral("编辑"));
    EXPECT_EQ(pane->modeButton()->symbol(), QStringLiteral("pencil"));

    // Both revisions are read after the save made on entering, so that save does not count against
    // the way back.
    const qint64 revision = store->notesRevision();
    const qint64 localRevision = store->localRevision();
    pane->modeButton()->click();
    // Longer than the autosave delay, so that a save merely put off by leaving the preview would
    // show up in the revisions too.
    advance(2);
    EXPECT_EQ(store->notesRevision(), revision);
    EXPECT_EQ(store->localRevision(), localRevision);
    EXPECT_FALSE(pane->showsPreview());
    EXPECT_EQ(pane->modeButton()->text(), QStringLiteral("预览"));
    // The editor was not reloaded for the round trip: its undo history is still there.
    EXPECT_EQ(view().plainString(), QStringLiteral("第一行\n第二行"));
    EXPECT_TRUE(view().document()->isUndoAvailable());
    EXPECT_FALSE(toasts.currentMessage().has_value());
}

// Entering the preview saves a draft that was edited; without an edit there must be no write, as a
// write could give the note a new date and change its place among the others.
TEST_F(EditorPane, ThePreviewOfAnUneditedNoteChangesNothingInTheStore)
{
    const NoteRecord n = note(QStringLiteral("a"), QStringLiteral("正文"));
    openPage({n});
    openPane();
    const qint64 revision = store->notesRevision();
    pane->modeButton()->click();
    pane->modeButton()->click();
    advance(2);
    EXPECT_EQ(store->notesRevision(), revision);
    // The date is still the 1000 given by note().
    EXPECT_EQ(store->noteByID(n.id)->syncUpdatedAt, n.syncUpdatedAt);
}

TEST_F(EditorPane, MarkdownNotesOpenInTheMarkdownPreviewPlainOnesInTheEditor)
{
    const NoteRecord markdown = note(QStringLiteral("md"), QStringLiteral("# 计划\n\n- 买菜\n- 跑步"), 2000);
    const NoteRecord plain = note(QStringLiteral("plain"), QStringLiteral("只是一句话"), 1000);
    openPage({markdown, plain});
    openPane();
    ASSERT_EQ(loadedID(), markdown.id);
    EXPECT_TRUE(pane->showsPreview());
    // Compares widgets: the preview area must currently hold the Markdown view.
    ASSERT_EQ(pane->previewContent(), pane->markdownPreview());
    EXPECT_TRUE(pane->markdownPreview()->document().containsMarkdown);
    EXPECT_FALSE(pane->formatBar()->isEnabled());

    store->setSelectedNoteID(plain.id);
    settle();
    EXPECT_EQ(loadedID(), plain.id);
    // The preview mode belongs to the note that was left. The plain note has to open in the editor
    // even though the pane was showing a preview a moment ago.
    EXPECT_FALSE(pane->showsPreview());
    EXPECT_EQ(view().plainString(), QStringLiteral("只是一句话"));

    // The plain note in the preview: its rich text, read-only.
    pane->modeButton()->click();
    ASSERT_EQ(pane->previewContent(), pane->richTextPreview());
    EXPECT_TRUE(pane->richTextPreview()->isReadOnly());
    EXPECT_EQ(pane->richTextPreview()->toPlainText(), QStringLiteral("只是一句话"));
}

// ---- Attachments and voice recordings ------------------------------------------------------------------

NoteAttachment attachment(const QString& name, const QString& type, QByteArray data = QByteArray("bytes"))
{
    // The default bytes are no real image or sound. That is enough for tests about ids, order and
    // types, which do not look at a decoded picture.
    return NoteAttachment{QUuid::createUuid(), name, type, std::move(data), std::nullopt};
}

// What the pane passed to the voice factory for one row, kept so that a test can check the
// arguments without reading them back from the widget.
struct VoiceCall {
    QUuid attachmentID;
    Date recordedAt;
    // Empty when the pane has no length for this particular recording.
    std::optional<double> duration;
};

// Uses two notes because the length is stored on the note, not on the recording: it can be given
// to a row only when there is a single recording it could belong to.
TEST_F(EditorPane, RecordingsAndOtherAttachmentsGoToTheirOwnRowsInOrder)
{
    NoteRecord n = note(QStringLiteral("a"), QStringLiteral("正文"));
    const NoteAttachment voiceA = attachment(QStringLiteral("a.m4a"), QStringLiteral("audio/mp4"));
    const NoteAttachment image = attachment(QStringLiteral("p.png"), QStringLiteral("image/png"));
    // An upper-case type still counts as a recording here, so this one must go to the voice rows.
    // The types are mixed on purpose, voice, image, voice, PDF, to show that each list keeps the
    // note's order.
    const NoteAttachment voiceB = attachment(QStringLiteral("b.m4a"), QStringLiteral("AUDIO/MP4"));
    const NoteAttachment pdf = attachment(QStringLiteral("d.pdf"), QStringLiteral("application/pdf"));
    n.attachments = {voiceA, image, voiceB, pdf};
    n.audioDuration = 42.0;
    NoteRecord single = note(QStringLiteral("b"), QStringLiteral("一条录音"), 900);
    const NoteAttachment only = attachment(QStringLiteral("c.m4a"), QStringLiteral("audio/x-m4a"));
    single.attachments = {only};
    single.audioDuration = 42.0;
    openPage({n, single});

    std::vector<VoiceCall> voiceCalls;
    QList<QUuid> tileIDs;
    NoteEditorPaneComponents components = noteEditorPaneComponents();
    // The replacement factories record the call and then build real widgets, so layout and
    // visibility can still be checked. They must be set before openPane(), which takes the
    // components when it builds the pane.
    components.voicePlayback = [&](const NoteAttachment& a, Date at, std::optional<double> duration, QWidget* parent) {
        voiceCalls.push_back({a.id, at, duration});
        return new VoiceNotePlayback(a, at, duration, {}, Clock::shared(), parent);
    };
    components.attachmentTile = [&](const NoteAttachment& a, AttachmentTileActions actions, QWidget* parent) {
        tileIDs.append(a.id);
        return makeNoteAttachmentPreview(a, std::move(actions), parent);
    };
    openPane(components);

    // Two recordings: neither gets the note's length.
    ASSERT_EQ(voiceCalls.size(), 2u);
    EXPECT_EQ(voiceCalls[0].attachmentID, voiceA.id);
    EXPECT_EQ(voiceCalls[1].attachmentID, voiceB.id);
    // note() uses 1000 for both the creation and the update date, so this checks that the note's
    // time is passed on, not which of the two it is.
    EXPECT_EQ(voiceCalls[0].recordedAt, Date(1000));
    EXPECT_FALSE(voiceCalls[0].duration || voiceCalls[1].duration);
    EXPECT_EQ(tileIDs, (QList<QUuid>{image.id, pdf.id}));
    EXPECT_TRUE(pane->voiceSection()->isVisible());
    for (QWidget* row : pane->voiceRows())
        EXPECT_LE(row->width(), NoteEditorPane::kVoiceListMaximumWidth);

    // One recording: the note's length is the recording's.
    voiceCalls.clear();
    tileIDs.clear();
    store->setSelectedNoteID(single.id);
    settle();
    ASSERT_EQ(voiceCalls.size(), 1u);
    EXPECT_EQ(voiceCalls[0].duration, std::optional<double>(42.0));
    EXPECT_TRUE(tileIDs.isEmpty());
    // isVisibleTo() asks whether the strip would be seen if the pane were shown, so the answer
    // depends on the strip's own state and not on the window's.
    EXPECT_FALSE(pane->attachmentStrip()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->voiceRows().at(0)->findChild<QLabel*>(QStringLiteral("voiceTotal"))->text(), QStringLiteral("00:42"));

    // "移除录音" takes the recording off the note.
    std::unique_ptr<QMenu> menu(pane->makeVoiceRowMenu(only, single.id, nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("移除录音"));
    // The menu works on the note id it was given. It was made without a parent, which is why the
    // test holds it in a unique_ptr.
    menu->actions().at(0)->trigger();
    settle();
    EXPECT_TRUE(store->noteByID(single.id)->attachments.isEmpty());
    // With its last recording gone, the whole section is hidden, not left as an empty area.
    EXPECT_FALSE(pane->voiceSection()->isVisibleTo(pane.get()));
}

// A row may be playing while its bytes move to disk, so a change in where a recording is kept must
// not replace the widget. The attachment's id stays the same throughout, and that is what ties the
// row to it.
TEST_F(EditorPane, ARecordingMovedIntoItsFileKeepsItsRow)
{
    NoteRecord n = note(QStringLiteral("a"), QStringLiteral("正文"));
    NoteAttachment voice = attachment(QStringLiteral("a.m4a"), QStringLiteral("audio/mp4"));
    n.attachments = {voice};
    openPage({n});
    int built = 0;
    NoteEditorPaneComponents components = noteEditorPaneComponents();
    components.voicePlayback = [&](const NoteAttachment& a, Date at, std::optional<double> duration, QWidget* parent) {
        ++built;
        return new VoiceNotePlayback(a, at, duration, {}, Clock::shared(), parent);
    };
    openPane(components);
    ASSERT_EQ(pane->voiceRows().size(), 1);
    // Becomes null if the widget is deleted, so a row that was destroyed and built again cannot
    // pass for the old one.
    const QPointer<QWidget> row = pane->voiceRows().at(0);

    // As the store does after loading: the bytes leave the record for a file beside the notes.
    voice.data.clear();
    voice.storagePath = QStringLiteral("Attachments/a.m4a");
    n.attachments = {voice};
    store->replaceNote(n);
    settle();
    ASSERT_TRUE(row);
    EXPECT_EQ(pane->voiceRows(), QList<QWidget*>{row.data()});
    EXPECT_EQ(built, 1);
    // Keeping the row is not enough: it must also have taken over the new path, since the record
    // no longer holds the bytes. The cast is valid because the factory above builds this type.
    EXPECT_EQ(static_cast<VoiceNotePlayback*>(row.data())->attachment().storagePath, voice.storagePath);

    // Another recording is another row.
    n.attachments = {attachment(QStringLiteral("b.m4a"), QStringLiteral("audio/mp4"))};
    store->replaceNote(n);
    settle();
    EXPECT_EQ(built, 2);
}

TEST_F(EditorPane, TileActionsPreviewDeleteAndRecognitionOnlyWithARecognizer)
{
    NoteRecord n = note(QStringLiteral("a"), QStringLiteral("正文"));
    const NoteAttachment image = attachment(QStringLiteral("p.png"), QStringLiteral("image/png"));
    const NoteAttachment pdf = attachment(QStringLiteral("d.pdf"), QStringLiteral("application/pdf"));
    n.attachments = {image, pdf};
    openPage({n});
    NoteEditorPaneComponents components = noteEditorPaneComponents();
    // An empty function means there is no recogniser. The tiles must then leave out the recognise
    // button, also for the image, which would otherwise have one.
    components.recognizeImageText = {};
    openPane(components);
    ASSERT_EQ(pane->attachmentTiles().size(), 2);
    for (QWidget* tile : pane->attachmentTiles())
        for (QWidget* child : tile->findChildren<QWidget*>())
            EXPECT_NE(child->accessibleName(), QStringLiteral("OCR 识别"));

    // The tiles are known here as plain widgets, so their buttons are found by object name;
    // renaming those objects breaks this test.
    auto* preview = pane->attachmentTiles().at(0)->findChild<QAbstractButton*>(QStringLiteral("attachmentPreview"));
    ASSERT_TRUE(preview);
    preview->click();
    // Compares the whole attachment, not just the id, so the preview is given the bytes as well.
    EXPECT_EQ(model->previewedAttachment(), std::optional<NoteAttachment>(image));
    // Only images open the full-size preview.
    EXPECT_FALSE(pane->attachmentTiles().at(1)->findChild<QAbstractButton*>(QStringLiteral("attachmentPreview"))->isEnabled());

    auto* remove = pane->attachmentTiles().at(0)->findChild<QAbstractButton*>(QStringLiteral("attachmentDelete"));
    ASSERT_TRUE(remove);
    remove->click();
    settle();
    // The deletion is looked up in the store, and the PDF must be the one that stays; the tile
    // count below shows that the pane has followed.
    ASSERT_EQ(store->noteByID(n.id)->attachments.size(), 1);
    EXPECT_EQ(store->noteByID(n.id)->attachments.at(0).id, pdf.id);
    EXPECT_EQ(pane->attachmentTiles().size(), 1);
}

TEST_F(EditorPane, PastedImagesJoinTheNoteInTheEditorOnly)
{
    const NoteRecord n = note(QStringLiteral("a"), QStringLiteral("正文"));
    openPage({n});
    openPane();
    const NoteAttachment pasted = attachment(QStringLiteral("粘贴.png"), QStringLiteral("image/png"));
    // Calls the action directly with a finished attachment, so neither the clipboard nor image
    // decoding has a part in this test.
    pane->actions().addPastedImages({pasted});
    settle();
    ASSERT_EQ(store->noteByID(n.id)->attachments.size(), 1);
    EXPECT_EQ(store->noteByID(n.id)->attachments.at(0).filename, QStringLiteral("粘贴.png"));
    EXPECT_EQ(toasts.currentMessage(), std::optional<QString>(QStringLiteral("图片已加入随手记。")));
    EXPECT_EQ(pane->attachmentTiles().size(), 1);

    // A selection that names no note: the paste is dropped without a word.
    toasts.show(std::nullopt);
    // A new id that matches no note in the store, so there is nothing the paste could be added to.
    store->setSelectedNoteID(QUuid::createUuid());
    settle();
    pane->actions().addPastedImages({attachment(QStringLiteral("又一张.png"), QStringLiteral("image/png"))});
    settle();
    EXPECT_EQ(store->noteByID(n.id)->attachments.size(), 1);
    EXPECT_FALSE(toasts.currentMessage().has_value());
}

TEST_F(EditorPane, ADroppedImageFileIsAttachedAndOneThatIsNoImageLeavesTheNoteAsItWas)
{
    // The source is global. The guard removes it however the test ends, also when a failed ASSERT
    // returns early, so that later tests do not inherit it.
    setPasteboardImageSource(std::make_shared<StationPasteboardImages>());
    const auto uninstall = qScopeGuard([] { setPasteboardImageSource(nullptr); });
    // Title and body hold the same text, so an address inserted by mistake would show in the body,
    // and in a title that followed it.
    const NoteRecord n = note(QStringLiteral("正文"), QStringLiteral("正文"));
    openPage({n});
    openPane();
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(pixel.save(&buffer, "PNG"));
    // It has an image's file name but not its content, so a check of the extension alone would
    // wrongly accept it.
    const QString broken = home.root() + QStringLiteral("/broken-photo.png");
    const QString photo = home.root() + QStringLiteral("/photo.png");
    ASSERT_TRUE(writeFileAtomically(broken, QByteArrayLiteral("not an image at all")));
    ASSERT_TRUE(writeFileAtomically(photo, png));

    // A failed ASSERT in here returns from the lambda only; the test goes on with the checks after
    // the call.
    const auto drop = [&](const QString& path) {
        // What a file manager's drag carries: the file's address as a URL and as text.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        data.setText(QUrl::fromLocalFile(path).toString());
        // Routed as Qt routes a drag from another program: enter and move over the text, then drop.
        QWindow* window = view().window()->windowHandle();
        ASSERT_TRUE(window);
        QWidget* viewport = view().viewport();
        // The events go to the window, not to the text view, so the middle of the viewport has to
        // be converted to window coordinates. Qt then finds the widget under that point itself.
        const QPoint at = view().window()->mapFromGlobal(viewport->mapToGlobal(viewport->rect().center()));
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &dropped);
        // Must hold for the broken file too: the editor takes the drop and then reports the
        // problem, instead of letting the text edit insert the address as text.
        ASSERT_TRUE(dropped.isAccepted());
        settle();
        // Longer than the autosave delay, so an unwanted change to the text would have reached the
        // store before the checks.
        advance(2);
    };

    drop(broken);
    EXPECT_EQ(toasts.currentMessage(), std::optional<QString>(QStringLiteral("无法读取这张图片。")));
    // The drag also carried the file's address as text. Neither the editor nor the stored body and
    // title may have picked it up.
    EXPECT_EQ(view().plainString(), QStringLiteral("正文"));
    EXPECT_EQ(storedString(n.id), QStringLiteral("正文"));
    EXPECT_EQ(store->noteByID(n.id)->title, QStringLiteral("正文"));
    EXPECT_TRUE(store->noteByID(n.id)->attachments.isEmpty());

    drop(photo);
    EXPECT_EQ(toasts.currentMessage(), std::optional<QString>(QStringLiteral("图片已加入随手记。")));
    ASSERT_EQ(store->noteByID(n.id)->attachments.size(), 1);
    EXPECT_EQ(store->noteByID(n.id)->attachments.at(0).filename, QStringLiteral("photo.png"));
    EXPECT_EQ(view().plainString(), QStringLiteral("正文"));
}

// ---- AI ink reveal over the editor ---------------------------------------------------------------------

TEST_F(EditorPane, RevealCardsComeGoAndRestartPerID)
{
    openPage({note(QStringLiteral("a"), QStringLiteral("正文"))});
    openPane();
    EXPECT_EQ(pane->inkOverlay()->card(), nullptr);

    const AIInkReveal first{QUuid::createUuid(), QStringLiteral("AI 写下的第一段")};
    model->setAIInkReveal(first);
    AIInkRevealView* card = pane->inkOverlay()->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->text(), first.text);
    // No time has passed on the manual clock, so the card is there but nothing of its text has
    // been revealed.
    EXPECT_EQ(card->revealProgress(), 0);
    // The card lies over the editor, so card and overlay both have to let the mouse through or the
    // text beneath could not be clicked.
    EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(pane->inkOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    advance(0.9);
    EXPECT_NEAR(card->revealProgress(), 0.5, 0.03);

    // Its place: the card's own corner 24 points from the editor area's bottom-leading corner.
    const QWidget* area = pane->findChild<QWidget*>(QStringLiteral("editorArea"));
    // cardRect() is in the card widget's own coordinates and is moved into those of the editor
    // area before its distances from the edges are measured.
    const QRectF cardInArea = card->cardRect().translated(card->mapTo(area, QPoint(0, 0)));
    EXPECT_NEAR(cardInArea.left(), 24, 1);
    EXPECT_NEAR(cardInArea.bottom(), area->height() - 24, 1);

    // The same reveal again keeps its card and its progress.
    model->setAIInkReveal(first);
    pane->formatBar()->bar()->button(RichTextFormatAction::italic)->click(); // any other draft change
    EXPECT_EQ(pane->inkOverlay()->card(), card);
    EXPECT_NEAR(card->revealProgress(), 0.5, 0.03);

    // A new id starts a fresh card from 0.
    model->setAIInkReveal(AIInkReveal{QUuid::createUuid(), QStringLiteral("第二段")});
    AIInkRevealView* second = pane->inkOverlay()->card();
    ASSERT_TRUE(second);
    // Compares widgets: the old card must not be reused with the new text, since its progress
    // stood at about a half.
    EXPECT_NE(second, card);
    EXPECT_EQ(second->revealProgress(), 0);
    advance(2);
    EXPECT_EQ(second->revealProgress(), 1);

    // The overlay gives up the card at once, while the widget lives on for its way out. The
    // pointer turns null when it is finally deleted, which the 1.5 s leave time for.
    QPointer<AIInkRevealView> leaving(second);
    model->setAIInkReveal(std::nullopt);
    EXPECT_EQ(pane->inkOverlay()->card(), nullptr);
    advance(1.5);
    EXPECT_TRUE(leaving.isNull());
}

// The card comes in and goes out with the mode motion in both its forms: faded and part of the way up at a
// mid point, then in place, and gone for good after its way out.
TEST_F(EditorPane, RevealCardsComeAndGoWithTheModeMotion)
{
    openPage({note(QStringLiteral("a"), QStringLiteral("正文"))});
    openPane();
    const QWidget* area = pane->findChild<QWidget*>(QStringLiteral("editorArea"));
    ASSERT_TRUE(area);
    // Runs the same steps with reduced motion and with the spring. Each entry gives a moment in
    // the middle of its motion and one by which it has ended.
    for (const MotionProbe& t : kStandardMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        model->setAIInkReveal(AIInkReveal{QUuid::createUuid(), QStringLiteral("AI 补充的一段")});
        QPointer<AIInkRevealView> card = pane->inkOverlay()->card();
        ASSERT_TRUE(card);
        // Follows the card pointer, so it may be called only while the card exists. The value
        // grows downwards, as widget coordinates do.
        auto bottom = [&] { return card->cardRect().translated(card->mapTo(area, QPoint(0, 0))).bottom(); };
        const double resting = area->height() - AIInkRevealOverlay::kPadding;
        EXPECT_EQ(card->presence(), 0);
        // The clock is moved directly, not through advance(), so it lands on the chosen moment in
        // one step.
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(card->presence(), 0, 1)) << card->presence();
        // More than one unit below its final place: the card is still on its way up.
        EXPECT_GT(bottom(), resting + 1);
        // Adds just the rest, so the time since the card appeared comes to t.end.
        clock.advance(t.end - t.mid);
        EXPECT_EQ(card->presence(), 1);
        EXPECT_NEAR(bottom(), resting, 1);

        model->setAIInkReveal(std::nullopt);
        // A card on its way out is no longer the current one, but it is the same widget, not a
        // copy made for the exit.
        EXPECT_EQ(pane->inkOverlay()->leavingCard(), card.data());
        clock.advance(t.mid);
        ASSERT_TRUE(card);
        EXPECT_TRUE(strictlyBetween(card->presence(), 0, 1)) << card->presence();
        clock.advance(t.end - t.mid);
        // Gives the event loop a chance to carry out the card's deletion, which the next line
        // expects to have happened.
        settle();
        EXPECT_TRUE(card.isNull());
        EXPECT_FALSE(pane->inkOverlay()->isVisible());
    }
}

TEST_F(EditorPane, WithReduceMotionTheRevealIsWholeAtOnce)
{
    // Set before the page is built, so the card is created with it. The fixture's destructor
    // switches it off again for the next test.
    DesignEnvironment::setReduceMotion(true);
    openPage({note(QStringLiteral("a"), QStringLiteral("正文"))});
    openPane();
    model->setAIInkReveal(AIInkReveal{QUuid::createUuid(), QStringLiteral("整段")});
    AIInkRevealView* card = pane->inkOverlay()->card();
    ASSERT_TRUE(card);
    // The clock has not moved since the reveal was set, so the full text must be there from the
    // start and not after a short run.
    EXPECT_EQ(card->revealProgress(), 1);
    // The effects are worked out from the card's own progress and motion setting; at the end there
    // must be no blur left over the text.
    EXPECT_EQ(AIInkRevealView::effects(card->revealProgress(), card->reduceMotion()).blurRadius, 0);
    model->setAIInkReveal(std::nullopt);
    // Clearing the reveal takes the card from the overlay at once here too, whatever motion it may
    // still go through on its way out.
    EXPECT_EQ(pane->inkOverlay()->card(), nullptr);
}

} // namespace
} // namespace pinwharf::test
