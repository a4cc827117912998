/*
 * Changes a note's stored text behind an open editor and checks what the editor, the draft and the
 * store hold afterwards. A test opens a page and a pane, places the caret or starts a composition,
 * calls writeElsewhere and, where the editor has its own edit, lets the delayed save run with
 * advance. Changes in different places must be joined, while a clash leaves a copy and a notice.
 * The table at the top checks on its own the position mapping behind a caret that stays on its
 * text.
 */
#include "EditorPaneFixture.h"

#include "ui/editor/InteractiveRichTextView.h"
#include "ui/editor/RichTextEditor.h"
#include "ui/notes/editor/EditorBackButton.h"

#include <QtGui/QInputMethodEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

namespace pinwharf::test {
namespace {

TEST(PositionThroughReplacement, StaysInFrontKeepsItsDistanceBehindAndIsClampedInside)
{
    struct Case {
        const char16_t* before;
        const char16_t* after;
        int position;
        int expected;
    };
    // A position in the shared tail keeps its distance from the end: 5 of 7 is 2 from the end, and
    // with 9 characters after the insertion that is 7. In a12b position 3 is 1 from the end, which
    // gives 3 - 1 = 2 in aXb.
    const Case cases[] = {
        {u"第一段\n第二段", u"第一段\n第二段\n补充", 3, 3},   // appended behind
        {u"第一段\n第二段", u"新\n第一段\n第二段", 5, 7},     // inserted in front
        {u"第一段\n第二段", u"第一段\n第二段", 4, 4},         // unchanged
        {u"a12b", u"aXb", 3, 2},                               // inside the changed part
        {u"ab", u"", 1, 0},                                    // everything removed
        {u"", u"abc", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapPositionThroughReplacement(QString::fromUtf16(c.before), QString::fromUtf16(c.after), c.position),
                  c.expected)
            << QString::fromUtf16(c.before).toStdString() << " → " << QString::fromUtf16(c.after).toStdString();
}

class OutsideChange : public EditorPaneFixture {
protected:
    InteractiveRichTextView& view() { return *pane->editor()->textView(); }

    /// Another writer (an agent, say) stores `text` as the note's body, and `title` when given.
    void writeElsewhere(const AttributedText& text, const std::optional<QString>& title = std::nullopt)
    {
        NoteContentEditor agent;
        agent.kind = NoteContentEditorKind::mcp;
        agent.displayName = QStringLiteral("Agent");
        agent.editedAt = clock.now();
        // The argument of value_or is evaluated even when a title is given, so the loaded note has
        // to exist either way. A failed assertion leaves this helper, not the calling test.
        ASSERT_TRUE(store->updateNoteContent(loadedID(), title.value_or(store->noteByID(loadedID())->title), text, agent));
        settle();
    }
    void writeElsewhere(const QString& text) { writeElsewhere(AttributedText(text)); }
    // A preedit text opens or updates a composition, a commit string ends it with text, and two
    // empty strings cancel it.
    void sendInputMethod(const QString& preedit, const QString& commit = {})
    {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty())
            event.setCommitString(commit);
        QCoreApplication::sendEvent(&view(), &event);
        settle();
    }
};

TEST_F(OutsideChange, AChangeMadeElsewhereKeepsTheCaretOnItsTextAndTheViewWhereItWas)
{
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines << QStringLiteral("第%1行").arg(i);
    const QString body = lines.join(u'\n');
    openPage({note(QStringLiteral("长文"), body)});
    openPane({}, {760, 420});
    // Two characters into 第80行, so that a caret which moved with its text can be told from one
    // that merely kept its number.
    const int caret = int(body.indexOf(QStringLiteral("第80行"))) + 2;
    view().setSelectedRange({caret, 0});
    QScrollBar& scroll = *view().verticalScrollBar();
    scroll.setValue(scroll.maximum() / 2);
    const int scrolled = scroll.value();
    ASSERT_GT(scrolled, 0);

    writeElsewhere(body + QStringLiteral("\n补充"));
    ASSERT_EQ(view().plainString(), body + QStringLiteral("\n补充"));
    EXPECT_EQ(view().selectedRange(), (TextRange{caret, 0}));
    EXPECT_EQ(scroll.value(), scrolled);

    // Four characters and a break: the caret must move by 5, while the scroll value stays the same
    // number.
    const QString inserted = QStringLiteral("新的开头\n");
    writeElsewhere(inserted + body + QStringLiteral("\n补充"));
    EXPECT_EQ(view().selectedRange(), (TextRange{caret + int(inserted.size()), 0})) << "still inside 第80行";
    EXPECT_EQ(scroll.value(), scrolled);
    EXPECT_FALSE(model->desktopDraft().needsSave);
}

TEST_F(OutsideChange, AnOpenCompositionIsNotReplacedAndItsCommitKeepsTheChange)
{
    openPage({note(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"))});
    openPane();
    view().setSelectedRange({3, 0});
    sendInputMethod(QStringLiteral("shi"));
    ASSERT_TRUE(view().hasMarkedText());

    writeElsewhere(QStringLiteral("第一段\n第二段（别处改）"));
    EXPECT_TRUE(view().hasMarkedText()) << "the composition goes on";
    EXPECT_EQ(view().plainString(), QStringLiteral("第一段\n第二段"));

    sendInputMethod({}, QStringLiteral("是"));
    EXPECT_TRUE(model->desktopDraft().needsSave);
    advance(1.3);
    // The caret was at 3, the end of the first paragraph, and the committed character leaves it at
    // 4. The other change lies in the second paragraph, so one text can hold both.
    const QString both = QStringLiteral("第一段是\n第二段（别处改）");
    EXPECT_EQ(storedText(loadedID()).string(), both);
    EXPECT_EQ(view().plainString(), both);
    EXPECT_EQ(view().selectedRange(), (TextRange{4, 0})) << "behind what was committed";
}

TEST_F(OutsideChange, ACancelledCompositionLetsTheChangeIn)
{
    openPage({note(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"))});
    openPane();
    sendInputMethod(QStringLiteral("shi"));
    writeElsewhere(QStringLiteral("第一段\n第二段（别处改）"));
    EXPECT_EQ(view().plainString(), QStringLiteral("第一段\n第二段"));

    // Nothing was committed, so the draft has no edit of its own and the stored text comes in
    // whole, with nothing left to save.
    sendInputMethod({});
    EXPECT_EQ(view().plainString(), QStringLiteral("第一段\n第二段（别处改）"));
    EXPECT_FALSE(model->desktopDraft().needsSave);
}

TEST_F(OutsideChange, TheNoticeSaysWhereTheOtherVersionWentUntilClosed)
{
    openPage({note(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"))});
    openPane();
    ASSERT_FALSE(pane->changeNotice()->isVisible());
    // The caret goes to the end so that the typed ！ meets the ？ added elsewhere at the same spot,
    // a clash that ends in a copy.
    view().setSelectedRange({int(view().plainString().size()), 0});
    view().insertTypedText(QStringLiteral("！"));
    writeElsewhere(QStringLiteral("第一段\n第二段？"));
    advance(1.3);

    ASSERT_TRUE(pane->changeNotice()->isVisible());
    EXPECT_EQ(pane->changeNoticeText()->text(),
              QStringLiteral("这条随手记在别处也有改动。你的修改已保存，另一版本另存为「会议（冲突副本）」。"));
    EXPECT_EQ(pane->changeNoticeText()->textFormat(), Qt::PlainText);
    pane->changeNoticeClose()->click();
    settle();
    EXPECT_FALSE(pane->changeNotice()->isVisible());
    EXPECT_FALSE(model->editorNotice());
}

TEST_F(OutsideChange, AnEditInTheEditorAndALookChangedElsewhereAreJoined)
{
    TextAttributes bold;
    bold.bold = true;
    // A bold paragraph and a link, as stored: the editor's text of them must count as unchanged.
    AttributedText loaded(QStringLiteral("第一段\n"), {});
    loaded.append(QStringLiteral("加粗的一段"), bold);
    loaded.append(QStringLiteral("\n见 https://example.com/a\n第三段"), {});
    openPage({note(QStringLiteral("会议"), loaded)});
    openPane();
    view().setSelectedRange({3, 0});
    view().insertTypedText(QStringLiteral("！"));
    // Built from the loaded text and not from the editor's, so it lacks the ！ and differs from the
    // common starting point just in the look of the last paragraph.
    AttributedText elsewhere = loaded;
    const int third = int(loaded.string().indexOf(QStringLiteral("第三段")));
    elsewhere.modifyAttributes(third, 3, [](TextAttributes& a) { a.bold = true; });
    writeElsewhere(elsewhere);
    advance(1.3);

    EXPECT_EQ(store->notes().size(), 1) << "no copy";
    const AttributedText stored = storedText(loadedID());
    ASSERT_EQ(stored.string(), QStringLiteral("第一段！\n加粗的一段\n见 https://example.com/a\n第三段"));
    EXPECT_FALSE(stored.attributesAt(0).bold);
    // With ！ at 3 and the break at 4, the bold paragraph starts at 5.
    EXPECT_TRUE(stored.attributesAt(5).bold) << "the loaded look";
    EXPECT_TRUE(stored.attributesAt(int(stored.string().size()) - 1).bold) << "the look changed elsewhere";
    EXPECT_TRUE(model->draftText().attributesAt(int(stored.string().size()) - 1).bold) << "the editor reloads it";
}

TEST_F(OutsideChange, TwoNewTitlesKeepTheOtherOneWithItsVersionAndTheNoticeSaysSo)
{
    openPage({note(QStringLiteral("会议"), QStringLiteral("会议\n第二段"))});
    openPane();
    // Position 2 is the end of the first line, whose text becomes the title 会议纪要. The other writer
    // changes the second line and the title, so the typed text and the other body edit do not
    // touch and the clash is between the titles.
    view().setSelectedRange({2, 0});
    view().insertTypedText(QStringLiteral("纪要"));
    writeElsewhere(AttributedText(QStringLiteral("会议\n第二段（别处）")), QStringLiteral("别处的标题"));
    advance(1.3);

    ASSERT_EQ(store->notes().size(), 2);
    EXPECT_EQ(store->noteByID(loadedID())->title, QStringLiteral("会议纪要"));
    ASSERT_TRUE(pane->changeNotice()->isVisible());
    EXPECT_EQ(pane->changeNoticeText()->text(),
              QStringLiteral("这条随手记在别处改了标题。你的修改已保存，另一标题的版本另存为「别处的标题（冲突副本）」。"));
}

} // namespace
} // namespace pinwharf::test
