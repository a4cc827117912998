#include "NoteStoreFixture.h"

#include "storage/NoteBodyText.h"
#include "storage/NoteTextMerge.h"

namespace pinwharf::test {
namespace {

TEST(ParagraphEditMerge, JoinsChangesOfDifferentParagraphsAndRefusesTwoOfOne)
{
    struct Case {
        const char16_t* base;
        const char16_t* mine;
        const char16_t* theirs;
        std::optional<const char16_t*> joined;
    };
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
    };
    for (const Case& c : cases) {
        const std::optional<AttributedText> joined =
            mergeParagraphEdits(AttributedText(QString::fromUtf16(c.base)), AttributedText(QString::fromUtf16(c.mine)),
                                AttributedText(QString::fromUtf16(c.theirs)));
        const std::string label = QString::fromUtf16(c.mine).toStdString() + " + " + QString::fromUtf16(c.theirs).toStdString();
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
    AttributedText mine(QStringLiteral("标题\n"), bold);
    mine.append(QStringLiteral("正文"), {});
    AttributedText theirs(QStringLiteral("标题\n正文\n"), {});
    theirs.append(QStringLiteral("https://example.com"), link);

    const std::optional<AttributedText> joined =
        mergeParagraphEdits(AttributedText(QStringLiteral("标题\n正文")), mine, theirs);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->string(), QStringLiteral("标题\n正文\nhttps://example.com"));
    EXPECT_TRUE(joined->attributesAt(0).bold);
    EXPECT_FALSE(joined->attributesAt(3).bold);
    EXPECT_EQ(joined->attributesAt(int(joined->string().size()) - 1).link, link.link);
}

class NoteContentSave : public NoteStoreFixture {
protected:
    NoteRecord noteWith(const QString& title, const QString& body, double updatedAt, bool pinned = false)
    {
        NoteRecord n = makeNote(title, updatedAt, pinned);
        n.richTextData = notebody::richTextData(AttributedText(body));
        return n;
    }
    NoteContentEditor user() const { return NoteContentEditor::makeUserEditor(clock.now()); }
    QString bodyOf(const QUuid& id) { return store->plainText(store->noteByID(id)); }
};

TEST_F(NoteContentSave, AnEditOverAnotherWritersChangeOfTheSameParagraphLeavesACopyInOneChange)
{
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
    const qint64 revision = store->localRevision();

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
    EXPECT_EQ(Date(copy->syncUpdatedAt), clock.now());
    EXPECT_EQ(store->selectedNoteID(), edited.id) << "the copy is not selected";
    // After the pinned notes, like any new note.
    QList<QUuid> order;
    for (const NoteRecord& n : store->notes())
        order << n.id;
    EXPECT_EQ(order.indexOf(copy->id), 2);

    advance(0.3);
    int onDisk = 0;
    for (const NoteRecord& n : notesOnDisk())
        onDisk += n.id == copy->id || n.id == edited.id;
    EXPECT_EQ(onDisk, 2);
}

TEST_F(NoteContentSave, ATitleTheEditLeftAloneKeepsTheOneGivenElsewhere)
{
    const NoteRecord n = noteWith(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"), 2000);
    writeNotesFile({n});
    open();
    const NoteContentBase loaded = NoteContentBase::of(*store->noteByID(n.id));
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
    NoteRecord n = makeNote(QStringLiteral("空"), 2000);
    writeNotesFile({n});
    open();
    const NoteContentBase loaded = NoteContentBase::of(*store->noteByID(n.id));
    ASSERT_TRUE(loaded.richTextData.isEmpty());
    // An agent that changed only the title wrote the empty body out as RTF.
    NoteRecord other = *store->noteByID(n.id);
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
    writeNotesFile({n});
    open();
    const NoteContentBase loaded = NoteContentBase::of(*store->noteByID(n.id));
    NoteRecord other = *store->noteByID(n.id);
    other.richTextData = notebody::richTextData(AttributedText(QStringLiteral("第一段\n第二段\n补充")));
    store->replaceNote(other);

    const AttributedText mine(QStringLiteral("第一段！\n第二段"));
    EXPECT_EQ(store->updateNoteContent(n.id, QStringLiteral("会议"), mine, user(), loaded, false).outcome,
              EditorSaveResult::Outcome::keptConflictCopy);
    EXPECT_EQ(bodyOf(n.id), QStringLiteral("第一段！\n第二段"));
    EXPECT_EQ(store->notes().size(), 2);
}

} // namespace
} // namespace pinwharf::test
