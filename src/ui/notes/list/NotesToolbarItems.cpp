/*
 * Derives the toolbar's state from the selected note, the user's note count and the inspector
 * flag, and shows it on a row of icon buttons. Clicks write to the page model, and signals from
 * the model and the store lead back to `refresh`. That method builds a new state, compares it with
 * the last one to decide whether the pin animates and icons are redrawn, then updates the buttons.
 * The review button is created and replaced there as the note to review changes.
 */
#include "ui/notes/list/NotesToolbarItems.h"

#include "app/StatusToastCenter.h" // the page model's inline accessors need it complete
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Placeholders.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/SymbolSwap.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/list/NoteListRow.h"
#include "ui/notes/list/NoteSymbols.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace pinwharf {

QString mergeGameToolTip(qsizetype userNoteCount)
{
    // The same inclusive test as `mergeGameEnabled` in `make`, so the help and the enabled state
    // agree: 9 notes already count as enough.
    if (userNoteCount >= kMergeGameNoteThreshold)
        return L(QStringLiteral("合成大便签：把零散的随手记合成一张"));
    // At least 1 here, because the threshold case has returned: 3 notes give 9 - 3 = 6.
    const qint64 missing = kMergeGameNoteThreshold - userNoteCount;
    return fillPlaceholders(L(QStringLiteral("合成大便签：攒满 9 条随手记就能开一桌（还差 %lld 条）"), missing),
                            {QString::number(missing)});
}

NotesToolbarState NotesToolbarState::make(const std::optional<NoteRecord>& selectedNote, qsizetype userNoteCount,
                                          bool showsNoteInspector)
{
    NotesToolbarState s;
    const bool hasNote = selectedNote.has_value();
    s.mergeGameEnabled = userNoteCount >= kMergeGameNoteThreshold;
    s.mergeGameToolTip = pinwharf::mergeGameToolTip(userNoteCount);
    s.editTagsEnabled = hasNote;
    s.pinEnabled = hasNote;
    // `hasNote` is tested first, so the empty optional is not dereferenced; without a note the
    // item shows the plain pin, disabled.
    const bool pinned = hasNote && selectedNote->isPinned;
    s.pinTitle = L(pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
    s.pinSymbol = pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin");
    // All conditions must hold: an analysis exists, it is in the review state and it has steps.
    // Otherwise the ID stays empty, and `refresh` removes any review button.
    if (hasNote && selectedNote->analysis && selectedNote->analysis->state == MemoryAnalysisState::review
        && !selectedNote->analysis->steps.isEmpty())
        s.reviewNoteID = selectedNote->id;
    s.deleteEnabled = hasNote;
    // An open inspector can always be closed.
    s.inspectorEnabled = hasNote || showsNoteInspector;
    // The title names what a click will do, not the present state: an open inspector offers to
    // hide itself.
    s.inspectorTitle = L(showsNoteInspector ? QStringLiteral("隐藏随手记详情") : QStringLiteral("显示随手记详情"));
    s.inspectorActive = showsNoteInspector;
    return s;
}

namespace {

QToolButton* toolbarButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(18, 18));
    // Reachable with the Tab key, while a mouse click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void label(QToolButton* button, const QString& title, const QString& help)
{
    // Not painted, since the buttons are icon-only.
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolTip(plainTextToolTip(help));
}

} // namespace

NotesToolbarItems::NotesToolbarItems(NotesViewModel& model, ReviewButtonFactory reviewButton, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_reviewFactory(std::move(reviewButton))
{
    setObjectName(QStringLiteral("notesToolbarItems"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    m_gallery = toolbarButton(QStringLiteral("browseNotes"), this);
    label(m_gallery, L(QStringLiteral("浏览随手记")), L(QStringLiteral("浏览随手记")));
    m_mergeGame = toolbarButton(QStringLiteral("mergeGame"), this);
    // The help is left to `refresh`, because it changes with the number of notes.
    m_mergeGame->setText(L(QStringLiteral("合成大便签")));
    m_mergeGame->setAccessibleName(L(QStringLiteral("合成大便签")));
    m_addImage = toolbarButton(QStringLiteral("addImage"), this);
    label(m_addImage, L(QStringLiteral("添加图片")), L(QStringLiteral("添加图片")));
    m_editTags = toolbarButton(QStringLiteral("editTags"), this);
    label(m_editTags, L(QStringLiteral("编辑标签")), L(QStringLiteral("编辑标签")));
    // Gets its title and help in `refresh`, since they depend on the selected note; the inspector
    // button likewise follows its flag.
    m_pin = toolbarButton(QStringLiteral("pin"), this);
    m_delete = toolbarButton(QStringLiteral("deleteNote"), this);
    label(m_delete, L(QStringLiteral("删除随手记")), L(QStringLiteral("删除随手记")));
    m_inspector = toolbarButton(QStringLiteral("noteInspector"), this);

    for (QWidget* w : {static_cast<QWidget*>(m_gallery), static_cast<QWidget*>(m_mergeGame)})
        row->addWidget(w);
    row->addSpacing(8);
    for (QWidget* w : {static_cast<QWidget*>(m_addImage), static_cast<QWidget*>(m_editTags), static_cast<QWidget*>(m_pin)})
        row->addWidget(w);
    // The review button is later inserted directly after the pin, so it lands before this gap and
    // stays in the pin's group.
    row->addSpacing(8);
    row->addWidget(m_delete);
    row->addSpacing(8);
    row->addWidget(m_inspector);

    connect(m_gallery, &QToolButton::clicked, this, [this] { m_model.setShowingDesktopGallery(true); });
    connect(m_mergeGame, &QToolButton::clicked, this, [this] { m_model.setShowingMergeGame(true); });
    connect(m_addImage, &QToolButton::clicked, this, [this] { m_model.setImportingImage(true); });
    connect(m_editTags, &QToolButton::clicked, this, [this] { m_model.setTagEditorPresented(true); });
    connect(m_pin, &QToolButton::clicked, this, &NotesToolbarItems::togglePin);
    connect(m_delete, &QToolButton::clicked, this, [this] {
        // The note is read at the click, and without one nothing is marked for deletion.
        if (auto note = m_model.selectedNote())
            m_model.setNotePendingDeletion(std::move(note));
    });
    connect(m_inspector, &QToolButton::clicked, this,
            [this] { m_model.setShowsNoteInspector(!m_model.showsNoteInspector()); });

    // One change may arrive through several of these signals. Repeated runs are harmless:
    // `refresh` reads the current values, and an unchanged pin symbol does not restart the
    // animation.
    connect(&m_model, &NotesViewModel::selectedNoteChanged, this, &NotesToolbarItems::refresh);
    connect(&m_model, &NotesViewModel::presentationChanged, this, &NotesToolbarItems::refresh);
    connect(&m_model, &NotesViewModel::notesChanged, this, &NotesToolbarItems::refresh);
    NoteStore& store = m_model.store();
    connect(&store, &NoteStore::notesChanged, this, &NotesToolbarItems::refresh);
    connect(&store, &NoteStore::selectedNoteIDChanged, this, &NotesToolbarItems::refresh);
    // The count of the user's notes is read from the review snapshot, rebuilt just after each change.
    connect(&store, &NoteStore::reviewSnapshotChanged, this, &NotesToolbarItems::refresh);

    // Starts at 1, the settled value, so the first icon is drawn without a swap.
    m_pinSwap = std::make_unique<AnimatedValue>(m_model.clock(), 1);
    connect(m_pinSwap.get(), &AnimatedValue::valueChanged, this, &NotesToolbarItems::applyPinIcon);

    // Has to run before `applyIcons`, which reads the pin symbol and inspector flag from
    // `m_state`.
    refresh();
    applyIcons();
}

// Defined here because deleting the `unique_ptr` member needs the complete `AnimatedValue`, which
// the header only declares.
NotesToolbarItems::~NotesToolbarItems() = default;

double NotesToolbarItems::pinSymbolSwap() const { return m_pinSwap->value(); }

void NotesToolbarItems::togglePin()
{
    // Read again at the click: the selection may have changed since the title was drawn.
    if (const auto note = m_model.selectedNote())
        m_model.togglePinned(*note);
}

void NotesToolbarItems::refresh()
{
    const NotesToolbarState next = NotesToolbarState::make(
        m_model.selectedNote(), m_model.store().userAuthoredNoteCount(), m_model.showsNoteInspector());
    // Compared before `m_state` is overwritten below. The first run always counts as a change, as
    // the stored symbol is still empty.
    const bool iconsChange = next.pinSymbol != m_state.pinSymbol || next.inspectorActive != m_state.inspectorActive;
    // The pin's symbol is replaced, not switched: the old one shrinks away while the new one grows in.
    if (m_pinSwap && next.pinSymbol != m_state.pinSymbol && !m_state.pinSymbol.isEmpty()) {
        // Saved while `m_state` still holds the old symbol; `applyPinIcon` blends from this one to
        // the new one.
        m_pinSymbolBefore = m_state.pinSymbol;
        // Jumps back to 0 without animation, so that the next call has a way to travel. From `pin`
        // to `pin.fill`, 0 shows the outline and 1 the filled pin.
        m_pinSwap->setTarget(0, Motion::none());
        m_pinSwap->setTarget(1, MotionPreset::standard(DesignEnvironment::reduceMotion()));
    }
    m_state = next;

    m_mergeGame->setEnabled(m_state.mergeGameEnabled);
    m_mergeGame->setToolTip(plainTextToolTip(m_state.mergeGameToolTip));
    m_editTags->setEnabled(m_state.editTagsEnabled);
    m_pin->setEnabled(m_state.pinEnabled);
    label(m_pin, m_state.pinTitle, m_state.pinTitle);
    m_delete->setEnabled(m_state.deleteEnabled);
    m_inspector->setEnabled(m_state.inspectorEnabled);
    label(m_inspector, m_state.inspectorTitle, m_state.inspectorTitle);
    // Must precede `setChecked`, which has no effect on a button that is not checkable. A click
    // also toggles the mark by itself, so it is set from the page's flag here. `setChecked` does
    // not emit `clicked`, so this cannot loop.
    m_inspector->setCheckable(true);
    m_inspector->setChecked(m_state.inspectorActive);
    m_inspector->setAccessibleDescription(m_state.inspectorActive ? QStringLiteral("selected") : QString());

    // A review button is made per note, so another note gets a fresh one with its sheet closed.
    const std::optional<QUuid> reviewNote = m_reviewFactory ? m_state.reviewNoteID : std::nullopt;
    // While the ID stays the same the button is kept, so ordinary refreshes do not disturb it.
    if (reviewNote != m_reviewNoteID) {
        // Deleted from the event loop, since this refresh may have been triggered from within the
        // button's own signal handling.
        if (m_review)
            m_review->deleteLater();
        m_review = nullptr;
        // Stored before the factory is asked, so a factory that returns null is not called again
        // for the same note on each refresh.
        m_reviewNoteID = reviewNote;
        if (reviewNote) {
            m_review = m_reviewFactory(*reviewNote, this);
            if (m_review) {
                // The cast holds because the constructor installed a QHBoxLayout.
                auto* row = static_cast<QHBoxLayout*>(layout());
                row->insertWidget(row->indexOf(m_pin) + 1, m_review);
            }
        }
    }
    // The remaining icons depend on colour alone, and `changeEvent` redraws them when the palette
    // changes.
    if (iconsChange)
        applyIcons();
}

void NotesToolbarItems::applyIcons()
{
    const QColor color = noteColors(this).secondary;
    m_gallery->setIcon(noteSymbolIcon(QStringLiteral("photo.stack"), color));
    m_mergeGame->setIcon(noteSymbolIcon(QStringLiteral("rectangle.stack"), color));
    m_addImage->setIcon(noteSymbolIcon(QStringLiteral("photo.badge.plus"), color));
    m_editTags->setIcon(noteSymbolIcon(QStringLiteral("tag"), color));
    applyPinIcon();
    m_delete->setIcon(noteSymbolIcon(QStringLiteral("trash"), color));
    m_inspector->setIcon(noteSymbolIcon(QStringLiteral("sidebar.right"),
                                        m_state.inspectorActive ? AppColor::appAccent() : noteColors(this).primary));
}

void NotesToolbarItems::applyPinIcon()
{
    const QColor color = noteColors(this).secondary;
    // Held to 0–1 in case the animation overshoots: 1.04 counts as 1. With no animation object
    // yet, the symbol counts as settled.
    const double swap = m_pinSwap ? std::clamp(m_pinSwap->value(), 0.0, 1.0) : 1.0;
    // At rest the cached icon is enough; `m_pinSymbolBefore` keeps its old value after a swap, so
    // the progress decides.
    if (swap >= 1 || m_pinSymbolBefore.isEmpty()) {
        m_pin->setIcon(noteSymbolIcon(m_state.pinSymbol, color));
        return;
    }
    // Runs for each step of the animation, drawing one pixmap at the button's own icon height and
    // pixel ratio.
    m_pin->setIcon(QIcon(symbolSwapPixmap(m_pinSymbolBefore, color, m_state.pinSymbol, color,
                                          m_pin->iconSize().height(), swap, m_pin->devicePixelRatioF())));
}

void NotesToolbarItems::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are baked into the pixmaps, so a new palette needs new icons. A language change
    // needs the state's texts built again, which `refresh` does.
    if (event->type() == QEvent::PaletteChange)
        applyIcons();
    else if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace pinwharf
