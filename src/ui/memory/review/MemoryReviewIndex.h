#pragma once

#include "platform/ZonedCalendar.h"
#include "ui/memory/review/MemoryReviewEntry.h"

#include <QtCore/QHash>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

namespace pinwharf {

class ClampedTextView;

namespace memory_review_index {

/// "3 月" for a month of the current year, "2024 年 11 月" otherwise (a missing year reads 0, a missing
/// month 1); built, never looked up, in Chinese. Other app languages get their locale's month name, with the
/// year when it is not the current one: "March", "November 2024", "2024년 11월".
[[nodiscard]] QString monthTitle(Date month, Date now, const ZonedCalendar& calendar);
/// The entry's number in `numbers`, or 1 when it has none.
[[nodiscard]] qint64 indexNumber(const MemoryReviewEntry& entry, const QHash<QString, qint64>& numbers);

} // namespace memory_review_index

/// The "Agent 记忆" capsule as a widget, for rows made of widgets.
class AgentMemoryBadgeView : public QWidget {
    Q_OBJECT
public:
    explicit AgentMemoryBadgeView(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// One index row: number, title (two lines at most), the agent badge when the entry is an agent's project
/// record, the date, and a magnifier. The whole padded row is the button.
class MemoryReviewIndexRow : public QAbstractButton {
    Q_OBJECT
public:
    MemoryReviewIndexRow(MemoryReviewEntry entry, qint64 number, QWidget* parent = nullptr);

    [[nodiscard]] const MemoryReviewEntry& entry() const { return m_entry; }
    [[nodiscard]] QString numberText() const;
    [[nodiscard]] QString shownTitle() const;
    [[nodiscard]] bool showsAgentBadge() const { return m_badge != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MemoryReviewEntry m_entry;
    QWidget* m_number = nullptr;
    ClampedTextView* m_title = nullptr;
    AgentMemoryBadgeView* m_badge = nullptr;
    bool m_hovered = false;
};

/// One month of the index: its title and count, then its rows with hairlines between them.
class MemoryReviewIndexMonth : public QWidget {
    Q_OBJECT
public:
    MemoryReviewIndexMonth(const MemoryReviewMonth& month, const QHash<QString, qint64>& numbers, Date now,
                           const ZonedCalendar& calendar, QWidget* parent = nullptr);

    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const QList<MemoryReviewIndexRow*>& rows() const { return m_rows; }
    [[nodiscard]] int dividerCount() const { return m_dividers; }

Q_SIGNALS:
    void rowClicked(MemoryReviewIndexRow* row);

private:
    QString m_title;
    QList<MemoryReviewIndexRow*> m_rows;
    int m_dividers = 0;
};

} // namespace pinwharf
