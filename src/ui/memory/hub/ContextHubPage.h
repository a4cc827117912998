/*
 * Declares the page widget that owns the hub's model and shows it through five sections in two
 * columns. Callers supply an Environment; from then on the page follows the model's changes and
 * its own resizing without further calls. The accessors expose the sections and whichever sheets
 * are open, and the public open and ask methods are the same ones the sections' signals run.
 */
#pragma once

#include "ui/memory/hub/ContextHubModel.h"
#include "ui/memory/hub/MemoryDetailSheet.h"
#include "ui/motion/Motion.h"
#include "ui/root/AppTab.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace pinwharf {

class ConnectedAgentsSection;
class ContextActionButton;
class MemorySection;
class MostUsedSection;
class ProjectsSection;
class UsageSection;
struct RootPageContext;

/// The memory tab, "Agent 看到的你": memories and preferences, project progress, usage, connected agents and the
/// copy for a new agent. Loads the usage records when built and whenever the application turns active.
class ContextHubPage : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // `services` may be null: the constructor then creates store-backed ones before it builds
        // the model.
        ContextHubModel::Environment model;
        // May be empty; the request to show all collections then does nothing.
        std::function<void(AppTab)> onOpenTab;
    };

    explicit ContextHubPage(Environment environment, QWidget* parent = nullptr);
    ~ContextHubPage() override;

    [[nodiscard]] ContextHubModel& model() const { return *m_model; }
    // The measures from the latest applyLayout, for the page's own width and not the scroll view's
    // inner width.
    [[nodiscard]] const ContextHubLayout& currentLayout() const { return m_layout; }
    [[nodiscard]] MemorySection* memorySection() const { return m_memory; }
    [[nodiscard]] ProjectsSection* projectsSection() const { return m_projects; }
    [[nodiscard]] UsageSection* usageSection() const { return m_usage; }
    [[nodiscard]] ConnectedAgentsSection* agentsSection() const { return m_agents; }
    [[nodiscard]] MostUsedSection* mostUsedSection() const { return m_mostUsed; }
    [[nodiscard]] ContextActionButton* copyButton() const { return m_copy; }
    [[nodiscard]] QWidget* sideColumn() const { return m_side; }
    [[nodiscard]] QWidget* mainColumn() const { return m_main; }

    // This and the three accessors below return null before the first opening and again once the
    // dialog has been deleted.
    [[nodiscard]] MemoryDetailSheet* detailSheet() const { return m_detail; }
    [[nodiscard]] PreferencesEditorSheet* preferencesSheet() const { return m_preferences; }
    [[nodiscard]] QMessageBox* deleteConfirmation() const { return m_confirmation; }
    [[nodiscard]] QDialog* agentAccessSheet() const { return m_agentAccess; }

    void openMemory(const PersonalMemoryItem& memory);
    void askToDelete(const PersonalMemoryItem& memory);
    void openPreferencesEditor();
    void openAgentAccess();
    void showAllUsage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applyLayout();

    Environment m_env;
    // Owned here without a QObject parent, so it goes before the child widgets, which the QWidget
    // base deletes afterwards.
    std::unique_ptr<ContextHubModel> m_model;
    ContextHubLayout m_layout;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QBoxLayout* m_columns = nullptr;
    QWidget* m_main = nullptr;
    QWidget* m_side = nullptr;
    MemorySection* m_memory = nullptr;
    // Used for one rebuild only: deletingMemory sets it, and rebuild takes it and puts back
    // Motion::none(), so later changes show without movement.
    Motion m_memoryMotion;
    ProjectsSection* m_projects = nullptr;
    UsageSection* m_usage = nullptr;
    ConnectedAgentsSection* m_agents = nullptr;
    MostUsedSection* m_mostUsed = nullptr;
    ContextActionButton* m_copy = nullptr;
    QWidget* m_titles = nullptr;
    // The cards as last handed to the projects section; its row indexes count into this list.
    QList<ProjectCard> m_shownCards;
    // The dialogs are held by QPointer because they can be deleted on closing, which resets these
    // to null without any bookkeeping.
    QPointer<MemoryDetailSheet> m_detail;
    QPointer<PreferencesEditorSheet> m_preferences;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QDialog> m_agentAccess;
    bool m_rebuildQueued = false;
};

/// The memory tab's page for the main window.
[[nodiscard]] QWidget* buildMemoryPage(const RootPageContext& context);

} // namespace pinwharf
