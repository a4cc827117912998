// The tag editor over a real note store: splitting, adding, removing and the store's cleaning.
#include "NotesListFixture.h"

#include "ui/notes/inspector/NoteTagsEditor.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

namespace pinwharf {
namespace {

using test::NotesListFixture;

TEST(NoteTagsInput, SplitsOnlyAtCommas)
{
    // Both the full-width and the ASCII comma split, and n commas give n + 1 pieces, so an empty
    // input is one empty piece. Spaces and # stay in the pieces, as in " #c"; cleaning them is
    // left to the store.
    struct Case {
        const char* input;
        QStringList pieces;
    };
    const Case cases[] = {
        {"a，b, #c", {"a", "b", " #c"}},
        {"", {""}},
        {"工作", {"工作"}},
        {",", {"", ""}},
        {"a;b、c", {"a;b、c"}}, // other separators are left to the store
        {"a,,b", {"a", "", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitTagInput(QString::fromUtf8(c.input)), c.pieces) << c.input;
}

class NoteTagsEditorTest : public NotesListFixture {
protected:
    NoteRecord target = note(QStringLiteral("周报"));
    // The tags go into the notes file before the store opens, so a test can start from tags that
    // adding would have normalised or refused.
    NoteTagsEditor& make(const QStringList& tags = {})
    {
        target.tags = tags;
        openWith({target});
        editor = std::make_unique<NoteTagsEditor>(*store, target.id);
        editor->show();
        return *editor;
    }
    // Reads from the store, not the editor. The note must still be there, as the lookup is
    // dereferenced unchecked.
    QStringList tags() const { return store->noteByID(target.id)->tags; }
    std::unique_ptr<NoteTagsEditor> editor;
};

TEST_F(NoteTagsEditorTest, ReturnAddsEveryPieceNormalisedAndEmptiesTheField)
{
    NoteTagsEditor& e = make();
    e.input()->setFocus();
    // Split into "a", "b" and " #c"; the store then strips the last to "c".
    e.input()->insert(QStringLiteral("a，b, #c"));
    QTest::keyClick(e.input(), Qt::Key_Return);
    EXPECT_EQ(tags(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(e.input()->text().isEmpty());
    EXPECT_EQ(e.shownTags(), (QStringList{"a", "b", "c"}));
}

TEST_F(NoteTagsEditorTest, TheStoreDropsWhatItRefusesAndTheFieldStillClears)
{
    NoteTagsEditor& e = make({QStringLiteral("咖啡")});
    struct Case {
        const char* input;
        QStringList expected;
    };
    const Case cases[] = {
        {"十二个字十二个字十二个字", {"咖啡", "十二个字十二个字十二个字"}}, // 12 still pass
        {"十三个字十三个字十三个字十", {"咖啡", "十二个字十二个字十二个字"}}, // 13 are dropped
        {"！？。", {"咖啡", "十二个字十二个字十二个字"}},
        {"咖啡", {"咖啡", "十二个字十二个字十二个字"}}, // already there
        {"工作", {"工作", "咖啡", "十二个字十二个字十二个字"}}, // preset categories first
    };
    // The cases share one editor and store, so each expected list builds on the one before and
    // their order matters.
    for (const Case& c : cases) {
        e.input()->setText(QString::fromUtf8(c.input));
        // click() does nothing on a disabled button, so this also relies on the button being
        // enabled for each of these texts.
        e.addButton()->click();
        EXPECT_EQ(tags(), c.expected) << c.input;
        EXPECT_TRUE(e.input()->text().isEmpty()) << c.input;
    }
}

TEST_F(NoteTagsEditorTest, AddButtonWaitsForTextButReturnRunsOnAnEmptyField)
{
    // Stored tags not yet in normal form are normalised by an empty add.
    NoteTagsEditor& e = make({QStringLiteral("#咖啡 "), QStringLiteral("咖啡")});
    EXPECT_FALSE(e.addButton()->isEnabled());
    e.input()->setText(QStringLiteral("   "));
    EXPECT_FALSE(e.addButton()->isEnabled());
    e.input()->setText(QStringLiteral("x"));
    EXPECT_TRUE(e.addButton()->isEnabled());
    e.input()->clear();
    // The field is empty and the button disabled, so only Return can start this add. It brings no
    // new tag, but "#咖啡 " becomes "咖啡" and merges with the one already stored.
    QTest::keyClick(e.input(), Qt::Key_Return);
    EXPECT_EQ(tags(), QStringList{QStringLiteral("咖啡")});
}

TEST_F(NoteTagsEditorTest, RemovingATagRemovesEveryOccurrenceAndKeepsTheField)
{
    // A file written elsewhere may hold a tag twice.
    NoteTagsEditor& e = make({QStringLiteral("工作"), QStringLiteral("咖啡"), QStringLiteral("工作")});
    e.input()->setText(QStringLiteral("草稿"));
    ASSERT_NE(e.removeButton(2), nullptr);
    EXPECT_EQ(e.removeButton(2)->accessibleName(), QStringLiteral("删除标签 工作"));
    // Button 2 belongs to the second "工作", but removal goes by the tag's text, so the one at 0
    // goes too.
    e.removeButton(2)->click();
    EXPECT_EQ(tags(), QStringList{QStringLiteral("咖啡")});
    EXPECT_EQ(e.input()->text(), QStringLiteral("草稿"));

    // The buttons follow the shown tags; after pending events have run, button 0 is the one for
    // "咖啡".
    QCoreApplication::processEvents();
    e.removeButton(0)->click();
    EXPECT_TRUE(tags().isEmpty());
    EXPECT_TRUE(e.shownTags().isEmpty());
    EXPECT_EQ(e.removeButton(0), nullptr);
}

TEST_F(NoteTagsEditorTest, AGoneNoteTakesNoChange)
{
    NoteTagsEditor& e = make({QStringLiteral("工作")});
    store->trashNotes({target.id});
    QCoreApplication::processEvents();
    EXPECT_TRUE(e.shownTags().isEmpty());
    e.input()->setText(QStringLiteral("新"));
    // Called directly, so the add is tried whatever state the button is in. The text is cleared
    // although there is no note to take it.
    e.addInput();
    EXPECT_TRUE(e.input()->text().isEmpty());
    EXPECT_FALSE(store->noteByID(target.id));
}

} // namespace
} // namespace pinwharf
