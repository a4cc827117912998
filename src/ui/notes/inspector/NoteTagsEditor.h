#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace pinwharf {

class NoteStore;

/// The pieces of the tag field's text: split at every "," and every "，", nothing trimmed (the store cleans
/// tags). "a，b, #c" → ["a", "b", " #c"]; "" → [""].
[[nodiscard]] QStringList splitTagInput(const QString& input);

/// The small panel that edits one note's tags: the tags as removable chips and a field that adds one or
/// more at a time. It shows the tags the store holds and writes every change through
/// `NoteStore::updateTags`, which normalises them; it keeps only the text being typed, and clears that after
/// every add whatever the store did with it. A note that no longer exists shows no chips and takes no change.
class NoteTagsEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;

    NoteTagsEditor(NoteStore& store, const QUuid& noteID, QWidget* parent = nullptr);

    [[nodiscard]] const QUuid& noteID() const { return m_noteID; }
    /// The tags of the note in the store; empty when the note is gone.
    [[nodiscard]] QStringList currentTags() const;
    /// The tags the chips show.
    [[nodiscard]] const QStringList& shownTags() const { return m_shownTags; }
    [[nodiscard]] QLineEdit* input() const { return m_input; }
    [[nodiscard]] QAbstractButton* addButton() const { return m_addButton; }
    /// The chip's remove button of the tag at `position` (null when out of range).
    [[nodiscard]] QAbstractButton* removeButton(qsizetype position) const;

    /// The add step (the add button and Return): the typed pieces appended to the tags, stored, field cleared.
    void addInput();
    /// Stores the tags without every entry equal to `tag`; the field keeps its text.
    void removeTag(const QString& tag);

private:
    void refresh();
    void rebuildChips();
    void updateAddButton();

    NoteStore& m_store;
    QUuid m_noteID;
    QStringList m_shownTags;
    QLabel* m_title = nullptr;
    QScrollArea* m_chipScroll = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<QAbstractButton*> m_removeButtons;
    QLineEdit* m_input = nullptr;
    QAbstractButton* m_addButton = nullptr;
};

/// A frameless popup holding one piece of content (the tag editor), placed under an anchor widget with its
/// arrow on the top edge. It closes on a click outside or Escape and then says so.
class NotePopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int kArrowHeight = 8;

    explicit NotePopover(QWidget* content, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* content() const { return m_content; }
    /// Shows the popup under `anchor`'s bounds (global placement, kept on the anchor's screen).
    void showBelow(QWidget* anchor);

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> m_content;
    qreal m_arrowX = 0;
};

} // namespace pinwharf
