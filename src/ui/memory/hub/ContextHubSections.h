#pragma once

#include "platform/Clock.h"
#include "ui/memory/hub/ContextHubModel.h"
#include "ui/motion/Motion.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

class QAbstractButton;
class QGridLayout;
class QVBoxLayout;

namespace pinwharf {

class ContextSectionHeader;
class MemoryRow;

/// The 22-point badge of a memory category: its symbol in white on the category colour.
[[nodiscard]] QPixmap memoryCategoryBadge(PersonalMemoryCategory category, qreal devicePixelRatio);

/// Plain text in one of the scheme's text colours, kept right when the palette changes.
class HubText : public QLabel {
    Q_OBJECT
public:
    enum class Tone { primary, secondary, tertiary, accent };
    HubText(const QString& text, const QFont& font, Tone tone, QWidget* parent = nullptr);
    void setTone(Tone tone);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();
    Tone m_tone;
};

/// "关于你": the four memory groups in a grid (two columns from a main column of 480), each with its count and
/// first four rows, and the closing lock line.
class MemorySection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowsPerGroup = 4;
    /// Rows and counts move on `clock` (default the shared one).
    explicit MemorySection(QWidget* parent = nullptr, Clock* clock = nullptr);
    ~MemorySection() override;
    /// Rebuilds the rows; with `motion`, rows that went leave and the counts count to their new numbers.
    void setGroups(const QList<MemoryGroup>& groups, const std::function<MemorySourceLabel(const PersonalMemoryItem&)>& label,
                   const Motion& motion = Motion::none());
    void setMainColumnWidth(double width);
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] ContextSectionHeader* header() const { return m_header; }
    /// The rows shown, not those on their way out.
    [[nodiscard]] QList<MemoryRow*> rows() const;
    /// Rows of deleted memories still on their way out.
    [[nodiscard]] QList<QWidget*> leavingRows() const;
    /// Each group's count as drawn now, in table order.
    [[nodiscard]] QList<double> drawnCounts() const;
    /// The count shown on each group's panel, in table order.
    [[nodiscard]] QStringList counts() const;
    /// The empty texts shown, in table order ("" for a group with rows).
    [[nodiscard]] QStringList emptyTexts() const;

Q_SIGNALS:
    void openRequested(const PersonalMemoryItem& memory);
    void deleteRequested(const PersonalMemoryItem& memory);
    void addPreferenceRequested();

private:
    class GroupPanel;
    GroupPanel makeGroupPanel(PersonalMemoryCategory category);
    void placePanels();
    Clock* m_clock;
    ContextSectionHeader* m_header = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<QWidget*> m_panels;
    QList<GroupPanel> m_groupPanels;
    int m_columns = 2;
};

/// A collection's progress on its folder-shaped card.
class ProjectProgressCard : public QWidget {
    Q_OBJECT
public:
    ProjectProgressCard(const ProjectCard& card, QColor tint, Date now, QWidget* parent = nullptr);
    [[nodiscard]] bool hasProgress() const { return m_hasProgress; }
    /// The field labels and values as shown.
    [[nodiscard]] QStringList fieldTexts() const;
    [[nodiscard]] bool showsAuthor() const { return m_showsAuthor; }

Q_SIGNALS:
    void copyRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
    bool m_hasProgress = false;
    bool m_showsAuthor = false;
    QList<QLabel*> m_fields;
};

/// "项目": the header with "全部合集" and the cards in an adaptive grid (columns of at least 200).
class ProjectsSection : public QWidget {
    Q_OBJECT
public:
    explicit ProjectsSection(QWidget* parent = nullptr);
    void setCards(const QList<ProjectCard>& cards, Date now);
    [[nodiscard]] QList<ProjectProgressCard*> cards() const { return m_cards; }
    [[nodiscard]] ContextSectionHeader* header() const { return m_header; }

Q_SIGNALS:
    void copyRequested(int index);
    void allCollectionsRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCards();
    ContextSectionHeader* m_header = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<ProjectProgressCard*> m_cards;
    int m_columns = 0;
};

/// "已连接": a row per local agent and grant, the empty text, and "连接新的 Agent".
class ConnectedAgentsSection : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedAgentsSection(QWidget* parent = nullptr);
    void setRows(const QList<ConnectedAgentRow>& rows);
    [[nodiscard]] int rowCount() const { return m_rowCount; }
    [[nodiscard]] bool showsEmptyText() const;
    [[nodiscard]] QAbstractButton* connectButton() const { return m_connect; }

Q_SIGNALS:
    void connectRequested();

private:
    QVBoxLayout* m_rows = nullptr;
    HubText* m_empty = nullptr;
    QAbstractButton* m_connect = nullptr;
    int m_rowCount = 0;
};

} // namespace pinwharf
