/*
 * Builds the notes page's widgets around one NotesViewModel and turns the model's state into what
 * is on screen. Each presentationChanged runs refreshPresentations, which moves the inspector and
 * compares the model's fields with the dialogs already open, held in guarded pointers that go null
 * when a dialog is deleted. A field that is set opens its dialog, and the dialog's end clears the
 * field. The layout hangs on one animated number, the inspector's presence, read afresh at each
 * resize and animation step.
 */
#include "ui/notes/NotesPage.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/notes/AppModelNotesPageServices.h"
#include "ui/notes/CreateNoteCollectionSheet.h"
#include "ui/notes/NoteEditorColumn.h"
#include "ui/notes/attachments/SelectedNoteImageImport.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/NotesDraftKeeper.h"
#include "ui/notes/NotesPageComponents.h"
#include "ui/notes/NotesPageLayout.h"
#include "ui/notes/ai/NotesAICards.h"
#include "ui/notes/inspector/NoteInspectorSources.h"
#include "ui/root/RootPages.h"
#include "ui/root/RootView.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>

#include <algorithm>
#include <cmath>

namespace pinwharf {

NotesPage::NotesPage(NotesViewModel::Environment environment, QWidget* toolbarArea, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notesPage"));
    m_model = new NotesViewModel(std::move(environment), this);

    m_content = new QWidget(this);
    auto* layout = new QHBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, m_content);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_list = new NoteListColumn(*m_model, m_splitter);
    m_list->setMinimumWidth(NotesPageLayout::kListMinimumWidth);
    m_list->setMaximumWidth(NotesPageLayout::kListMaximumWidth);
    m_editor = new NoteEditorColumn(*m_model, m_splitter);
    m_editor->setMinimumWidth(NotesPageLayout::kEditorMinimumWidth);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_editor);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({NotesPageLayout::kListIdealWidth, 10000});
    layout->addWidget(m_splitter);

    m_inspector = new NoteInspectorPanel(*m_model, this);
    m_inspector->hide();
    m_inspectorOpacity = new QGraphicsOpacityEffect(m_inspector);
    m_inspector->setGraphicsEffect(m_inspectorOpacity);
    // The presence starts at its end value, so a page that opens with the inspector shown has it
    // in place without motion. followInspectorFlag later reacts only to a change from this
    // recorded flag.
    m_inspectorShown = m_model->showsNoteInspector();
    m_inspectorPresence = new AnimatedValue(m_model->clock(), m_inspectorShown ? 1 : 0, this);
    connect(m_inspectorPresence, &AnimatedValue::valueChanged, this, &NotesPage::applyLayout);

    if (const auto& toolbar = notesPageComponents().toolbarItems)
        toolbar(*m_model, toolbarArea);

    connect(m_model, &NotesViewModel::presentationChanged, this, &NotesPage::refreshPresentations);
    applyLayout();
}

NotesPage::~NotesPage()
{
    if (m_tagPopover)
        m_tagPopover->deleteLater();
    // The model is a child object, deleted by the base class after this body, so it can still be
    // called here. Hiding the page does not call this.
    m_model->pageDisappeared();
}

void NotesPage::bindSearchText(RootView& root)
{
    m_model->setSearchText(root.searchText());
    connect(&root, &RootView::searchTextChanged, m_model, &NotesViewModel::setSearchText);
    QPointer<RootView> weakRoot(&root);
    connect(m_model, &NotesViewModel::searchChanged, this, [this, weakRoot] {
        // The comparison stops the echo: once the window and the model hold the same text, nothing
        // is sent back. The guarded pointer covers a root view that goes before the page.
        if (weakRoot && weakRoot->searchText() != m_model->searchText())
            weakRoot->setSearchText(m_model->searchText());
    });
}

void NotesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    m_model->pageAppeared();
}

void NotesPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

// Clamped so that a value beyond either end cannot make the inset negative or wider than its open
// size, or push the opacity outside 0 to 1.
double NotesPage::inspectorPresence() const { return std::clamp(m_inspectorPresence->value(), 0.0, 1.0); }

void NotesPage::followInspectorFlag()
{
    const bool shows = m_model->showsNoteInspector();
    // Refreshes for other fields end here, so a running motion is not given its target again.
    if (shows == m_inspectorShown)
        return;
    m_inspectorShown = shows;
    // A closing panel takes no clicks while it fades.
    m_inspector->setAttribute(Qt::WA_TransparentForMouseEvents, !shows);
    m_inspectorPresence->setTarget(shows ? 1 : 0, MotionPreset::standard(DesignEnvironment::reduceMotion()));
}

// Works everything out from the current size and presence, so it can run at any moment. For a page
// of 1000 by 800 at presence 0.5 the open inset is 240, so the content keeps 880; the panel is 240
// - 20 = 220 wide at x 770 and 568 high. Only the content's edge slides; the panel stands at its
// final place and fades.
void NotesPage::applyLayout()
{
    // The open layout, brought in as far as the inspector has come: a resize follows at once.
    const NotesPageLayout layout = NotesPageLayout::compute(width(), height(), true);
    const double presence = inspectorPresence();
    const int inset = int(std::lround(presence * layout.contentTrailingInset));
    m_content->setGeometry(0, 0, std::max(0, width() - inset), height());
    // A page 52 or less high leaves no room, so the panel is hidden even while the flag is on.
    const bool present = presence > 0 && layout.inspectorHeight > 0;
    if (present) {
        // The window toolbar sits above the page here, so the panel starts at the page's top edge with the
        // same margin as at its side.
        constexpr int kMargin = 10;
        const int panelWidth = std::max(0, int(layout.inspectorWidth) - 2 * kMargin);
        m_inspector->setGeometry(width() - kMargin - panelWidth, kMargin, panelWidth, int(layout.inspectorHeight));
        // The content widget is a sibling, and on a narrow page the panel overlaps it, so the
        // panel has to be on top.
        m_inspector->raise();
    }
    m_inspectorOpacity->setOpacity(presence);
    // At rest the panel draws straight, not through the effect's offscreen copy.
    m_inspectorOpacity->setEnabled(presence < 1);
    m_inspector->setVisible(present);
}

// A dialog tracked by a guarded pointer is not opened twice, as the pointer stays set until the
// dialog is deleted. The single and batch confirmations share one pointer, so they are never up
// together. The popover and the sheets are also closed from here when their field has been
// cleared.
void NotesPage::refreshPresentations()
{
    followInspectorFlag();
    applyLayout();
    if (m_model->notePendingDeletion() && !m_deleteConfirmation)
        presentSingleDeleteConfirmation();
    if (m_model->showsBatchDeleteConfirmation() && !m_deleteConfirmation)
        presentBatchDeleteConfirmation();
    if (m_model->showsCreateCollection() && !m_createCollection)
        presentCreateCollectionSheet();
    if (m_model->isImportingImage() && !m_importer)
        presentImageImporter();
    if (m_model->isTagEditorPresented() && !m_tagPopover)
        presentTagEditor();
    if (!m_model->isTagEditorPresented() && m_tagPopover)
        m_tagPopover->close();
    if (m_model->reminderConfirmation())
        presentReminderConfirmation(*m_model, this);

    const NotesPageComponents& parts = notesPageComponents();
    presentSheet(SheetKind::mergeGame, m_model->isShowingMergeGame(), parts.mergeGameSheet);
    presentSheet(SheetKind::gallery, m_model->isShowingDesktopGallery(), parts.gallerySheet);
    presentSheet(SheetKind::connections, m_model->isShowingDesktopConnections(), parts.connectionsSheet);
    presentSheet(SheetKind::collectionPicker, m_model->collectionPickerNoteID().has_value(),
                 parts.collectionPickerSheet);
    presentSheet(SheetKind::attachmentPreview, m_model->previewedAttachment().has_value(),
                 parts.attachmentPreviewSheet);
}

// Setting a field back is what allows its sheet to open again. The switch has no default, so a
// compiler that checks enum switches can report a kind left out.
void NotesPage::resetSheetField(SheetKind kind)
{
    switch (kind) {
    case SheetKind::mergeGame: m_model->setShowingMergeGame(false); break;
    case SheetKind::gallery: m_model->setShowingDesktopGallery(false); break;
    case SheetKind::connections: m_model->setShowingDesktopConnections(false); break;
    case SheetKind::collectionPicker: m_model->setCollectionPickerNoteID(std::nullopt); break;
    case SheetKind::attachmentPreview: m_model->setPreviewedAttachment(std::nullopt); break;
    }
}

// The kind doubles as the slot in m_sheets, so a new kind needs a slot there and a case in
// resetSheetField.
void NotesPage::presentSheet(SheetKind kind, bool wanted, const NotesPageComponents::SheetBuilder& build)
{
    const int index = static_cast<int>(kind);
    QPointer<QDialog>& open = m_sheets[index];
    if (!wanted) {
        // The field was reset from elsewhere (a note opened from the sheet): the sheet closes.
        if (open)
            open->close();
        return;
    }
    if (open)
        return;
    QDialog* sheet = build ? build(*m_model, this) : nullptr;
    if (!sheet) {
        // Without a sheet there is no finished signal to clear the field. The reset is queued
        // because changing the model here could start another refresh within the running one.
        QMetaObject::invokeMethod(this, [this, kind] { resetSheetField(kind); }, Qt::QueuedConnection);
        return;
    }
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Recorded before open(), so a refresh during opening finds the sheet and builds no second
    // one. finished comes for acceptance and rejection alike, so either way of ending clears the
    // field.
    open = sheet;
    connect(sheet, &QDialog::finished, this, [this, kind] { resetSheetField(kind); });
    sheet->open();
}

namespace {

// The box is returned unopened so the caller can connect its handlers first. Callers recognise the
// deletion by DestructiveRole, not by the button's text, which is translated.
QMessageBox* makeDeleteConfirmation(QWidget* parent, const QString& title)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(NotesViewModel::deletionRetentionMessage());
    QPushButton* remove = box->addButton(L(QStringLiteral("删除")), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("destructiveButton"));
    QPushButton* cancel = box->addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    // Return and Escape both land on cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

} // namespace

void NotesPage::presentSingleDeleteConfirmation()
{
    // Needs a pending note: the optional is read unchecked, after refreshPresentations has tested
    // it. The copy goes into the click handler, so the deletion does not depend on the field,
    // which finished clears.
    const NoteRecord note = *m_model->notePendingDeletion();
    QMessageBox* box = makeDeleteConfirmation(this, L(QStringLiteral("删除随手记？")));
    m_deleteConfirmation = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, box, note](QAbstractButton* button) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            m_model->confirmNoteDeletion(note);
    });
    connect(box, &QDialog::finished, this, [this] { m_model->setNotePendingDeletion(std::nullopt); });
    box->open();
}

void NotesPage::presentBatchDeleteConfirmation()
{
    // The count serves the title alone: with 3 notes selected, %lld becomes 3. deleteSelectedNotes
    // takes no list from here and works on the model's selection at the time of the click.
    const qint64 count = m_model->selectedNoteIDs().size();
    const QString title = fillPlaceholders(L(QStringLiteral("删除 %lld 条随手记？"), count), {QString::number(count)});
    QMessageBox* box = makeDeleteConfirmation(this, title);
    m_deleteConfirmation = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton* button) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            m_model->deleteSelectedNotes();
    });
    connect(box, &QDialog::finished, this, [this] { m_model->setShowsBatchDeleteConfirmation(false); });
    box->open();
}

void NotesPage::presentCreateCollectionSheet()
{
    auto* sheet = new CreateNoteCollectionSheet(int(m_model->selectedNoteIDs().size()), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->onCreate = [model = QPointer<NotesViewModel>(m_model)](const QString& title) {
        return model && model->createCollectionFromSelection(title);
    };
    m_createCollection = sheet;
    connect(sheet, &QDialog::finished, this, [this] { m_model->setShowsCreateCollection(false); });
    sheet->open();
}

void NotesPage::presentImageImporter()
{
    auto* dialog = new QFileDialog(this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setMimeTypeFilters({QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
                                QStringLiteral("image/webp"), QStringLiteral("image/heic"), QStringLiteral("image/tiff")});
    m_importer = dialog;
    connect(dialog, &QFileDialog::filesSelected, this,
            [this](const QStringList& files) { m_editor->imageImport()->importChosenFiles(files); });
    connect(dialog, &QDialog::finished, this, [this] { m_model->setImportingImage(false); });
    dialog->open();
}

void NotesPage::presentTagEditor()
{
    const auto& make = notesPageComponents().tagEditor;
    if (!make) {
        QMetaObject::invokeMethod(this, [this] { m_model->setTagEditorPresented(false); }, Qt::QueuedConnection);
        return;
    }
    auto* popup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    popup->setObjectName(QStringLiteral("tagEditorPopover"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(8, 8, 8, 8);
    if (QWidget* content = make(*m_model, popup))
        layout->addWidget(content);
    m_tagPopover = popup;
    // A plain popup widget has no finished signal, so its destruction, which follows a close,
    // clears the field. The page's own teardown can also destroy it, when the model may already be
    // gone, hence the guarded pointer.
    connect(popup, &QObject::destroyed, this, [model = QPointer<NotesViewModel>(m_model)] {
        if (model)
            model->setTagEditorPresented(false);
    });
    // Sized before it is placed, because centring needs the final width: under a column 700 wide,
    // a popup 300 wide starts 350 - 150 = 200 from the column's left edge.
    popup->adjustSize();
    // Under the top edge of the editor column, centred.
    const QPoint top = m_editor->mapToGlobal(QPoint(m_editor->width() / 2, 0));
    popup->move(top.x() - popup->width() / 2, top.y() + 4);
    popup->show();
}

QWidget* buildNotesPage(const RootPageContext& context)
{
    const RootView::Environment& root = context.root.environment();
    // The services sit with the draft keeper, which saves kept drafts after the page is gone too.
    NoteStore& store = root.noteStore ? *root.noteStore : NoteStore::shared();
    if (root.appModel)
        NotesDraftKeeper::forStore(store).setServices(std::make_shared<AppModelNotesPageServices>(*root.appModel));
    NotesViewModel::Environment env;
    env.store = &store;
    env.clock = root.clock;
    env.toasts = root.toasts;
    // Has to come before the page is built, as the AI cards put their search offer among the
    // components the page asks for.
    installNotesAICards(root.appModel);
    // The inspector lists the window's collections and related notes.
    noteInspectorSources().collections = root.collections;
    noteInspectorSources().relatedNotes = root.relatedNotes;
    auto* page = new NotesPage(std::move(env), context.toolbarArea);
    page->bindSearchText(context.root);
    return page;
}

} // namespace pinwharf
