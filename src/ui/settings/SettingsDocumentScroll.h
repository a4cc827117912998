#pragma once

#include <QtWidgets/QScrollArea>

class QVBoxLayout;

namespace pinwharf {

/// The reading pages of the settings (privacy policy, release notes): a transparent vertical scroll with one
/// column at most 760 wide, padded 32 on every edge and centred, its blocks `spacing` apart.
class SettingsDocumentScroll : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaximumColumnWidth = 760;
    static constexpr int kPadding = 32;

    explicit SettingsDocumentScroll(int spacing, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* column() const { return m_column; }
    [[nodiscard]] QVBoxLayout* columnLayout() const { return m_layout; }
    /// Adds a block at the end of the column.
    void addBlock(QWidget* block);

Q_SIGNALS:
    /// The viewport reached within one screen of the column's end, or was resized.
    void nearEnd();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_column = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace pinwharf
