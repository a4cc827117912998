#pragma once

#include "model/ReminderRecords.h"
#include "ui/design/ProgressSpinner.h"

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

class QPainter;

namespace pinwharf {

/// The desktop's own accent (blue by default), where the design asks for the platform's accent rather than
/// the app's teal.
[[nodiscard]] QColor platformAccent(const QWidget* widget);

/// The colour of a raw priority on the event store's scale: 1–4 red, 5 orange, 6–9 blue, anything else
/// (0 included) the schedule accent.
[[nodiscard]] QColor reminderPriorityColor(int priority, const QWidget* widget);

/// The title key and colour of a picker priority: "无" gray, "低" blue, "中" orange, "高" red.
[[nodiscard]] QString priorityTitleKey(ReminderPriority priority);
[[nodiscard]] QColor priorityColor(ReminderPriority priority, const QWidget* widget);

/// Side of the small icon buttons and tiles: 28 at the default body size, growing with the text size.
[[nodiscard]] int reminderIconButtonSize();

/// A Qt date-time display format from an ICU pattern, field by field: "y年M月d日 HH:mm" → "yyyy年M月d日 HH:mm",
/// "MMM d, y 'at' h:mm a" → "MMM d, yyyy 'at' h:mm Ap". Day periods ("a", "b", "B") become the locale's own AM/PM
/// text; quoted literals stay quoted.
[[nodiscard]] QString qtDateTimeFormat(const QString& icuPattern);


/// A borderless button showing one symbol centred in a square of `side`; an opacity below 1 dims it.
class ReminderSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    ReminderSymbolButton(QString symbol, int symbolSize, int side, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setColor(const QColor& color);
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QSize sizeHint() const override { return {m_side, m_side}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_symbolSize;
    int m_side;
    QColor m_color;
};

} // namespace pinwharf
