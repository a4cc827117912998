#pragma once

#include "ui/collections/DailyTopicCollectionContent.h"
#include "ui/collections/detail/CollectionCardParts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

#include <functional>

class QMenu;

namespace pinwharf {

/// One note of the collection: title (at most 2 lines) and long date, a chevron; a click opens the note. A
/// removable member offers "移出合集" in its context menu, from the mouse, the menu key or Shift+F10, and as an
/// accessibility action.
class CollectionNoteRowButton : public QAbstractButton {
    Q_OBJECT
public:
    CollectionNoteRowButton(CollectionNoteRow row, QWidget* parent = nullptr);
    [[nodiscard]] const CollectionNoteRow& row() const { return m_row; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    /// Opens the context menu at `position` (a removable member only); the open menu, else null.
    QMenu* openContextMenu(const QPoint& position);
    [[nodiscard]] QMenu* contextMenu() const;

Q_SIGNALS:
    void removeRequested(const QUuid& noteID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    [[nodiscard]] QStringList titleLines(int width) const;

    CollectionNoteRow m_row;
    QPointer<QMenu> m_menu;
    bool m_hovered = false;
};

/// "随手记": the collection's notes with the add button in the header.
class CollectionNotesCard : public CollectionCardFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QUuid&)> open;
        std::function<void(const QUuid&)> remove;
        std::function<void()> compose;
    };
    explicit CollectionNotesCard(Actions actions, QWidget* parent = nullptr);
    void setRows(const QList<CollectionNoteRow>& rows);
    [[nodiscard]] QList<CollectionNoteRowButton*> rowButtons() const;

private:
    Actions m_actions;
};

} // namespace pinwharf
