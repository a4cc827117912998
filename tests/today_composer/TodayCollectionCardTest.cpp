// The collection cards: which notes count, which one opens, the line under the title and the agent prompt.

#include "today_composer/TodayComposerFixture.h"

#include "capture/Pasteboard.h"
#include "platform/Json.h"
#include "collections/CollectionHandoffStore.h"
#include "ui/today/composer/TodayCollectionCard.h"
#include "support/MotionProbe.h"
#include "ui/design/DesignSystem.h"

#include <QtGui/QClipboard>
#include <QtGui/QEnterEvent>
#include <QtGui/QGuiApplication>

namespace pinwharf::test {
namespace {

// The same id links three things: the collection, the membership stored on the note and the
// handoff record. They only find each other while the three match.
const QString kTopic = u"topic-garden"_qs;

// Sets up one collection and its notes in the real store, then shows a card for it. Tests change
// the collection member before calling card(), which hands it to the new widget.
class TodayCollectionCardTest : public TodayComposerFixture {
protected:
    DailyTopicCollection collection;
    Pasteboard clipboard{QGuiApplication::clipboard()};

    NoteRecord note(int n, Date updated, const QString& title)
    {
        NoteRecord record;
        record.id = numberedID(n);
        record.title = title;
        record.createdAt = updated;
        record.syncUpdatedAt = updated;
        return record;
    }
    /// Notes 1 (inferred), 2 (put in by hand) and 3 (only listed in noteIDs), 1 and 2 updated at the same time.
    void fill()
    {
        // Has to come before the first use of the store below.
        open();
        // Notes 1 and 2 are ten minutes old, while note 3 is updated now. If being listed in
        // noteIDs were enough to belong, note 3 would come first and the order checks would fail.
        const Date at = clock.now() + -600.0;
        NoteRecord manual = note(2, at, u"手动加入"_qs);
        // This entry is what makes note 2 a member, since it is missing from inferredNoteIDs
        // below.
        manual.collectionMemberships = QMap<QString, QString>{{kTopic, u"花园"_qs}};
        for (const NoteRecord& n : {note(1, at, u"推断成员"_qs), manual, note(3, clock.now(), u"只在列表里"_qs)})
            store->insertNote(n);
        collection.id = kTopic;
        collection.title = u"花园"_qs;
        collection.noteIDs = {numberedID(1), numberedID(2), numberedID(3)};
        collection.inferredNoteIDs = {numberedID(1)};
    }
    TodayCollectionCard& card(const CollectionHandoffStore& handoffs)
    {
        return host(new TodayCollectionCard(collection, Qt::green,
                                            {.noteStore = store.get(), .toasts = &toasts, .pasteboard = &clipboard,
                                             .handoffs = &handoffs, .clock = &clock}),
                    320);
    }
};

TEST_F(TodayCollectionCardTest, InferredAndManualMembersCountTheGreaterIdOpensOnATie)
{
    fill();
    const CollectionHandoffStore none;
    TodayCollectionCard& c = card(none);
    // Three ids are listed but two notes count. The check is an ASSERT because the lines after it
    // index into the list.
    ASSERT_EQ(c.notes().size(), 2);
    // Equal update dates: the greater id text first.
    EXPECT_EQ(c.notes()[0].id, numberedID(2));
    EXPECT_EQ(c.notes()[1].id, numberedID(1));
    EXPECT_TRUE(c.showsOpenButton());
    // Opening goes through the store: the card leaves the id of its first note and the place it
    // was opened from as a pending request, and no editor is needed to check it.
    c.openLatestNote();
    EXPECT_EQ(store->pendingOpenNoteID(), numberedID(2));
    EXPECT_EQ(store->pendingOpenOrigin(), NoteOpenOrigin::today);
}

TEST_F(TodayCollectionCardTest, TheDetailLineFallsBackFromNextStepToPreviewToLatestTitle)
{
    fill();
    // Gives notes 2 and 1 in that order, so the latest title in the table is the one of the note
    // added by hand.
    const QList<NoteRecord> members = TodayCollectionCard::collectionNotes(collection, store->notes());
    ProjectHandoff next;
    next.nextStep = u"补上结论"_qs;
    next.updatedAt = clock.now();
    ProjectHandoff blank = next;
    blank.nextStep.clear();
    // The blocker is filled in to show that a handoff without a next step adds nothing to the
    // line, even when it has other content.
    blank.blocker = u"等回复"_qs;
    // The sources are tried in order: next step, preview, latest title. A preview that is present
    // but empty ends the search and leaves the line blank; only an absent one lets the title
    // through. That is why the column is an optional string.
    const struct {
        const char* name;
        std::optional<ProjectHandoff> handoff;
        std::optional<QString> preview;
        bool withNotes;
        QString want;
    } cases[] = {
        {"next step", next, u"预览"_qs, true, u"下一步 · 补上结论"_qs},
        {"empty next step: the preview", blank, u"预览"_qs, true, u"预览"_qs},
        {"an empty preview gives no line", std::nullopt, QString(), true, QString()},
        {"no preview: the latest title", std::nullopt, std::nullopt, true, u"手动加入"_qs},
        {"nothing at all", std::nullopt, std::nullopt, false, QString()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QHash<QString, ProjectHandoff> records;
        if (k.handoff)
            records.insert(kTopic, *k.handoff);
        const CollectionHandoffStore handoffs(records);
        // A copy, so the preview of one row does not reach the next.
        DailyTopicCollection shown = collection;
        shown.preview = k.preview;
        EXPECT_EQ(TodayCollectionCard::detailLine(shown, k.withNotes ? members : QList<NoteRecord>{}, handoffs),
                  k.want);
    }
}

TEST_F(TodayCollectionCardTest, CopyReplacesTheClipboardWithThePromptAndSaysSo)
{
    fill();
    const CollectionHandoffStore none;
    TodayCollectionCard& c = card(none);
    // Old text is put there first, so the check below cannot pass on a clipboard the card never
    // touched.
    clipboard.writeString(u"旧内容"_qs);
    c.copyAgentPrompt();
    // Built from the card's own notes, so the prompt must name note 2 and leave out note 3, which
    // is listed but not a member.
    const QString prompt = collection.makeAgentPrompt(c.notes(), none);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), prompt);
    EXPECT_TRUE(prompt.contains(uuidString(numberedID(2))));
    EXPECT_FALSE(prompt.contains(uuidString(numberedID(3))));
    EXPECT_EQ(toastMessage(), u"已复制提示词"_qs);
}

TEST_F(TodayCollectionCardTest, HoverRaisesTheActionsAndAnEmptyCollectionCannotOpen)
{
    // Only the store is opened and no notes are added; the collection lists no ids, so the card
    // has nothing to open and no detail line.
    open();
    collection.id = u"empty"_qs;
    collection.title = u"空"_qs;
    const CollectionHandoffStore none;
    TodayCollectionCard& c = card(none);
    EXPECT_TRUE(c.notes().isEmpty());
    EXPECT_FALSE(c.showsOpenButton());
    EXPECT_EQ(c.shownDetailLine(), QString());
    EXPECT_DOUBLE_EQ(c.actionOpacity(), 0.75);
    // Each pass takes the opacity from rest at 0.75 up to 1 and back, so the next one starts from
    // the same state. The manual clock stands still between the steps, which makes the halfway
    // reading repeatable: it is advanced by mid and then by end - mid, landing exactly on the end
    // of the motion.
    for (const MotionProbe& t : kHoverMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "ease-out");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        const QPointF at(5, 5);
        QEnterEvent enter(at, at, c.mapToGlobal(at));
        // Sent straight to the card, so the test does not depend on where the real pointer is.
        QApplication::sendEvent(&c, &enter);
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(c.actionOpacity(), 0.75, 1.0)) << c.actionOpacity();
        clock.advance(t.end - t.mid);
        EXPECT_DOUBLE_EQ(c.actionOpacity(), 1.0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&c, &leave);
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(c.actionOpacity(), 0.75, 1.0)) << c.actionOpacity();
        clock.advance(t.end - t.mid);
        EXPECT_DOUBLE_EQ(c.actionOpacity(), 0.75);
    }
    // The setting is shared by the whole process and would carry over into later tests. The checks
    // in the loop are EXPECTs, so a failed one still lets the code get here.
    DesignEnvironment::setReduceMotion(false);
}

} // namespace
} // namespace pinwharf::test
