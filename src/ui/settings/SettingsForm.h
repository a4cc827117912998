#pragma once

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QEvent;
class QLabel;
class QVBoxLayout;

namespace pinwharf {

/// A vertical, frameless scroll area over the page background, as every settings page scrolls.
void prepareSettingsScrollArea(QScrollArea& area);

/// A settings view's answer to a change event: a language change retranslates, a palette change recolours.
void followLanguageAndPalette(const QEvent& event, const std::function<void()>& retranslate,
                              const std::function<void()>& applyColors);

/// The rounded card of one form section: its rows one under another, thin dividers between visible rows.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 14;
    static constexpr int kVerticalPadding = 4;
    static constexpr int kRowVerticalPadding = 7;
    static constexpr int kRowInset = 14;
    static constexpr int kRowMinimumHeight = 41;
    static constexpr qreal kDividerOpacity = 0.6;

    explicit SettingsCard(QWidget* parent = nullptr);
    /// Wraps `row` (taking ownership) in its padded cell.
    void addRow(QWidget* row);
    /// The rows added, hidden ones included.
    [[nodiscard]] const QList<QWidget*>& rows() const { return m_rows; }
    [[nodiscard]] int visibleRowCount() const;
    /// The dividers currently shown.
    [[nodiscard]] int visibleDividerCount() const;

Q_SIGNALS:
    void visibleRowsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateDividers();

    QVBoxLayout* m_layout = nullptr;
    QList<QWidget*> m_rows;
    QList<QWidget*> m_dividers; // m_dividers[i] stands before m_rows[i + 1]
};

/// One section of a settings form: optional header, the card, optional footer. A section whose rows are all
/// absent or hidden shows nothing, header and footer included. Header and footer are text keys.
class SettingsFormSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    static constexpr int kTextInset = 14;

    SettingsFormSection(std::optional<QString> headerKey, std::optional<QString> footerKey,
                        QWidget* parent = nullptr);
    void addRow(QWidget* row);
    [[nodiscard]] SettingsCard* card() const { return m_card; }
    /// Null without a header / footer.
    [[nodiscard]] QLabel* headerLabel() const { return m_header; }
    [[nodiscard]] QLabel* footerLabel() const { return m_footer; }
    /// Changes the footer text key (none hides the footer).
    void setFooter(std::optional<QString> footerKey);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void applyColors();
    void updateVisibility();

    std::optional<QString> m_headerKey;
    std::optional<QString> m_footerKey;
    QLabel* m_header = nullptr;
    SettingsCard* m_card = nullptr;
    QLabel* m_footer = nullptr;
};

/// The look of every settings page: a scrolling column of section cards, at most 576 wide, padded 24 at the
/// sides and top and 28 at the bottom, centred; 24 between sections. Transparent, so the page background
/// shows through.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaximumColumnWidth = 576;
    static constexpr int kSideInset = 24;
    static constexpr int kTopInset = 24;
    static constexpr int kBottomInset = 28;
    static constexpr int kSectionSpacing = 24;

    explicit SettingsForm(QWidget* parent = nullptr);
    SettingsFormSection* addSection(std::optional<QString> headerKey = std::nullopt,
                                    std::optional<QString> footerKey = std::nullopt);
    [[nodiscard]] const QList<SettingsFormSection*>& sections() const { return m_sections; }
    /// The column that holds the sections.
    [[nodiscard]] QWidget* column() const { return m_column; }

private:
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QList<SettingsFormSection*> m_sections;
};

} // namespace pinwharf
