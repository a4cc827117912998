/*
 * Keeps the page in step with the note store. Construction, store signals, the refresh timer and
 * showing the page all lead to rebuild(), which turns the trash items into rows, gives them to the
 * list and picks between the list and the empty page. A click on a row's button reaches restore(),
 * which only asks the store and shows a toast; the row itself goes with a later rebuild.
 */
#include "ui/deleted/RecentlyDeletedNotesView.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/deleted/RecentlyDeletedItems.h"
#include "ui/deleted/RecentlyDeletedListView.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"

#include <QtGui/QShowEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>

namespace pinwharf {

namespace {

QLabel* centredLabel(TextStyle style, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(designFont(style, weight));
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    // The palette is copied and set back so that only the text colour changes and the other roles
    // stay.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// The services are held as references, so whatever is passed in must outlive the page; a null
// pointer selects the shared instance.
RecentlyDeletedNotesView::RecentlyDeletedNotesView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_store(environment.noteStore ? *environment.noteStore : NoteStore::shared())
    , m_toasts(environment.toasts ? *environment.toasts : StatusToastCenter::shared())
    , m_clock(environment.clock ? *environment.clock : Clock::shared())
{
    setObjectName(QStringLiteral("recentlyDeletedPage"));
    setAccessibleName(L(QStringLiteral("最近删除")));

    // Empty page: what would be here and why it is empty.
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("recentlyDeletedEmpty"));
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignHCenter);
    m_emptyTitle = centredLabel(TextStyle::title2, QFont::Bold, m_empty);
    m_emptyTitle->setText(L(QStringLiteral("没有最近删除的随手记")));
    m_emptyDescription = centredLabel(TextStyle::body, QFont::Normal, m_empty);
    m_emptyDescription->setText(L(QStringLiteral("删除的随手记保留 7 天，到期后自动清理。")));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(RecentlyDeletedListView::kPadding, RecentlyDeletedListView::kPadding,
                              RecentlyDeletedListView::kPadding, RecentlyDeletedListView::kPadding);
    empty->setSpacing(8);
    empty->addStretch(1);
    empty->addWidget(m_emptyIcon);
    empty->addSpacing(4);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyDescription);
    empty->addStretch(1);

    m_list = new RecentlyDeletedListView(this);
    connect(m_list, &RecentlyDeletedListView::restoreRequested, this, &RecentlyDeletedNotesView::restore);

    m_stack = new QStackedLayout(this);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);

    connect(&m_store, &NoteStore::trashItemsChanged, this, &RecentlyDeletedNotesView::rebuild);
    connect(&m_store, &NoteStore::notesChanged, this, &RecentlyDeletedNotesView::rebuild);
    // These calls use the labels, the list and the stack, so they come after all of them exist.
    applyColors();
    rebuild();
    scheduleRefresh();
}

// The timer's callback captures this page, so a pending one is cancelled before the members go.
RecentlyDeletedNotesView::~RecentlyDeletedNotesView() { m_refreshTimer.cancel(); }

bool RecentlyDeletedNotesView::isShowingEmptyPlaceholder() const { return m_stack->currentWidget() == m_empty; }

const QList<RecentlyDeletedRowContent>& RecentlyDeletedNotesView::rows() const { return m_list->listModel().rows(); }

void RecentlyDeletedNotesView::restore(const QUuid& noteID)
{
    // A failed restore stays silent and leaves the rows as they are.
    if (m_store.restoreFromTrash({noteID}))
        m_toasts.show(L(QStringLiteral("已恢复随手记")));
}

void RecentlyDeletedNotesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window
    // returns; only a show made by the application counts as opening the page.
    if (event->spontaneous())
        return;
    // Expiry is the store's; the page only nudges it, and never while the notes are unloaded or unreadable.
    if (m_store.isDiskLoadCompleted() && m_store.dataHealthState() != DataHealthState::archiveCorrupted) {
        m_store.purgeExpiredTrash(true, m_clock.now());
        m_store.scheduleTrashExpiration();
    }
    // This runs even when the store was not ready to purge, so the days shown fit the present
    // moment.
    rebuild();
}

void RecentlyDeletedNotesView::changeEvent(QEvent* event)
{
    // applyColors() sets palettes on child labels only, so it does not send this event back to the
    // page.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void RecentlyDeletedNotesView::scheduleRefresh()
{
    m_refreshTimer.cancel();
    // Days run out without any store signal, hence the timer. Each callback arms the next round
    // itself, and the cancel above keeps a single round pending.
    m_refreshTimer = m_clock.schedule(kRefreshInterval, this, [this] {
        rebuild();
        scheduleRefresh();
    });
}

void RecentlyDeletedNotesView::rebuild()
{
    const Date now = m_clock.now();
    // Looking the texts up on each rebuild lets a changed app language show from the next one on.
    const RecentlyDeletedTexts texts = RecentlyDeletedTexts::current();
    QList<RecentlyDeletedRowContent> rows;
    for (const NoteTrashItem& item : visibleTrashItems(m_store.trashItems(), now))
        rows.push_back(recentlyDeletedRowContent(item, m_store.plainText(item.note), now, texts));
    // Read before the move, since the list's content cannot be relied on afterwards.
    const bool empty = rows.isEmpty();
    m_list->setRows(std::move(rows));
    m_stack->setCurrentWidget(empty ? m_empty : static_cast<QWidget*>(m_list));
}

void RecentlyDeletedNotesView::applyColors()
{
    const SchemeColors& colors = schemeColors(this);
    // The colour is baked into the pixmap, so it has to be made anew for each scheme, at the
    // screen's pixel ratio.
    m_emptyIcon->setPixmap(symbolPixmap(QStringLiteral("trash"), 44, colors.secondary, devicePixelRatioF()));
    setTextColor(m_emptyTitle, colors.primary);
    setTextColor(m_emptyDescription, colors.secondary);
    // The delegate fetches its colours while painting, so a repaint is enough for the cards.
    m_list->viewport()->update();
}

} // namespace pinwharf
