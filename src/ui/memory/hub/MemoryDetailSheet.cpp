/*
 * Shows two window-modal sheets over the hub's model: one lays out a single memory with its facts
 * and the notes it came from, the other edits the preferences text. Reading, deleting and saving
 * go through the model and its services. The detail sheet builds its fixed parts once and refills
 * the list of source notes whenever the model changes. Deletion passes through a separate
 * confirmation box, whose answer arrives later as a signal, and opening a note closes the sheet
 * before the request goes out.
 */
#include "ui/memory/hub/MemoryDetailSheet.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/memory/hub/ContextHubModel.h"
#include "ui/memory/hub/ContextHubSections.h"
#include "ui/memory/hub/ContextHubServices.h"

#include <QtCore/QEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

// Only builds the box: the caller connects to its buttons and opens it. It deletes itself on
// close, so a plain pointer to it must not be used afterwards. Cancel is both the default and the
// escape button, so neither Return pressed at once nor Escape deletes anything.
QMessageBox* makeMemoryDeleteConfirmation(QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("memoryDeleteConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(L(QStringLiteral("删除这条记忆？")));
    setPlainInformativeText(*box, L(QStringLiteral("文珞之后不会再用它来理解你。来源随手记不受影响。")));
    QPushButton* remove = box->addButton(L(QStringLiteral("删除")), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("destructiveButton"));
    QPushButton* cancel = box->addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

namespace {

QFrame* detailRule(QWidget* parent)
{
    auto* rule = new QFrame(parent);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }")
                            .arg(schemeColors(parent).quaternary.name(QColor::HexArgb)));
    return rule;
}

} // namespace

// The sheet keeps a reference to the model, which therefore has to outlive it. The content scrolls
// inside a fixed 520 × 520 window, while the footer sits outside the scroll area and stays in
// view.
MemoryDetailSheet::MemoryDetailSheet(const PersonalMemoryItem& memory, const QString& sourceText,
                                     ContextHubModel& model, QWidget* parent)
    : QDialog(parent), m_memory(memory), m_model(model)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 520);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    const MemoryCategoryStyle style = MemoryCategoryStyle::of(memory.category);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    auto* badge = new QLabel(content);
    badge->setPixmap(memoryCategoryBadge(memory.category, devicePixelRatioF()));
    head->addWidget(badge);
    head->addWidget(new HubText(L(style.title), designFont(TextStyle::body, QFont::DemiBold), HubText::Tone::secondary, content));
    head->addStretch(1);
    column->addLayout(head);

    auto* statement = new HubText(memory.statement, designFont(TextStyle::title2, QFont::DemiBold), HubText::Tone::primary, content);
    statement->setObjectName(QStringLiteral("statement"));
    statement->setWordWrap(true);
    column->addWidget(statement);
    if (!memory.detail.isEmpty()) {
        m_showsDetail = true;
        auto* detail = new HubText(memory.detail, designFont(TextStyle::body), HubText::Tone::secondary, content);
        detail->setObjectName(QStringLiteral("detail"));
        detail->setWordWrap(true);
        column->addWidget(detail);
    }

    auto* facts = new QVBoxLayout();
    facts->setContentsMargins(0, 4, 0, 0);
    facts->setSpacing(8);
    // Adds one row and records its translated label in m_factLabels, in the order shown. The
    // spacer and the value share the width left beside the label 1 to 3: of 400 px the value gets
    // about 300 and wraps within that.
    const auto fact = [&](const QString& label, const QString& value) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        auto* name = new HubText(L(label), designFont(TextStyle::subheadline), HubText::Tone::secondary, content);
        row->addWidget(name, 0, Qt::AlignTop);
        row->addStretch(1);
        auto* text = new HubText(value, designFont(TextStyle::subheadline), HubText::Tone::primary, content);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(text, 3, Qt::AlignTop);
        facts->addLayout(row);
        m_factLabels << L(label);
    };
    fact(QStringLiteral("依据"), sourceText);
    fact(QStringLiteral("首次发现"), formatLongDateTime(memory.firstObservedAt));
    fact(QStringLiteral("最近印证"), formatLongDateTime(memory.lastObservedAt));
    // Without an expiry date the row and its label are left out altogether.
    if (memory.expiresAt)
        fact(QStringLiteral("有效至"), formatLongDateTime(*memory.expiresAt));
    column->addLayout(facts);

    // Holds rule, heading and list as one widget, so the whole section can be hidden when there
    // are no notes. The buttons sit in a layout of their own, which lets a rebuild empty the list
    // without touching the heading.
    m_sourceSection = new QWidget(content);
    auto* sourceColumn = new QVBoxLayout(m_sourceSection);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    sourceColumn->setSpacing(18);
    sourceColumn->addWidget(detailRule(m_sourceSection));
    sourceColumn->addWidget(new HubText(L(QStringLiteral("来源随手记")), designFont(TextStyle::headline),
                                        HubText::Tone::primary, m_sourceSection));
    m_sources = new QVBoxLayout();
    m_sources->setSpacing(2);
    sourceColumn->addLayout(m_sources);
    column->addWidget(m_sourceSection);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    outer->addWidget(detailRule(this));

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(20, 12, 20, 12);
    m_delete = new QPushButton(L(QStringLiteral("删除")), this);
    // Buttons in a dialog are auto-default unless told otherwise: with the focus on this one,
    // Return would ask for a deletion instead of closing the sheet.
    m_delete->setAutoDefault(false);
    m_delete->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(schemeColors(this).red.name()));
    connect(m_delete, &QPushButton::clicked, this, &MemoryDetailSheet::confirmDeletion);
    footer->addWidget(m_delete);
    footer->addStretch(1);
    m_done = new QPushButton(L(QStringLiteral("完成")), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_done);
    outer->addLayout(footer);

    // The signal covers later changes only, hence the direct call below for the first filling.
    connect(&m_model, &ContextHubModel::changed, this, &MemoryDetailSheet::rebuildSources);
    rebuildSources();
}

// Collects the buttons from the layout in display order instead of keeping a list of them. The
// pointers are good only until the next rebuild, which deletes the buttons.
QList<QPushButton*> MemoryDetailSheet::sourceButtons() const
{
    QList<QPushButton*> buttons;
    for (int i = 0; i < m_sources->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(m_sources->itemAt(i)->widget()))
            buttons << button;
    return buttons;
}

void MemoryDetailSheet::rebuildSources()
{
    // takeAt only detaches an item, so the button and its layout item both have to be deleted; the
    // labels inside go with the button as its children.
    while (QLayoutItem* item = m_sources->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<NoteRecord> notes = m_model.existingNotes(m_memory.sourceNoteIDs);
    for (const NoteRecord& note : notes) {
        auto* button = new QPushButton(m_sourceSection);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(plainTextToolTip(L(QStringLiteral("打开这条随手记"))));
        const QString title = note.title.isEmpty() ? L(QStringLiteral("未命名随手记")) : note.title;
        // The button has no text of its own, only labels laid out inside it, so it has to be given
        // a name.
        button->setAccessibleName(title);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 7, 0, 7);
        row->setSpacing(10);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* name = new HubText(title, designFont(TextStyle::body, QFont::Medium), HubText::Tone::primary, button);
        name->setWordWrap(true);
        // Two lines at most, plus 2 px of room: a line spacing of 18 px gives 38 px, and what
        // wraps beyond that is cut off.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        auto* date = new HubText(formatLongDateTime(note.createdAt), designFont(TextStyle::caption), HubText::Tone::tertiary, button);
        date->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(date);
        row->addLayout(texts, 1);
        auto* arrow = new QLabel(button);
        arrow->setPixmap(symbolPixmap(QStringLiteral("arrow.up.right"), 11, schemeColors(this).tertiary, devicePixelRatioF()));
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(arrow);
        // A push button's size hint comes from its own text, which is empty here, and takes no
        // account of the layout inside; without this minimum the labels could be squeezed.
        button->setMinimumHeight(row->sizeHint().height());
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
        // Copied for the handler, because the note belongs to a list that is gone once this method
        // returns.
        const QUuid id = note.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            // Close first, then ask for the note, so the notes page is not opened under a sheet.
            accept();
            Q_EMIT noteRequested(id);
        });
        m_sources->addWidget(button);
    }
    m_sourceSection->setVisible(!notes.isEmpty());
}

// Opens the box and returns at once; the answer comes through buttonClicked. An answer other than
// the destructive one leaves the sheet open and the memory untouched. On deletion the model acts
// first and the sheet closes after it.
void MemoryDetailSheet::confirmDeletion()
{
    QMessageBox* box = makeMemoryDeleteConfirmation(this);
    m_confirmation = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton* button) {
        if (box->buttonRole(button) != QMessageBox::DestructiveRole)
            return;
        m_model.deleteMemory(m_memory.id);
        accept();
    });
    box->open();
}

// ---- Preferences -------------------------------------------------------------------------------------------

void PreferencesEditorSheet::applyEditorTint()
{
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border-radius: 10px; padding: 8px; }")
                                .arg(withOpacity(schemeColors(this).secondary, 0.08).name(QColor::HexArgb)));
}

// The tint is a style sheet on the editor and not on the dialog, so setting it does not bring the
// palette event back here. The check on the editor covers an event that comes before it is made.
void PreferencesEditorSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The tint is the scheme's: a switch of appearance while the sheet is open changes it.
    if (event->type() == QEvent::PaletteChange && m_editor)
        applyEditorTint();
}

PreferencesEditorSheet::PreferencesEditorSheet(ContextHubModel& model, QWidget* parent)
    : QDialog(parent), m_model(model)
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    column->addWidget(new HubText(L(QStringLiteral("告诉文珞一件关于你的事")), designFont(TextStyle::headline),
                                  HubText::Tone::primary, this));
    auto* hint = new HubText(L(QStringLiteral("比如回答时的偏好、所在城市、最近在忙的事。Agent 和文珞 AI 都会参考。")),
                             designFont(TextStyle::body), HubText::Tone::secondary, this);
    hint->setWordWrap(true);
    column->addWidget(hint);
    m_editor = new QPlainTextEdit(this);
    m_editor->setFont(designFont(TextStyle::body));
    m_editor->setMinimumHeight(140);
    m_editor->setFrameShape(QFrame::NoFrame);
    applyEditorTint();
    // The stored text is loaded whole and only once, so saving hands back the full text, not an
    // addition, and a change made elsewhere in the meantime does not show here.
    m_editor->setPlainText(model.services().preferences());
    column->addWidget(m_editor);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton(L(QStringLiteral("取消")), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(L(QStringLiteral("保存")), this);
    m_save->setDefault(true);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 4px 14px; }")
                              .arg(AppColor::appAccent().name()));
    // Closes only when the model reports success; otherwise the sheet stays open with the draft
    // still in it.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_model.savePreferences(draft()))
            accept();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);
}

QString PreferencesEditorSheet::draft() const { return m_editor->toPlainText(); }

// Replaces the whole editor text and saves nothing.
void PreferencesEditorSheet::setDraft(const QString& text) { m_editor->setPlainText(text); }

} // namespace pinwharf
