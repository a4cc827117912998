#pragma once

#include "collections/DailyTopicCollection.h"
#include "ui/root/SidebarSearchField.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QScrollArea;

namespace pinwharf {

class CollectionHandoffStore;
class NoteStore;
class TopicCollectionFolderGrid;
class TopicCollectionSource;

/// The collections tab with no collection open: every current collection as a folder card, searched from the
/// window toolbar ("搜索合集"). The search starts empty each time the page is built.
class CollectionLibraryPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumContentWidth = 1160;
    static constexpr int kHorizontalPadding = 32;
    static constexpr int kVerticalPadding = 24;

    struct Environment {
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        std::shared_ptr<TopicCollectionSource> collections;
        /// Default `CollectionHandoffStore::shared()`.
        const CollectionHandoffStore* handoffs = nullptr;
        /// The page's part of the window toolbar (with a layout); none: no search field.
        QWidget* toolbarArea = nullptr;
        std::function<void(const DailyTopicCollection&)> onOpenCollection;
    };

    explicit CollectionLibraryPage(Environment environment, QWidget* parent = nullptr);
    ~CollectionLibraryPage() override;

    [[nodiscard]] TopicCollectionFolderGrid* grid() const { return m_grid; }
    [[nodiscard]] SidebarSearchField* searchField() const { return m_search; }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }

private:
    void refresh();

    Environment m_env;
    QScrollArea* m_scroll = nullptr;
    TopicCollectionFolderGrid* m_grid = nullptr;
    QPointer<SidebarSearchField> m_search;
};

} // namespace pinwharf
