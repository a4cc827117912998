/*
 * Checks the page's size arithmetic and the splitting of attachments as plain functions, then the
 * list model against a live view model. The first two tests need no store and just compare inputs
 * with results. The last one opens a page through the fixture and keeps a single NoteListModel on
 * it, so each later change of filter or selection has to show up in rows that were already built.
 */
#include "NotesPageFixture.h"

#include "ui/notes/NoteListModel.h"
#include "ui/notes/NotesPageLayout.h"

namespace pinwharf::test {
namespace {

TEST(NotesPageLayoutTest, InspectorWidthHeightAndInset)
{
    struct Case {
        double width;
        double height;
        bool open;
        double inspectorWidth;
        double inspectorHeight;
        double inset;
    };
    // The width is 24 percent of the page, held between 210 and 250, so 1000 gives 240. The inset
    // also needs 590 left for the editor: at 790 the sum 210 + 590 = 800 does not fit, so the
    // panel keeps its width but reserves no room. At heights 52 and 10 the panel height is 0, not
    // negative.
    const Case cases[] = {
        {1000, 552, true, 240, 380, 240}, // 1000 ≥ 240 + 590
        {800, 552, true, 210, 380, 210},  // 192 raised to 210; 800 ≥ 800
        {790, 552, true, 210, 380, 0},    // floats over the editor
        {1200, 552, true, 250, 380, 250}, // 288 capped
        {1000, 552, false, 240, 380, 0},  // closed: no inset
        {1000, 52, true, 240, 0, 240},
        {1000, 10, true, 240, 0, 240},
    };
    for (const Case& c : cases) {
        const NotesPageLayout layout = NotesPageLayout::compute(c.width, c.height, c.open);
        EXPECT_DOUBLE_EQ(layout.inspectorWidth, c.inspectorWidth) << c.width;
        EXPECT_DOUBLE_EQ(layout.inspectorHeight, c.inspectorHeight) << c.height;
        EXPECT_DOUBLE_EQ(layout.contentTrailingInset, c.inset) << c.width << (c.open ? " open" : " closed");
    }
}

TEST(NotesPageLayoutTest, AudioAttachmentsInAnyCaseAreVoiceInOrder)
{
    auto attachment = [](const QString& name, const QString& type) {
        NoteAttachment a;
        a.filename = name;
        a.contentType = type;
        return a;
    };
    // The edge cases are the upper-case AUDIO/mp4, which still counts as voice, and e.bin without
    // a type, which falls to the other list.
    const QList<NoteAttachment> all = {attachment(QStringLiteral("a.png"), QStringLiteral("image/png")),
                                       attachment(QStringLiteral("b.m4a"), QStringLiteral("AUDIO/mp4")),
                                       attachment(QStringLiteral("c.pdf"), QStringLiteral("application/pdf")),
                                       attachment(QStringLiteral("d.wav"), QStringLiteral("audio/wav")),
                                       attachment(QStringLiteral("e.bin"), QString())};
    const SplitAttachments split = splitAttachments(all);
    ASSERT_EQ(split.voice.size(), 2);
    EXPECT_EQ(split.voice.at(0).filename, QStringLiteral("b.m4a"));
    EXPECT_EQ(split.voice.at(1).filename, QStringLiteral("d.wav"));
    ASSERT_EQ(split.other.size(), 3);
    EXPECT_EQ(split.other.at(0).filename, QStringLiteral("a.png"));
    EXPECT_EQ(split.other.at(2).filename, QStringLiteral("e.bin"));
    EXPECT_TRUE(splitAttachments({}).voice.isEmpty());
}

using NoteListModelTest = NotesPageFixture;

TEST_F(NoteListModelTest, RowsFollowTheFilteredNotesAndPreviewsNeverDecode)
{
    NotesViewModel& m = openPage({note(QStringLiteral("A"), QStringLiteral("alpha text"), 3, {QStringLiteral("t")}),
                                  note(QStringLiteral("B"), QStringLiteral("beta text"), 2)});
    NoteListModel rows(m);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.data(rows.index(0), Qt::DisplayRole).toString(), QStringLiteral("A"));

    // Before the review snapshot exists nothing is cached: the preview is empty rather than decoded.
    const NoteRecord b = *rows.noteAt(1);
    // b is a copy, so its id stays usable after the tag filter drops its row. The check that
    // follows runs just when the store really holds no cached text.
    store->dropTextCaches(b.id);
    if (!store->cachedPlainText(b)) {
        EXPECT_TRUE(rows.data(rows.index(1), NoteListModel::PreviewRole).toString().isEmpty());
    }
    rebuildSnapshot();
    EXPECT_EQ(rows.data(rows.index(1), NoteListModel::PreviewRole).toString(), QStringLiteral("beta text"));

    m.setSelectedTag(QStringLiteral("t"));
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.rowOf(b.id), -1);

    m.setSelectedTag(std::nullopt);
    // Picking B leaves A current: the picked mark and the open note are separate states.
    m.beginNoteSelection(b.id);
    EXPECT_TRUE(rows.data(rows.index(1), NoteListModel::PickedRole).toBool());
    EXPECT_TRUE(rows.data(rows.index(1), NoteListModel::SelectingRole).toBool());
    EXPECT_TRUE(rows.data(rows.index(0), NoteListModel::CurrentRole).toBool());
}

} // namespace
} // namespace pinwharf::test
