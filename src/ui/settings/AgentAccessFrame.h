#pragma once

#include <QtWidgets/QWidget>

namespace pinwharf {

class PageBackground;

/// The frame of the agent-access page when it is shown as a sheet of its own: 480 × 560 on the page
/// background. Inside the settings' detail sheet the page goes in unframed (`frameAgentAccessPage`).
class AgentAccessFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSheetSize{480, 560};

    /// Takes ownership of `content`.
    explicit AgentAccessFrame(QWidget* content, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PageBackground* m_background = nullptr;
    QWidget* m_content = nullptr;
};

/// `content` in an `AgentAccessFrame` when `isSheet`, otherwise `content` itself.
[[nodiscard]] QWidget* frameAgentAccessPage(QWidget* content, bool isSheet);

} // namespace pinwharf
