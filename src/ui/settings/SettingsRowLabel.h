#pragma once

#include "platform/LocalizedText.h"
#include "ui/design/DesignSystem.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;

namespace pinwharf {

/// The accent of the settings rows' symbols: (0.61, 0.81, 0.76) in dark, (0.16, 0.36, 0.33) in light.
[[nodiscard]] QColor settingsIconTint(ColorScheme scheme);
/// The colour of the navigation rows' trailing chevrons (the scheme's tertiary label colour).
[[nodiscard]] QColor settingsChevronColor(ColorScheme scheme);

/// The 22 × 22 frame of a row symbol: the symbol at 15 points, tinted for the scheme of its window at every
/// paint, so an appearance change recolours it without rebuilding the row. An unknown symbol leaves it empty.
class SettingsSymbolFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameSize = 22;
    /// The symbol's point size. Our drawings leave about a fifth of their box empty around the shape, so a
    /// box of 19 gives the shape the size of a 15-point symbol.
    static constexpr int kSymbolPointSize = 15;
    static constexpr int kSymbolBox = 19;

    explicit SettingsSymbolFrame(QString symbolName, QWidget* parent = nullptr);
    [[nodiscard]] const QString& symbolName() const { return m_symbolName; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbolName;
};

/// The label of an icon row: the tinted symbol, 11 apart from a column (2 apart) of the title and an
/// optional caption subtitle that wraps and makes the row taller. An empty symbol name leaves the symbol out. Title and subtitle are text keys, looked
/// up again when the language changes.
class SettingsRowLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 11;

    SettingsRowLabel(const QString& symbolName, const QString& titleKey,
                     std::optional<QString> subtitleKey = std::nullopt, QWidget* parent = nullptr);

    /// Hides the subtitle for none.
    void setSubtitle(std::optional<QString> subtitleKey);
    /// A subtitle with filled placeholders, looked up again like a key.
    void setSubtitle(const LocalizedText& subtitle);
    /// Default: the scheme's secondary colour.
    void setSubtitleColor(std::optional<QColor> color);

    [[nodiscard]] const QString& titleKey() const { return m_titleKey; }
    /// The title as shown (after the lookup).
    [[nodiscard]] QString title() const;
    [[nodiscard]] SettingsSymbolFrame* symbolFrame() const { return m_symbol; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QLabel* subtitleLabel() const { return m_subtitleLabel; }

Q_SIGNALS:
    /// The shown texts changed (a new subtitle or another language).
    void textChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void applyColors();

    QString m_titleKey;
    std::optional<LocalizedText> m_subtitle;
    std::optional<QColor> m_subtitleColor;
    SettingsSymbolFrame* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitleLabel = nullptr;
};

} // namespace pinwharf
