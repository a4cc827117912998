#pragma once

#include <QtWidgets/QWidget>

#include <optional>

class QLabel;

namespace pinwharf {

/// A heading with an optional line under it; both are text keys looked up in the app's tables.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& titleKey, std::optional<QString> subtitleKey = std::nullopt,
                           QWidget* parent = nullptr);
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    /// Null without a subtitle.
    [[nodiscard]] QLabel* subtitleLabel() const { return m_subtitle; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};

} // namespace pinwharf
