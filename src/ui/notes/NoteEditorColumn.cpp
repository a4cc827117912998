/*
 * Shows the selected note's editor and the floating inspector. The editor column stacks a
 * placeholder and a pane, and both model signals it listens to run one refresh, which rereads the
 * selected note, the unreadable file and the drop flag. The drag handlers only write that flag to
 * the model; the highlight is shown or hidden in refresh, never in the handlers. The inspector
 * paints its glass itself, so the scroll area and content above it are kept unfilled, and a mask
 * cuts them to the same rounded corners.
 */
#include "ui/notes/NoteEditorColumn.h"

#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/NotesPageComponents.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/PlainNoteEditorPane.h"
#include "ui/notes/attachments/SelectedNoteImageImport.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>

namespace pinwharf {

namespace {

/// The stroke over the editor while an image is dragged over it.
class DropHighlight : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColor::appAccent(), 2));
        p.setBrush(Qt::NoBrush);
        // The path runs 3 in from the edge and the pen is 2 wide, so the stroke covers 2 to 4 and
        // is not cut off by the widget's border.
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
};

} // namespace

NoteEditorColumn::NoteEditorColumn(NotesViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("noteEditorColumn"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_placeholder = new NotesUnavailableView(true, m_stack);
    m_stack->addWidget(m_placeholder);
    const NotesPageComponents& parts = notesPageComponents();
    // The factory may be unset or may return null; both end in the plain pane, so refresh has a
    // pane to switch to.
    m_pane = parts.editorPane ? parts.editorPane(model, m_stack) : nullptr;
    if (!m_pane)
        m_pane = new PlainNoteEditorPane(model, m_stack);
    m_stack->addWidget(m_pane);
    layout->addWidget(m_stack);

    m_highlight = new DropHighlight(this);
    // The highlight covers the whole column while visible; the pointer has to reach the pane
    // beneath it.
    m_highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_highlight->hide();

    m_imageImport = new SelectedNoteImageImport(model.store(), model.toasts(), {}, this);
    connect(&model, &NotesViewModel::selectedNoteChanged, this, &NoteEditorColumn::refresh);
    connect(&model, &NotesViewModel::presentationChanged, this, &NoteEditorColumn::refresh);
    // The signals report later changes only, so the first state is read here, once the pane, the
    // placeholder and the highlight exist.
    refresh();
}

bool NoteEditorColumn::showsPlaceholder() const { return m_stack->currentWidget() == m_placeholder; }

void NoteEditorColumn::refresh()
{
    m_placeholder->setUnreadableFile(m_model.unreadableNotesFile());
    m_stack->setCurrentWidget(m_model.selectedNote() ? m_pane : m_placeholder);
    m_highlight->setVisible(m_model.isImageDropTarget());
    m_highlight->raise();
}

void NoteEditorColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The highlight is in no layout, because it lies over the stack, so its size is set by hand.
    m_highlight->setGeometry(rect());
}

void NoteEditorColumn::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag refused here brings no drop event, so the flag is raised only for drags the import
    // can take.
    if (!m_imageImport->acceptsDrop(ItemProvider::fromDrop(*event->mimeData())))
        return;
    m_model.setImageDropTarget(true);
    event->acceptProposedAction();
}

void NoteEditorColumn::dragLeaveEvent(QDragLeaveEvent*) { m_model.setImageDropTarget(false); }

void NoteEditorColumn::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the flag is cleared here, whatever the import
    // answers.
    m_model.setImageDropTarget(false);
    if (m_imageImport->handleImageDrop(ItemProvider::fromDrop(*event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---- Inspector panel -----------------------------------------------------------------------------------

NoteInspectorPanel::NoteInspectorPanel(NotesViewModel& model, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("noteInspectorPanel"));
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette scrollPalette = m_scroll->palette();
    scrollPalette.setColor(QPalette::Base, Qt::transparent);
    m_scroll->setPalette(scrollPalette);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    const NotesPageComponents& parts = notesPageComponents();
    // As with the editor pane, an unset factory or a null result is replaced, here by an empty
    // widget, so content() is not null.
    m_content = parts.inspectorContent ? parts.inspectorContent(model, m_scroll) : nullptr;
    if (!m_content)
        m_content = new QWidget(m_scroll);
    m_scroll->setWidget(m_content);
    // After setWidget, which turns the fill on: a filled content would hide the panel's surface, and Qt would
    // leave what lay beneath unpainted, so a desktop switch kept the old look.
    m_content->setAutoFillBackground(false);
}

void NoteInspectorPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    QPainterPath clip = roundedRectPath(QRectF(rect()), 8);
    // Painting rounded corners would not clip the child widgets; the mask does. It is fixed in
    // size, so each resize builds it anew.
    setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

void NoteInspectorPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    WharfGlassControlBackground{}.paint(p, roundedRectPath(QRectF(rect()), 8), this);
}

} // namespace pinwharf
