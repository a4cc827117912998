/*
 * Drives a real NotesPage on the fixture's manual clock and samples one animated value per kind of
 * change. For each table row the test builds a fresh store and page, makes the change through the
 * view model, and chooses a closure that reads the value together with the end it should reach.
 * Shared code then checks the start, a mid point and the resting value. Everything is torn down
 * before the next row, because page and keeper are built on that row's store.
 */
#include "NotesPageFixture.h"

#include "ui/design/DesignSystem.h"
#include "ui/notes/NoteEditorColumn.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/NoteListModel.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/list/NoteListMotion.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QListView>
#include <QtWidgets/QSplitter>

#include <algorithm>
#include <functional>

namespace pinwharf::test {
namespace {

class ListMotionTest : public NotesPageFixture {
protected:
    // Distinct dates fix the order of the four rows, and the width of 1000 is what the inspector's
    // end widths are worked out from. An earlier page and keeper must be gone by now, since
    // openStore replaces the store they were made from.
    NotesPage& showPage()
    {
        openStore({note(QStringLiteral("Newest"), QStringLiteral("a"), 4000), note(QStringLiteral("Newer"), QStringLiteral("b"), 3000),
                   note(QStringLiteral("Older"), QStringLiteral("c"), 2000), note(QStringLiteral("Oldest"), QStringLiteral("d"), 1000)});
        page = std::make_unique<NotesPage>(pageEnvironment(), nullptr);
        page->resize(1000, 700);
        page->show();
        settle();
        return *page;
    }

    // An unknown title gives a null id, so ask for the id while the note is still in the store.
    QUuid idOf(const QString& title) const
    {
        for (const NoteRecord& n : store->notes())
            if (n.title == title)
                return n.id;
        return {};
    }

    // Also runs after a failed ASSERT, which skips the cleanup at the end of the loop. Reduce
    // motion is a shared setting and would otherwise carry over into later tests.
    void TearDown() override
    {
        page.reset();
        DesignEnvironment::setReduceMotion(false);
    }

    std::unique_ptr<NotesPage> page;
};

// Each user change moves on the page's clock with its own motion, or its short form with reduce motion:
// at a mid point the value lies strictly between where it started and where it ends, then it rests there.
TEST_F(ListMotionTest, EachChangeMovesWithItsMotion)
{
    struct Case {
        const char* change;
        bool reduceMotion;
        // Seconds after the change, while the motion is still under way; in the reduced rows it is
        // half of duration.
        double midPoint;
        // Seconds that are enough for the motion to be over; also used to let a preparatory change
        // finish first.
        double duration;
    };
    const Case cases[] = {
        {"pin", false, 0.05, 1.0},     {"pin", true, 0.04, 0.08},
        {"removal", false, 0.08, 1.5}, {"removal", true, 0.08, 0.16},
        {"removed row", false, 0.08, 1.5}, {"removed row", true, 0.08, 0.16},
        {"mode", false, 0.06, 1.2},    {"mode", true, 0.06, 0.12},
        {"batch bar", false, 0.06, 1.2}, {"batch bar", true, 0.06, 0.12},
        {"batch bar fades in", false, 0.06, 1.2}, {"batch bar fades in", true, 0.06, 0.12},
        {"batch bar fades out", false, 0.06, 1.2}, {"batch bar fades out", true, 0.06, 0.12},
        {"new note", false, 0.08, 1.5}, {"new note", true, 0.08, 0.16},
        {"new row", false, 0.08, 1.5}, {"new row", true, 0.08, 0.16},
        {"inspector opens", false, 0.06, 1.2}, {"inspector opens", true, 0.06, 0.12},
        {"inspector closes", false, 0.06, 1.2}, {"inspector closes", true, 0.06, 0.12},
        {"inspector panel", false, 0.06, 1.2}, {"inspector panel", true, 0.06, 0.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.change << (c.reduceMotion ? ", reduced" : ""));
        DesignEnvironment::setReduceMotion(c.reduceMotion);
        NotesPage& p = showPage();
        NoteListMotion* motion = p.listColumn()->motion();
        ASSERT_NE(motion, nullptr);
        // The list as loaded stands still.
        for (const QString& title : {u"Newest"_qs, u"Newer"_qs, u"Older"_qs, u"Oldest"_qs})
            EXPECT_EQ(motion->rowOffset(idOf(title)), 0);
        EXPECT_EQ(motion->selectionProgress(), 0);

        std::function<double()> value;
        // Row offsets and the opacity of a leaving row come to rest at 0, so the branches that
        // measure them leave this alone.
        double end = 0;
        const QString change = QString::fromLatin1(c.change);
        if (change == u"pin") {
            const QUuid oldest = idOf(QStringLiteral("Oldest"));
            p.model().togglePinned(*store->noteByID(oldest));
            value = [motion, oldest] { return motion->rowOffset(oldest); };
        } else if (change == u"removal") {
            const QUuid newer = idOf(QStringLiteral("Newer"));
            p.model().confirmNoteDeletion(*store->noteByID(idOf(QStringLiteral("Newest"))));
            // Newer sits right below the deleted note and has to move up to close the gap.
            value = [motion, newer] { return motion->rowOffset(newer); };
        } else if (change == u"removed row") {
            const QUuid newest = idOf(QStringLiteral("Newest"));
            p.model().confirmNoteDeletion(*store->noteByID(newest));
            // It fades where it stood, from fully shown.
            value = [motion, newest] { return motion->leavingOpacity(newest); };
        } else if (change == u"mode") {
            p.model().toggleSelectionMode();
            value = [motion] { return motion->selectionProgress(); };
            end = 1;
        } else if (change == u"batch bar") {
            QWidget* bar = p.listColumn()->batchBar();
            p.model().toggleSelectionMode();
            // A widget without a height limit reports a huge maximumHeight, so the value is capped
            // at the natural height and a fully open bar reads exactly end.
            value = [bar] { return double(std::min(bar->maximumHeight(), bar->sizeHint().height())); };
            end = bar->sizeHint().height();
        } else if (change.startsWith(u"batch bar fades")) {
            NoteListColumn* column = p.listColumn();
            const bool in = change.endsWith(u"in");
            if (!in) {
                // A fade out needs a bar that is fully shown: the mode is switched on and run to
                // its end, so that the toggle below switches it off.
                p.model().toggleSelectionMode();
                advance(c.duration);
            }
            p.model().toggleSelectionMode();
            value = [column] { return column->batchBarOpacity(); };
            end = in ? 1 : 0;
        } else if (change == u"new note") {
            // The rows below the new one move down to make room for it.
            const QUuid newest = idOf(QStringLiteral("Newest"));
            p.model().createDesktopNote();
            value = [motion, newest] { return motion->rowOffset(newest); };
        } else if (change == u"new row") {
            p.model().createDesktopNote();
            // Creating a note selects it, which is how its id is found here.
            const QUuid added = *store->selectedNoteID();
            value = [motion, added] { return motion->rowOpacity(added); };
            end = 1;
        } else if (change.startsWith(u"inspector")) {
            // The editor gives way to the panel by its width, and the panel fades.
            QWidget* content = p.splitter()->parentWidget();
            const bool opens = change != u"inspector closes";
            if (!opens) {
                // Closing starts from an open panel at rest, so the content grows from 760 to
                // 1000; opening goes from 1000 to 760.
                p.model().setShowsNoteInspector(true);
                advance(c.duration);
            }
            p.model().setShowsNoteInspector(opens);
            if (change == u"inspector panel") {
                auto* effect = qobject_cast<QGraphicsOpacityEffect*>(p.inspectorPanel()->graphicsEffect());
                ASSERT_TRUE(effect);
                value = [effect] { return effect->opacity(); };
                end = 1;
            } else {
                value = [content] { return double(content->width()); };
                end = opens ? 1000 - 240 : 1000;
            }
        }
        // The list follows the store's notice on its next turn.
        ASSERT_TRUE(waitUntil([&] {
            // Until the list has seen the change, an offset still reads 0 and would pass for
            // finished. settle() does not advance the manual clock, so this wait uses up none of
            // the motion.
            settle();
            return value() != end;
        }));
        const double start = value();
        // With the step as long as the whole advance, the clock jumps to the mid point in one go.
        advance(c.midPoint, c.midPoint);
        EXPECT_GT(std::abs(value() - end), 0.01);
        // Being nearer to the end than the start was shows that the value has moved, and in the
        // right direction.
        EXPECT_LT(std::abs(value() - end), std::abs(start - end));
        advance(c.duration);
        EXPECT_NEAR(value(), end, 1e-6);
        // The page and the keeper go before the store they were made from. pageEnvironment() makes
        // a keeper just when there is none, so one left over would still refer to this store on
        // the next pass.
        page.reset();
        model.reset();
        keeper.reset();
        store.reset();
        settle();
    }
}

} // namespace
} // namespace pinwharf::test
