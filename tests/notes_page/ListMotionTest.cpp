#include "NotesPageFixture.h"

#include "ui/design/DesignSystem.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/NoteListModel.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/list/NoteListMotion.h"

#include <QtWidgets/QListView>

#include <algorithm>
#include <functional>

namespace pinwharf::test {
namespace {

class ListMotionTest : public NotesPageFixture {
protected:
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

    QUuid idOf(const QString& title) const
    {
        for (const NoteRecord& n : store->notes())
            if (n.title == title)
                return n.id;
        return {};
    }

    void TearDown() override
    {
        page.reset();
        DesignEnvironment::setReduceMotion(false);
    }

    std::unique_ptr<NotesPage> page;
};

// Each user change moves on the page's clock with its own motion, or its short form with reduce motion:
// at a mid point the value lies strictly between where it started and where it ends, then it rests there.
TEST_F(ListMotionTest, PinRemovalAndModeMoveWithTheirMotion)
{
    struct Case {
        const char* change;
        bool reduceMotion;
        double midPoint;
        double duration;
    };
    const Case cases[] = {
        {"pin", false, 0.05, 1.0},     {"pin", true, 0.04, 0.08},
        {"removal", false, 0.08, 1.5}, {"removal", true, 0.08, 0.16},
        {"removed row", false, 0.08, 1.5}, {"removed row", true, 0.08, 0.16},
        {"mode", false, 0.06, 1.2},    {"mode", true, 0.06, 0.12},
        {"batch bar", false, 0.06, 1.2}, {"batch bar", true, 0.06, 0.12},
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
        double end = 0;
        const QString change = QString::fromLatin1(c.change);
        if (change == u"pin") {
            const QUuid oldest = idOf(QStringLiteral("Oldest"));
            p.model().togglePinned(*store->noteByID(oldest));
            value = [motion, oldest] { return motion->rowOffset(oldest); };
        } else if (change == u"removal") {
            const QUuid newer = idOf(QStringLiteral("Newer"));
            p.model().confirmNoteDeletion(*store->noteByID(idOf(QStringLiteral("Newest"))));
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
        } else {
            QWidget* bar = p.listColumn()->batchBar();
            p.model().toggleSelectionMode();
            value = [bar] { return double(std::min(bar->maximumHeight(), bar->sizeHint().height())); };
            end = bar->sizeHint().height();
        }
        // The list follows the store's notice on its next turn.
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return value() != end;
        }));
        const double start = value();
        advance(c.midPoint, c.midPoint);
        EXPECT_GT(std::abs(value() - end), 0.01);
        EXPECT_LT(std::abs(value() - end), std::abs(start - end));
        advance(c.duration);
        EXPECT_NEAR(value(), end, 1e-6);
        page.reset();
        model.reset();
        keeper.reset();
        store.reset();
        settle();
    }
}

} // namespace
} // namespace pinwharf::test
