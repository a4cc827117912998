/*
 * Builds the scrolling memory page and keeps its sections in step with a ContextHubModel. The
 * constructor creates the widgets, wires their requests to the model or to the page's own sheets,
 * then fills the sections, lays them out and asks the model to reload. Content takes one path: a
 * store publishes, the model emits `changed`, and rebuild reads everything again and hands it to
 * the sections. Width takes another: a resize runs applyLayout, which turns the page's width into
 * fixed column widths and places the two columns side by side or one below the other. Sheets
 * report back through the model, so their effects return by the first path.
 */
#include "ui/memory/hub/ContextHubPage.h"

#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/motion/MotionPresets.h"
#include "ui/memory/hub/AgentContextUsageStore.h"
#include "ui/memory/hub/ContextHubSections.h"
#include "ui/memory/hub/ContextHubServices.h"
#include "ui/memory/hub/HubBuildingBlocks.h"
#include "ui/memory/hub/MemoryDetailSheet.h"
#include "ui/memory/hub/UsageRows.h"
#include "ui/memory/hub/UsageChart.h"
#include "ui/memory/hub/UsageSections.h"
#include "ui/root/RootPages.h"
#include "ui/root/RootView.h"
#include "ui/settings/AgentAccessFrame.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollArea>

#include <utility>

namespace pinwharf {
namespace {

/// The side column: 28 of leading padding and, when wide, the 1-point rule along its leading edge.
class HubSideColumn final : public QWidget {
public:
    using QWidget::QWidget;
    // A plain field that does not repaint by itself; applyLayout sets it and then calls update().
    bool showsRule = false;

protected:
    // The rule is drawn at x = 0, inside the leading margin that applyLayout gives the layout when
    // wide: it covers 0 to 1 and the sections start at 28, so the two never overlap.
    void paintEvent(QPaintEvent*) override
    {
        if (!showsRule)
            return;
        QPainter p(this);
        p.fillRect(QRectF(0, 0, 1, height()), withOpacity(schemeColors(this).primary, 0.08));
    }
};

} // namespace

ContextHubPage::ContextHubPage(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    // The model dereferences `services` without a check, so a missing one has to be filled in
    // before the environment is copied into the model below.
    if (!m_env.model.services)
        m_env.model.services = makeStoreContextHubServices();
    m_model = std::make_unique<ContextHubModel>(m_env.model);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto* canvas = new QWidget(m_scroll);
    canvas->setObjectName(QStringLiteral("contextHubCanvas"));
    auto* centre = new QHBoxLayout(canvas);
    // The side margins of 32 + 32 are the 64 that ContextHubLayout takes off the width: 819 leaves
    // a column of 755. Changing one means changing the other.
    centre->setContentsMargins(32, 14, 32, 36);
    // The stretches on both sides centre the fixed-width column once the content has reached its
    // maximum: at 1300, 1236 lies inside the margins, the column takes 1160 and 38 is left on each
    // side.
    centre->addStretch(1);
    m_column = new QWidget(canvas);
    centre->addWidget(m_column, 0, Qt::AlignTop);
    centre->addStretch(1);
    m_scroll->setWidget(canvas);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(30);

    auto* header = new QHBoxLayout();
    header->setSpacing(20);
    // The texts sit in a block of their own width: a column of labels is asked its height for the whole
    // column, so a wrapped label narrower than its column would lose lines.
    m_titles = new QWidget(m_column);
    auto* titles = new QVBoxLayout(m_titles);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(6);
    auto* title = new HubText(L(QStringLiteral("Agent 看到的你")), designFont(TextStyle::largeTitle, QFont::DemiBold),
                              HubText::Tone::primary, m_titles);
    title->setWordWrap(true);
    titles->addWidget(title);
    auto* subtitle = new HubText(
        L(QStringLiteral("你的随手记会变成 Claude、Codex 这些 Agent 能用的上下文。这里能看到它们知道你什么、在帮你做哪些项目、最近用过哪些随手记。")),
        designFont(TextStyle::subheadline), HubText::Tone::secondary, m_titles);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addWidget(m_titles, 0, Qt::AlignTop);
    header->addStretch(1);
    m_copy = new ContextActionButton(QStringLiteral("复制给新 Agent"), QStringLiteral("doc.on.doc"), m_column);
    m_copy->setToolTip(plainTextToolTip(L(QStringLiteral("复制一段介绍你和当前项目的上下文，贴给还没连接文珞的 Agent"))));
    connect(m_copy, &QAbstractButton::clicked, m_model.get(), &ContextHubModel::copyContextForNewAgent);
    header->addWidget(m_copy, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* columns = new QWidget(m_column);
    // One box layout serves both arrangements: applyLayout only flips its direction, so the two
    // columns are never created again or moved to another parent. Its spacing stays 0 when wide
    // because the gaps are then margins inside the columns.
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight, columns);
    m_columns->setContentsMargins(0, 0, 0, 0);
    m_columns->setSpacing(0);
    column->addWidget(columns);
    column->addStretch(1);

    m_main = new QWidget(columns);
    auto* main = new QVBoxLayout(m_main);
    main->setSpacing(32);
    m_memory = new MemorySection(m_main, &m_model->clock());
    main->addWidget(m_memory);
    m_projects = new ProjectsSection(m_main);
    main->addWidget(m_projects);
    m_usage = new UsageSection(m_main);
    m_usage->chart()->setClock(m_model->clock());
    main->addWidget(m_usage);
    main->addStretch(1);
    m_columns->addWidget(m_main, 0, Qt::AlignTop);

    auto* side = new HubSideColumn(columns);
    m_side = side;
    auto* sideLayout = new QVBoxLayout(m_side);
    sideLayout->setSpacing(30);
    m_agents = new ConnectedAgentsSection(m_side);
    sideLayout->addWidget(m_agents);
    m_mostUsed = new MostUsedSection(m_side);
    sideLayout->addWidget(m_mostUsed);
    sideLayout->addStretch(1);
    m_columns->addWidget(m_side, 0, Qt::AlignTop);

    connect(m_memory, &MemorySection::openRequested, this, &ContextHubPage::openMemory);
    connect(m_memory, &MemorySection::deleteRequested, this, &ContextHubPage::askToDelete);
    // From a row or from the detail sheet, a deletion moves the memories.
    connect(m_model.get(), &ContextHubModel::deletingMemory, this,
            [this] { m_memoryMotion = MotionPreset::list(DesignEnvironment::reduceMotion()); });
    connect(m_memory, &MemorySection::addPreferenceRequested, this, &ContextHubPage::openPreferencesEditor);
    // The section reports only a row index, which is looked up in the cards last given to it by
    // rebuild; the range check drops an index that no longer fits that list.
    connect(m_projects, &ProjectsSection::copyRequested, this, [this](int index) {
        if (index >= 0 && index < m_shownCards.size())
            m_model->copyAgentPrompt(m_shownCards[index]);
    });
    connect(m_projects, &ProjectsSection::allCollectionsRequested, this, [this] {
        if (m_env.onOpenTab)
            m_env.onOpenTab(AppTab::collections);
    });
    connect(m_usage, &UsageSection::showAllRequested, this, &ContextHubPage::showAllUsage);
    connect(m_usage, &UsageSection::noteRequested, m_model.get(), &ContextHubModel::openNote);
    connect(m_mostUsed, &MostUsedSection::noteRequested, m_model.get(), &ContextHubModel::openNote);
    connect(m_agents, &ConnectedAgentsSection::connectRequested, this, &ContextHubPage::openAgentAccess);
    // The section is a child widget, deleted by the QWidget base after the `m_model` member is
    // gone. The QPointer makes a lookup in that span return nothing instead of reaching a deleted
    // model. The note is copied out, so the section does not hold a pointer into the store.
    m_usage->setNoteLookup([model = QPointer<ContextHubModel>(m_model.get())](const QUuid& id) -> std::optional<NoteRecord> {
        const NoteRecord* note = model ? model->findNote(id) : nullptr;
        return note ? std::optional<NoteRecord>(*note) : std::nullopt;
    });

    // Connected before the reload at the end of the constructor, so whatever that load publishes
    // already reaches rebuild.
    connect(m_model.get(), &ContextHubModel::changed, this, &ContextHubPage::rebuild);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Usage records are loaded again on each return to the application; with `this` as context
        // the connection ends with the page.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                m_model->usageStore().load();
        });
    }

    m_layout = ContextHubLayout::make(width());
    // Fills the sections from what the stores hold now, so the page has content before the reload
    // brings anything newer.
    rebuild();
    applyLayout();
    // Building the page is showing it: the records again, then the access state if never fetched.
    m_model->reload();
}

ContextHubPage::~ContextHubPage() = default;

// Replaces the content of all sections instead of working out what changed. Projects and usage get
// the same `now`, so their times are measured from one moment. The projects and most-used sections
// hide when they have nothing; the other three stay visible even when empty.
void ContextHubPage::rebuild()
{
    const Date now = m_model->clock().now();
    // Only a deletion moves the memories: the row leaves and the count counts down.
    m_memory->setGroups(m_model->memoryGroups(),
                        [this](const PersonalMemoryItem& item) { return m_model->sourceLabel(item); },
                        std::exchange(m_memoryMotion, Motion::none()));
    // Kept as a member because copyRequested later refers to these cards by index; the list stored
    // and the list shown must be the same one.
    m_shownCards = m_model->projectCards();
    m_projects->setCards(m_shownCards, now);
    m_projects->setVisible(!m_shownCards.isEmpty());
    m_usage->setEntries(m_model->usageStore().entries(), now);
    m_agents->setRows(m_model->agentRows());
    const QList<NoteUsageCount> mostUsed = m_model->mostUsedNotes();
    m_mostUsed->setItems(mostUsed);
    m_mostUsed->setVisible(!mostUsed.isEmpty());
}

void ContextHubPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

// Runs once at construction and on each resize. Both branches set direction, spacing, margins and
// widths in full, since values from the other arrangement would otherwise stay behind when the
// width crosses 820.
void ContextHubPage::applyLayout()
{
    // The width offered to the page, as measured outside its scroll view.
    m_layout = ContextHubLayout::make(width());
    m_column->setFixedWidth(int(m_layout.contentWidth));
    // At most 620, leaving the copy button its place (the spacing on both sides of the stretch).
    const int subtitleWidth = std::max(120, std::min(620, int(m_layout.contentWidth) - m_copy->sizeHint().width() - 40));
    // With a button 150 wide, content of 1160 gives 620, content of 500 gives 500 − 150 − 40 =
    // 310, and content of 250 gives 60, raised to the floor of 120.
    m_titles->setFixedWidth(subtitleWidth);
    // The cast holds because the constructor creates `m_side` as a HubSideColumn and nothing
    // assigns it again.
    auto* side = static_cast<HubSideColumn*>(m_side);
    side->showsRule = m_layout.showsRule;
    if (m_layout.wide) {
        m_columns->setDirection(QBoxLayout::LeftToRight);
        m_columns->setSpacing(0);
        // The gaps are added to the fixed widths as inner margins, so the columns fill the content
        // exactly: at 1300 the main widget is 812 + 30 = 842 and the side widget 28 + 290 = 318,
        // together 1160.
        m_main->layout()->setContentsMargins(0, 0, int(ContextHubLayout::kMainGap), 0);
        m_main->setFixedWidth(int(m_layout.mainColumnWidth + ContextHubLayout::kMainGap));
        m_side->layout()->setContentsMargins(int(ContextHubLayout::kSideGap), 0, 0, 0);
        m_side->setFixedWidth(int(ContextHubLayout::kSideGap + m_layout.sideColumnWidth));
    } else {
        m_columns->setDirection(QBoxLayout::TopToBottom);
        // Stacked, both columns lose their inner gaps and take the full width, 755 at a page width
        // of 819; this spacing then separates the last main section from the first side section.
        m_columns->setSpacing(30);
        m_main->layout()->setContentsMargins(0, 0, 0, 0);
        m_main->setFixedWidth(int(m_layout.mainColumnWidth));
        m_side->layout()->setContentsMargins(0, 0, 0, 0);
        m_side->setFixedWidth(int(m_layout.contentWidth));
    }
    // Given the width of the column's content, without the gap: 812 in the example above, not the
    // widget's 842.
    m_memory->setMainColumnWidth(m_layout.mainColumnWidth);
    m_side->update();
}

void ContextHubPage::openMemory(const PersonalMemoryItem& memory)
{
    // At most one detail sheet is up: an earlier one is closed, and frees itself through
    // WA_DeleteOnClose, before `m_detail` moves on to the new one.
    if (m_detail)
        m_detail->close();
    auto* sheet = new MemoryDetailSheet(memory, m_model->sourceLabel(memory).text, *m_model, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &MemoryDetailSheet::noteRequested, m_model.get(), &ContextHubModel::openNote);
    m_detail = sheet;
    sheet->open();
}

void ContextHubPage::askToDelete(const PersonalMemoryItem& memory)
{
    QMessageBox* box = makeMemoryDeleteConfirmation(this);
    m_confirmation = box;
    // Copied because open() returns at once and the answer comes later, when the referenced memory
    // may no longer exist.
    const QUuid id = memory.id;
    connect(box, &QMessageBox::buttonClicked, this, [this, box, id](QAbstractButton* button) {
        // Any button without the destructive role, such as a cancel button, leaves the memory and
        // an open detail sheet as they are.
        if (box->buttonRole(button) != QMessageBox::DestructiveRole)
            return;
        // The model emits deletingMemory first, which sets the motion, and the change that follows
        // runs rebuild with it. The result is not needed here, as the model itself shows the
        // status text when the store refuses.
        m_model->deleteMemory(id);
        // The pending and the selected memory both clear: an open detail sheet closes.
        if (m_detail)
            m_detail->close();
    });
    box->open();
}

void ContextHubPage::openPreferencesEditor()
{
    if (m_preferences)
        m_preferences->close();
    auto* sheet = new PreferencesEditorSheet(*m_model, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_preferences = sheet;
    sheet->open();
}

void ContextHubPage::openAgentAccess()
{
    // Unlike the other sheets, an open one is kept and a second request does nothing.
    if (m_agentAccess)
        return;
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = m_model->services().makeAgentAccessSheetContent(sheet);
    // The page as a sheet of its own: its fixed frame on the page background.
    layout->addWidget(frameAgentAccessPage(content, true));
    // The content is known here only as a QWidget, so its signal is found by name at run time.
    // Content without dismissRequested() is accepted too; the check avoids a failing connect and
    // its warning.
    if (content->metaObject()->indexOfSignal("dismissRequested()") >= 0)
        connect(content, SIGNAL(dismissRequested()), sheet, SLOT(close()));
    sheet->setFixedSize(AgentAccessFrame::kSheetSize);
    m_agentAccess = sheet;
    sheet->open();
}

// No pointer to this sheet is kept: it is a child of the page and deletes itself on closing.
void ContextHubPage::showAllUsage()
{
    auto* sheet = new UsageHistorySheet(m_model->usageStore().entries(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &UsageHistorySheet::noteRequested, m_model.get(), &ContextHubModel::openNote);
    sheet->open();
}

// Returns a page without a parent, so the caller has to take ownership. The usage store and the
// clipboard are not set here and fall to the model's defaults.
QWidget* buildMemoryPage(const RootPageContext& context)
{
    RootView& root = context.root;
    const RootView::Environment& env = root.environment();
    return new ContextHubPage({.model = {.services = makeStoreContextHubServices(env.collections),
                                         .noteStore = env.noteStore,
                                         .clock = env.clock,
                                         .toasts = env.toasts},
                               .onOpenTab = [view = QPointer<RootView>(&root)](AppTab tab) {
                                   // The page may outlast the root view's use of it; the QPointer
                                   // turns a tab request after the view's deletion into nothing.
                                   if (view)
                                       view->selectTab(tab);
                               }});
}

} // namespace pinwharf
