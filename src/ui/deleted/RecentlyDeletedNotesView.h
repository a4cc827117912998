#pragma once

#include "platform/Clock.h"

#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

class QLabel;
class QStackedLayout;

namespace pinwharf {

class NoteStore;
class RecentlyDeletedListView;
class StatusToastCenter;
struct RecentlyDeletedRowContent;

/// The page of the recently-deleted tab: the trashed notes still inside their seven days, newest deletion
/// first, each with the days it has left and "恢复". It never deletes: each time it is shown it asks the
/// store to purge what has expired (once the store is loaded and readable), and it rebuilds every 60 s and
/// on every store change, leaving out items whose time ran out even before the store purges them.
class RecentlyDeletedNotesView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        /// Default `StatusToastCenter::shared()`.
        StatusToastCenter* toasts = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
    };

    static constexpr double kRefreshInterval = 60.0;

    explicit RecentlyDeletedNotesView(Environment environment, QWidget* parent = nullptr);
    ~RecentlyDeletedNotesView() override;

    [[nodiscard]] bool isShowingEmptyPlaceholder() const;
    [[nodiscard]] QWidget* emptyPlaceholder() const { return m_empty; }
    [[nodiscard]] RecentlyDeletedListView* list() const { return m_list; }
    /// The rows in display order.
    [[nodiscard]] const QList<RecentlyDeletedRowContent>& rows() const;

    /// Puts the note back; on success "已恢复随手记" without undo, otherwise nothing.
    void restore(const QUuid& noteID);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void scheduleRefresh();
    void applyColors();

    NoteStore& m_store;
    StatusToastCenter& m_toasts;
    Clock& m_clock;
    TimerHandle m_refreshTimer;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDescription = nullptr;
    RecentlyDeletedListView* m_list = nullptr;
};

} // namespace pinwharf
