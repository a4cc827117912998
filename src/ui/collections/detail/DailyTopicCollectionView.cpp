/*
 * Lays out the page of one collection and keeps its cards in step with a model. Data goes one way:
 * the model's content is pushed into all four cards by render, which runs once at construction, on
 * each contentChanged and on a palette change. User actions go the other way, as callbacks and
 * signals that call the model or open the prompt pane or the composer. Pane and composer are made
 * on demand and held by guarded pointers, where null means closed.
 */
#include "ui/collections/detail/DailyTopicCollectionView.h"

#include "ui/collections/detail/CollectionHeaderCard.h"
#include "ui/collections/detail/CollectionMemoriesCard.h"
#include "ui/collections/detail/CollectionNotesCard.h"
#include "ui/collections/detail/CollectionRemindersCard.h"
#include "ui/collections/detail/DailyTopicAgentPromptView.h"
#include "ui/collections/detail/DailyTopicNoteComposer.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>

namespace pinwharf {

DailyTopicCollectionView::DailyTopicCollectionView(DailyTopicCollection collection, Environment environment,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("collectionDetailPage"));
    // The title is read here because the next line moves the collection into the model.
    setAccessibleName(collection.title);
    m_model = new DailyTopicCollectionModel(std::move(collection), m_env.model, this);

    // Created without a parent; the splitter takes ownership in addWidget, as the scroll area does
    // for the content widget in setWidget.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("collectionDetailScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QVBoxLayout(content);
    centring->setContentsMargins(16, 12, 16, 12);
    m_column = new QWidget(content);
    m_column->setMaximumWidth(kMaximumContentWidth);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_header = new CollectionHeaderCard(m_column);
    m_reminders = new CollectionRemindersCard(m_column);
    // The callbacks only call the model. The rows change when contentChanged leads to a new
    // render, not here.
    m_memories = new CollectionMemoriesCard(
        {.confirm = [this](const QUuid& id) { m_model->confirmMemory(id); },
         .dismiss = [this](const QUuid& id) { m_model->dismissMemory(id); }},
        m_column);
    m_notes = new CollectionNotesCard(
        {.open =
             [this](const QUuid& id) {
                 // Opening a note is optional for the owner of the page; with no handler set, a
                 // click does nothing.
                 if (m_env.onOpenNote)
                     m_env.onOpenNote(id);
             },
         .remove = [this](const QUuid& id) { m_model->removeFromCollection(id); },
         .compose = [this] { showNoteComposer(); }},
        m_column);
    // The list type is spelled out because the four pointers have different classes, from which no
    // common element type could be deduced.
    for (QWidget* card : std::initializer_list<QWidget*>{m_header, m_reminders, m_memories, m_notes})
        column->addWidget(card);
    // Centred: the column takes the width up to its maximum, the two sides share the rest.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    row->addWidget(m_column, 1);
    row->addStretch(0);
    centring->addLayout(row);
    centring->addStretch(1);
    m_scroll->setWidget(content);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Dragging the handle can then shrink a side to its minimum size but not make it vanish.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(m_scroll);
    // The scroll area takes the extra width when the window grows, while the prompt pane, added
    // later with factor 0, keeps its own.
    m_splitter->setStretchFactor(0, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    connect(m_header, &CollectionHeaderCard::promptRequested, this, &DailyTopicCollectionView::showAgentPrompt);
    connect(m_model, &DailyTopicCollectionModel::contentChanged, this, &DailyTopicCollectionView::render);
    render();
}

DailyTopicCollectionView::~DailyTopicCollectionView() = default;

void DailyTopicCollectionView::render()
{
    const DailyTopicCollectionContent& content = m_model->content();
    m_header->setHeader(content.header);
    m_reminders->setReminders(content.reminders);
    m_memories->setRows(content.memoryRows);
    m_notes->setRows(content.noteRows);
    setAccessibleName(content.collection.title);
    // An open pane follows the content too. setPrompt ignores an unchanged text, so a render alone
    // doesn't reset its copy button.
    if (m_prompt)
        m_prompt->setPrompt(m_model->agentPrompt());
}

void DailyTopicCollectionView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The cards take their colours when they are filled.
    if (event->type() == QEvent::PaletteChange)
        render();
}

DailyTopicAgentPromptView* DailyTopicCollectionView::agentPrompt() const
{
    return m_prompt;
}

DailyTopicNoteComposer* DailyTopicCollectionView::noteComposer() const
{
    return m_composer;
}

void DailyTopicCollectionView::showAgentPrompt()
{
    // A second request doesn't open another pane but moves the focus to the one already there.
    if (m_prompt) {
        m_prompt->setFocus();
        return;
    }
    m_prompt = new DailyTopicAgentPromptView(m_model->agentPrompt(), m_env.pasteboard);
    connect(m_prompt, &DailyTopicAgentPromptView::closeRequested, this, &DailyTopicCollectionView::closeAgentPrompt);
    // The splitter becomes the pane's parent here, which is why none was passed to its
    // constructor.
    m_splitter->addWidget(m_prompt);
    m_splitter->setStretchFactor(1, 0);
    // A splitter 1200 wide is asked for 840 and 360. At 300 wide the first value is held at 0
    // instead of -60, and the splitter then fits both sides to their minimum sizes.
    const int total = m_splitter->width();
    m_splitter->setSizes({std::max(0, total - DailyTopicAgentPromptView::kPreferredWidth),
                          DailyTopicAgentPromptView::kPreferredWidth});
    m_prompt->setFocus();
}

void DailyTopicCollectionView::closeAgentPrompt()
{
    if (!m_prompt)
        return;
    // Hiding gives the width back to the cards at once. Deletion is deferred because this slot
    // usually runs inside a signal of the pane or its close button, and clearing the pointer makes
    // render and agentPrompt treat the pane as closed before it is gone.
    m_prompt->hide();
    m_prompt->deleteLater();
    m_prompt = nullptr;
}

void DailyTopicCollectionView::showNoteComposer()
{
    // The guarded pointer turns null when the dialog is deleted, so one sheet exists at a time and
    // the next call after that makes a new one.
    if (m_composer)
        return;
    m_composer = new DailyTopicNoteComposer(
        m_model->collection().title,
        [this](const QString& text) { return m_model->saveNote(text); }, {}, this);
    // open() returns immediately, so clean-up hangs on finished, which QDialog emits for both a
    // save and a cancel.
    connect(m_composer, &QDialog::finished, m_composer, &QObject::deleteLater);
    m_composer->open();
}

} // namespace pinwharf
