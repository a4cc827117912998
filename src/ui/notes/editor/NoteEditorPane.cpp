/*
 * Shows the selected note for reading and editing. The constructor builds the widgets once;
 * afterwards three slots bring them in step with the view model, for the draft, the selected note
 * and the presentation state. Text enters the editor through m_boundText, while edits go back as a
 * shared handle on the editor's document, read only on demand. That handle must be detached before
 * the editor loads other text and before the pane goes. Attachments travel separately through
 * syncNote, which splits them into voice rows and tiles and rebuilds only the group that needs it.
 */
#include "ui/notes/editor/NoteEditorPane.h"

#include "ui/notes/attachments/VoiceNotePlayback.h"

#include "app/NoteChangeRefusal.h"
#include "notes/markdown/NoteMarkdownDocument.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/editor/InteractiveRichTextView.h"
#include "ui/editor/LongWordWrapping.h"
#include "ui/editor/RichTextDocument.h"
#include "ui/markdown/MarkdownNoteContent.h"
#include "ui/notes/NotesPageLayout.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/editor/AIInkRevealOverlay.h"
#include "ui/notes/editor/EditorBackButton.h"
#include "ui/notes/editor/EditorFormatBar.h"
#include "ui/notes/editor/LiveDocumentStorage.h"
#include "ui/notes/editor/NoteEditorActions.h"
#include "ui/notes/editor/RecognizedTextAppend.h"

#include <QtCore/QEvent>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {
namespace {

// A slot around a part built elsewhere (the AI cards): shown exactly while the part is.
class CardSlot : public QWidget {
public:
    CardSlot(QWidget* card, int horizontal, QWidget* parent) : QWidget(parent), m_card(card)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(horizontal, 0, horizontal, 8);
        layout->addWidget(card);
        // The card decides by itself when it shows, so the slot has to watch it; otherwise the
        // slot's bottom margin would stay behind as a gap above the editor.
        card->installEventFilter(this);
        // isHidden tells the card's own wish. isVisible would also be false just because the slot
        // or a window above it is not shown yet.
        setVisible(!card->isHidden());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // These two events reach the card even while the slot is hidden, when a plain Show event
        // would not be sent. Without them a slot that has once hidden itself would never learn
        // that its card is wanted again.
        if (watched == m_card && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            setVisible(!m_card->isHidden());
        return QWidget::eventFilter(watched, event);
    }

private:
    // Owned through the widget tree: adding it to the slot's layout makes it a child of the slot.
    QWidget* m_card;
};

// The attachment strip scrolls sideways, by a vertical wheel too, without scroll bars.
class StripScroller : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        // The larger axis wins and a tie goes to the vertical one, so (30, -120) scrolls by -120,
        // which moves the strip towards its end.
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        const int before = bar->value();
        bar->setValue(before - step);
        // At either end the bar no longer moves and the event is left unaccepted, so Qt offers it
        // to the parent widget instead of swallowing it here.
        event->setAccepted(bar->value() != before);
    }
};

void setTransparent(QAbstractScrollArea* area)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setAutoFillBackground(false);
    // The viewport is what paints behind the content of a scroll area, so clearing the area alone
    // would leave an opaque background.
    area->viewport()->setAutoFillBackground(false);
    QPalette palette = area->viewport()->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    area->viewport()->setPalette(palette);
}

// Rows and tiles go later: the one whose own button removed its attachment is still in its click.
void retire(QList<QWidget*>& widgets)
{
    for (QWidget* widget : widgets) {
        // deleteLater takes effect only back in the event loop. Until then a widget left in its
        // layout would still take up room beside its replacement, so it is hidden and taken out at
        // once.
        widget->hide();
        if (QWidget* parent = widget->parentWidget(); parent && parent->layout())
            parent->layout()->removeWidget(widget);
        widget->deleteLater();
    }
    widgets.clear();
}

/// The same recordings in the same order, wherever their bytes are kept.
bool sameRecordings(const QList<NoteAttachment>& a, const QList<NoteAttachment>& b)
{
    if (a.size() != b.size())
        return false;
    // Compared position by position, so the same recordings in another order count as different
    // and their rows are rebuilt in the new order.
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].filename != b[i].filename || a[i].contentType != b[i].contentType)
            return false;
    return true;
}

// Stricter than sameRecordings: it also notices bytes that moved between memory and a file. Inline
// data is compared by length only, so no image bytes are walked, which relies on an id not getting
// other bytes of equal length.
bool sameAttachments(const QList<NoteAttachment>& a, const QList<NoteAttachment>& b)
{
    // Ids and where the bytes are: a tile shows the same thing while these stay.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].filename != b[i].filename || a[i].contentType != b[i].contentType
            || a[i].storagePath != b[i].storagePath || a[i].data.size() != b[i].data.size())
            return false;
    return true;
}

// The back button and the format bar side by side; where the bar would not fit whole beside the button (a
// narrow window, a long origin title), the bar takes a line of its own under it, so that no control hides past
// the capsule's edge.
class EditorControlRow : public QWidget {
public:
    using QWidget::QWidget;

    // Call once both widgets exist: arrange reads their size hints. It does nothing while m_layout
    // is null, which covers events that arrive before this call.
    void setParts(QBoxLayout* layout, QWidget* back, QWidget* bar)
    {
        m_layout = layout;
        m_back = back;
        m_bar = bar;
        arrange();
    }

protected:
    bool event(QEvent* event) override
    {
        // The button is shown, hidden or renamed, the text size changes: the widths compared change.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
            arrange();
        return QWidget::event(event);
    }

private:
    void arrange()
    {
        if (!m_layout)
            return;
        const QMargins margins = m_layout->contentsMargins();
        const int room = width() - margins.left() - margins.right();
        // With margins of 18 on both sides, a row 400 wide has 364 to spare. A button of 120, the
        // spacing of 10 and a bar of 250 need 380, so the bar wraps; an exact fit stays on one
        // line. A hidden button takes no room and never causes a wrap.
        const bool wrap = !m_back->isHidden()
                          && m_back->sizeHint().width() + m_layout->spacing() + m_bar->sizeHint().width() > room;
        const QBoxLayout::Direction direction = wrap ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        // Changing the direction invalidates the layout, which brings another LayoutRequest and so
        // another call of arrange. Stopping when nothing changes ends that circle.
        if (m_layout->direction() == direction)
            return;
        m_layout->setDirection(direction);
        // On its own line the button would otherwise be free to stretch across the width of the
        // row.
        m_layout->setAlignment(m_back, wrap ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignVCenter);
    }

    QBoxLayout* m_layout = nullptr;
    QWidget* m_back = nullptr;
    QWidget* m_bar = nullptr;
};

} // namespace

NoteEditorPane::NoteEditorPane(NotesViewModel& model, QWidget* parent, NoteEditorPaneComponents components)
    : QWidget(parent), m_model(model), m_components(std::move(components))
{
    setObjectName(QStringLiteral("noteEditorPane"));
    // The empty second member makes NoteEditorActions fall back to the global thread pool. The
    // object must exist before buildControlRow, which connects the back button to it.
    m_actions = new NoteEditorActions(model, {m_components.recognizeImageText, {}}, this);
    m_actions->setLiveDocumentAppend([this](const QString& text) {
        if (!m_editor)
            return false;
        // The caret (and a composition at it) stays where the user left it, also at the very end of the
        // text, where the new text goes: the edit would carry it (or stretch a selection) past the new text.
        InteractiveRichTextView& view = *m_editor->textView();
        // This copy is a live cursor that the document moves along with the edit, so its positions
        // below are those after the append, not before it.
        const QTextCursor before = view.textCursor();
        const int kept = appendRecognizedText(*view.document(), text);
        QTextCursor caret = view.textCursor();
        // The anchor is set first and the position second with KeepAnchor, which restores a
        // selection together with its direction. If kept is 50, a caret carried to 60 returns to
        // 50, while one at 20 is left where it is.
        caret.setPosition(std::min(before.anchor(), kept));
        caret.setPosition(std::min(before.position(), kept), QTextCursor::KeepAnchor);
        view.setTextCursor(caret);
        return true;
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildControlRow());
    // A missing factory adds no slot at all, so the layout holds nothing for it.
    if (m_components.aiActionCard)
        layout->addWidget(buildCardSlot(m_components.aiActionCard, 16));
    if (m_components.reminderCard)
        layout->addWidget(buildCardSlot(m_components.reminderCard, 24));

    m_voiceSection = new QWidget(this);
    m_voiceSection->setObjectName(QStringLiteral("voiceRecordings"));
    m_voiceLayout = new QVBoxLayout(m_voiceSection);
    m_voiceLayout->setContentsMargins(24, 20, 24, 0);
    m_voiceLayout->setSpacing(12);
    m_voiceSection->hide();
    layout->addWidget(m_voiceSection);

    // The only stretch in this column: spare height goes to the editor, while the rows around it
    // keep their own.
    layout->addWidget(buildEditorArea(), 1);
    layout->addWidget(buildAttachmentStrip());

    connect(&m_model, &NotesViewModel::draftChanged, this, &NoteEditorPane::syncDraft);
    connect(&m_model, &NotesViewModel::selectedNoteChanged, this, &NoteEditorPane::syncNote);
    connect(&m_model, &NotesViewModel::presentationChanged, this, &NoteEditorPane::syncPresentation);
    // The signals report later changes only, so the current state is fetched once by hand. The
    // slots touch widgets made by the build methods above, so this has to stay at the end.
    syncPresentation();
    syncNote();
    syncDraft();
}

NoteEditorPane::~NoteEditorPane()
{
    // The draft may still hold the handle after the pane is gone: it keeps the text from here on.
    dropLiveStorage();
}

QWidget* NoteEditorPane::buildControlRow()
{
    auto* row = new EditorControlRow(this);
    row->setObjectName(QStringLiteral("editorControlRow"));
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, row);
    layout->setContentsMargins(18, 6, 18, 0);
    layout->setSpacing(10);
    m_backButton = new EditorBackButton(row);
    // Stays hidden until syncPresentation finds a return origin.
    m_backButton->hide();
    connect(m_backButton, &QAbstractButton::clicked, m_actions, &NoteEditorActions::returnToOrigin);
    layout->addWidget(m_backButton, 0, Qt::AlignVCenter);
    // The bar never touches the editor directly: a pressed control sets the model's format
    // command, which updateEditor later passes on with the rest of the state.
    m_formatBar = new EditorFormatBar([this](RichTextFormatAction action) { m_actions->sendFormatCommand(action); }, row);
    layout->addWidget(m_formatBar, 1);
    // Comes last because it compares the size hints of both widgets straight away.
    row->setParts(layout, m_backButton, m_formatBar);
    return row;
}

QWidget* NoteEditorPane::buildCardSlot(const std::function<QWidget*(NotesViewModel&, QWidget*)>& make, int horizontal)
{
    // The factory wants a parent and the slot wants a finished card, so a temporary widget stands
    // in as the first parent. When the factory returns null, the hidden placeholder is returned
    // instead, and the caller always has a widget for its layout.
    auto* placeholder = new QWidget(this);
    QWidget* card = make(m_model, placeholder);
    if (!card) {
        placeholder->hide();
        return placeholder;
    }
    // The slot takes the card before the placeholder, its first parent, goes.
    auto* slot = new CardSlot(card, horizontal, this);
    delete placeholder;
    return slot;
}

QWidget* NoteEditorPane::buildEditorArea()
{
    m_editorArea = new QWidget(this);
    m_editorArea->setObjectName(QStringLiteral("editorArea"));
    auto* layout = new QVBoxLayout(m_editorArea);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The mode row: one button at the trailing edge.
    auto* modeRow = new QHBoxLayout;
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->addStretch(1);
    m_modeButton = new PlainSymbolButton(m_editorArea);
    m_modeButton->setObjectName(QStringLiteral("editorModeToggle"));
    m_modeButton->setFont(designFont(TextStyle::subheadline));
    m_modeButton->setPadding(24, 8);
    connect(m_modeButton, &QAbstractButton::clicked, this, [this] {
        // The copy the preview entry makes comes from this editor: it must not reload it.
        m_copyingFromEditor = true;
        m_actions->toggleMarkdownPreview();
        // The flag covers only draft signals sent while the toggle runs. syncDraft still records
        // the revision it saw then, so the copy does not count as new text at the next signal.
        m_copyingFromEditor = false;
    });
    modeRow->addWidget(m_modeButton);
    layout->addLayout(modeRow);

    m_unreadableNotice = new QLabel(m_editorArea);
    m_unreadableNotice->setObjectName(QStringLiteral("unreadableBodyNotice"));
    // Plain text, so that a character such as < in the message is shown and not taken for markup.
    m_unreadableNotice->setTextFormat(Qt::PlainText);
    m_unreadableNotice->setWordWrap(true);
    m_unreadableNotice->setFont(designFont(TextStyle::subheadline));
    m_unreadableNotice->setContentsMargins(24, 8, 24, 8);
    m_unreadableNotice->hide();
    layout->addWidget(m_unreadableNotice);

    // What happened to an edit that met a change made elsewhere, until the user closes it.
    m_changeNotice = new QWidget(m_editorArea);
    m_changeNotice->setObjectName(QStringLiteral("editorChangeNotice"));
    auto* noticeLayout = new QHBoxLayout(m_changeNotice);
    noticeLayout->setContentsMargins(24, 8, 12, 8);
    noticeLayout->setSpacing(8);
    m_changeNoticeText = new QLabel(m_changeNotice);
    m_changeNoticeText->setObjectName(QStringLiteral("editorChangeNoticeText"));
    m_changeNoticeText->setTextFormat(Qt::PlainText);
    m_changeNoticeText->setWordWrap(true);
    m_changeNoticeText->setFont(designFont(TextStyle::subheadline));
    noticeLayout->addWidget(m_changeNoticeText, 1);
    m_changeNoticeClose = new PlainSymbolButton(m_changeNotice);
    m_changeNoticeClose->setObjectName(QStringLiteral("editorChangeNoticeClose"));
    m_changeNoticeClose->setFont(designFont(TextStyle::subheadline));
    m_changeNoticeClose->setPadding(8, 4);
    connect(m_changeNoticeClose, &QAbstractButton::clicked, this, [this] { m_model.dismissEditorNotice(); });
    noticeLayout->addWidget(m_changeNoticeClose, 0, Qt::AlignTop);
    m_changeNotice->hide();
    layout->addWidget(m_changeNotice);

    // Three pages share this stack: the editor, the Markdown view and the rich text view. The
    // editor stays alive behind a preview, because the live handle reads its document.
    m_modeStack = new QStackedWidget(m_editorArea);
    RichTextEditor::State state;
    state.displayMagnification = kDisplayMagnification;
    // The setter is empty on purpose: edits do not return through this binding but through
    // onDocumentEdited, which updateEditor sets. The getter reads m_boundText at the time of the
    // call, so it needs no renewal when the text is replaced.
    state.attributedText = {[this] { return m_boundText; }, [](RevisedText) {}};
    m_editor = new RichTextEditor(std::move(state), m_modeStack);
    m_editor->setObjectName(QStringLiteral("noteRichTextEditor"));
    // The filter sees input method events before the text view handles them, which eventFilter
    // depends on to tell the start of a composition from its end.
    m_editor->textView()->installEventFilter(this);
    m_modeStack->addWidget(m_editor);

    m_markdownScroll = new QScrollArea(m_modeStack);
    setTransparent(m_markdownScroll);
    // The holder takes the width of the viewport, so long lines wrap; the horizontal bar is
    // switched off and could not reveal them.
    m_markdownScroll->setWidgetResizable(true);
    m_markdownScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* markdownHolder = new QWidget;
    markdownHolder->setAutoFillBackground(false);
    auto* holderLayout = new QVBoxLayout(markdownHolder);
    holderLayout->setContentsMargins(24, 24, 24, 24);
    m_markdownPreview = new MarkdownNoteContent({}, markdownHolder);
    holderLayout->addWidget(m_markdownPreview);
    // Takes the spare height, so a short note stays at the top of the page.
    holderLayout->addStretch(1);
    m_markdownScroll->setWidget(markdownHolder);
    m_modeStack->addWidget(m_markdownScroll);

    m_richPreview = new QTextEdit(m_modeStack);
    m_richPreview->setObjectName(QStringLiteral("richTextPreview"));
    m_richPreview->setReadOnly(true);
    m_richPreview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_richPreview->setFont(designFont(TextStyle::body));
    m_richPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_richPreviewWrapping = new LongWordWrapping(m_richPreview);
    setTransparent(m_richPreview);
    m_modeStack->addWidget(m_richPreview);
    layout->addWidget(m_modeStack, 1);

    // Created last and given no place in the layout here, so it lies above the notices and the
    // stack rather than beside them.
    m_inkOverlay = new AIInkRevealOverlay(m_model.clock(), m_editorArea);
    return m_editorArea;
}

QWidget* NoteEditorPane::buildAttachmentStrip()
{
    m_stripSection = new QWidget(this);
    m_stripSection->setObjectName(QStringLiteral("attachmentStrip"));
    auto* sectionLayout = new QVBoxLayout(m_stripSection);
    sectionLayout->setContentsMargins(0, 0, 0, 16);
    m_attachmentStrip = new StripScroller(m_stripSection);
    setTransparent(m_attachmentStrip);
    m_attachmentStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_attachmentStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_attachmentStrip->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_stripLayout = new QHBoxLayout(content);
    m_stripLayout->setContentsMargins(24, 0, 24, 0);
    m_stripLayout->setSpacing(8);
    // This stretch keeps the tiles at the leading edge and must remain the last item:
    // rebuildAttachmentTiles inserts in front of it by counting from the end.
    m_stripLayout->addStretch(1);
    m_attachmentStrip->setWidget(content);
    sectionLayout->addWidget(m_attachmentStrip);
    m_stripSection->hide();
    return m_stripSection;
}

// ---- Sync with the controller --------------------------------------------------------------------------

void NoteEditorPane::syncPresentation()
{
    const std::optional<NoteOpenOrigin> origin = m_model.returnOrigin();
    if (origin)
        m_backButton->setOrigin(*origin);
    m_backButton->setVisible(origin.has_value());
    // An AI action appends to the stored note while it runs: edits made meanwhile would keep the editor from
    // reloading the note and then be saved over the appended text.
    const bool aiRunning = m_model.isExecutingAIAction();
    // A body that cannot be read is shown as empty text: nothing typed may be saved over it.
    const bool unreadable = m_model.loadedBodyIsUnreadable();
    // Both reasons are combined in one call, so the end of an AI action does not unlock a note
    // whose body is still unreadable.
    m_editor->textView()->setReadOnly(aiRunning || unreadable);
    // The preview turns off only the bar, since its commands would change an editor the user
    // cannot see.
    m_formatBar->setEnabled(!m_model.desktopShowsMarkdownPreview() && !aiRunning && !unreadable);
    m_unreadableNotice->setText(unreadable ? unreadableNoteBodyMessage() : QString());
    m_unreadableNotice->setVisible(unreadable);
    const std::optional<QString> notice = m_model.editorNotice();
    m_changeNoticeText->setText(notice.value_or(QString()));
    // Set at each call although the symbol stays the same, because changeEvent runs this method to
    // translate the label after a language change.
    m_changeNoticeClose->setContent(QStringLiteral("xmark"), L(QStringLiteral("关闭")));
    m_changeNotice->setVisible(notice.has_value());
    syncRecognizeButtons();
}

void NoteEditorPane::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        syncPresentation();
}

void NoteEditorPane::syncRecognizeButtons()
{
    // Recognised text is appended to the note, which is read-only while an AI action runs or while its body
    // cannot be read.
    const bool enabled = !m_model.isExecutingAIAction() && !m_model.loadedBodyIsUnreadable();
    // Tiles come from a replaceable factory, so the button is looked up by its object name; a tile
    // without one is passed over.
    for (QWidget* tile : std::as_const(m_attachmentTiles))
        if (auto* recognize = tile->findChild<QAbstractButton*>(QStringLiteral("attachmentRecognize")))
            recognize->setEnabled(enabled);
}

// Decides whether the editor has to reload. If the last revision seen was 4 and the draft is still
// at 4 for the same note, m_boundText stays; at 5 it is replaced, unless the new text is the copy
// just taken from this editor. Another note replaces it in either case.
void NoteEditorPane::syncDraft()
{
    const std::optional<QUuid> loaded = m_model.loadedDesktopNoteID();
    // m_hasBoundText tells "nothing bound yet" from "bound while no note was loaded": both have an
    // empty id, and the comparison alone would skip the first load.
    const bool otherDocument = !m_hasBoundText || loaded != m_boundDocumentID;
    const bool newText = m_model.draftTextRevision() != m_seenDraftRevision;
    if (otherDocument || (newText && !m_copyingFromEditor)) {
        // The editor reloads from this text: a handle on the old content must not read the new one.
        dropLiveStorage();
        m_boundText = RevisedText::make(m_model.draftText());
        m_boundDocumentID = loaded;
        m_hasBoundText = true;
    }
    // Recorded even when the reload was skipped; otherwise the next signal would take the old
    // revision for new text and load it over the editor.
    m_seenDraftRevision = m_model.draftTextRevision();
    updateEditor();

    syncPresentation();
    const bool preview = m_model.desktopShowsMarkdownPreview();
    m_modeButton->setContent(preview ? QStringLiteral("pencil") : QStringLiteral("eye"),
                             L(preview ? QStringLiteral("编辑") : QStringLiteral("预览")));
    if (preview) {
        // Also reached when the draft changes while the preview is already open, which keeps the
        // preview up to date.
        refreshPreview();
    } else {
        // Forgets what was shown, so the next preview is built afresh, and frees the copy of the
        // text meanwhile.
        m_previewText.reset();
        m_modeStack->setCurrentWidget(m_editor);
    }
    m_inkOverlay->setReveal(m_model.aiInkReveal());
}

// Hands the editor a complete new state each time instead of single changes, so a field left unset
// here means none, not unchanged.
void NoteEditorPane::updateEditor()
{
    RichTextEditor::State state;
    state.attributedText = {[this] { return m_boundText; }, [](RevisedText) {}};
    state.documentID = m_model.loadedDesktopNoteID();
    state.formatCommand = m_model.formatCommand();
    state.displayMagnification = kDisplayMagnification;
    const std::optional<DesktopNewNoteFocus>& focus = m_model.desktopNewNoteFocus();
    // A request that names another note is held back; otherwise the focus meant for a new note
    // would go to the one still loaded.
    if (focus && state.documentID && focus->noteID == *state.documentID)
        state.focusRequest = focus->request;
    state.onPasteImages = [this](const QList<NoteAttachment>& images) { m_actions->addPastedImages(images); };
    state.onUnreadableImages = [this] { m_model.toasts().show(L(QStringLiteral("无法读取这张图片。"))); };
    state.onDocumentEdited = [this](bool hasMarkedText) { documentEdited(hasMarkedText); };
    m_editor->update(std::move(state));
}

void NoteEditorPane::documentEdited(bool hasMarkedText)
{
    // Without a loaded note there is no draft the edit could belong to, for instance while the
    // editor shows empty text.
    if (!m_model.loadedDesktopNoteID())
        return;
    // One handle per loaded text: typing allocates nothing and copies nothing.
    if (!m_liveStorage)
        m_liveStorage = std::make_shared<LiveDocumentStorage>(m_editor->textView()->document());
    // Passes the same handle for each edit, and the text is read only when the receiver asks for
    // it. The flag tells the model whether a composition is still open.
    m_model.textEdited(m_liveStorage, hasMarkedText);
}

bool NoteEditorPane::eventFilter(QObject* watched, QEvent* event)
{
    // A composition that starts holds back a pending autosave. Its preedit is not part of the document, so
    // the editor reports no edit for it.
    if (m_editor && watched == m_editor->textView() && event->type() == QEvent::InputMethod) {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        // Read before the view handles the event, so this is the state until now. Text in the
        // event without a composition means one starts; no text during one means it ends. Text
        // during a composition merely continues it, and no text outside one is a direct commit;
        // neither changes the flag.
        const bool composing = m_editor->textView()->hasMarkedText();
        if (!input->preeditString().isEmpty() && !composing) {
            m_model.setEditorComposing(true);
            // Only a draft with unsaved edits is reported again. Starting a composition in a saved
            // note must not look like an edit, as it may be cancelled without a change.
            if (m_model.desktopDraft().needsSave && m_model.loadedDesktopNoteID()) {
                if (!m_liveStorage)
                    m_liveStorage = std::make_shared<LiveDocumentStorage>(m_editor->textView()->document());
                m_model.textEdited(m_liveStorage, true);
            }
        } else if (input->preeditString().isEmpty() && composing) {
            // Once the event is through: a commit is reported as an edit first, so that a change made
            // elsewhere meanwhile is not loaded over it.
            QPointer<NoteEditorPane> self(this);
            // Asked again when the queued call runs, because a new composition may have begun
            // since; the flag then has to stay set.
            QMetaObject::invokeMethod(this, [self] {
                if (self && !self->m_editor->textView()->hasMarkedText())
                    self->m_model.setEditorComposing(false);
            }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteEditorPane::dropLiveStorage()
{
    // Letting go of the pointer is not enough: the draft may share the handle and would go on
    // reading the document. Detaching first gives it a copy of the present text.
    if (m_liveStorage)
        m_liveStorage->detach();
    m_liveStorage.reset();
}

void NoteEditorPane::refreshPreview()
{
    // The live text: what was typed, or what the editor was loaded with.
    AttributedText text = m_model.liveDraftText();
    // Loading equal text again would only cost work and disturb the reader's selection, so an
    // unchanged preview is left alone.
    if (m_previewText && *m_previewText == text)
        return;
    // Looks at the plain string alone. If it contains Markdown, the note is shown from the parsed
    // document and its rich text formatting is not passed on; otherwise the attributed text is
    // loaded with its formatting.
    const NoteMarkdownDocument document = NoteMarkdownDocument::parse(text.string());
    if (document.containsMarkdown) {
        m_markdownPreview->setDocument(document);
        m_modeStack->setCurrentWidget(m_markdownScroll);
    } else {
        QTextDocument& shown = *m_richPreview->document();
        m_richPreviewWrapping->beginLoading(text.string());
        RichTextDocument::load(shown, text);
        m_richPreviewWrapping->finishLoading();
        QTextFrameFormat frame = shown.rootFrame()->frameFormat();
        // The same margin as around the Markdown view, so the text starts at the same place in
        // both previews.
        frame.setMargin(24);
        shown.rootFrame()->setFrameFormat(frame);
        m_modeStack->setCurrentWidget(m_richPreview);
    }
    // Moved only now, since both branches still needed the text, and kept for the comparison at
    // the next call.
    m_previewText = std::move(text);
}

// Returns the widget that holds the text, so for Markdown the content and not the scroll area
// around it; null while the editor is shown.
QWidget* NoteEditorPane::previewContent() const
{
    if (!showsPreview())
        return nullptr;
    return m_modeStack->currentWidget() == m_markdownScroll ? static_cast<QWidget*>(m_markdownPreview)
                                                            : static_cast<QWidget*>(m_richPreview);
}

bool NoteEditorPane::showsPreview() const { return m_modeStack->currentWidget() != m_editor; }

void NoteEditorPane::syncNote()
{
    const std::optional<NoteRecord> note = m_model.selectedNote();
    const QList<NoteAttachment> attachments = note ? note->attachments : QList<NoteAttachment>();
    const std::optional<QUuid> noteID = note ? std::optional<QUuid>(note->id) : std::nullopt;
    const std::optional<double> audioDuration =
        note && note->audioDuration ? std::optional<double>(double(*note->audioDuration)) : std::nullopt;
    // A changed length counts as another note here, because a voice row receives its duration only
    // when it is built.
    const bool sameNote = noteID == m_shownNoteID && audioDuration == m_shownAudioDuration;
    if (sameNote && sameAttachments(attachments, m_shownAttachments))
        return;
    // Must be taken before m_shownAttachments is overwritten below, as it is the old side of both
    // comparisons.
    const SplitAttachments shown = splitAttachments(m_shownAttachments);
    m_shownNoteID = noteID;
    m_shownAttachments = attachments;
    m_shownAudioDuration = audioDuration;
    const SplitAttachments split = splitAttachments(attachments);
    // The store moves inline bytes into files after loading: a row whose recording only moved stays, so a
    // sound it plays goes on.
    if (sameNote && sameRecordings(split.voice, shown.voice))
        updateVoiceRows(split.voice);
    else
        rebuildVoiceRows(note, split.voice);
    // Tiles use the stricter comparison, because their actions hold a copy of the attachment with
    // its path and bytes. An image that moved into a file gets a new tile, whereas a recording
    // that moved keeps its row.
    if (!sameNote || !sameAttachments(split.other, shown.other))
        rebuildAttachmentTiles(split.other);
}

void NoteEditorPane::updateVoiceRows(const QList<NoteAttachment>& voice)
{
    for (QWidget* row : std::as_const(m_voiceRows)) {
        // The rows come from a replaceable factory and may be of another type; those are left as
        // they are.
        auto* playback = qobject_cast<VoiceNotePlayback*>(row);
        if (!playback)
            continue;
        // Matched by id and not by index: a recording for which the factory returned null has no
        // row, so the two lists can differ in length.
        for (const NoteAttachment& recording : voice)
            if (recording.id == playback->attachment().id)
                playback->setAttachment(recording);
    }
}

QMenu* NoteEditorPane::makeVoiceRowMenu(const NoteAttachment& recording, const QUuid& noteID, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* remove = menu->addAction(L(QStringLiteral("移除录音")));
    remove->setObjectName(QStringLiteral("removeRecording"));
    // The menu may outlive the store, so the action checks this pointer when it fires. It also
    // carries the ids fixed when the menu was made, so a selection that changes while the menu is
    // open does not redirect the removal.
    QPointer<NoteStore> store(&m_model.store());
    const QUuid recordingID = recording.id;
    connect(remove, &QAction::triggered, this, [store, recordingID, noteID] {
        if (store)
            store->removeAttachment(recordingID, noteID);
    });
    return menu;
}

void NoteEditorPane::rebuildVoiceRows(const std::optional<NoteRecord>& note, const QList<NoteAttachment>& voice)
{
    retire(m_voiceRows);
    if (!note || voice.isEmpty() || !m_components.voicePlayback) {
        m_voiceSection->hide();
        return;
    }
    // The note's length belongs to its recording only when there is exactly one.
    const std::optional<double> duration = voice.size() == 1 && note->audioDuration
                                               ? std::optional<double>(double(*note->audioDuration))
                                               : std::nullopt;
    for (const NoteAttachment& recording : voice) {
        QWidget* row = m_components.voicePlayback(recording, note->createdAt, duration, m_voiceSection);
        if (!row)
            continue;
        row->setMaximumWidth(kVoiceListMaximumWidth);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        const QUuid noteID = note->id;
        // The recording is a copy from when the row was built. updateVoiceRows does not renew it,
        // which is enough because the menu uses only the id.
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, recording, noteID](const QPoint& at) {
            QMenu* menu = makeVoiceRowMenu(recording, noteID, this);
            // Each request makes a new menu owned by the pane; without this they would pile up
            // until the pane goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(row->mapToGlobal(at));
        });
        m_voiceLayout->addWidget(row, 0, isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
        m_voiceRows.append(row);
    }
    // The factory may have returned null for all recordings, and an empty section would still show
    // its margins.
    m_voiceSection->setVisible(!m_voiceRows.isEmpty());
}

void NoteEditorPane::rebuildAttachmentTiles(const QList<NoteAttachment>& other)
{
    retire(m_attachmentTiles);
    if (other.isEmpty() || !m_components.attachmentTile) {
        m_stripSection->hide();
        return;
    }
    QWidget* content = m_attachmentStrip->widget();
    QPointer<NoteStore> store(&m_model.store());
    for (const NoteAttachment& attachment : other) {
        AttachmentTileActions actions;
        actions.onPreview = [this, attachment] { m_model.setPreviewedAttachment(attachment); };
        // Without a recogniser the action stays empty, which tells the tile not to offer it.
        if (m_components.recognizeImageText)
            actions.onRecognizeText = [this, attachment] { m_actions->recognizeTextAction(attachment); };
        const QUuid attachmentID = attachment.id;
        actions.onDelete = [store, attachmentID] {
            if (store)
                store->removeAttachmentFromSelectedNote(attachmentID);
        };
        QWidget* tile = m_components.attachmentTile(attachment, std::move(actions), content);
        if (!tile)
            continue;
        // Inserts before the trailing stretch: with two tiles in place the count is 3, so the next
        // one goes in at index 2, after them.
        m_stripLayout->insertWidget(m_stripLayout->count() - 1, tile, 0, Qt::AlignVCenter);
        m_attachmentTiles.append(tile);
    }
    m_stripSection->setVisible(!m_attachmentTiles.isEmpty());
    // New tiles do not know about a running AI action, and syncPresentation need not run again
    // after a rebuild, so their buttons get their state here.
    syncRecognizeButtons();
    // Tall enough for the tiles, never more.
    int height = 0;
    for (QWidget* tile : m_attachmentTiles)
        height = std::max(height, tile->sizeHint().height());
    // The tallest tile sets the height: hints of 88 and 96 give 96. With no tiles it becomes 0,
    // but then the section is hidden anyway.
    m_attachmentStrip->setFixedHeight(height);
}

} // namespace pinwharf
