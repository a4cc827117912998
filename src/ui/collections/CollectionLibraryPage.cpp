/*
 * Shows the current collections in a scrolling grid and passes an opened one to a callback. The
 * constructor fills in missing services, builds the grid, puts a search field into a toolbar area
 * outside the page if there is one, and ends with a first refresh. Later collectionsChanged
 * signals run refresh again, which hands the grid the whole list, while search text goes straight
 * from the field to the grid.
 */
#include "ui/collections/CollectionLibraryPage.h"

#include "collections/CollectionHandoffStore.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/collections/TopicCollectionFolderGrid.h"
#include "ui/root/RootServices.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>

namespace pinwharf {

CollectionLibraryPage::CollectionLibraryPage(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("collectionLibraryPage"));
    // The defaults must be in place before the grid is built, because noteStore and handoffs are
    // dereferenced there.
    if (!m_env.noteStore)
        m_env.noteStore = &NoteStore::shared();
    if (!m_env.collections)
        m_env.collections = std::make_shared<TopicCollectionSource>();
    if (!m_env.handoffs)
        m_env.handoffs = &CollectionHandoffStore::shared();

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("collectionLibraryScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    m_grid = new TopicCollectionFolderGrid(*m_env.noteStore, *m_env.handoffs, content);
    m_grid->setMaximumWidth(kMaximumContentWidth);
    column->addWidget(m_grid, 0, Qt::AlignHCenter | Qt::AlignTop);
    column->addStretch(1);
    // The scroll area takes ownership of content, which was created without a parent.
    m_scroll->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    // Without a layout there is nowhere to insert the field, and m_search stays null.
    if (m_env.toolbarArea && m_env.toolbarArea->layout()) {
        m_search = SidebarSearchField::forPageToolbar(m_env.toolbarArea, QStringLiteral("collectionSearchField"),
                                                      QStringLiteral("搜索合集"));
        connect(m_search, &SidebarSearchField::textChanged, m_grid, &TopicCollectionFolderGrid::setSearchText);
        m_env.toolbarArea->layout()->addWidget(m_search);
    }

    connect(m_grid, &TopicCollectionFolderGrid::collectionOpened, this, [this](const DailyTopicCollection& c) {
        if (m_env.onOpenCollection)
            m_env.onOpenCollection(c);
    });
    connect(m_env.collections.get(), &TopicCollectionSource::collectionsChanged, this, &CollectionLibraryPage::refresh);
    // The signal reports later changes only, so the first fill is done by hand.
    refresh();
}

// m_search is a QPointer: if the toolbar area was destroyed first, it is null by now and the
// delete does nothing.
CollectionLibraryPage::~CollectionLibraryPage()
{
    // The toolbar field belongs to the window's toolbar area; it goes with the page.
    delete m_search;
}

void CollectionLibraryPage::refresh()
{
    m_grid->setCollections(m_env.collections->currentCollections());
}

} // namespace pinwharf
