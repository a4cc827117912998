/*
 * These tests cover what happens when an edited note was changed elsewhere after the editor loaded
 * it. The first group calls mergeParagraphEdits directly with a base, my text and their text,
 * first on fixed cases and then on random ones; it either joins both sides' changes or refuses.
 * The second group runs whole saves through a store: it loads a note, replaces it as another
 * writer would, and then saves an edit made against the loaded base. Such a save ends as a plain
 * save, as a join, or with my text in the note and the other version in a conflict copy.
 */
#include "NoteStoreFixture.h"

#include "storage/NoteBodyText.h"
#include "storage/NoteTextMerge.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QRandomGenerator>

namespace pinwharf::test {
namespace {

TEST(ParagraphEditMerge, JoinsChangesOfDifferentParagraphsAndRefusesTwoOfOne)
{
    struct Case {
        const char16_t* base;
        const char16_t* mine;
        const char16_t* theirs;
        // No value means that the join must be refused; it is not the same as an expected empty
        // text.
        std::optional<const char16_t*> joined;
    };
    // An empty text counts as one empty paragraph. So with an empty base, "mine" against an
    // unchanged side is a plain edit, while "mine" against "theirs" replaces the same paragraph in
    // two ways and is refused.
    const Case cases[] = {
        {u"a\nb\nc", u"A\nb\nc", u"a\nb\nC", u"A\nb\nC"},
        {u"a\nb", u"A\nb", u"a\nB", u"A\nB"},                  // neighbours
        {u"a\nb", u"a\nB", u"a\nb\nc", u"a\nB\nc"},            // an edit of the last paragraph, an append after it
        {u"a\nb\nc", u"a\nc", u"a\nb\nc\nd", u"a\nc\nd"},      // a removal and an append
        {u"a", u"a\nmine", u"theirs", u"theirs\nmine"},        // a shared link replaced by its article
        {u"a\nb", u"a\nB", u"a\nB", u"a\nB"},                  // the same change once
        {u"a\nb", u"a\nb\nx", u"a\nb\nx", u"a\nb\nx"},
        {u"a\nb", u"a", u"a", u"a"},
        {u"a\nb", u"a\nb", u"x\ny", u"x\ny"},                  // nothing of mine changed
        {u"", u"mine", u"", u"mine"},
        {u"a\nb", u"a\nB", u"a\nb!", std::nullopt},             // one paragraph, two ways
        {u"a\nb", u"a\nb\nx", u"a\nb\ny", std::nullopt},        // two inserts at one place
        {u"a\nb\nc", u"a\nc", u"a\nB\nc", std::nullopt},        // removed here, changed there
        {u"", u"mine", u"theirs", std::nullopt},
        // Both sides' changes would bring back one paragraph: x moved here, a removed there.
        {u"x\na\n记得带报告", u"a\nx\n记得带报告", u"a\nx", std::nullopt},
        // A removal and an equal insertion on one side, a move on the other.
        {u"a\n\n北京\n", u"\na\n\n北京改", u"\n北京\na", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<AttributedText> joined =
            mergeParagraphEdits(AttributedText(QString::fromUtf16(c.base)), AttributedText(QString::fromUtf16(c.mine)),
                                AttributedText(QString::fromUtf16(c.theirs)));
        const std::string label = QString::fromUtf16(c.mine).toStdString() + " + " + QString::fromUtf16(c.theirs).toStdString();
        // This has to stop the test on a mismatch, because the comparison below reads the expected
        // text, which a refusal case does not have.
        ASSERT_EQ(joined.has_value(), c.joined.has_value()) << label;
        if (joined) {
            EXPECT_EQ(joined->string().toStdString(), QString::fromUtf16(*c.joined).toStdString()) << label;
        }
    }
}

TEST(ParagraphEditMerge, UntouchedParagraphsKeepMyLookAndChangedOnesTheirChangersLook)
{
    TextAttributes bold;
    bold.bold = true;
    TextAttributes link;
    link.link = QStringLiteral("https://example.com");
    // My side only restyles the title and leaves the text alone, while theirs only appends a
    // paragraph, so the join has to take looks from both sides.
    AttributedText mine(QStringLiteral("标题\n"), bold);
    mine.append(QStringLiteral("正文"), {});
    AttributedText theirs(QStringLiteral("标题\n正文\n"), {});
    theirs.append(QStringLiteral("https://example.com"), link);

    const std::optional<AttributedText> joined =
        mergeParagraphEdits(AttributedText(QStringLiteral("标题\n正文")), mine, theirs);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->string(), QStringLiteral("标题\n正文\nhttps://example.com"));
    EXPECT_TRUE(joined->attributesAt(0).bold);
    // Index 3 is the first character of the second paragraph: the title takes 0 and 1, the line
    // break 2. The bold of the title must not run on into it.
    EXPECT_FALSE(joined->attributesAt(3).bold);
    EXPECT_EQ(joined->attributesAt(int(joined->string().size()) - 1).link, link.link);
}

/// A paragraph of the random joins: a text and whether it is bold.
struct Line {
    QString text;
    bool bold = false;
    friend bool operator==(const Line&, const Line&) = default;
};

// Builds a text from lines, with plain line breaks, so that a line's look sits in its own
// characters alone. An empty list and a single empty line give the same empty text.
AttributedText textOf(const QList<Line>& lines)
{
    TextAttributes bold;
    bold.bold = true;
    AttributedText out;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (k > 0)
            out.append(u'\n', TextAttributes{});
        out.append(lines.at(k).text, lines.at(k).bold ? bold : TextAttributes{});
    }
    return out;
}

// The reverse of textOf(). Reading the look of the first character is enough, since textOf() gives
// a line one look throughout. An empty text comes back as one empty line.
QList<Line> linesOf(const AttributedText& text)
{
    QList<Line> lines;
    int start = 0;
    for (const QString& part : text.string().split(u'\n')) {
        // An empty part has no character to ask, and at the end of the text its start lies past
        // the last one, so it is taken as plain without a lookup.
        lines.push_back({part, !part.isEmpty() && text.attributesAt(start).bold});
        // The extra 1 skips the line break. For "北京\na" the parts start at 0 and 3.
        start += int(part.size()) + 1;
    }
    return lines;
}

// Shows a list in a failure message with bold lines between asterisks, such as [a | *x*].
QString describe(const QList<Line>& lines)
{
    QStringList parts;
    for (const Line& line : lines)
        parts << (line.bold ? QStringLiteral("*") + line.text + u'*' : line.text);
    return u'[' + parts.join(QStringLiteral(" | ")) + u']';
}

/// One side's random edit of `base`: replaced, restyled, removed, inserted (at either end too) and moved
/// paragraphs, from a small pool so that equal paragraphs meet often.
QList<Line> randomEdit(QList<Line> lines, QRandomGenerator& random, const QStringList& pool)
{
    // The upper bound is exclusive, so a side gets one to three edits. They may cancel out or
    // change nothing, which leaves that side equal to the base.
    const int edits = int(random.bounded(1, 4));
    for (int e = 0; e < edits; ++e) {
        const int size = int(lines.size());
        const auto anyLine = [&] {
            const QString text = pool.at(random.bounded(qsizetype(pool.size())));
            // An empty line must stay plain: it has no character to carry the bold, so it would
            // come back from linesOf() as a different line. Other lines are bold one time in four.
            return Line{text, !text.isEmpty() && random.bounded(4) == 0};
        };
        switch (random.bounded(5)) {
        case 0:
            // The bound is size + 1 because an insert may also go after the last line.
            lines.insert(random.bounded(size + 1), anyLine());
            break;
        case 1:
            // The last line is kept, so a side has at least one paragraph, as any text does.
            if (size > 1)
                lines.removeAt(random.bounded(size));
            break;
        case 2:
            if (size > 0)
                lines[random.bounded(size)] = anyLine();
            break;
        case 3:
            if (size > 0) {
                Line& line = lines[random.bounded(size)];
                // Toggles the look, except that an empty line stays plain, for the same reason as
                // in anyLine.
                line.bold = !line.bold && !line.text.isEmpty();
            }
            break;
        default:
            if (size > 1)
                lines.move(random.bounded(size), random.bounded(size));
            break;
        }
    }
    return lines;
}

// Compares the text only, so a restyled paragraph still counts as the same one. The check for
// doubled paragraphs relies on this; the check for lost ones compares the look as well.
int countOf(const QList<Line>& lines, const QString& text)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const Line& line) { return line.text == text; }));
}

// PINWHARF_JOIN_ITERATIONS and PINWHARF_JOIN_SEED run it longer, or from another seed, by hand.
TEST(ParagraphEditMerge, ARandomJoinNeitherDoublesAParagraphNorLosesOneEitherSideWrote)
{
    // A value that is not a number reads as 0: no join is tried and the check at the end fails,
    // since 0 is not greater than 0.
    const qint64 iterations = qEnvironmentVariableIsSet("PINWHARF_JOIN_ITERATIONS")
                                  ? qEnvironmentVariable("PINWHARF_JOIN_ITERATIONS").toLongLong()
                                  : 20000;
    const quint32 seed = qEnvironmentVariableIsSet("PINWHARF_JOIN_SEED")
                             ? qEnvironmentVariable("PINWHARF_JOIN_SEED").toUInt()
                             : 132;
    // One generator feeds the base and both sides of every iteration, so iteration n depends on
    // all draws before it. To see a failure again, run the same seed from the start up to the
    // number in the label.
    QRandomGenerator random(seed);
    // With only seven texts, both sides often write or move equal paragraphs, which is where a
    // join can double or lose one. The empty text is among them on purpose.
    const QStringList pool{QString(), QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("北京"),
                           QStringLiteral("记得带报告"), QStringLiteral("Meeting at 10"), QStringLiteral("见 https://example.com/a")};
    qint64 joins = 0;
    for (qint64 n = 0; n < iterations; ++n) {
        QList<Line> base;
        // A text is one paragraph at least: the empty text is one empty paragraph.
        const int size = int(random.bounded(1, 7));
        for (int k = 0; k < size; ++k) {
            const QString text = pool.at(random.bounded(qsizetype(pool.size())));
            base.push_back({text, !text.isEmpty() && random.bounded(4) == 0});
        }
        // Both sides start from the same base and are edited independently; randomEdit() takes its
        // list by value, so the base stays as it was.
        const QList<Line> mine = randomEdit(base, random, pool);
        const QList<Line> theirs = randomEdit(base, random, pool);
        const std::optional<AttributedText> joined = mergeParagraphEdits(textOf(base), textOf(mine), textOf(theirs));
        if (!joined)
            continue; // the note keeps mine and the copy theirs: nothing of either is lost
        ++joins;
        // Both sides removed everything: an empty text, whose one empty paragraph nobody wrote.
        const QList<Line> result = joined->isEmpty() ? QList<Line>{} : linesOf(*joined);
        // The label is built before the checks, so that a failure shows the seed, the iteration
        // and all four lists.
        const std::string label = "seed " + std::to_string(seed) + " #" + std::to_string(n) + ": base "
                                  + describe(base).toStdString() + " mine " + describe(mine).toStdString()
                                  + " theirs " + describe(theirs).toStdString() + " → "
                                  + describe(result).toStdString();
        // A text may appear as often as on either side, or as often as the base plus what both
        // sides added. With one in the base and two on each side, up to 2 + 2 - 1 = 3 are allowed;
        // with one everywhere, a second copy is a doubled paragraph.
        for (const Line& line : result) {
            const int m = countOf(mine, line.text);
            const int t = countOf(theirs, line.text);
            ASSERT_LE(countOf(result, line.text), std::max({m, t, m + t - countOf(base, line.text)})) << label;
        }
        for (const QList<Line>* side : {&mine, &theirs}) {
            for (const Line& line : *side) {
                // Only lines that the side itself wrote or restyled must survive; one found in the
                // base may have been removed by the other side. An empty line counts as kept when
                // the result is empty, because that result was turned into an empty list above.
                if (!base.contains(line) && !(result.isEmpty() && line.text.isEmpty())) {
                    ASSERT_TRUE(result.contains(line)) << label << ": lost " << describe({line}).toStdString();
                }
            }
        }
    }
    // With the default 20000 iterations, more than 2000 have to join. Otherwise a merge that
    // refused everything would pass the two checks above.
    EXPECT_GT(joins, iterations / 10) << "the joins are tried, not all refused";
}

class NoteContentSave : public NoteStoreFixture {
protected:
    NoteRecord noteWith(const QString& title, const QString& body, double updatedAt, bool pinned = false)
    {
        NoteRecord n = makeNote(title, updatedAt, pinned);
        n.richTextData = notebody::richTextData(AttributedText(body));
        return n;
    }
    // Takes the time at each call, so an edit is stamped with the current virtual time.
    NoteContentEditor user() const { return NoteContentEditor::makeUserEditor(clock.now()); }
    /// Opens the store over `n` alone: the note as an editor loads it.
    NoteContentBase openLoaded(const NoteRecord& n)
    {
        // The file has to exist before open(), which loads it. The returned base stands for what
        // the editor saw, so take it before replacing the note; otherwise the other writer's
        // change would count as already known.
        writeNotesFile({n});
        open();
        return NoteContentBase::of(*store->noteByID(n.id));
    }
    QString bodyOf(const QUuid& id) { return store->plainText(store->noteByID(id)); }
};

TEST_F(NoteContentSave, AnEditOverAnotherWritersChangeOfTheSameParagraphLeavesACopyInOneChange)
{
    // A pinned note that takes no part in the conflict; it is there for the check of the order
    // below.
    const NoteRecord pinned = noteWith(QStringLiteral("置顶"), QStringLiteral("p"), 3000, true);
    const NoteRecord edited = noteWith(QStringLiteral("会议"), QStringLiteral("第一段"), 2000);
    writeNotesFile({pinned, edited});
    open();
    store->setSelectedNoteID(edited.id);
    const NoteContentBase loaded = NoteContentBase::of(*store->noteByID(edited.id));
    // Another writer changes the note (with a flag that the copy keeps, and a pin it does not).
    NoteRecord other = *store->noteByID(edited.id);
    other.richTextData = notebody::richTextData(AttributedText(QStringLiteral("第一段（别处）")));
    other.isPinned = true;
    other.title = QStringLiteral("别处的标题");
    store->replaceNote(other);
    // Taken after the other writer's change, so that only the save itself is counted.
    const qint64 revision = store->localRevision();

    // A join is allowed here, but both sides changed the only paragraph, so none can be made: the
    // note takes my version and the copy takes theirs.
    const EditorSaveResult result = store->updateNoteContent(
        edited.id, QStringLiteral("我的标题"), AttributedText(QStringLiteral("第一段（这里）")), user(), loaded, true);
    ASSERT_EQ(result.outcome, EditorSaveResult::Outcome::keptConflictCopy);
    ASSERT_TRUE(result.conflictCopyID);
    EXPECT_EQ(store->localRevision(), revision + 1) << "one change";
    EXPECT_EQ(bodyOf(edited.id), QStringLiteral("第一段（这里）"));
    EXPECT_EQ(store->noteByID(edited.id)->title, QStringLiteral("我的标题"));
    const std::optional<NoteRecord> copy = store->noteByID(*result.conflictCopyID);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title, QStringLiteral("别处的标题（冲突副本）"));
    EXPECT_EQ(bodyOf(copy->id), QStringLiteral("第一段（别处）"));
    EXPECT_FALSE(copy->isPinned);
    // The copy is stamped with the time of the save, not with the 2000 of the note it comes from.
    EXPECT_EQ(Date(copy->syncUpdatedAt), clock.now());
    EXPECT_EQ(store->selectedNoteID(), edited.id) << "the copy is not selected";
    // After the pinned notes, like any new note.
    QList<QUuid> order;
    for (const NoteRecord& n : store->notes())
        order << n.id;
    // The edited note is pinned too since the other writer's change, so two pinned notes stand at
    // 0 and 1 and the copy follows at 2.
    EXPECT_EQ(order.indexOf(copy->id), 2);

    // Long enough for the delayed write to happen. The sum then counts the edited note and its
    // copy in the file, and both must be there.
    advance(0.3);
    int onDisk = 0;
    for (const NoteRecord& n : notesOnDisk())
        onDisk += n.id == copy->id || n.id == edited.id;
    EXPECT_EQ(onDisk, 2);
}

// The title passed in equals the loaded one, so it is no change of mine, and the new title in the
// store stays. Writing it as given would undo the rename. The body did not change elsewhere, so
// this is a plain save and not a join.
TEST_F(NoteContentSave, ATitleTheEditLeftAloneKeepsTheOneGivenElsewhere)
{
    const NoteRecord n = noteWith(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"), 2000);
    const NoteContentBase loaded = openLoaded(n);
    NoteRecord renamed = *store->noteByID(n.id);
    renamed.title = QStringLiteral("周会");
    store->replaceNote(renamed);

    const EditorSaveResult result = store->updateNoteContent(
        n.id, QStringLiteral("会议"), AttributedText(QStringLiteral("第一段\n第二段！")), user(), loaded, true);
    EXPECT_EQ(result.outcome, EditorSaveResult::Outcome::saved);
    EXPECT_EQ(store->noteByID(n.id)->title, QStringLiteral("周会"));
    EXPECT_EQ(bodyOf(n.id), QStringLiteral("第一段\n第二段！"));
}

TEST_F(NoteContentSave, AnEmptyBodyWrittenAgainElsewhereIsNoChangeToKeep)
{
    // makeNote() sets no body, so the note is loaded with no rich text data at all.
    NoteRecord n = makeNote(QStringLiteral("空"), 2000);
    const NoteContentBase loaded = openLoaded(n);
    ASSERT_TRUE(loaded.richTextData.isEmpty());
    // An agent that changed only the title wrote the empty body out as RTF.
    NoteRecord other = *store->noteByID(n.id);
    // The stored bytes now differ from the loaded ones, though both mean an empty text. The save
    // has to compare content: comparing bytes would report a conflict and leave a copy of nothing.
    other.richTextData = notebody::richTextData(AttributedText());
    store->replaceNote(other);

    EXPECT_EQ(store->updateNoteContent(n.id, QStringLiteral("这里写的"), AttributedText(QStringLiteral("这里写的")),
                                       user(), loaded, true)
                  .outcome,
              EditorSaveResult::Outcome::saved);
    EXPECT_EQ(store->notes().size(), 1);
}

TEST_F(NoteContentSave, AJoinIsMadeOnlyWhenTheEditorCanShowIt)
{
    const NoteRecord n = noteWith(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"), 2000);
    const NoteContentBase loaded = openLoaded(n);
    NoteRecord other = *store->noteByID(n.id);
    other.richTextData = notebody::richTextData(AttributedText(QStringLiteral("第一段\n第二段\n补充")));
    store->replaceNote(other);

    const AttributedText mine(QStringLiteral("第一段！\n第二段"));
    // The changes do not overlap: mine is in the first paragraph, theirs is an append. The false
    // says that the editor cannot show a joined text, so the note must hold exactly what the
    // editor shows, and the other version goes into a copy.
    EXPECT_EQ(store->updateNoteContent(n.id, QStringLiteral("会议"), mine, user(), loaded, false).outcome,
              EditorSaveResult::Outcome::keptConflictCopy);
    EXPECT_EQ(bodyOf(n.id), QStringLiteral("第一段！\n第二段"));
    EXPECT_EQ(store->notes().size(), 2);
}

TEST_F(NoteContentSave, EachSidesChangeOfLookIsJoinedOrKeptAsAChangeOfThatParagraph)
{
    TextAttributes bold;
    bold.bold = true;
    // Builds a text with one bold line; -1 matches no index and leaves all of them plain.
    const auto withBoldLine = [&](const QStringList& lines, int boldLine) {
        AttributedText text;
        for (int k = 0; k < lines.size(); ++k) {
            if (k > 0)
                text.append(u'\n', {});
            text.append(lines.at(k), k == boldLine ? bold : TextAttributes{});
        }
        return text;
    };
    const QStringList loadedLines{QStringLiteral("第一段"), QStringLiteral("见 https://example.com/a 和这段"),
                                  QStringLiteral("第二段")};
    struct Case {
        const char* what;
        AttributedText theirs;
        AttributedText mine;
        EditorSaveResult::Outcome outcome;
        // What the edited note holds after the save: the join, or my own text when a copy was
        // kept.
        AttributedText expected;
    };
    const QStringList appended = loadedLines + QStringList{QStringLiteral("补充")};
    const QStringList mineFirst{QStringLiteral("第一段！"), loadedLines.at(1), loadedLines.at(2)};
    const QStringList theirSecond{loadedLines.at(0), QStringLiteral("见 https://example.com/a 和那段"),
                                  loadedLines.at(2)};
    const QStringList both{QStringLiteral("第一段！"), theirSecond.at(1), loadedLines.at(2)};
    const Case cases[] = {
        {"my bold, their append", withBoldLine(appended, -1), withBoldLine(loadedLines, 0),
         EditorSaveResult::Outcome::merged, withBoldLine(appended, 0)},
        {"their bold, my edit", withBoldLine(loadedLines, 2), withBoldLine(mineFirst, -1),
         EditorSaveResult::Outcome::merged, withBoldLine(mineFirst, 2)},
        {"their bold, my edit of that paragraph", withBoldLine(loadedLines, 0), withBoldLine(mineFirst, -1),
         EditorSaveResult::Outcome::keptConflictCopy, withBoldLine(mineFirst, -1)},
        // The editor's text carries no link yet; the stored one has the encoder's.
        {"their edit of a paragraph with a link, my edit", withBoldLine(theirSecond, -1), withBoldLine(mineFirst, -1),
         EditorSaveResult::Outcome::merged, withBoldLine(both, -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NoteRecord n = noteWith(QStringLiteral("会议"), loadedLines.join(u'\n'), 2000);
        const NoteContentBase loaded = openLoaded(n);
        NoteRecord other = *store->noteByID(n.id);
        other.richTextData = notebody::richTextData(c.theirs);
        store->replaceNote(other);

        const EditorSaveResult result = store->updateNoteContent(n.id, QStringLiteral("会议"), c.mine, user(), loaded, true);
        EXPECT_EQ(result.outcome, c.outcome);
        const AttributedText stored = store->attributedText(*store->noteByID(n.id));
        EXPECT_TRUE(sameParagraphs(stored, c.expected)) << stored.string().toStdString();
        if (result.conflictCopyID) {
            // The copy must keep the other side's look too, not only its words.
            EXPECT_TRUE(sameParagraphs(store->attributedText(*store->noteByID(*result.conflictCopyID)), c.theirs));
        }
        // The next case writes the notes file before it opens its own store, so the old store has
        // to be gone by then.
        store.reset();
    }
}

TEST_F(NoteContentSave, TwoNewTitlesKeepTheOtherVersionWithItsTitle)
{
    const NoteRecord n = noteWith(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"), 2000);
    // Both sides move away from this title, each to another one. The bodies alone could be joined,
    // as each changes a different paragraph, but a note has one title, so the save keeps a copy
    // instead.
    const NoteContentBase loaded = openLoaded(n);
    NoteRecord other = *store->noteByID(n.id);
    other.title = QStringLiteral("别处的标题");
    other.richTextData = notebody::richTextData(AttributedText(QStringLiteral("第一段\n第二段（别处）")));
    store->replaceNote(other);

    const EditorSaveResult result = store->updateNoteContent(
        n.id, QStringLiteral("我的标题"), AttributedText(QStringLiteral("第一段（这里）\n第二段")), user(), loaded, true);
    ASSERT_EQ(result.outcome, EditorSaveResult::Outcome::keptConflictCopy);
    // Tells the caller that the titles were in conflict; the copy then carries the other title
    // with the suffix.
    EXPECT_TRUE(result.titlesDiffer);
    EXPECT_EQ(store->noteByID(n.id)->title, QStringLiteral("我的标题"));
    EXPECT_EQ(bodyOf(n.id), QStringLiteral("第一段（这里）\n第二段"));
    const std::optional<NoteRecord> copy = store->noteByID(*result.conflictCopyID);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title, QStringLiteral("别处的标题（冲突副本）"));
    EXPECT_EQ(bodyOf(copy->id), QStringLiteral("第一段\n第二段（别处）"));
}

} // namespace
} // namespace pinwharf::test
