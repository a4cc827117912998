#pragma once

#include <QtWidgets/QWidget>

class QVBoxLayout;

namespace pinwharf {

/// A padded box with a rounded (radius 8) outline on the text background colour, a hairline stroke and a
/// faint shadow. The content is clipped to the rounded outline. Put content into `contentLayout()` or pass
/// a widget to `setContent`.
class WharfBox : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 8;

    explicit WharfBox(qreal padding, QWidget* parent = nullptr);
    [[nodiscard]] qreal padding() const { return m_padding; }
    [[nodiscard]] QVBoxLayout* contentLayout() const { return m_contentLayout; }
    [[nodiscard]] QWidget* body() const { return m_body; }
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Body;
    class Stroke;
    qreal m_padding;
    QWidget* m_body = nullptr;
    QWidget* m_stroke = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
};

/// The reminders and schedule pages' box.
class WharfPanel : public WharfBox {
    Q_OBJECT
public:
    explicit WharfPanel(qreal padding, QWidget* parent = nullptr) : WharfBox(padding, parent) {}
};

/// The topic-collection pages' box (same look as the panel).
class WharfCard : public WharfBox {
    Q_OBJECT
public:
    explicit WharfCard(qreal padding, QWidget* parent = nullptr) : WharfBox(padding, parent) {}
};

} // namespace pinwharf
