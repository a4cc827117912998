/*
 * Checks the rules behind a merge game card: font and line limit by text length, blank texts and
 * default titles, tag chips and tints, the look for selection, hover and drop, and the counts of
 * cards on the table. Much of this runs through free functions on plain note records. Where a
 * table is needed, the test opens the notes first and builds the model on that store afterwards. A
 * number passed to makeTable gives a practice table, which works on the model's own practiceNotes.
 */
#include "MergeGameFixture.h"

#include "storage/RichTextSupport.h"
#include "ui/mergegame/MergeCardCell.h"

namespace pinwharf::test {
namespace {

class CardCellTest : public MergeGameFixture {};

TEST_F(CardCellTest, TheTextFontFollowsTheCharacterCount)
{
    struct Case {
        int characters;
        int pixelSize;
        QFont::Weight weight;
        int lines;
        bool centred;
    };
    // The lengths sit on both sides of each limit: up to 12 characters the large font, 13 to 24
    // the medium one, and from 25 the small one with six lines and no centring.
    for (const Case c : {Case{12, 24, QFont::DemiBold, 4, true}, Case{13, 18, QFont::Medium, 4, true},
                         Case{24, 18, QFont::Medium, 4, true}, Case{25, 13, QFont::Normal, 6, false}}) {
        const QString text(c.characters, QChar(u'字'));
        EXPECT_EQ(mergeCardTextFont(text).pixelSize(), c.pixelSize) << c.characters;
        EXPECT_EQ(mergeCardTextFont(text).weight(), c.weight) << c.characters;
        EXPECT_EQ(mergeCardTextMaxLines(text), c.lines) << c.characters;
        EXPECT_EQ(mergeCardTextCentred(text), c.centred) << c.characters;
    }
    // Characters as the user sees them: twelve flags of two code points each still take the large font.
    QString flags;
    for (int i = 0; i < 12; ++i)
        flags += QStringLiteral("\U0001F1E8\U0001F1F3");
    // Twelve flags are 24 code points and 48 UTF-16 units. Counting code points would give size 18
    // and counting units 13, so only whole visible characters lead to 24.
    EXPECT_EQ(mergeCardTextFont(flags).pixelSize(), 24);
}

TEST_F(CardCellTest, BlankNotesAndDefaultTitles)
{
    openNotes({userNote(1)});
    MergeGameModel& t = makeTable();
    NoteRecord blank = userNote(2);
    // Nothing but spaces, a tab and line breaks: such a note counts as blank and gets the
    // placeholder text.
    blank.richTextData = richTextData(AttributedText(QStringLiteral(" \n\t \n")));
    EXPECT_EQ(t.cardPlainText(blank), QString());
    EXPECT_EQ(mergeCardDisplayText(t.cardPlainText(blank)), QStringLiteral("（空白便签）"));
    EXPECT_EQ(mergeCardTextFont(QString()).pixelSize(), 24);
    EXPECT_TRUE(mergeCardTextCentred(QString()));
    NoteRecord padded = userNote(3);
    padded.richTextData = richTextData(AttributedText(QStringLiteral("\n  早上好  \n")));
    // Only the outer white space goes.
    EXPECT_EQ(t.cardPlainText(padded), QStringLiteral("早上好"));

    // The default title and an empty one are hidden, but only as an exact match: the same words
    // followed by a number are shown.
    EXPECT_FALSE(mergeCardShowsTitle(QStringLiteral("随手记")));
    EXPECT_FALSE(mergeCardShowsTitle(QString()));
    EXPECT_TRUE(mergeCardShowsTitle(QStringLiteral("随手记 2")));
}

TEST_F(CardCellTest, ChipsTintsAndImages)
{
    openNotes({userNote(1)});
    MergeGameModel& t = makeTable();
    const NoteRecord tagged = userNote(1, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // At most two chips, taken in the order of the note's tags, so "c" is dropped.
    EXPECT_EQ(mergeCardChipTags(t, tagged), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Index 5 is kept for notes without tags; the tagged ones below stay within 0 to 4.
    EXPECT_EQ(mergeCardTintIndex(userNote(2)), 5);
    EXPECT_TRUE(mergeCardChipTags(t, userNote(2)).isEmpty());
    for (const QString& tag : {QStringLiteral("工作"), QStringLiteral("x"), QStringLiteral("旅行")}) {
        const int index = mergeCardTintIndex(userNote(3, {tag}));
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 5);
        EXPECT_EQ(mergeCardTintIndex(userNote(4, {tag, QStringLiteral("other")})), index) << "same first tag";
    }
    // Fixed across runs, not only within one.
    EXPECT_EQ(mergeCardTintIndex(userNote(6, {QStringLiteral("工作")})), 3);
    // Fixed numbers catch a hash that is seeded anew in each process, which would still pass the
    // comparisons above. A change to the hash recolours existing cards and fails here.
    EXPECT_EQ(mergeCardTintIndex(userNote(6, {QStringLiteral("旅行")})), 0);
    // A practice table shows no chips, even for a note that has tags.
    MergeGameModel& practice = makeTable(0);
    EXPECT_TRUE(mergeCardChipTags(practice, tagged).isEmpty());

    NoteRecord pictures = userNote(5);
    NoteAttachment file;
    file.contentType = QStringLiteral("application/pdf");
    NoteAttachment picture;
    picture.contentType = QStringLiteral("image/jpeg");
    NoteAttachment upper;
    upper.contentType = QStringLiteral("IMAGE/PNG");
    pictures.attachments = {file, upper, picture};
    // The lookup of the first image passes over the upper-case type, whereas the count below
    // includes it: two of the three attachments.
    EXPECT_EQ(MergeGameModel::firstImageAttachment(pictures)->id, picture.id);
    EXPECT_EQ(MergeGameModel::imageAttachmentCount(pictures), 2);
}

TEST_F(CardCellTest, LooksFollowTheFlags)
{
    // Selection and drop target together widen the outline from 3.0 to 3.2 and strengthen the
    // shadow from 0.6 to 0.8.
    const MergeCardLook both = mergeCardLook({.selected = true, .dropTarget = true, .hovered = true});
    EXPECT_EQ(both.selectionWidth, 3.2);
    EXPECT_EQ(both.lift, -5);
    EXPECT_NEAR(both.shadowColor.alphaF(), 0.8, 0.01);
    EXPECT_EQ(both.shadowRadius, 14);
    const MergeCardLook selected = mergeCardLook({.selected = true});
    EXPECT_EQ(selected.selectionWidth, 3.0);
    EXPECT_NEAR(selected.shadowColor.alphaF(), 0.6, 0.01);
    // The same lift as for hovering alone, so being a drop target adds none.
    EXPECT_EQ(mergeCardLook({.dropTarget = true, .hovered = true}).lift, -2);
    EXPECT_EQ(mergeCardLook({.hovered = true}).lift, -2);
    EXPECT_EQ(mergeCardLook({}).lift, 0);
    EXPECT_EQ(mergeCardLook({}).selectionWidth, 0);

    openNotes(userNotes(9));
    MergeGameModel& t = makeTable();
    t.dealOpeningHand();
    const QUuid a = *t.boardIDs[0];
    EXPECT_EQ(mergeCardRestingScale(t, a, false, 0), 1.0);
    // The state set here stays in place for the checks that follow, so each larger scale wins over
    // the earlier ones: 1.015 for hover, 1.04 with the flag argument, 1.1 during the pulse.
    t.hoveredSlot = 0;
    EXPECT_EQ(mergeCardRestingScale(t, a, false, 0), 1.015);
    EXPECT_EQ(mergeCardRestingScale(t, a, true, 0), 1.04);
    t.mergePulse = true;
    EXPECT_EQ(mergeCardRestingScale(t, a, true, 0), 1.1);
    // Reduced motion overrides all of them and brings the scale back to 1.
    t.reduceMotion = true;
    EXPECT_EQ(mergeCardRestingScale(t, a, true, 0), 1.0);
}

TEST_F(CardCellTest, HeaderChipsCountCardsThatStillResolve)
{
    openNotes(userNotes(15));
    MergeGameModel& t = makeTable();
    t.dealOpeningHand();
    EXPECT_EQ(t.cardsOnTableCount(), 9);
    EXPECT_EQ(t.deckIDs.size(), 6);
    EXPECT_EQ(t.mergedCount, 0);
    // Trashing leaves the id in its slot. The count looks each id up, so it falls from 9 to 8
    // while the slot still has a value.
    store->trashNotes({*t.boardIDs[2]});
    EXPECT_TRUE(t.boardIDs[2].has_value());
    EXPECT_EQ(t.cardsOnTableCount(), 8);

    MergeGameModel& practice = makeTable(5);
    practice.dealOpeningHand();
    EXPECT_EQ(practice.cardsOnTableCount(), 9);
    // The counterpart of trashing for a practice table, whose cards resolve through this list.
    practice.practiceNotes.removeIf([&](const NoteRecord& c) { return c.id == *practice.boardIDs[0]; });
    EXPECT_EQ(practice.cardsOnTableCount(), 8);
}

TEST_F(CardCellTest, EmptyStoreGivesZeroChips)
{
    openNotes({});
    MergeGameModel& t = makeTable();
    // Dealing from an empty store is allowed and leaves table and pile empty.
    t.dealOpeningHand();
    EXPECT_EQ(t.cardsOnTableCount(), 0);
    EXPECT_TRUE(t.deckIDs.isEmpty());
}

} // namespace
} // namespace pinwharf::test
