/*
 * Builds the gallery dialog and keeps its widgets in step with a GalleryModel. The mode switch,
 * search field, grid and keys pass their input to the model; its `changed` signal then runs
 * refresh, which reads sections, mode and resolved entry back into the grid and the detail side.
 * That side shows either a detail pane or an empty state. Deletions raise an undo bar that an
 * animated presence value slides over the bottom edge. Geometry below the header is set by hand in
 * placeContent, which has to run after a resize, a show and each refresh.
 */
#include "ui/gallery/DesktopImageGalleryView.h"

#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/design/AppShortcuts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/gallery/DesktopGalleryGrid.h"
#include "ui/gallery/GalleryDetailPane.h"
#include "ui/images/AttachmentImagePreview.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/root/SidebarSearchField.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

constexpr int kGalleryHeaderHeight = 56;

/// A hairline in the quaternary colour.
class GalleryDivider : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), schemeColors(this).quaternary);
    }
};

/// The capsule behind the undo bar, with its shadow.
class GalleryUndoBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The insets leave room for the shadow, more at the bottom because it is offset downward:
        // a bar of 300 by 70 carries a capsule of 272 by 42. The bar's layout margins and
        // placeUndoBar count on these numbers.
        const QRectF capsule = QRectF(rect()).adjusted(14, 10, -14, -18);
        const QPainterPath shape = capsulePath(capsule);
        paintSoftShadow(p, shape, QColor(0, 0, 0, int(255 * 0.12)), 12, QPointF(0, 4));
        WharfGlassControlBackground{}.paint(p, shape, this);
    }
};

/// "完成": accent text on a capsule.
class GalleryDoneButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The base class's painting is not called, so the background and the label both have to be
        // drawn here.
        WharfGlassControlBackground{GlassFallback::regularMaterial, true}.paint(
            p, capsulePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), this);
        p.setPen(AppColor::appAccent());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

// Creates the model first because the connections below need it, and calls refresh last because
// that touches nearly every widget made here. Use `m_env` throughout, since the parameter has been
// moved from.
DesktopImageGalleryView::DesktopImageGalleryView(Environment environment, QWidget* parent)
    : QDialog(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("desktopImageGallery"));
    setWindowTitle(L(QStringLiteral("浏览随手记")));
    setMinimumSize(kMinimumSize);
    resize(kIdealSize);
    // The dialog itself takes the keyboard focus while the grid, the detail scroller and the
    // header and undo buttons refuse it, so clicking them does not draw arrow, space and delete
    // keys away from keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, schemeColors(this).textBackground);
    setPalette(background);

    m_model = new GalleryModel(m_env.model, this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kGalleryHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(12);
    auto* title = new QLabel(L(QStringLiteral("浏览随手记")), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::title3, QFont::DemiBold));
    title->setAccessibleDescription(QStringLiteral("heading"));
    row->addWidget(title, 1);
    // Each segment carries its GalleryMode as an int; the handler casts that back, and refresh
    // uses the same form to select a segment.
    m_modeSwitch = new WharfPillSegmentedControl(
        {{QVariant::fromValue(int(GalleryMode::all)), L(QStringLiteral("全部"))},
         {QVariant::fromValue(int(GalleryMode::images)), L(QStringLiteral("图片"))}},
        QVariant::fromValue(int(GalleryMode::all)), header);
    m_modeSwitch->setUsesGlass(true);
    m_modeSwitch->setAllowsDragging(false);
    m_modeSwitch->setFixedWidth(155);
    m_modeSwitch->setFocusPolicy(Qt::NoFocus);
    connect(m_modeSwitch, &WharfPillSegmentedControl::selectionChanged, this, [this](const QVariant& value) {
        m_modeSwitch->setSelection(value);
        m_model->setMode(GalleryMode(value.toInt()));
    });
    row->addWidget(m_modeSwitch);
    row->addStretch(0);
    m_search = new SidebarSearchField(header);
    m_search->setShowsShortcutHint(false);
    m_search->setFixedWidth(220);
    connect(m_search, &SidebarSearchField::textChanged, m_model, &GalleryModel::setSearchText);
    row->addWidget(m_search);
    auto* done = new GalleryDoneButton(L(QStringLiteral("完成")), header);
    done->setFont(designFont(TextStyle::subheadline, QFont::DemiBold));
    done->setFixedHeight(32);
    done->setMinimumWidth(QFontMetrics(done->font()).horizontalAdvance(done->text()) + 24);
    done->setFocusPolicy(Qt::NoFocus);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
    // press this one and close the gallery.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(done);
    page->addWidget(header);
    auto* headerLine = new GalleryDivider(this);
    headerLine->setFixedHeight(1);
    page->addWidget(headerLine);

    m_content = new QWidget(this);
    page->addWidget(m_content, 1);
    m_grid = new DesktopGalleryGrid(m_content, m_env.thumbnails);
    m_grid->setFocusPolicy(Qt::NoFocus);
    // Assigned before the first refresh, because the grid caches previews as soon as it lays out
    // note cards.
    m_grid->previewText = [store = m_env.model.store](const NoteRecord& note) {
        // The review snapshot while it still matches the body; the store decodes (and caches) the rest once.
        const auto source = store->reviewRichTextDataByNoteID().constFind(note.id);
        const auto text = store->reviewPlainTextByNoteID().constFind(note.id);
        if (source != store->reviewRichTextDataByNoteID().cend() && text != store->reviewPlainTextByNoteID().cend()
            && *source == note.richTextData)
            return *text;
        return store->plainText(note);
    };
    // The clock is chosen once, but without a set calendar the current one is looked up on every
    // call, so a change of time zone is picked up at the next paint.
    m_grid->dayTitle = [clock = m_env.model.clock ? m_env.model.clock : &Clock::shared(),
                        calendar = m_env.model.calendar](Date day) {
        return GalleryFeed::dayTitle(day, clock->now(), calendar.value_or(ZonedCalendar::current()));
    };
    m_grid->onSelect = [this](const DesktopGalleryItemID& id) { m_model->select(id); };
    m_grid->onDelete = [this](const QUuid& noteID) { m_model->moveToRecentlyDeleted(noteID); };
    m_divider = new GalleryDivider(m_content);
    m_detailScroll = new QScrollArea(m_content);
    m_detailScroll->setFrameShape(QFrame::NoFrame);
    m_detailScroll->setWidgetResizable(true);
    m_detailScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_detailScroll->setFocusPolicy(Qt::NoFocus);

    m_empty = new QWidget(m_content);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setAlignment(Qt::AlignCenter);
    emptyColumn->setSpacing(10);
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setTextFormat(Qt::PlainText);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    m_emptyTitle->setFont(designFont(TextStyle::title3, QFont::DemiBold));
    m_busy = new SmallProgressIndicator(m_empty);
    emptyColumn->addWidget(m_emptySymbol, 0, Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyTitle, 0, Qt::AlignCenter);
    emptyColumn->addWidget(m_busy, 0, Qt::AlignCenter);

    m_undoBar = new GalleryUndoBar(this);
    auto* undoRow = new QHBoxLayout(m_undoBar);
    // Each margin is the capsule's inset plus inner padding, for example 14 + 16 = 30 at the
    // sides, so the first numbers must match those in GalleryUndoBar.
    undoRow->setContentsMargins(14 + 16, 10 + 10, 14 + 16, 18 + 10);
    undoRow->setSpacing(14);
    auto* undoText = new QLabel(L(QStringLiteral("已移到最近删除")), m_undoBar);
    undoText->setTextFormat(Qt::PlainText);
    undoText->setFont(designFont(TextStyle::subheadline));
    m_undoButton = new QPushButton(L(QStringLiteral("撤销")), m_undoBar);
    const QColor accent = AppColor::appAccent();
    m_undoButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                               " border-radius: 5px; padding: 3px 10px; }"
                                               " QPushButton:pressed { background: %2; }")
                                    .arg(accent.name(), accent.darker(115).name()));
    m_undoButton->setFocusPolicy(Qt::NoFocus);
    m_undoButton->setAutoDefault(false);
    undoRow->addWidget(undoText);
    undoRow->addWidget(m_undoButton);
    connect(m_undoButton, &QPushButton::clicked, m_model, &GalleryModel::undoRecentDeletes);
    m_undoShortcut = new QShortcut(AppShortcuts::undo, this);
    // Enabled only while there is something to undo; otherwise the key stays available to a
    // focused text field.
    m_undoShortcut->setEnabled(false);
    connect(m_undoShortcut, &QShortcut::activated, m_model, &GalleryModel::undoRecentDeletes);
    m_undoBar->hide();
    m_undoBarOpacity = new QGraphicsOpacityEffect(m_undoBar);
    m_undoBar->setGraphicsEffect(m_undoBarOpacity);
    // Comes in from the bottom edge while fading in, and goes the same way.
    m_undoBarPresence = std::make_unique<AnimatedValue>(m_env.model.clock ? *m_env.model.clock : Clock::shared());
    connect(m_undoBarPresence.get(), &AnimatedValue::valueChanged, this, [this] {
        // The bar is hidden only when the animation has settled at 0. Testing the value alone
        // would also hide it at the start of its entry, where the value is 0 as well.
        if (!m_undoBarPresence->isAnimating() && m_undoBarPresence->target() == 0)
            m_undoBar->hide();
        placeUndoBar();
    });

    connect(m_model, &GalleryModel::changed, this, &DesktopImageGalleryView::refresh);
    // Shows or dismisses the bar as the list of undoable notes fills or empties. A leaving bar
    // stays visible until its animation ends, so it is made transparent to the mouse to let clicks
    // reach what lies beneath.
    connect(m_model, &GalleryModel::undoChanged, this, [this] {
        const bool shows = !m_model->undoNoteIDs().isEmpty();
        m_undoShortcut->setEnabled(shows);
        m_undoBar->setAttribute(Qt::WA_TransparentForMouseEvents, !shows);
        if (shows)
            m_undoBar->show();
        // Deleting another note while the bar is up leaves the target at 1, and the test keeps the
        // animation from being started again.
        if (m_undoBarPresence->target() != (shows ? 1.0 : 0.0))
            m_undoBarPresence->setTarget(shows ? 1 : 0, MotionPreset::standard(DesignEnvironment::reduceMotion()));
        placeUndoBar();
    });
    // Closing a visible dialog also goes through hideEvent, so `disappear` runs twice and has to
    // tolerate that.
    connect(this, &QDialog::finished, m_model, &GalleryModel::disappear);
    refresh();
}

DesktopImageGalleryView::~DesktopImageGalleryView() = default;

// A content height of 600 leaves 482 for the picture; below 298 the result stays at 180 and the
// detail side scrolls.
int DesktopImageGalleryView::detailImageHeight(int contentHeight)
{
    return std::max(contentHeight - 118, 180);
}

// The open preview is found as a child of the dialog instead of being tracked. It deletes itself
// on close, after which this returns null and another can be opened.
QDialog* DesktopImageGalleryView::preview() const
{
    return findChild<AttachmentImagePreview*>();
}

// Opens one preview at a time over the dialog, with the model's list for that attachment. `open`
// returns at once, so the sheet is left to delete itself.
void DesktopImageGalleryView::previewAttachment(const NoteAttachment& attachment)
{
    if (preview())
        return;
    auto* sheet = new AttachmentImagePreview(attachment, m_model->previewList(attachment.id), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

// Copies the model's state into the widgets. The sections go in before the selection, because the
// grid scrolls to a newly selected card by searching its present sections.
void DesktopImageGalleryView::refresh()
{
    const quint64 generation = m_model->feedGeneration();
    // Replacing the sections costs the grid its layout and its previews, so that happens only for
    // a new feed generation and not for a mere change of selection.
    if (generation != m_shownGeneration) {
        m_shownGeneration = generation;
        m_grid->setSections(m_model->sections());
    }
    m_modeSwitch->setSelection(QVariant::fromValue(int(m_model->mode())));
    const std::optional<DesktopGalleryItem> resolved = m_model->resolvedEntry();
    m_grid->setSelection(resolved ? std::optional<DesktopGalleryItemID>(resolved->id) : std::nullopt);
    showDetail(resolved);
    placeContent();
}

// Shows the entry's pane, or the empty state when there is none. The pane is identified by entry
// id and store revision, and is rebuilt only when one of them changes.
void DesktopImageGalleryView::showDetail(const std::optional<DesktopGalleryItem>& entry)
{
    const SchemeColors& colors = schemeColors(this);
    if (!entry) {
        m_detailKey.reset();
        if (m_detail) {
            // Cleared before the pane is deleted, because placeContent reads `m_detail` to size
            // its main image.
            m_detail = nullptr;
            delete m_detailScroll->takeWidget();
        }
        m_detailScroll->hide();
        const QString query = m_model->query();
        // While bodies are still being searched only the progress indicator shows, so the gallery
        // does not report missing results too early.
        const bool searching = m_model->isSearchingBodies();
        m_busy->setVisible(searching);
        m_emptySymbol->setVisible(!searching);
        m_emptyTitle->setVisible(!searching);
        QString symbol;
        // A query takes precedence over the mode: an image search without hits says there are no
        // results, not that there are no pictures.
        if (!query.isEmpty()) {
            symbol = QStringLiteral("magnifyingglass");
            m_emptyTitle->setText(fillPlaceholders(L(QStringLiteral("没有“%@”的结果")), {query}));
        } else if (m_model->mode() == GalleryMode::images) {
            symbol = QStringLiteral("photo.on.rectangle");
            m_emptyTitle->setText(L(QStringLiteral("还没有图片")));
        } else {
            symbol = QStringLiteral("note.text");
            m_emptyTitle->setText(L(QStringLiteral("还没有随手记")));
        }
        m_emptySymbol->setPixmap(symbolPixmap(symbol, 44, colors.secondary, devicePixelRatioF()));
        QPalette secondary = m_emptyTitle->palette();
        secondary.setColor(QPalette::WindowText, colors.secondary);
        m_emptyTitle->setPalette(secondary);
        m_empty->show();
        return;
    }
    m_empty->hide();
    m_detailScroll->show();
    const qint64 revision = m_model->store().notesRevision();
    const std::pair<DesktopGalleryItemID, qint64> key{entry->id, revision};
    // refresh runs on every model change; leaving an unchanged pane in place keeps its scroll
    // position and saves building it again.
    if (m_detailKey && m_detailKey->first == key.first && m_detailKey->second == key.second)
        return;
    const bool sameEntry = m_detailKey && m_detailKey->first == key.first;
    // Read before the old pane is taken out, since the scroll bar's range depends on the widget it
    // holds.
    const int keptScroll = m_detailScroll->verticalScrollBar()->value();
    m_detailKey = key;
    GalleryDetailPane::Actions actions;
    actions.preview = [this](const NoteAttachment& attachment) { previewAttachment(attachment); };
    actions.openNote = [this](const QUuid& noteID) {
        if (onOpenNote)
            onOpenNote(noteID);
    };
    actions.moveToRecentlyDeleted = [this](const QUuid& noteID) { m_model->moveToRecentlyDeleted(noteID); };
    // Built without a parent because setWidget below hands it to the scroll area.
    auto* pane = new GalleryDetailPane(*entry, m_model->store().plainText(entry->note()),
                                       detailImageHeight(m_content->height()), std::move(actions), nullptr,
                                       m_env.thumbnails);
    // takeWidget gives ownership back to the caller, hence the delete; on the first entry it
    // returns null, which delete accepts.
    delete m_detailScroll->takeWidget();
    m_detail = pane;
    m_detailScroll->setWidget(pane);
    // Has to follow setWidget, which turns on background filling for the widget it is given. With
    // both fills off, the dialog's own background shows through.
    pane->setAutoFillBackground(false);
    m_detailScroll->viewport()->setAutoFillBackground(false);
    // A newly resolved entry starts at the top; the same entry redrawn after an edit keeps its place.
    m_detailScroll->verticalScrollBar()->setValue(sameEntry ? keptScroll : 0);
}

void DesktopImageGalleryView::placeContent()
{
    const int w = m_content->width();
    const int h = m_content->height();
    // At a width of 1000 the grid gets 420, the divider one pixel at 420, and the right side
    // starts at 421 with 579. Detail and empty state share that rectangle, as only one is shown at
    // a time.
    const int gridWidth = int(std::round(w * 0.42));
    m_grid->setGeometry(0, 0, gridWidth, h);
    m_divider->setGeometry(gridWidth, 0, 1, h);
    const QRect right(gridWidth + 1, 0, std::max(0, w - gridWidth - 1), h);
    m_detailScroll->setGeometry(right);
    m_empty->setGeometry(right);
    // Adjusts the picture height in the existing pane, so resizing the window does not need a
    // rebuild.
    if (m_detail && m_detail->mainImage())
        m_detail->mainImage()->setFixedHeight(detailImageHeight(h));
    placeUndoBar();
}

double DesktopImageGalleryView::undoBarPresence() const
{
    return m_undoBarPresence->value();
}

void DesktopImageGalleryView::placeUndoBar()
{
    // A hidden bar needs no geometry; whoever shows it has to call this afterwards.
    if (!m_undoBar->isVisible())
        return;
    m_undoBar->adjustSize();
    const QSize size = m_undoBar->sizeHint();
    // The capsule is drawn inside margins that leave room for its shadow; its bottom sits 18 above the edge.
    const double shown = std::clamp(m_undoBarPresence->value(), 0.0, 1.0);
    m_undoBarOpacity->setOpacity(shown);
    // The part of the bar still below the edge: with a height of 80 and a presence of 0.25 it is
    // pushed down by 60. At 1 it sits flush with the dialog's bottom.
    const int below = int(std::lround((1 - shown) * size.height()));
    m_undoBar->setGeometry((width() - size.width()) / 2, height() - size.height() + below, size.width(), size.height());
    m_undoBar->raise();
}

void DesktopImageGalleryView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeContent();
}

void DesktopImageGalleryView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Preselection and focus belong to the first show only, so showing the dialog again keeps the
    // entry the user had chosen.
    if (!m_preselected) {
        m_preselected = true;
        m_model->preselect();
        setFocus(Qt::OtherFocusReason);
    }
    placeContent();
}

void DesktopImageGalleryView::hideEvent(QHideEvent* event)
{
    m_model->disappear();
    QDialog::hideEvent(event);
}

void DesktopImageGalleryView::keyPressEvent(QKeyEvent* event)
{
    // Keypad keys carry their own modifier, and on macOS the arrow keys do too, so it is masked
    // out before testing for a plain press.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const std::optional<DesktopGalleryItem> resolved = m_model->resolvedEntry();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (plain) {
            const bool back = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up;
            // Left and Up both go one entry back and Right and Down one forward: the keys follow
            // the model's order, not the card's position in the two columns.
            m_model->move(back ? -1 : 1);
            event->accept();
            return;
        }
        // Arrows with a modifier fall through to QDialog, as do keys not listed here; Escape
        // closes the dialog that way.
        break;
    case Qt::Key_Space:
        if (plain && resolved && resolved->image) {
            previewAttachment(*resolved->image);
            event->accept();
            return;
        }
        // With no picture to show, the key is passed on as unhandled instead of going to QDialog's
        // own handler.
        event->ignore();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (plain && resolved) {
            // The same model call as dropping a card on the trash zone, so deleting by key raises
            // the undo bar too.
            m_model->moveToRecentlyDeleted(resolved->note().id);
            event->accept();
            return;
        }
        event->ignore();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

} // namespace pinwharf
