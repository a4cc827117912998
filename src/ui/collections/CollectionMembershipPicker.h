#pragma once

#include "collections/DailyTopicCollection.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pinwharf {

class NoteStore;
class TopicCollectionSource;

/// One collection in the membership picker: the folder symbol, the title, "星图归入" or the member count,
/// and a checkmark while the note is a member. Disabled for collections the star map put the note in.
class CollectionMembershipRow : public QAbstractButton {
    Q_OBJECT
public:
    CollectionMembershipRow(const DailyTopicCollection& collection, bool inferred, bool member, QWidget* parent = nullptr);

    [[nodiscard]] const QString& collectionID() const { return m_id; }
    [[nodiscard]] bool isInferred() const { return m_inferred; }
    [[nodiscard]] bool isMember() const { return m_member; }
    [[nodiscard]] QString detailText() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_id;
    QString m_title;
    qsizetype m_noteCount = 0;
    bool m_inferred = false;
    bool m_member = false;
};

/// Files one note into collections or takes it out again, by manual membership entries on the note. The
/// list is read afresh from the stores whenever either changes; the picker keeps nothing of its own.
class CollectionMembershipPicker : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSide = 420;

    CollectionMembershipPicker(NoteStore& notes, std::shared_ptr<TopicCollectionSource> collections, QUuid noteID,
                               QWidget* parent = nullptr);

    [[nodiscard]] QList<CollectionMembershipRow*> rows() const;
    /// The footer under the rows, or the single "no collections" text; never both.
    [[nodiscard]] QLabel* footer() const { return m_footer; }
    [[nodiscard]] QLabel* emptyText() const { return m_emptyText; }
    [[nodiscard]] QPushButton* doneButton() const { return m_done; }

private:
    void scheduleRefresh();
    void refresh();
    void toggle(const DailyTopicCollection& collection, bool member);

    QPointer<NoteStore> m_notes;
    std::shared_ptr<TopicCollectionSource> m_collections;
    QUuid m_noteID;
    QPushButton* m_done = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_footer = nullptr;
    QLabel* m_emptyText = nullptr;
    bool m_refreshPending = false;
};

} // namespace pinwharf
