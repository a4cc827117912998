#pragma once

#include "GraphModelFixture.h"

#include "ui/starmap/ConnectionsGraphView.h"
#include "ui/starmap/StarMapCanvas.h"

#include <QtTest/QTest>

#include <memory>

namespace pinwharf::test {

/// The real view over the model fixture's store and clock, shown offscreen at 1000 × 800 (the canvas smaller by
/// the bars).
class StarMapViewTest : public GraphModelTest {
protected:
    ~StarMapViewTest() override
    {
        view.reset();
        DesignEnvironment::setReduceTransparency(false);
    }

    ConnectionsGraphView& showView(QSize size = QSize(1000, 800))
    {
        store->setArchive(scene.archive);
        ConnectionsGraphView::Options options;
        options.notes = scene.notes;
        options.store = store.get();
        options.clock = &clock;
        options.plainText = [bodies = scene.bodies](const NoteRecord& n) { return bodies.value(n.id); };
        options.onOpenNote = [this](const QUuid& id) { opened.append(id); };
        options.onClose = [this] { ++closes; };
        view = std::make_unique<ConnectionsGraphView>(std::move(options));
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }
    ConnectionsGraphModel& viewModel() { return view->model(); }
    StarMapCanvas& canvas() { return *view->canvas(); }

    /// Where a canvas point is in the canvas widget now.
    QPoint onScreen(QPointF canvasPoint) { return canvas().viewPoint(canvasPoint).toPoint(); }
    QPointF starPoint(int n) { return *notePosition(numberedID(n), viewModel().layout()); }
    void click(QPointF viewPoint)
    {
        QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint.toPoint());
    }
    /// Settles every running motion.
    void settle() { clock.advance(2); }

    std::unique_ptr<ConnectionsGraphView> view;
    int closes = 0;
};

} // namespace pinwharf::test
