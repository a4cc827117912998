#pragma once

#include <QtCore/QtGlobal>

#include <functional>

class QWidget;

namespace pinwharf {

class TodayView;
struct DailyTopicCollection;

/// The parts of the today page that are built elsewhere, asked for when the page is built; each defaults to
/// nothing (the page leaves its place empty).
struct TodayPageComponents {
    /// The quick composer at the top of the main column; it follows `TodayView::composeFocusRequestChanged`.
    std::function<QWidget*(TodayView&, QWidget* parent)> composer;
    /// Today's reminders at the top of the side column.
    std::function<QWidget*(TodayView&, QWidget* parent)> remindersSection;
    /// One card under "接着做" for collection number `index` (from 0).
    std::function<QWidget*(TodayView&, const DailyTopicCollection&, qsizetype index, QWidget* parent)> collectionCard;
    /// The review area at the bottom of the page.
    std::function<QWidget*(TodayView&, bool isWide, QWidget* parent)> reviewSection;
};

/// The components the next today page will be built with.
[[nodiscard]] TodayPageComponents& todayPageComponents();

} // namespace pinwharf
