/*
 * Builds the list column of the notes page: a header with search and buttons, a body showing the
 * rows or one of three empty states, and a bar for batch actions. User input goes to the view
 * model, and the model's signals bring the widgets up to date through refresh methods that reread
 * it. The list's current row mirrors the model's selection, under a flag that tells this mirroring
 * from a user's choice. Row moves are animated in two halves: the old rows are captured before the
 * notes change, and the motion starts after the rows model has refreshed. The batch bar's height
 * and opacity follow the same motion object.
 */
#include "ui/notes/NoteListColumn.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/Placeholders.h"
#include "storage/NoteStore.h"
#include "ui/design/AppShortcuts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/WrappedText.h"
#include "ui/notes/NoteListModel.h"
#include "ui/notes/NotesPageComponents.h"
#include "ui/notes/NotesSymbols.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/list/NoteListMotion.h"
#include "ui/notes/list/NoteListRowDelegate.h"
#include "ui/motion/MotionPresets.h"
#include "ui/root/SidebarSearchField.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

/// A row of controls on the glass capsule.
class GlassCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        WharfGlassControlBackground{}.paint(p, capsulePath(QRectF(rect())), this);
    }
};

/// A tool button drawn on glass: a capsule with its title, or a circle with the symbol alone.
class GlassToolButton : public QToolButton {
public:
    GlassToolButton(QString symbol, int symbolSize, QWidget* parent)
        : QToolButton(parent), m_symbol(std::move(symbol)), m_symbolSize(symbolSize)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(32);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        if (toolButtonStyle() == Qt::ToolButtonIconOnly)
            return {32, 32};
        const QFontMetrics fm(font());
        // Margin, symbol, gap, title, margin: with a symbol of 16 and a title 48 wide, 10 + 16 + 6
        // + 48 + 10 = 90. paintEvent places the parts by the same numbers, and fitBatchBar repeats
        // the sum, so the three change together.
        return {10 + m_symbolSize + 6 + fm.horizontalAdvance(text()) + 10, 32};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        const bool circle = toolButtonStyle() == Qt::ToolButtonIconOnly;
        QPainterPath shape;
        if (circle)
            shape.addEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        else
            shape = capsulePath(r);
        WharfGlassControlBackground{GlassFallback::regularMaterial, true}.paint(p, shape, this);
        QColor color = schemeColors(this).primary;
        if (!isEnabled())
            color = withOpacity(color, 0.35);
        const QPixmap icon = notesSymbolPixmap(m_symbol, m_symbolSize, color, devicePixelRatioF());
        if (circle) {
            p.drawPixmap(QPointF(r.center().x() - m_symbolSize / 2.0, r.center().y() - m_symbolSize / 2.0), icon);
            return;
        }
        p.drawPixmap(QPointF(10, r.center().y() - m_symbolSize / 2.0), icon);
        p.setPen(color);
        p.setFont(font());
        // The 26 is the gap of 6 and the two margins of 10. In a button 90 wide with a symbol of
        // 16 the title starts at 32 and gets 48, just the width sizeHint measured for it.
        p.drawText(QRectF(10 + m_symbolSize + 6, 0, r.width() - m_symbolSize - 26, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString m_symbol;
    int m_symbolSize;
};

/// The row when no row delegate is given: title, preview and date.
class PlainNoteRowDelegate : public QAbstractItemDelegate {
public:
    PlainNoteRowDelegate(NoteListModel& rows, QObject* parent) : QAbstractItemDelegate(parent), m_rows(rows) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // An index without a note draws nothing; the return comes before save(), so the painter's
        // state stack stays balanced.
        const NoteRecord* note = m_rows.noteAt(index);
        if (!note)
            return;
        const SchemeColors& colors = schemeColors(option.widget);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QRectF r = QRectF(option.rect).adjusted(12, 0, -12, 0);
        const bool selecting = index.data(NoteListModel::SelectingRole).toBool();
        // While selecting, the marks carry the state, so the current row gets no fill.
        const bool current = !selecting && index.data(NoteListModel::CurrentRole).toBool();
        if (current) {
            QPainterPath bg;
            // The fill reaches 6 past the text on both sides: in a row 240 wide the text area runs
            // from 12 to 228 and the fill from 6 to 234. One pixel is left free above and below,
            // so the fills of neighbouring rows cannot touch.
            bg.addRoundedRect(r.adjusted(-6, 1, 6, -1), 8, 8);
            p->fillPath(bg, withOpacity(AppColor::appAccent(), 0.16));
        }
        if (selecting) {
            const bool picked = index.data(NoteListModel::PickedRole).toBool();
            const QPixmap mark = notesSymbolPixmap(picked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                                   20, picked ? AppColor::appAccent() : colors.secondary,
                                                   p->device()->devicePixelRatioF());
            // The mark is 20 wide and starts 2 in; moving the text by 34 leaves a gap of 12 after
            // it.
            p->drawPixmap(QPointF(r.left() + 2, r.center().y() - 10), mark);
            r.setLeft(r.left() + 34);
        }
        r.adjust(0, 7, 0, -7);
        // A title of nothing but white space counts as blank and shows the looked-up text; the
        // note itself is not changed.
        const QString title = note->title.trimmed().isEmpty() ? L(QStringLiteral("空白随手记")) : note->title.trimmed();
        p->setPen(colors.primary);
        p->setFont(designFont(TextStyle::headline, QFont::DemiBold));
        const QFontMetricsF titleMetrics(p->font());
        p->drawText(QRectF(r.left(), r.top(), r.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    elidedTextLine(title, p->font(), r.width()));
        qreal y = r.top() + titleMetrics.height() + 4;
        // simplified() turns line breaks and runs of spaces into single spaces, so "a\n\n b"
        // becomes "a b" and fits the one line drawn for it. An empty preview takes no line, and
        // the date moves up into its place.
        const QString preview = index.data(NoteListModel::PreviewRole).toString().simplified();
        if (!preview.isEmpty()) {
            p->setFont(designFont(TextStyle::subheadline));
            p->setPen(colors.secondary);
            const QFontMetricsF fm(p->font());
            p->drawText(QRectF(r.left(), y, r.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        elidedTextLine(preview, p->font(), r.width()));
            y += fm.height() + 4;
        }
        p->setFont(designFont(TextStyle::caption));
        p->setPen(colors.tertiary);
        const QFontMetricsF fm(p->font());
        p->drawText(QRectF(r.left(), y, r.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    formatLongDateTime(note->displayDate()));
        p->restore();
    }

    // The height is the same for all rows, so no text is measured during layout; a row without a
    // preview keeps the spare room at its bottom.
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {240, 74}; }

private:
    NoteListModel& m_rows;
};

QWidget* makeDivider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain widget paints nothing by itself; the automatic fill is what makes the Window colour
    // set below appear as the line.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, schemeColors(parent).quaternary);
    line->setPalette(pal);
    return line;
}

} // namespace

// ---- Icon button ---------------------------------------------------------------------------------------

NotesToolbarIconButton::NotesToolbarIconButton(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key only, so a click on a button does not take it from the field or
    // editor being typed in.
    setFocusPolicy(Qt::TabFocus);
}

void NotesToolbarIconButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void NotesToolbarIconButton::setActive(bool active)
{
    m_active = active;
    update();
}

void NotesToolbarIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(this);
    if (m_active) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors.primary, 0.1));
        p.drawEllipse(QRectF(rect()));
    }
    // Disabled is tested before pressed, so a disabled button is drawn at 0.35 even if it is still
    // down.
    QColor color = colors.primary;
    if (!isEnabled())
        color = withOpacity(color, 0.35);
    else if (isDown())
        color = withOpacity(color, 0.6);
    const QPixmap icon = notesSymbolPixmap(m_symbol, 16, color, devicePixelRatioF());
    p.drawPixmap(QPointF((width() - 16) / 2.0, (height() - 16) / 2.0), icon);
}

// ---- Progress indicator --------------------------------------------------------------------------------

SmallProgressIndicator::SmallProgressIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(20, 20);
    setAccessibleName(QStringLiteral("progress"));
}

void SmallProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = schemeColors(this).secondary;
    const QPointF c = QRectF(rect()).center();
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 45.0);
        // The age counts how many steps ago a spoke was the leading one; adding 8 keeps the
        // remainder from going negative. At step 2, spoke 2 has age 0 and full opacity, spoke 1
        // has age 1 and 0.89, and spoke 3 has age 7 and 0.23, so the tail fades backwards.
        const int age = (m_step - i + 8) % 8;
        p.setPen(QPen(withOpacity(base, 1.0 - age * 0.11), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -4), QPointF(0, -8));
        p.restore();
    }
}

void SmallProgressIndicator::timerEvent(QTimerEvent*)
{
    // Eight steps at 100 ms each make one turn in 0.8 seconds.
    m_step = (m_step + 1) % 8;
    update();
}

void SmallProgressIndicator::showEvent(QShowEvent*)
{
    // The timer runs only while the widget is shown. An id of 0 means no timer, so a repeated show
    // event does not start a second one whose id would replace the first.
    if (!m_timer)
        m_timer = startTimer(100);
}

void SmallProgressIndicator::hideEvent(QHideEvent*)
{
    if (m_timer)
        killTimer(m_timer);
    // Reset to 0, or the next show event would take the killed timer for a running one.
    m_timer = 0;
}

// ---- Unavailable view ----------------------------------------------------------------------------------

NotesUnavailableView::NotesUnavailableView(bool withDetail, QWidget* parent) : QWidget(parent), m_withDetail(withDetail)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 12);
    // Equal stretches here and at the end keep the icon and texts in the middle of whatever height
    // is left.
    layout->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setPixmap(notesSymbolPixmap(QStringLiteral("note.text"), 40, schemeColors(this).secondary,
                                        devicePixelRatioF()));
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setFont(designFont(TextStyle::title3, QFont::DemiBold));
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, schemeColors(this).secondary);
    m_title->setPalette(pal);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("unreadableNotesDetail"));
    // The detail carries file and folder names; as plain text, a "<" in them is shown and not read
    // as markup.
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->setFont(designFont(TextStyle::subheadline));
    m_detail->setPalette(pal);
    m_detail->hide();
    layout->addWidget(m_icon);
    layout->addSpacing(6);
    layout->addWidget(m_title);
    layout->addSpacing(8);
    // Without an alignment, so the wrapped detail is given the height its lines need at the column's width.
    layout->addWidget(m_detail);
    layout->addStretch(1);
    setObjectName(QStringLiteral("notesUnavailable"));
    // Runs last because it writes to both labels, and starts the view in the ordinary empty state,
    // no file being set yet.
    retranslate();
}

void NotesUnavailableView::setUnreadableFile(std::optional<UnreadableNotesFile> file)
{
    // Callers pass the current value on every refresh; an unchanged one leaves the labels alone.
    if (m_unreadableFile == file)
        return;
    m_unreadableFile = std::move(file);
    retranslate();
}

void NotesUnavailableView::retranslate()
{
    // The detail is cleared as well as hidden, so detail() does not return the text of a file that
    // has since become readable.
    if (!m_unreadableFile) {
        m_title->setText(L(QStringLiteral("还没有随手记")));
        m_detail->clear();
        m_detail->hide();
        return;
    }
    m_title->setText(L(QStringLiteral("无法读取随手记文件")));
    // The placeholders are filled in order: the file first, then the folder of its copy. A view
    // made without detail keeps the label empty and hidden, and only its title tells the two
    // states apart.
    m_detail->setText(m_withDetail ? fillPlaceholders(L(QStringLiteral("原文件 %@ 已保留，没有被改动，副本在 %@。把完好的文件放回原处并重新打开文珞，随手记就会回来。")),
                                                      {m_unreadableFile->file, m_unreadableFile->copyFolder})
                                   : QString());
    m_detail->setVisible(m_withDetail);
}

void NotesUnavailableView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The texts are looked up again for the new language from the kept file value, so no caller
    // has to set it a second time.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

QString NotesUnavailableView::title() const { return m_title->text(); }

QString NotesUnavailableView::detail() const { return m_detail->text(); }

// ---- Column --------------------------------------------------------------------------------------------

NoteListColumn::NoteListColumn(NotesViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("noteListColumn"));
    // Made before the column connects to the model: Qt runs slots in the order they were
    // connected, so the rows are already refreshed when the column's own slots for changed notes
    // read them.
    m_rows = new NoteListModel(model, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeaderRow());

    m_body = new QStackedWidget(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("noteList"));
    m_list->setModel(m_rows);
    m_list->setFrameShape(QFrame::NoFrame);
    // The picked notes are held by the view model, not by the list's selection; the list
    // contributes its current index alone.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are laid out 40 at a time between events, so a long list does not hold up the page when
    // it opens.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(40);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The page background shows through; the window colour stays, the scheme is read from it.
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listPalette);
    m_list->viewport()->setAutoFillBackground(false);
    const NotesPageComponents& parts = notesPageComponents();
    QAbstractItemDelegate* delegate = parts.rowDelegate ? parts.rowDelegate(model, *m_rows, m_list) : nullptr;
    // The view does not take ownership of its delegate; the plain one is freed through its parent,
    // the list.
    m_list->setItemDelegate(delegate ? delegate : new PlainNoteRowDelegate(*m_rows, m_list));
    m_body->addWidget(m_list);

    m_noNotes = new NotesUnavailableView(false, m_body);
    m_body->addWidget(m_noNotes);

    m_fallbackHolder = new QWidget(m_body);
    m_fallbackHolder->setObjectName(QStringLiteral("searchFallback"));
    auto* fallbackLayout = new QVBoxLayout(m_fallbackHolder);
    fallbackLayout->setContentsMargins(20, 20, 20, 20);
    fallbackLayout->setSpacing(10);
    QWidget* panel = parts.searchFallbackPanel ? parts.searchFallbackPanel(model, m_fallbackHolder) : nullptr;
    // Without a panel from the factory, a plain label says that the keyword found nothing, so the
    // fallback page is not left blank.
    if (!panel) {
        auto* label = new QLabel(L(QStringLiteral("未找到关键词结果")), m_fallbackHolder);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(designFont(TextStyle::headline, QFont::DemiBold));
        panel = label;
    }
    fallbackLayout->addWidget(panel);
    fallbackLayout->addStretch(1);
    m_body->addWidget(m_fallbackHolder);

    m_searching = new QWidget(m_body);
    m_searching->setObjectName(QStringLiteral("searchProgress"));
    auto* searchingLayout = new QVBoxLayout(m_searching);
    searchingLayout->addStretch(1);
    searchingLayout->addWidget(new SmallProgressIndicator(m_searching), 0, Qt::AlignHCenter);
    searchingLayout->addStretch(1);
    m_body->addWidget(m_searching);
    layout->addWidget(m_body, 1);

    m_batchBar = buildBatchBar();
    m_batchBarOpacity = new QGraphicsOpacityEffect(m_batchBar);
    // The effect fades the bar with all its children as one picture; the bar takes ownership of
    // it.
    m_batchBar->setGraphicsEffect(m_batchBarOpacity);
    layout->addWidget(m_batchBar);

    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Two changes are not a user's choice: the one syncListSelection makes itself, and
                // the loss of the current row, as when the rows are reset. Passing either on would
                // write the list's state back over the model's.
                if (m_syncingSelection || !current.isValid())
                    return;
                const NoteRecord* note = m_rows->noteAt(current);
                if (!note)
                    return;
                if (m_model.isSelectingNotes())
                    m_model.setDesktopBatchFocusedNoteID(note->id);
                else
                    m_model.store().setSelectedNoteID(note->id);
            });
    // Needed beside currentChanged: a click on the row that is already current changes no index,
    // yet while selecting it must still toggle the pick.
    connect(m_list, &QAbstractItemView::clicked, this, &NoteListColumn::handleRowClicked);
    connect(m_list, &QWidget::customContextMenuRequested, this, &NoteListColumn::showContextMenu);
    // A reset drops the view's current index, so it is set again from the model.
    connect(m_rows, &QAbstractItemModel::modelReset, this, &NoteListColumn::syncListSelection);
    // Needs the list, its delegate and the rows. It also connects to the selection mode before the
    // column does below, so the motion has its new target when refreshBatchBar asks for its
    // progress.
    setUpMotion();
    connect(&model, &NotesViewModel::selectedNoteChanged, this, &NoteListColumn::syncListSelection);
    connect(&model, &NotesViewModel::notesChanged, this, [this] {
        refreshEmptyState();
        refreshBatchBar();
        refreshHeader();
    });
    connect(&model, &NotesViewModel::searchChanged, this, [this] {
        // When the text was typed in this field both are equal already and the field is left
        // alone; only a change made elsewhere is written into it.
        if (m_search->text() != m_model.searchText())
            m_search->setText(m_model.searchText());
        refreshHeader();
        refreshEmptyState();
    });
    connect(&model, &NotesViewModel::selectionModeChanged, this, [this] {
        refreshHeader();
        refreshBatchBar();
        syncListSelection();
        m_list->viewport()->update();
    });
    refreshHeader();
    refreshEmptyState();
    refreshBatchBar();
    syncListSelection();
}

QWidget* NoteListColumn::buildHeaderRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("notesHeaderRow"));
    // A grid, so that placeHeaderRow can move the field and the buttons between one row and two
    // without building them anew.
    m_headerRow = new QGridLayout(row);
    m_headerRow->setContentsMargins(20, 12, 12, 8);
    m_headerRow->setSpacing(8);

    m_search = new SidebarSearchField(row);
    m_search->setText(m_model.searchText());
    connect(m_search, &SidebarSearchField::textChanged, this, [this](const QString& text) { m_model.setSearchText(text); });

    m_iconGroup = new GlassCapsule(row);
    m_iconGroup->setObjectName(QStringLiteral("notesIconGroup"));
    auto* icons = new QHBoxLayout(m_iconGroup);
    icons->setContentsMargins(2, 2, 2, 2);
    icons->setSpacing(2);

    m_tagButton = new NotesToolbarIconButton(m_iconGroup);
    m_tagButton->setSymbol(QStringLiteral("line.3.horizontal.decrease"));
    connect(m_tagButton, &QAbstractButton::clicked, this, [this] {
        // Built on each click, so it lists the tags as they are now. popup() returns at once, so
        // the menu must outlive this slot and deletes itself on closing.
        QMenu* menu = buildTagMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_tagButton->mapToGlobal(QPoint(0, m_tagButton->height() + 4)));
    });
    icons->addWidget(m_tagButton);

    m_newButton = new NotesToolbarIconButton(m_iconGroup);
    m_newButton->setSymbol(QStringLiteral("square.and.pencil"));
    m_newButton->setToolTip(plainTextToolTip(L(QStringLiteral("新建随手记"))));
    m_newButton->setAccessibleName(L(QStringLiteral("新建随手记")));
    connect(m_newButton, &QAbstractButton::clicked, this, [this] { m_model.createDesktopNote(); });
    auto* shortcut = new QShortcut(QKeySequence(AppShortcuts::newItem), m_newButton);
    // The key works wherever the focus is within the window, not only on the button; both lead to
    // the same call.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { m_model.createDesktopNote(); });
    icons->addWidget(m_newButton);

    // It gets no symbol or title here, because both depend on the selection mode; refreshHeader
    // sets them.
    m_selectButton = new NotesToolbarIconButton(m_iconGroup);
    connect(m_selectButton, &QAbstractButton::clicked, this, [this] { m_model.toggleSelectionMode(); });
    icons->addWidget(m_selectButton);

    placeHeaderRow(false);
    return row;
}

QWidget* NoteListColumn::buildBatchBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("batchBar"));
    auto* outer = new QVBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(makeDivider(bar));
    // One row; too narrow for it, the buttons go to a row of their own under the others.
    m_batchRows = new QBoxLayout(QBoxLayout::LeftToRight);
    m_batchRows->setContentsMargins(12, 10, 12, 10);
    m_batchRows->setSpacing(12);
    outer->addLayout(m_batchRows);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_batchRows->addLayout(row, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // In a row of their own, the buttons are pushed to the trailing side by this stretch.
    buttons->addStretch(1);
    m_batchRows->addLayout(buttons, 0);

    m_selectAll = new QPushButton(bar);
    m_selectAll->setFlat(true);
    m_selectAll->setCursor(Qt::PointingHandCursor);
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        // The shown ids are read at click time and copied, so both calls below work on the same
        // list. The test is the one refreshBatchBar labels the button by: with all shown notes
        // picked, the click takes the picks back.
        const QList<QUuid> shown = m_rows->noteIDs();
        m_model.toggleSelectAllVisibleIDs(m_model.allDisplayedNoteIDsSelected(shown), shown);
    });
    row->addWidget(m_selectAll);
    row->addStretch(1);

    m_count = new QLabel(bar);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(designFont(TextStyle::caption));
    QPalette pal = m_count->palette();
    pal.setColor(QPalette::WindowText, schemeColors(this).secondary);
    m_count->setPalette(pal);
    row->addWidget(m_count);

    m_createCollection = new GlassToolButton(QStringLiteral("folder.badge.plus"), 16, bar);
    m_createCollection->setText(L(QStringLiteral("创建合集")));
    m_createCollection->setAccessibleName(L(QStringLiteral("创建合集")));
    // fitBatchBar measures the title with the button's own font, so the font set here decides when
    // the label still fits.
    QFont buttonFont = font();
    buttonFont.setPixelSize(12);
    buttonFont.setWeight(QFont::Medium);
    m_createCollection->setFont(buttonFont);
    m_createCollection->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_createCollection, &QToolButton::clicked, this, [this] { m_model.setShowsCreateCollection(true); });
    buttons->addWidget(m_createCollection);

    m_batchDelete = new GlassToolButton(QStringLiteral("trash"), 16, bar);
    m_batchDelete->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_batchDelete->setFixedWidth(32);
    m_batchDelete->setToolTip(plainTextToolTip(L(QStringLiteral("删除所选随手记"))));
    m_batchDelete->setAccessibleName(L(QStringLiteral("删除所选随手记")));
    // Nothing is deleted by the click; it only asks the model to show the confirmation.
    connect(m_batchDelete, &QToolButton::clicked, this, [this] { m_model.setShowsBatchDeleteConfirmation(true); });
    buttons->addWidget(m_batchDelete);
    return bar;
}

QMenu* NoteListColumn::buildTagMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tagFilterMenu"));
    const QColor color = schemeColors(this).primary;
    const std::optional<QString> chosen = m_model.selectedTag();
    // The check mark stands at the filter in force; with no tag chosen that is this entry.
    QAction* all = menu->addAction(notesSymbolIcon(chosen ? QStringLiteral("tag") : QStringLiteral("checkmark"), color),
                                   L(QStringLiteral("全部标签")));
    connect(all, &QAction::triggered, this, [this] { m_model.setSelectedTag(std::nullopt); });
    const QStringList tags = m_model.allTags();
    if (!tags.isEmpty())
        menu->addSeparator();
    for (const QString& tag : tags) {
        const bool isChosen = chosen && *chosen == tag;
        // The tag is the user's text, shown as it is ("&" included).
        QString title = tag;
        // A menu reads a single "&" as the mark of a shortcut letter, so "R&D" is passed as "R&&D"
        // and appears as "R&D". The data and the slot below keep the tag unescaped, as the filter
        // has to match it.
        title.replace(u'&', QStringLiteral("&&"));
        QAction* action = menu->addAction(notesSymbolIcon(isChosen ? QStringLiteral("checkmark") : QStringLiteral("tag"), color),
                                          title);
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { m_model.setSelectedTag(tag); });
    }
    return menu;
}

QMenu* NoteListColumn::buildContextMenu(const QUuid& noteID)
{
    // The note is looked up by id when the menu is built; if it is gone, the null result tells the
    // caller to show no menu.
    const std::optional<NoteRecord> note = m_model.store().noteByID(noteID);
    if (!note)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("noteContextMenu"));
    const SchemeColors& colors = schemeColors(this);
    for (const NoteContextMenuItem& item : m_model.noteContextMenuItems(*note)) {
        if (item.kind == NoteContextMenuItem::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(notesSymbolIcon(item.symbol, item.destructive ? colors.red : colors.primary),
                                          L(item.title));
        action->setEnabled(item.enabled);
        action->setData(static_cast<int>(item.kind));
        if (item.destructive)
            action->setProperty("destructive", true);
        // The menu is still open after this method has returned, so the slot holds its own copy of
        // the note, as it was when the menu was built.
        const NoteRecord target = *note;
        const NoteContextMenuItem::Kind kind = item.kind;
        connect(action, &QAction::triggered, this, [this, kind, target] { m_model.triggerContextMenuItem(kind, target); });
    }
    return menu;
}

void NoteListColumn::showContextMenu(const QPoint& pos)
{
    // The position is in viewport coordinates, which indexAt expects and which the mapping to the
    // screen below starts from. A point under the last row gives no valid index and so no menu.
    const QModelIndex index = m_list->indexAt(pos);
    const NoteRecord* note = m_rows->noteAt(index);
    if (!note)
        return;
    QMenu* menu = buildContextMenu(note->id);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_list->viewport()->mapToGlobal(pos));
}

void NoteListColumn::handleRowClicked(const QModelIndex& index)
{
    const NoteRecord* note = m_rows->noteAt(index);
    if (!note)
        return;
    // While selecting, a click toggles the pick and leaves the opened note as it is; otherwise it
    // opens the note.
    if (m_model.isSelectingNotes())
        m_model.toggleNoteSelection(note->id);
    else
        m_model.store().setSelectedNoteID(note->id);
}

void NoteListColumn::syncListSelection()
{
    std::optional<QUuid> id;
    // The current row stands for the focused note while selecting, and for the opened note
    // otherwise.
    if (m_model.isSelectingNotes()) {
        id = m_model.desktopBatchFocusedNoteID();
    } else if (const std::optional<NoteRecord> selected = m_model.selectedNote()) {
        id = selected->id;
    }
    // The row is -1 when no note is chosen or the chosen one is not among the shown rows; the
    // invalid index then leaves the list without a current row.
    const int row = id ? m_rows->rowOf(*id) : -1;
    // setCurrentIndex sends currentChanged before it returns, so the flag has to be up during the
    // call; without it, the column would report the model's own choice back as a new one.
    m_syncingSelection = true;
    m_list->selectionModel()->setCurrentIndex(row >= 0 ? m_rows->index(row) : QModelIndex(),
                                              QItemSelectionModel::NoUpdate);
    m_syncingSelection = false;
    m_list->viewport()->update();
}

void NoteListColumn::refreshHeader()
{
    const std::optional<QString> tag = m_model.selectedTag();
    m_tagButton->setActive(tag.has_value());
    // The tag is the user's text, so the tool tip is passed through as plain text and not read as
    // markup.
    m_tagButton->setToolTip(plainTextToolTip(tag ? L(QStringLiteral("当前标签：")) + *tag : L(QStringLiteral("按标签筛选"))));
    m_tagButton->setAccessibleName(tag ? fillPlaceholders(L(QStringLiteral("当前按标签 %@ 筛选")), {*tag})
                                       : L(QStringLiteral("按标签筛选")));
    const bool selecting = m_model.isSelectingNotes();
    m_selectButton->setSymbol(selecting ? QStringLiteral("xmark") : QStringLiteral("checkmark.square"));
    m_selectButton->setActive(selecting);
    const QString selectTitle = selecting ? L(QStringLiteral("结束选择")) : L(QStringLiteral("选择随手记"));
    m_selectButton->setToolTip(plainTextToolTip(selectTitle));
    m_selectButton->setAccessibleName(selectTitle);
}

void NoteListColumn::refreshEmptyState()
{
    switch (m_model.emptyListState()) {
    case NoteListEmptyState::none: m_body->setCurrentWidget(m_list); break;
    case NoteListEmptyState::noNotes:
        // Handed over just before the view is shown, so it tells an empty notes file from one that
        // could not be read.
        m_noNotes->setUnreadableFile(m_model.unreadableNotesFile());
        m_body->setCurrentWidget(m_noNotes);
        break;
    case NoteListEmptyState::noKeywordResults: m_body->setCurrentWidget(m_fallbackHolder); break;
    case NoteListEmptyState::searching: m_body->setCurrentWidget(m_searching); break;
    }
}

QWidget* NoteListColumn::visibleEmptyState() const
{
    QWidget* current = m_body->currentWidget();
    return current == m_list ? nullptr : current;
}

void NoteListColumn::refreshBatchBar()
{
    const bool selecting = m_model.isSelectingNotes();
    // Called before the early return, because a bar that is fading out still needs its height and
    // opacity. The return then leaves its texts as they were, so they do not change while it goes.
    applyBatchBarPresence();
    if (!selecting)
        return;
    const QList<QUuid>& shown = m_rows->noteIDs();
    const bool allSelected = m_model.allDisplayedNoteIDsSelected(shown);
    m_selectAll->setText(allSelected ? L(QStringLiteral("取消全选")) : L(QStringLiteral("全选")));
    // With no rows shown there is nothing to select, whatever the test above answers for an empty
    // list.
    m_selectAll->setEnabled(!shown.isEmpty());
    const qsizetype picked = m_model.selectedNoteIDs().size();
    m_count->setText(fillPlaceholders(L(QStringLiteral("已选 %lld 项")), {QString::number(picked)}));
    m_createCollection->setEnabled(picked > 0);
    m_batchDelete->setEnabled(picked > 0);
    fitBatchBar();
}

qreal NoteListColumn::batchBarOpacity() const { return m_batchBarOpacity->opacity(); }

void NoteListColumn::applyBatchBarPresence()
{
    // The bar rises and fades in with the selection marks, and stays until they are gone.
    const qreal presence = m_motion ? std::clamp(m_motion->selectionProgress(), 0.0, 1.0) : (m_model.isSelectingNotes() ? 1 : 0);
    // With a presence of 0.5 and a natural height of 53, the limit is 26.5 rounded up to 27;
    // rounding up gives a bar that is barely there at least one pixel. At full presence the limit
    // is lifted, so the bar can grow when its buttons take a second row.
    m_batchBar->setMaximumHeight(presence >= 1 ? QWIDGETSIZE_MAX
                                               : int(std::ceil(presence * m_batchBar->sizeHint().height())));
    m_batchBarOpacity->setOpacity(presence);
    // At rest the bar draws straight, not through the effect's offscreen copy.
    m_batchBarOpacity->setEnabled(presence < 1);
    // Both conditions count: just after the mode turns on the presence may still be 0, and after
    // it turns off the presence is still above 0 until the fade ends.
    m_batchBar->setVisible(m_model.isSelectingNotes() || presence > 0);
}

namespace {

/// Paints the removed rows while they fade, over the list's viewport, and follows the viewport's size.
class LeavingRowsLayer final : public QWidget {
public:
    LeavingRowsLayer(const NoteListMotion& motion, QWidget* viewport) : QWidget(viewport), m_motion(motion) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The layer is in no layout, so it learns of the viewport's new size by watching its
        // events. It returns false, so the viewport still handles the resize itself.
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    // Scrolling the viewport moves its children along: the layer stays where the viewport is.
    void moveEvent(QMoveEvent*) override
    {
        // Moving back sends another move event; the test ends that at the origin.
        if (pos() != QPoint(0, 0))
            move(0, 0);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_motion.paintLeaving(painter);
    }

private:
    const NoteListMotion& m_motion;
};

} // namespace

void NoteListColumn::setUpMotion()
{
    // Starts in the mode the model is in now, so a column opened while selecting shows the marks
    // at once and does not animate them in.
    m_motion = new NoteListMotion(m_model.clock(), m_model.isSelectingNotes(), this);
    connect(m_motion, &NoteListMotion::changed, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_motion, &NoteListMotion::changed, this, &NoteListColumn::applyBatchBarPresence);
    // Only this delegate can draw rows in motion; with another one, the plain one included, the
    // rows jump to their new places.
    if (auto* rows = qobject_cast<NoteListRowDelegate*>(m_list->itemDelegate()))
        rows->setMotion(m_motion);
    m_shownSelecting = m_model.isSelectingNotes();
    connect(&m_model, &NotesViewModel::selectionModeChanged, this, [this] {
        // The motion starts only when the mode has really changed, so a signal that leaves it the
        // same does not start it again.
        if (m_model.isSelectingNotes() == m_shownSelecting)
            return;
        m_shownSelecting = m_model.isSelectingNotes();
        m_motion->setSelecting(m_shownSelecting, MotionPreset::standard(DesignEnvironment::reduceMotion()));
    });
    // Removed rows fade on a layer over the rows; it never takes the pointer.
    auto* leaving = new LeavingRowsLayer(*m_motion, m_list->viewport());
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    leaving->setGeometry(m_list->viewport()->rect());
    leaving->show();
    // The filter keeps the layer as large as the viewport; the geometry set above holds only until
    // the first resize.
    m_list->viewport()->installEventFilter(leaving);
    connect(m_motion, &NoteListMotion::changed, leaving, qOverload<>(&QWidget::update));
    connect(&m_model, &NotesViewModel::rowsAboutToMove, this, [this](NoteRowsMove move) {
        // The old positions must be read now, before the notes change; afterwards the list knows
        // only the new order. The last argument is true for a removal alone, whose rows the layer
        // above goes on painting.
        m_motion->captureRows(*m_list, *m_rows, move == NoteRowsMove::removal);
        const bool reduce = DesignEnvironment::reduceMotion();
        m_pendingMove = move == NoteRowsMove::pin ? MotionPreset::press(reduce) : MotionPreset::list(reduce);
    });
    // Without this, a cancelled move would stay pending, and the next unrelated change of the
    // notes would be animated.
    connect(&m_model, &NotesViewModel::rowsMoveCancelled, this, [this] { m_pendingMove.reset(); });
    // Connected after the rows model, which refreshes on the same signal first.
    connect(&m_model, &NotesViewModel::notesChanged, this, [this] {
        // A change that was not announced as a move passes without motion.
        if (!m_pendingMove)
            return;
        // Taken and emptied in one step, so one announced move is animated once.
        const Motion motion = *std::exchange(m_pendingMove, std::nullopt);
        // The view would otherwise put its layout off until later, and moveRows would find the old
        // positions.
        m_list->doItemsLayout();
        m_motion->moveRows(*m_list, *m_rows, motion);
    });
}

void NoteListColumn::placeHeaderRow(bool stacked)
{
    // The count is 0 on the first call, from buildHeaderRow, which must place the widgets even
    // when the flag already matches. Later calls come with every resize and return here unless the
    // arrangement changes.
    if (m_headerRow->count() > 0 && stacked == m_headerStacked)
        return;
    m_headerStacked = stacked;
    // Taking a widget out of the layout does not delete it; the row stays its parent, and the
    // field keeps its text.
    m_headerRow->removeWidget(m_search);
    m_headerRow->removeWidget(m_iconGroup);
    if (stacked) {
        // Too narrow for both: the field takes the row and the buttons go under it.
        m_headerRow->addWidget(m_search, 0, 0, 1, 2);
        m_headerRow->addWidget(m_iconGroup, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        m_headerRow->addWidget(m_search, 0, 0);
        m_headerRow->addWidget(m_iconGroup, 0, 1, Qt::AlignVCenter);
    }
    // All spare width goes to the field's column, and the buttons keep their natural size.
    m_headerRow->setColumnStretch(0, 1);
}

void NoteListColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QMargins margins = m_headerRow->contentsMargins();
    // What one shared row would leave for the field. At a width of 300, with margins of 20 and 12,
    // a gap of 8 and a button group of 92 (three buttons of 28, two gaps of 2, two margins of 2),
    // that is 168; a placeholder wider than this sends the buttons to the second row.
    const int fieldRoom = width() - margins.left() - margins.right() - m_headerRow->horizontalSpacing()
        - m_iconGroup->sizeHint().width();
    placeHeaderRow(fieldRoom < m_search->wholePlaceholderWidth(false));
    fitBatchBar();
}

void NoteListColumn::fitBatchBar()
{
    // The labelled create button when it fits beside the other items as their texts are now, else its symbol
    // alone; when not even that fits, the buttons take a row of their own. The texts change with the selection
    // and the language: measured then too, or the row outgrows the column and its items cover one another.
    const QMargins margins = m_batchRows->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const int spacing = m_batchRows->spacing();
    const QFontMetrics fm(m_createCollection->font());
    // Worked out by hand, as the button's sizeHint answers 32 while only its symbol is shown, and
    // the label could then never be seen to fit again.
    const int labelled = 10 + 16 + 6 + fm.horizontalAdvance(m_createCollection->text()) + 10;
    const int texts = m_selectAll->sizeHint().width() + spacing + m_count->sizeHint().width();
    // With texts of 100 and a labelled button of 90, the row needs 100 + 12 + 90 + 12 + 32 = 246
    // with the label and 188 with the symbol alone; the last 32 is the delete button.
    const int withLabel = texts + spacing + labelled + spacing + 32;
    const int withSymbol = texts + spacing + 32 + spacing + 32;
    const bool stacked = room < withSymbol;
    // With those numbers, a room of 276 keeps the label and 200 leaves the symbol. At 170 the
    // buttons go to their own row, where the texts no longer count and 90 + 12 + 32 = 134 fits, so
    // the label comes back.
    const bool labelFits = stacked ? room >= labelled + spacing + 32 : room >= withLabel;
    m_batchRows->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_createCollection->setToolButtonStyle(labelFits ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    // The width is fixed to what was measured, so the layout can neither squeeze the label nor
    // stretch the circle.
    m_createCollection->setFixedWidth(labelFits ? labelled : 32);
}

// The column draws nothing itself, so the page's background shows between its children.
void NoteListColumn::paintEvent(QPaintEvent*) {}

} // namespace pinwharf
