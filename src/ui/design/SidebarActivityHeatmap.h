#pragma once

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtWidgets/QWidget>

namespace pinwharf {

/// Twelve weeks of captured notes, one column per week and one 8 × 8 square per day (compact layout).
/// On each showing it records the anchor week once (while the stored anchor is exactly 0).
class SidebarActivityHeatmap : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCell = 8;
    static constexpr qreal kGap = 2.5;
    static constexpr qreal kCaptionSpacing = 6;

    SidebarActivityHeatmap(Clock& clock, UserDefaults& defaults, QWidget* parent = nullptr);

    /// The creation dates of all notes (tutorial notes included).
    void setNoteCreationDates(const QList<Date>& createdDates);
    void recordAnchorWeekIfNeeded();

    [[nodiscard]] QList<QDate> currentGridDays() const;
    /// The square of grid day `column * 7 + row` in widget coordinates.
    [[nodiscard]] QRectF cellRect(int column, int row) const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    [[nodiscard]] double storedAnchor() const;
    [[nodiscard]] QRectF gridRect() const;

    Clock& m_clock;
    UserDefaults& m_defaults;
    QHash<QDate, int> m_counts;
};

} // namespace pinwharf
