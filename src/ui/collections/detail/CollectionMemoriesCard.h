#pragma once

#include "ui/collections/DailyTopicCollectionContent.h"
#include "ui/collections/detail/CollectionCardParts.h"

#include <QtCore/QSet>

#include <functional>

class QBoxLayout;
class QPushButton;

namespace pinwharf {

/// A label cut to `maxLines` lines of its width, the last one elided.
class CollectionLineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    CollectionLineLimitedLabel(QString text, int maxLines, QWidget* parent = nullptr);
    [[nodiscard]] const QString& fullText() const { return m_text; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    int m_maxLines;
};

/// "确认这条记忆" and "不用再提": side by side when both fit the width, else stacked on the leading edge.
class CollectionReviewButtons : public QWidget {
    Q_OBJECT
public:
    explicit CollectionReviewButtons(QWidget* parent = nullptr);
    [[nodiscard]] QPushButton* confirmButton() const { return m_confirm; }
    [[nodiscard]] QPushButton* dismissButton() const { return m_dismiss; }
    [[nodiscard]] bool isStacked() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_layout = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_dismiss = nullptr;
};

/// "文珞记住的事": plain rows for memories citing the collection's notes, agent rows for the project's own
/// memories (folding open to the detail and, while pending, the review buttons). The card never edits its
/// list: the review goes to the store, and the new list comes back through the page.
class CollectionMemoriesCard : public CollectionCardFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QUuid&)> confirm;
        std::function<void(const QUuid&)> dismiss;
    };
    explicit CollectionMemoriesCard(Actions actions, QWidget* parent = nullptr);
    void setRows(const QList<CollectionMemoryRow>& rows);

    /// The row widget of a memory; null when none.
    [[nodiscard]] QWidget* rowFor(const QUuid& id) const;
    /// Opens or folds an expandable row.
    void setExpanded(const QUuid& id, bool expanded);

private:
    QWidget* makePlainRow(const CollectionMemoryRow& row);
    QWidget* makeAgentRow(const CollectionMemoryRow& row);

    Actions m_actions;
    QSet<QUuid> m_expanded;
};

} // namespace pinwharf
