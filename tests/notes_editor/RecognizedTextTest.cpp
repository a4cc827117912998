/*
 * Follows text recognised in an image to the end of a note's body. The first two tests check the
 * joining rule alone, on a plain value and on a live document, which must agree. The others go
 * through NoteEditorActions with a recogniser supplied by the test: they start the action, wait
 * for recognizedTextHandled, which also comes when nothing is appended, and compare store, editor
 * or toast. Several of them put something in the way, such as an open composition, a change of
 * note or a running AI action.
 */
#include "EditorPaneFixture.h"

#include "ui/editor/InteractiveRichTextView.h"
#include "ui/editor/RichTextDocument.h"
#include "ui/notes/editor/NoteEditorActions.h"
#include "ui/notes/editor/RecognizedTextAppend.h"

#include <QtWidgets/QAbstractButton>

#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>

#include <atomic>

namespace pinwharf::test {
namespace {

TextAttributes bold()
{
    TextAttributes a;
    a.bold = true;
    return a;
}

TextAttributes link(const QString& url)
{
    TextAttributes a;
    a.link = url;
    return a;
}

/// "普通" + bold "加粗" + " " + linked "链接" + `tail`.
AttributedText formattedBody(const QString& tail = {})
{
    // Positions the tests rely on: 普通 takes 0 and 1, 加粗 2 and 3, the space 4, the link 5 and 6,
    // and the tail starts at 7. The space and the tail get empty attributes of their own, so bold
    // and link end where they should.
    AttributedText body(QStringLiteral("普通"));
    body.append(QStringLiteral("加粗"), bold());
    body.append(QStringLiteral(" "), {});
    body.append(QStringLiteral("链接"), link(QStringLiteral("https://example.com/a")));
    if (!tail.isEmpty())
        body.append(tail, {});
    return body;
}

bool isPlain(const TextAttributes& a) { return !a.bold && !a.italic && !a.underline && !a.strikethrough && a.link.isEmpty(); }

// ---- The rule on its own -------------------------------------------------------------------------------

TEST(RecognizedTextAppend, JoinsWithOneBlankLineAndKeepsTheBodysFormatting)
{
    struct Case {
        const char* name;
        QString body;
        QString want;
    };
    // One blank line is two breaks: 正文 with three breaks behind it is first cut back to 正文 and
    // then gets two. A body of blanks alone counts as empty, so the result does not start with
    // breaks.
    const Case cases[] = {
        {"EmptyBody", QString(), QStringLiteral("识别")},
        {"BlankBody", QStringLiteral(" \n\t\n"), QStringLiteral("识别")},
        {"TrailingBreaks", QStringLiteral("正文\n\n\n"), QStringLiteral("正文\n\n识别")},
        // Adapted: leading blanks stay (only the end of the body is touched), trailing ones go.
        {"LeadingBlanksStay", QStringLiteral("  开头\n \n"), QStringLiteral("  开头\n\n识别")},
        {"NoTrailingBreak", QStringLiteral("正文"), QStringLiteral("正文\n\n识别")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appendingRecognizedText(AttributedText(c.body), QStringLiteral("识别")).string(), c.want) << c.name;
        QTextDocument document;
        RichTextDocument::load(document, AttributedText(c.body));
        appendRecognizedText(document, QStringLiteral("识别"));
        EXPECT_EQ(RichTextDocument::plainString(document), c.want) << c.name;
    }
}

TEST(RecognizedTextAppend, ALinkOrBoldAtTheEndDoesNotSpreadIntoTheNewText)
{
    const AttributedText body = formattedBody(QStringLiteral("  \n"));
    // The two spaces and the break at the end go. The old text fills 0 to 6, the new breaks are at
    // 7 and 8, and the recognised text starts at 9.
    const QString want = QStringLiteral("普通加粗 链接\n\n第一行\n第二行");

    const AttributedText value = appendingRecognizedText(body, QStringLiteral("第一行\n第二行"));
    QTextDocument document;
    RichTextDocument::load(document, body);
    appendRecognizedText(document, QStringLiteral("第一行\n第二行"));
    const AttributedText live = RichTextDocument::read(document);

    for (const AttributedText* text : {&value, &live}) {
        ASSERT_EQ(text->string(), want);
        EXPECT_TRUE(text->attributesAt(2).bold);
        EXPECT_EQ(text->attributesAt(5).link, QStringLiteral("https://example.com/a"));
        // From the blank line on (the break at 7 closes the old paragraph and goes with it).
        for (int i = 8; i < text->length(); ++i)
            EXPECT_TRUE(isPlain(text->attributesAt(i))) << i;
    }
    // One edit: a single undo takes the whole append back.
    document.undo();
    // Comparing with the whole body shows that the undo also brings back the trailing blanks the
    // append had cut off.
    EXPECT_EQ(RichTextDocument::plainString(document), body.string());
}

// ---- Through the pane ----------------------------------------------------------------------------------

class RecognizedImageText : public EditorPaneFixture {
protected:
    /// The pane with a recogniser that answers `answer` for any bytes and counts its calls.
    NoteEditorPane& openPaneRecognizing(QString answer)
    {
        NoteEditorPaneComponents components = noteEditorPaneComponents();
        // The answer is captured by value because the lambda is called after this method has
        // returned.
        components.recognizeImageText = [this, answer](const QByteArray& bytes) {
            lastBytes = bytes;
            ++calls;
            return answer;
        };
        return openPane(components);
    }
    /// Runs the recognise action of `image` for the loaded note and waits until it is handled.
    void recognize(const NoteAttachment& image)
    {
        // The spy has to be connected before the action starts, or an early signal would be missed
        // and the wait would run out.
        QSignalSpy handled(&pane->actions(), &NoteEditorActions::recognizedTextHandled);
        pane->actions().recognizeTextAction(image);
        ASSERT_TRUE(waitUntil([&] { return handled.count() == 1; }));
        settle();
    }
    // The bytes are inline by default. The test of stored files passes empty bytes and a path, so
    // the content has to come from disk.
    static NoteAttachment image(QByteArray data = QByteArray("png-bytes"), std::optional<QString> path = std::nullopt)
    {
        return NoteAttachment{QUuid::createUuid(), QStringLiteral("shot.png"), QStringLiteral("image/png"),
                              std::move(data), std::move(path)};
    }

    QByteArray lastBytes;
    // Atomic because the AI-action test polls it while a recognition is in flight; lastBytes is
    // read once the handled signal has arrived.
    std::atomic<int> calls{0};
};

TEST_F(RecognizedImageText, AppendsToTheLiveTextKeepsBoldAndLinksAndSavesAtOnce)
{
    const NoteRecord n = note(QStringLiteral("a"), formattedBody(QStringLiteral("\n\n")));
    openPage({n});
    openPaneRecognizing(QStringLiteral("  发票号 123\n"));
    // Typed but not yet saved: the append goes after it.
    InteractiveRichTextView& view = *pane->editor()->textView();
    // Position 7 is the end of the link, in front of the two breaks. The caret then goes back to
    // 2, so that a jump to the appended text would show.
    view.setSelectedRange({7, 0});
    view.insertTypedText(QStringLiteral("！"));
    view.setSelectedRange({2, 0});

    recognize(image());
    const AttributedText saved = storedText(n.id);
    EXPECT_EQ(saved.string(), QStringLiteral("普通加粗 链接！\n\n发票号 123"));
    EXPECT_TRUE(saved.attributesAt(2).bold);
    EXPECT_EQ(saved.attributesAt(5).link, QStringLiteral("https://example.com/a"));
    // ！ is at 7 and the breaks are at 8 and 9, so the recognised text starts at 10, without the
    // blanks that surrounded the answer.
    for (int i = 10; i < saved.length(); ++i)
        EXPECT_TRUE(isPlain(saved.attributesAt(i))) << i;
    // There is no advance before this check: the append is saved at once, taking the typed ！
    // along, and does not wait for the delayed save.
    EXPECT_FALSE(model->desktopDraft().needsSave);
    EXPECT_EQ(toasts.currentMessage(), std::optional<QString>(QStringLiteral("已将图片文字追加到随手记。")));
    // The editor shows it in place, caret where the user left it.
    EXPECT_EQ(view.plainString(), saved.string());
    EXPECT_EQ(view.selectedRange().location, 2);
}

TEST_F(RecognizedImageText, AnOpenCompositionCannotOverwriteTheAppend)
{
    const NoteRecord n = note(QStringLiteral("a"), QStringLiteral("你好"));
    openPage({n});
    openPaneRecognizing(QStringLiteral("图里的字"));
    InteractiveRichTextView& view = *pane->editor()->textView();
    view.setSelectedRange({2, 0});
    QInputMethodEvent compose(QStringLiteral("shi"), {});
    QCoreApplication::sendEvent(&view, &compose);
    ASSERT_TRUE(view.hasMarkedText());

    recognize(image());
    // The store has the append while the editor still holds its composition, so the two differ for
    // now. The later commit must be merged with the stored text; saving the editor's old text plus
    // 是 would lose the append.
    EXPECT_EQ(storedText(n.id).string(), QStringLiteral("你好\n\n图里的字"));
    EXPECT_TRUE(view.hasMarkedText());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("是"));
    QCoreApplication::sendEvent(&view, &commit);
    advance(1.3);
    EXPECT_EQ(storedText(n.id).string(), QStringLiteral("你好是\n\n图里的字"));
}

TEST_F(RecognizedImageText, NoTextLeavesTheDraftAloneWithAToast)
{
    const NoteRecord n = note(QStringLiteral("a"), QStringLiteral("正文"));
    openPage({n});
    openPaneRecognizing(QStringLiteral(" \n "));
    // An answer of blanks counts as no text. The equal revision shows that the notes were not
    // written at all, which an equal text alone would not.
    const qint64 revision = store->notesRevision();
    recognize(image());
    EXPECT_EQ(toasts.currentMessage(), std::optional<QString>(QStringLiteral("没有识别到图片中的文字。")));
    EXPECT_EQ(store->notesRevision(), revision);
    EXPECT_FALSE(model->desktopDraft().needsSave);
    EXPECT_EQ(pane->editor()->textView()->plainString(), QStringLiteral("正文"));
}

TEST_F(RecognizedImageText, BytesComeFromTheStoredFileOnlyInsideTheAttachmentsFolder)
{
    const NoteRecord n = note(QStringLiteral("a"), QStringLiteral("正文"));
    openPage({n});
    openPaneRecognizing(QStringLiteral("文件里的字"));
    const QString relative = QStringLiteral("attachments/%1.png").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // mid() drops the folder name but keeps the slash, so the rest can go straight behind the
    // folder's own path.
    writeFile(attachmentsDirectoryURL() + relative.mid(QStringLiteral("attachments").size()), QByteArray("stored-png"));

    recognize(image({}, relative));
    EXPECT_EQ(lastBytes, QByteArray("stored-png"));
    EXPECT_EQ(storedText(n.id).string(), QStringLiteral("正文\n\n文件里的字"));

    // A path that leaves the attachments folder is not read: nothing to recognise.
    writeFile(appDataDirectoryURL() + QStringLiteral("/secret.png"), QByteArray("outside"));
    const int before = calls;
    // The file was written where this path leads, so the refusal comes from the path and not from
    // a missing file. The recogniser is not called, yet the handled signal still comes, with the
    // same toast as for an image without text.
    recognize(image({}, QStringLiteral("attachments/../secret.png")));
    EXPECT_EQ(calls, before);
    EXPECT_EQ(toasts.currentMessage(), std::optional<QString>(QStringLiteral("没有识别到图片中的文字。")));
    EXPECT_EQ(storedText(n.id).string(), QStringLiteral("正文\n\n文件里的字"));
}

TEST_F(RecognizedImageText, TextArrivingAfterTheUserLeftTheNoteIsDropped)
{
    const NoteRecord first = note(QStringLiteral("a"), QStringLiteral("第一条"), 2000);
    const NoteRecord second = note(QStringLiteral("b"), QStringLiteral("第二条"), 1000);
    openPage({first, second});
    openPaneRecognizing(QStringLiteral("迟到的字"));
    ASSERT_EQ(loadedID(), first.id);

    // The recognition is in flight when the user opens the other note.
    QSignalSpy handled(&pane->actions(), &NoteEditorActions::recognizedTextHandled);
    // Called directly because recognize() would wait for the result. The selection changes before
    // the test waits for events, so the answer comes back while the other note is loaded. It must
    // land in neither note, and no toast may claim that it did.
    pane->actions().appendRecognizedImageText(image(), first.id);
    store->setSelectedNoteID(second.id);
    ASSERT_TRUE(waitUntil([&] { return handled.count() == 1; }));
    settle();
    EXPECT_EQ(storedText(first.id).string(), QStringLiteral("第一条"));
    EXPECT_EQ(storedText(second.id).string(), QStringLiteral("第二条"));
    EXPECT_EQ(pane->editor()->textView()->plainString(), QStringLiteral("第二条"));
    EXPECT_FALSE(toasts.currentMessage().has_value());
}

TEST_F(RecognizedImageText, WithoutAnEditorTheDraftTextTakesTheAppend)
{
    const NoteRecord n = note(QStringLiteral("a"), formattedBody());
    openPage({n});
    // Built on the model alone, so with no editor the text goes into the draft. The second
    // function runs the job in place, so the answer may be there before the call below returns;
    // the wait accepts a signal that is already counted.
    NoteEditorActions actions(*model, {[](const QByteArray&) { return QStringLiteral("识别"); },
                                       [](std::function<void()> job) { job(); }});
    QSignalSpy handled(&actions, &NoteEditorActions::recognizedTextHandled);
    actions.appendRecognizedImageText(image(), n.id);
    ASSERT_TRUE(waitUntil([&] { return handled.count() == 1; }));
    settle();
    const AttributedText saved = storedText(n.id);
    EXPECT_EQ(saved.string(), QStringLiteral("普通加粗 链接\n\n识别"));
    EXPECT_TRUE(saved.attributesAt(2).bold);
    EXPECT_TRUE(isPlain(saved.attributesAt(saved.length() - 1)));
}

TEST_F(RecognizedImageText, DuringAnAIActionTheButtonIsOffAndFinishedTextWaitsForTheEnd)
{
    NoteRecord n = note(QStringLiteral("a"), QStringLiteral("正文"));
    const NoteAttachment picture = image();
    n.attachments = {picture};
    openPage({n});
    openPaneRecognizing(QStringLiteral("等待的字"));
    ASSERT_EQ(pane->attachmentTiles().size(), 1);
    auto* button = pane->attachmentTiles().at(0)->findChild<QAbstractButton*>(QStringLiteral("attachmentRecognize"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isEnabled());

    QSignalSpy handled(&pane->actions(), &NoteEditorActions::recognizedTextHandled);
    // The click has to come before the AI action, because a disabled button ignores clicks. The
    // recognition is then under way when the action begins, and just its result is held back.
    button->click();
    model->setExecutingAIAction(true);
    EXPECT_FALSE(button->isEnabled());
    // The recognition finishes during the action: the note stays as the action left it.
    for (int i = 0; i < 20 && calls == 0; ++i)
        settle();
    // This wait is meant to run out, so its result is ignored. It gives an append that is wrongly
    // let through time to show, after the loop above has given the recogniser up to 20 rounds to
    // be called.
    waitUntil([&] { return handled.count() == 1; }, 300);
    EXPECT_EQ(handled.count(), 0);
    EXPECT_EQ(storedText(n.id).string(), QStringLiteral("正文"));

    // Ending the action releases the held text without a second click. The button is still the one
    // found at the start, so the check relies on its tile not being rebuilt in between.
    model->setExecutingAIAction(false);
    EXPECT_TRUE(button->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return handled.count() == 1; }));
    settle();
    EXPECT_EQ(storedText(n.id).string(), QStringLiteral("正文\n\n等待的字"));
}

} // namespace
} // namespace pinwharf::test
