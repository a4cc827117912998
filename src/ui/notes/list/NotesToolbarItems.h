#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QToolButton;

namespace pinwharf {

class AnimatedValue;
class NotesViewModel;

/// The merge game opens once the user has written this many notes.
inline constexpr qsizetype kMergeGameNoteThreshold = 9;

/// The merge-game item's help: "合成大便签：把零散的随手记合成一张" from 9 user notes on, else how many are
/// missing ("…（还差 9 条）" for none, "…（还差 1 条）" for 8).
[[nodiscard]] QString mergeGameToolTip(qsizetype userNoteCount);

/// The notes page's window toolbar items, as values: enabled states, titles and symbols for the selected
/// note (the first note when none is selected), the number of notes the user wrote and the inspector flag.
struct NotesToolbarState {
    bool mergeGameEnabled = false;
    QString mergeGameToolTip;
    bool editTagsEnabled = false;
    bool pinEnabled = false;
    /// "置顶" or "取消置顶" (also the help), with `pin` or `pin.fill`.
    QString pinTitle;
    QString pinSymbol;
    /// The note whose proposed reminder steps wait for review, when the review item is shown.
    std::optional<QUuid> reviewNoteID;
    bool deleteEnabled = false;
    bool inspectorEnabled = false;
    /// "显示随手记详情" or "隐藏随手记详情" (also the help).
    QString inspectorTitle;
    /// The inspector is shown: the item is drawn in the accent colour and marked selected.
    bool inspectorActive = false;

    [[nodiscard]] static NotesToolbarState make(const std::optional<NoteRecord>& selectedNote,
                                                qsizetype userNoteCount, bool showsNoteInspector);
    friend bool operator==(const NotesToolbarState&, const NotesToolbarState&) = default;
};

/// The items the notes page puts into the window toolbar, left to right: browse notes, merge game, add
/// image, edit tags, pin, the reminder-review button (when one is made for the note), delete, and the
/// inspector switch. None opens anything: each sets a flag of the page (or pins through the store), and
/// the page presents what the flag asks for. Icon buttons with their title as help and accessible name.
class NotesToolbarItems : public QWidget {
    Q_OBJECT
public:
    /// Makes the review button for a note (the reminder-steps review); without one that item stays hidden.
    using ReviewButtonFactory = std::function<QWidget*(const QUuid& noteID, QWidget* parent)>;

    explicit NotesToolbarItems(NotesViewModel& model, ReviewButtonFactory reviewButton = {},
                               QWidget* parent = nullptr);
    ~NotesToolbarItems() override;

    [[nodiscard]] const NotesToolbarState& state() const { return m_state; }
    [[nodiscard]] QToolButton* galleryButton() const { return m_gallery; }
    [[nodiscard]] QToolButton* mergeGameButton() const { return m_mergeGame; }
    [[nodiscard]] QToolButton* addImageButton() const { return m_addImage; }
    [[nodiscard]] QToolButton* editTagsButton() const { return m_editTags; }
    [[nodiscard]] QToolButton* pinButton() const { return m_pin; }
    /// How far the pin item's symbol has replaced the one before it: 1 once settled.
    [[nodiscard]] double pinSymbolSwap() const;
    /// Null while the item is hidden.
    [[nodiscard]] QWidget* reviewButton() const { return m_review; }
    [[nodiscard]] QToolButton* deleteButton() const { return m_delete; }
    [[nodiscard]] QToolButton* inspectorButton() const { return m_inspector; }

    /// Reads the page and the store again.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyIcons();
    void applyPinIcon();
    void togglePin();

    NotesViewModel& m_model;
    ReviewButtonFactory m_reviewFactory;
    NotesToolbarState m_state;
    std::optional<QUuid> m_reviewNoteID;
    QToolButton* m_gallery = nullptr;
    QToolButton* m_mergeGame = nullptr;
    QToolButton* m_addImage = nullptr;
    QToolButton* m_editTags = nullptr;
    QToolButton* m_pin = nullptr;
    std::unique_ptr<AnimatedValue> m_pinSwap;
    QString m_pinSymbolBefore;
    QPointer<QWidget> m_review;
    QToolButton* m_delete = nullptr;
    QToolButton* m_inspector = nullptr;
};

} // namespace pinwharf
