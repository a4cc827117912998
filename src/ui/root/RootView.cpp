/*
 * Holds the window's selection string and keeps the sidebar, page, title and stored setting in
 * step with it. Sidebar clicks, links, pending tabs and note requests lead to setSelection, which
 * saves the value and has applySelection refresh the rows and swap the page when its key changed.
 * Around this sit the width rule that folds the sidebar, a timer for the change of day, a
 * confirmed start of voice recording and a delayed update check that can be cancelled. The
 * constructor first fills in absent services, so later code tests only the app model for null.
 */
#include "ui/root/RootView.h"

#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "app/StatusToastCenter.h"
#include "platform/AppGroup.h"
#include "platform/AppLanguage.h"
#include "platform/StartupTiming.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "reminders/AlarmNotifier.h"
#include "reminders/NotificationService.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ExternalUrl.h"
#include "ui/design/PageBackground.h"
#include "ui/design/ProfileServices.h"
#include "ui/design/SidebarProfileView.h"
#include "ui/root/AppLink.h"
#include "ui/root/RootPages.h"
#include "ui/root/SidebarSearchField.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>

#include <algorithm>

namespace pinwharf {

namespace {

/// Keeps the page, its background and the scrim stacked at the same size.
class PageHost : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // There is no layout, as the children lie on top of each other. Child windows such as dialogs
    // are skipped and keep their own size.
    void resizeEvent(QResizeEvent* event) override
    {
        for (QObject* child : children())
            if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
                w->setGeometry(rect());
        QWidget::resizeEvent(event);
    }
};

class NightBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AppColor::starMapNight()); }
};

// The service base classes double as do-nothing defaults, so T itself is created when none is
// given.
template <class T>
std::shared_ptr<T> orDefault(std::shared_ptr<T> service)
{
    return service ? std::move(service) : std::make_shared<T>();
}

} // namespace

RootView::RootView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("rootView"));
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    if (!m_env.groupDefaults)
        m_env.groupDefaults = [] { return sharedGroupDefaults(); };
    if (!m_env.noteStore)
        m_env.noteStore = &NoteStore::shared();
    if (!m_env.toasts)
        m_env.toasts = &StatusToastCenter::shared();
    m_env.updates = orDefault(m_env.updates);
    m_env.capture = orDefault(m_env.capture);
    m_env.foreground = orDefault(m_env.foreground);
    m_env.collections = orDefault(m_env.collections);
    m_env.counts = orDefault(m_env.counts);
    if (!m_env.profile) {
        // The environment holds a plain pointer, so ownership of the substitute stays in
        // m_ownedProfile.
        m_ownedProfile = std::make_unique<InMemoryProfileAvatarStore>();
        m_env.profile = m_ownedProfile.get();
    }
    if (!m_env.startActivationRefresh) {
        // The function may be called after the model is gone; the QPointer turns that into a
        // no-op.
        QPointer<AppModel> model = m_env.appModel;
        m_env.startActivationRefresh = [model] {
            if (model)
                detach(model->refreshOnActivation());
        };
    }
    if (!m_env.cursorPosition)
        m_env.cursorPosition = [] { return QCursor::pos(); };

    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // Assigned directly, because setSelection would write the value back and apply it before the
    // sidebar and page host exist.
    m_selection = m_env.defaults->stringValue(QString::fromLatin1(kSelectedTabKey)).value_or(QString());
    setLocale(AppLanguage::current().locale());

    // Created without a parent; the sidebar takes it over through its layout.
    auto* profile = new SidebarProfileView(*m_env.profile, *m_env.toasts, *m_env.clock);
    m_sidebar = new RootSidebar(profile, this);
    profile->setCloudStatus(m_env.noteStore->cloudStatusText());
    connect(m_env.noteStore, &NoteStore::cloudStatusChanged, profile,
            [this, profile] { profile->setCloudStatus(m_env.noteStore->cloudStatusText()); });

    m_detail = new PageHost(this);
    m_detail->setObjectName(QStringLiteral("pageHost"));
    m_pageBackground = new PageBackground(m_detail);
    m_nightBackground = new NightBackground(m_detail);
    m_scrim = new ToolbarScrim(std::nullopt, m_detail);
    m_scrim->setTopInset(0); // the toolbar sits above the page, not over it
    m_scrim->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_toolbarArea = new QWidget(this);
    m_toolbarArea->setObjectName(QStringLiteral("pageToolbarArea"));
    auto* toolbarLayout = new QHBoxLayout(m_toolbarArea);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    toolbarLayout->setSpacing(6);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Dragging the handle cannot squeeze the sidebar to nothing, so hiding it goes through
    // setSidebarVisible and m_sidebarVisible stays right.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({228, 900});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    connect(m_sidebar, &RootSidebar::rowChosen, this, [this](const QString& tag) { setSidebarSelection(tag); });
    connect(m_sidebar->settingsButton(), &QAbstractButton::clicked, this, [this] { selectTab(AppTab::settings); });
    connect(m_sidebar->searchField(), &SidebarSearchField::textChanged, this, &RootView::setSearchText);

    // The badges count the visible notes, published with the review snapshot.
    connect(m_env.noteStore, &NoteStore::reviewSnapshotChanged, this, &RootView::refreshSidebar);
    // The signal can also report that the request was cleared, which must not switch the tab.
    connect(m_env.noteStore, &NoteStore::pendingOpenNoteIDChanged, this, [this] {
        if (m_env.noteStore->pendingOpenNoteID())
            setSelection(rawValue(AppTab::notes));
    });
    // The notes page's back button hands the user back to the page that opened the note.
    connect(m_env.noteStore, &NoteStore::returnToTodayRequestChanged, this, [this] { selectTab(AppTab::today); });
    connect(m_env.noteStore, &NoteStore::returnToMemoryRequestChanged, this, [this] { selectTab(AppTab::memory); });
    if (m_env.appModel)
        connect(m_env.appModel, &AppModel::stateChanged, this, &RootView::refreshSidebar);
    connect(m_env.counts.get(), &SidebarCountSource::countsChanged, this, &RootView::refreshSidebar);
    // Title and page key are both worked out from the current collections: a rename changes the
    // title, and a collection that can no longer be found takes its id out of the key, which leads
    // to a new page.
    connect(m_env.collections.get(), &TopicCollectionSource::collectionsChanged, this, [this] {
        refreshSidebar();
        refreshTitle();
        rebuildPageIfNeeded();
    });
    connect(m_env.updates.get(), &AppUpdateService::availableChanged, this,
            [this] { m_sidebar->setAvailableUpdate(m_env.updates->available()); });
    connect(m_env.updates.get(), &AppUpdateService::promptChanged, this, &RootView::showUpdateAlertIfNeeded);
    connect(m_env.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(SettingKeys::appLanguage))
            handleLanguageChange();
    });

    // The signal tells only of later changes, so an update already known is read once here.
    m_sidebar->setAvailableUpdate(m_env.updates->available());
    if (m_env.firstPageOnNextTurn) {
        // Must be set before applySelection below, whose rebuild would otherwise create the page
        // at once. The queued call belongs to this object and is dropped if the view is destroyed
        // first.
        m_firstPagePending = true;
        QMetaObject::invokeMethod(this, [this] {
            m_firstPagePending = false;
            rebuildPageIfNeeded();
        }, Qt::QueuedConnection);
    }
    // The initial pass records no collection visit and emits no selectionChanged; showEvent
    // records the visit for a restored collection.
    applySelection(true);
    scheduleDayChangeRefresh();
}

RootView::~RootView()
{
    // The update check runs detached and can outlive the view, so it is told to stop here.
    m_updateTrigger.cancel();
    m_initialLayoutTimer.cancel();
    m_dayChangeTimer.cancel();
}

// ---- Navigation --------------------------------------------------------------------------------------

void RootView::setSelection(const QString& selection)
{
    // Choosing the current selection again writes nothing, rebuilds nothing and emits nothing.
    if (selection == m_selection)
        return;
    m_selection = selection;
    m_env.defaults->setValue(QString::fromLatin1(kSelectedTabKey), selection);
    applySelection(false);
}

// The order matters: the visit is recorded first because the rows depend on it, and the rows are
// refreshed before the tag is marked, so that a row new to the list can be found. Listeners hear
// of the change last, when sidebar, page and title agree.
void RootView::applySelection(bool initial)
{
    if (!initial)
        recordCollectionVisit();
    refreshSidebar();
    m_sidebar->setSelectedTag(sidebarSelection(m_selection));
    m_sidebar->settingsButton()->setSelectedPage(currentTab() == AppTab::settings);
    rebuildPageIfNeeded();
    refreshTitle();
    if (!initial)
        Q_EMIT selectionChanged();
}

std::optional<DailyTopicCollection> RootView::selectedCollection() const
{
    // The qualified name is needed: inside the class the plain one would find this member instead
    // of the free function.
    return pinwharf::selectedCollection(m_selection, collections());
}

QString RootView::pageTitle() const
{
    return pinwharf::pageTitle(m_selection, collections());
}

void RootView::selectTab(AppTab tab)
{
    setSelection(rawValue(tab));
}

// No tag means no navigation, so an emptied list selection leaves the page where it is.
void RootView::setSidebarSelection(const std::optional<QString>& tag)
{
    if (tag)
        setSelection(*tag);
}

void RootView::openCollection(const QString& collectionID)
{
    setSidebarSelection(QString::fromLatin1(kCollectionSelectionPrefix) + collectionID);
}

void RootView::openNote(const QUuid& noteID)
{
    // The tab is not switched here; the handler of pendingOpenNoteIDChanged in the constructor
    // shows the notes page once a note is pending.
    m_env.noteStore->requestOpenNote(noteID, NoteOpenOrigin::notes);
}

QList<DailyTopicCollection> RootView::collections() const
{
    return m_env.collections->currentCollections();
}

void RootView::rebuildPageIfNeeded()
{
    if (m_firstPagePending)
        return;
    const AppTab tab = currentTab();
    const auto collection = selectedCollection();
    // Names what the page shows: a plain tab gives its raw value, and an open collection with id
    // c7 adds "/c7". Moving between two collections thus rebuilds the page although the tab stays
    // the same.
    const QString key = rawValue(tab) + (collection ? QStringLiteral("/") + collection->id : QString());
    if (key == m_pageKey && m_page)
        return;
    m_pageKey = key;

    // The old page may be the sender of this change: it goes away on the next turn of the event loop, and
    // is hidden now so that it never shows beside the new one.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = nullptr;
    // The old page's toolbar items go with it.
    for (QWidget* item : m_toolbarArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        item->hide();
        item->deleteLater();
    }

    // The toolbar has to be cleared before this point, because the builder may fill the area
    // during the call.
    RootPageContext context{*this, tab, collection, m_toolbarArea};
    const StartupPhase building("build_page");
    QWidget* page = buildRootPage(context);
    // Setting a parent hides a widget, hence the show() further down. The size is set by hand
    // because PageHost sizes its children only when it is resized itself.
    page->setParent(m_detail);
    page->setGeometry(m_detail->rect());
    m_page = page;

    const bool night = tab == AppTab::graph;
    if (auto* placeholder = qobject_cast<PlaceholderPage*>(page); placeholder && night)
        placeholder->setTextColor(withOpacity(QColor(Qt::white), 0.6));
    m_pageBackground->setVisible(!night);
    m_nightBackground->setVisible(night);
    // Gives the stacking order from bottom to top: the backgrounds, the page, the scrim. The page
    // is the newest child, so the scrim has to be raised over it each time.
    m_pageBackground->lower();
    m_nightBackground->lower();
    page->show();
    m_scrim->setSolidColor(night ? std::optional<QColor>(AppColor::starMapNight()) : std::nullopt);
    m_scrim->raise();
    Q_EMIT pageChanged(page);
}

void RootView::refreshTitle()
{
    Q_EMIT titleChanged(pageTitle(), hidesTitle());
}

// ---- Sidebar -----------------------------------------------------------------------------------------

void RootView::setSidebarVisible(bool visible)
{
    if (visible == m_sidebarVisible)
        return;
    m_sidebarVisible = visible;
    m_sidebar->setVisible(visible);
    // A sidebar opened again in a wide window is the user's, not folded by the width rule any more.
    if (visible && width() >= kCollapseBelowWidth)
        m_sidebarWasAutomaticallyCollapsed = false;
    Q_EMIT sidebarVisibilityChanged(visible);
}

void RootView::handleWidthChange(int width)
{
    // Until the delay started by the first showEvent has passed, widths are those of a window
    // still being laid out and must not fold the sidebar.
    if (!m_hasCompletedInitialSidebarLayout)
        return;
    if (width < kCollapseBelowWidth && m_sidebarVisible) {
        // Marks the fold as made by the width rule, since only such a fold is undone on widening.
        // A sidebar the user hides in a wide window leaves the flag false and stays hidden.
        m_sidebarWasAutomaticallyCollapsed = true;
        setSidebarVisible(false);
    } else if (width >= kRestoreFromWidth && m_sidebarWasAutomaticallyCollapsed) {
        setSidebarVisible(true);
        // Cleared here as well, because setSidebarVisible returns early when the user had already
        // opened the sidebar in the narrow window.
        m_sidebarWasAutomaticallyCollapsed = false;
    }
}

void RootView::focusSearch()
{
    // A hidden field cannot take the focus, so the sidebar is shown first. The growing number
    // makes a repeated request differ from the one before.
    setSidebarVisible(true);
    ++m_searchFocusRequest;
    m_sidebar->searchField()->setFocusRequest(m_searchFocusRequest);
}

void RootView::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    // Stored before the field is updated: if the field reports the text back through textChanged,
    // the comparison above ends the loop.
    m_searchText = text;
    m_sidebar->searchField()->setText(text);
    Q_EMIT searchTextChanged(text);
    // Typing a search leads to the notes page, but clearing the field or entering only spaces
    // leaves the current tab alone.
    if (currentTab() != AppTab::notes && !text.trimmed().isEmpty())
        selectTab(AppTab::notes);
}

qint64 RootView::notesCreatedToday() const
{
    // The day of the user's calendar and time zone as they are now, so a later change of either counts.
    const QDate today = m_env.clock->now().toDateTime().date();
    // The day runs from its start up to, but not including, the start of the next: a note made
    // exactly at midnight belongs to the new day. Asking for both starts, and not adding 24 hours,
    // keeps days of 23 or 25 hours right.
    const Date start = Date::fromDateTime(today.startOfDay());
    const Date end = Date::fromDateTime(today.addDays(1).startOfDay());
    qint64 count = 0;
    m_env.noteStore->forEachReviewableNote([&](const NoteRecord& note) {
        // Relies on forEachReviewableNote visiting only notes that have a creation date.
        if (!note.isTutorialDemo && *note.createdAt >= start && *note.createdAt < end)
            ++count;
    });
    return count;
}

// Tabs without a case get 0, which draws no badge. The clipboard's number is not known here;
// sidebarRows puts it in afterwards.
qint64 RootView::sidebarBadgeCount(AppTab tab, qint64 notesCreatedToday) const
{
    switch (tab) {
    case AppTab::today:
        return notesCreatedToday;
    case AppTab::notes:
        return m_env.noteStore->visibleNoteCount();
    case AppTab::reminders:
        return m_env.appModel ? m_env.appModel->allReminders().size() : 0;
    default:
        return 0;
    }
}

void RootView::scheduleDayChangeRefresh()
{
    // The "today" badge counts a calendar day: recount when the next one starts.
    const QDateTime now = m_env.clock->now().toDateTime();
    // secsTo drops fractions, so the added second keeps the timer from firing just before
    // midnight. At 23:59:29.4 the 30.6 seconds left become 30; with one more it fires at
    // 00:00:00.4 instead of 23:59:59.4.
    const double seconds = std::max(1.0, now.secsTo(now.date().addDays(1).startOfDay()) + 1.0);
    m_dayChangeTimer.cancel();
    m_dayChangeTimer = m_env.clock->schedule(seconds, this, [this] {
        refreshSidebar();
        // The timer fires once, so each run sets up the next day's.
        scheduleDayChangeRefresh();
    });
}

QList<SidebarRow> RootView::sidebarRows() const
{
    const qint64 today = notesCreatedToday();
    const QList<DailyTopicCollection> all = collections();
    QList<SidebarRow> rows;
    auto tabRow = [&](AppTab tab) {
        SidebarRow row{false, title(tab), symbol(tab), std::nullopt, sidebarBadgeCount(tab, today), rawValue(tab)};
        if (tab == AppTab::clipboard)
            row.badge = m_env.counts->stationItemCount();
        rows.append(row);
    };
    for (AppTab tab : {AppTab::today, AppTab::notes, AppTab::graph, AppTab::memory})
        tabRow(tab);
    // Headers have an empty tag and are left out when a tag is looked up.
    rows.append({true, L(QStringLiteral("工具")), {}, std::nullopt, 0, {}});
    for (AppTab tab : {AppTab::schedule, AppTab::reminders, AppTab::clipboard, AppTab::recentlyDeleted})
        tabRow(tab);
    rows.append({true, L(QStringLiteral("合集")), {}, std::nullopt, 0, {}});
    rows.append({false, L(QStringLiteral("全部合集")), QStringLiteral("square.grid.2x2"), std::nullopt, all.size(),
                 rawValue(AppTab::collections)});

    RecentCollectionInputs inputs;
    // While the collections tab is shown this holds the order fixed by recordCollectionVisit;
    // otherwise it is empty.
    inputs.displayedIDs = m_displayedRecentCollectionIDs;
    inputs.viewDates = decodeCollectionViewDates(
        m_env.defaults->dataValue(QString::fromLatin1(kRecentCollectionViewDatesKey)).value_or(QByteArray()));
    inputs.legacyIDs = m_env.defaults->stringValue(QString::fromLatin1(kRecentCollectionIDsKey)).value_or(QString());
    const ColorScheme scheme = colorSchemeOf(this);
    for (const auto& collection : recentCollections(all, inputs)) {
        rows.append({false, collection.title, QStringLiteral("folder.fill"),
                     collectionTint(collectionPosition(collection.id, all), scheme), collection.noteIDs.size(),
                     QString::fromLatin1(kCollectionSelectionPrefix) + collection.id});
    }
    return rows;
}

void RootView::refreshSidebar()
{
    m_sidebar->setRows(sidebarRows());
}

void RootView::recordCollectionVisit()
{
    if (currentTab() != AppTab::collections) {
        // Leaving the collections tab gives up the fixed order, so the next visit starts from the
        // newest dates.
        m_displayedRecentCollectionIDs.reset();
        return;
    }
    // The order is captured before the new view date is stored below. Opening the third recent
    // collection therefore does not make its row jump to the top while the user is still among the
    // collections.
    if (!m_displayedRecentCollectionIDs) {
        RecentCollectionInputs inputs;
        inputs.viewDates = decodeCollectionViewDates(
            m_env.defaults->dataValue(QString::fromLatin1(kRecentCollectionViewDatesKey)).value_or(QByteArray()));
        inputs.legacyIDs =
            m_env.defaults->stringValue(QString::fromLatin1(kRecentCollectionIDsKey)).value_or(QString());
        QStringList ids;
        for (const auto& collection : recentCollections(collections(), inputs))
            ids.append(collection.id);
        // An empty list is not kept, so that collections that load later can still be captured.
        if (!ids.isEmpty())
            m_displayedRecentCollectionIDs = ids;
    }
    if (const auto id = selectedCollectionID(m_selection)) {
        const QString key = QString::fromLatin1(kRecentCollectionViewDatesKey);
        const auto dates = recordCollectionView(
            decodeCollectionViewDates(m_env.defaults->dataValue(key).value_or(QByteArray())), *id, m_env.clock->now());
        m_env.defaults->setValue(key, encodeCollectionViewDates(dates));
    }
}

// ---- Lifecycle ---------------------------------------------------------------------------------------

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const bool first = !m_shownOnce;
    if (first) {
        m_shownOnce = true;
        AppLanguage::save(m_env.defaults->stringValue(QString::fromLatin1(SettingKeys::appLanguage))
                              .value_or(QStringLiteral("system")));
        // Counts a collection restored at start as visited, which the constructor's initial pass
        // left out; the refresh after it shows the result.
        recordCollectionVisit();
        refreshSidebar();
        updateForegroundServices(m_active);
        restartUpdateTrigger();
    }
    // Runs at every show, so a sidebar hidden earlier comes back with the window.
    setSidebarVisible(true);
    consumePendingTab();
    if (first) {
        m_initialLayoutTimer = m_env.clock->schedule(kInitialLayoutDelay, this,
                                                     [this] { m_hasCompletedInitialSidebarLayout = true; });
    }
}

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    handleWidthChange(width());
}

void RootView::handleLanguageChange()
{
    const QString raw =
        m_env.defaults->stringValue(QString::fromLatin1(SettingKeys::appLanguage)).value_or(QStringLiteral("system"));
    // Has to come first, because the labels, rows and title below are looked up in the language
    // that is current at that moment.
    AppLanguage::save(raw);
    setLocale(AppLanguage::current().locale());
    m_sidebar->retranslate();
    // The sidebar's own widgets (the profile entry) relabel themselves on the event.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(m_sidebar, &change);
    refreshSidebar();
    refreshTitle();
    // Pages take their texts when they are built, so the current one is built anew, as a tab switch would;
    // the settings page relabels itself and keeps its place.
    if (currentTab() != AppTab::settings || qobject_cast<PlaceholderPage*>(m_page.data())) {
        // The tab has not changed, so without an empty key the rebuild would stop at its
        // comparison.
        m_pageKey.clear();
        rebuildPageIfNeeded();
    }
    Q_EMIT languageChanged();
}

void RootView::setScenePhaseActive(bool active)
{
    if (active == m_active)
        return;
    // Set before the calls below, since restartUpdateTrigger reads it: becoming active starts a
    // new wait, becoming inactive only cancels the old one.
    m_active = active;
    if (m_env.appModel)
        m_env.appModel->setApplicationActive(active);
    updateForegroundServices(active);
    handleScenePhaseChange(active);
    restartUpdateTrigger();
}

void RootView::updateForegroundServices(bool active)
{
    m_env.foreground->setAgentAccessForegroundActive(active);
    m_env.foreground->setProfileSyncForegroundActive(active);
}

void RootView::handleScenePhaseChange(bool active)
{
    if (!active)
        return;
    NoteStore& store = *m_env.noteStore;
    // Purging deletes notes, so it waits until the store vouches for what it has loaded. The next
    // expiry is scheduled after the purge, for what is left in the trash.
    if (store.hasTrustedNotes()) {
        store.purgeExpiredTrash(true, m_env.clock->now());
        store.scheduleTrashExpiration();
    }
    consumePendingTab();
    m_env.startActivationRefresh();
}

UserDefaults& RootView::groupDefaults() const
{
    // The function can return null when there is no shared group; the app's own defaults then take
    // its place, for reading and removing alike.
    UserDefaults* group = m_env.groupDefaults ? m_env.groupDefaults() : nullptr;
    return group ? *group : *m_env.defaults;
}

void RootView::consumePendingTab()
{
    UserDefaults& defaults = groupDefaults();
    const QString key = QString::fromLatin1(kPendingTabKey);
    const auto raw = defaults.stringValue(key);
    if (!raw)
        return;
    const auto tab = appTabFromRawValue(*raw);
    if (!tab)
        return;
    // The value is removed once it has been used, so the next activation does not jump to the same
    // tab again.
    selectTab(*tab);
    defaults.removeValue(key);
}

void RootView::handleMemoryReviewNavigationRequested()
{
    // Today is the fallback: a pending tab, if one is stored, is applied right after and wins.
    selectTab(AppTab::today);
    consumePendingTab();
}

void RootView::followReviewNotifications(NotificationService& service, std::function<void()> bringForward)
{
    connect(&service, &NotificationService::memoryReviewNavigationRequested, this,
            [this, bringForward = std::move(bringForward)] {
                if (bringForward)
                    bringForward();
                handleMemoryReviewNavigationRequested();
            });
}

void RootView::openEventStoreItem(EventEntityType type, const QString& itemId)
{
    // Anything that is not a reminder opens the schedule.
    selectTab(type == EventEntityType::reminder ? AppTab::reminders : AppTab::schedule);
    if (itemId.isEmpty())
        return;
    // A turn later: the window's first page is built a turn after the window.
    QMetaObject::invokeMethod(this, [this, itemId] {
        // ItemOpeningPage is not a QObject, so qobject_cast cannot find it; a page without this
        // interface ignores the request. Queued calls run in the order they were posted, so a
        // first page still pending from the constructor is built before this.
        if (auto* opening = dynamic_cast<ItemOpeningPage*>(m_page.data()))
            opening->openItem(itemId);
    }, Qt::QueuedConnection);
}

void RootView::followAlarms(AlarmNotifier& alarms, std::function<void()> bringForward)
{
    connect(&alarms, &AlarmNotifier::openRequested, this,
            [this, bringForward = std::move(bringForward)](EventEntityType type, const QString& itemId) {
                if (bringForward)
                    bringForward();
                openEventStoreItem(type, itemId);
            });
}

// ---- Links -------------------------------------------------------------------------------------------

void RootView::handleOpenURL(const QString& raw)
{
    using Kind = AppLinkAction::Kind;
    const AppLinkAction action = routeAppLink(raw);
    switch (action.kind) {
    case Kind::ignore:
    // Recognised by the router, but it changes nothing in this window.
    case Kind::mergeGame:
        return;
    case Kind::openNote:
        selectTab(AppTab::notes);
        m_env.noteStore->requestOpenNote(action.noteID, NoteOpenOrigin::notes);
        return;
    case Kind::openNotes:
        selectTab(AppTab::notes);
        return;
    case Kind::stopVoice:
        selectTab(AppTab::notes);
        // Stopping needs no confirmation, unlike starting, which goes through
        // askToStartVoiceRecording.
        m_env.capture->stopVoiceRecording();
        return;
    case Kind::capture:
        handleCaptureLink(action);
        return;
    }
}

void RootView::handleCaptureLink(const AppLinkAction& action)
{
    selectTab(AppTab::notes);
    UserDefaults& defaults = groupDefaults();
    // A leftover pending tab would pull the window away from the notes page at the next
    // activation.
    defaults.removeValue(QString::fromLatin1(kPendingTabKey));
    defaults.removeValue(QString::fromLatin1(kPendingCaptureFocusKey));
    if (action.captureText) {
        bool cut = false;
        // Long text is shortened, not refused, and the toast names the limit. The same shortened
        // text goes to the app model and to the floating panel, before the panel is shown.
        const QString text = capLinkText(*action.captureText, kMaxLinkTextLength, &cut);
        if (cut)
            m_env.toasts->show(fillPlaceholders(L(QStringLiteral("链接里的文字太长，只保留了前 %lld 个字符。")),
                                                {locale().toString(kMaxLinkTextLength)}));
        if (m_env.appModel)
            m_env.appModel->setCaptureText(text);
        m_env.capture->setFloatingDraftText(text);
    }
    if (action.showsPanel)
        m_env.capture->showFloatingPanel(m_env.cursorPosition());
    if (action.startsVoice)
        askToStartVoiceRecording();
}

// While one question is open, a further link that asks for recording is dropped, so questions do
// not pile up.
void RootView::askToStartVoiceRecording()
{
    // A link can come from any web page: the microphone starts only when the user says so here.
    if (m_voiceConfirmation)
        return;
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("voiceConfirmation"));
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(L(QStringLiteral("开始录音？")));
    box->setText(L(QStringLiteral("开始录音？")));
    QPushButton* start = box->addButton(L(QStringLiteral("开始录音")), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    // Return and Escape both land on cancel, so a stray key press does not start the microphone.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The open dialog does not keep the services alive; if they are gone when it closes, nothing
    // is started.
    const std::weak_ptr<CaptureServices> capture = m_env.capture;
    connect(box, &QMessageBox::finished, this, [box, start, capture] {
        if (box->clickedButton() == start)
            if (const auto services = capture.lock())
                services->startVoiceRecording();
    });
    m_voiceConfirmation = box;
    box->open();
}

// ---- Update prompt -----------------------------------------------------------------------------------

void RootView::restartUpdateTrigger()
{
    m_updateTrigger.cancel();
    // A cancelled token stays cancelled, so each wait needs a new one. Leaving the window and
    // coming back starts the full delay again.
    m_updateTrigger = CancellationToken();
    if (!m_active)
        return;
    detach(runUpdateTrigger(this, m_env.updates, *m_env.clock, m_updateTrigger));
}

// Everything but the clock is passed by value, because the coroutine can outlive the view: the
// copies live in its frame and the shared pointer keeps the service alive. The clock has to
// outlive the wait.
QCoro::Task<void> RootView::runUpdateTrigger(QPointer<RootView> view, std::shared_ptr<AppUpdateService> updates,
                                             Clock& clock, CancellationToken token)
{
    auto wait = clock.sleep(kUpdateCheckDelay, token);
    const bool waited = co_await std::move(wait);
    if (!waited || !view || token.isCancelled())
        co_return;
    auto check = updates->checkForUpdate(false);
    const AppUpdateService::CheckResult result = co_await std::move(check);
    if (result.kind != AppUpdateService::CheckResultKind::available || !result.update)
        co_return;
    // The check may take long, so the state is tested again after it: the view can be destroyed,
    // the token cancelled or the window inactive by now.
    if (!view || token.isCancelled() || !view->m_active)
        co_return;
    // Only an important update that was not reminded of before raises an alert, and only while no
    // other prompt is set.
    if (updates->prompt() || updates->hasRemindedVersion(*result.update) || !result.update->important)
        co_return;
    // Leads to showUpdateAlertIfNeeded through promptChanged.
    updates->setPrompt(result.update);
}

void RootView::dismissUpdatePrompt()
{
    const auto prompt = m_env.updates->prompt();
    // Also the way out when the alert was closed because the prompt had been cleared already;
    // nothing is then marked as reminded.
    if (!prompt)
        return;
    m_env.updates->markReminded(*prompt);
    m_env.updates->setPrompt(std::nullopt);
}

void RootView::showUpdateAlertIfNeeded()
{
    const auto prompt = m_env.updates->prompt();
    if (!prompt) {
        if (m_updateAlert)
            m_updateAlert->close();
        return;
    }
    // An open alert stays as it is; a newer prompt neither replaces its text nor opens a second
    // one.
    if (m_updateAlert)
        return;
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("updateAlert"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(L(QStringLiteral("发现新版本")));
    // One plain-text label: the version comes from the update source.
    box->setText(L(QStringLiteral("发现新版本")) + QStringLiteral("\n\n")
                 + fillPlaceholders(L(QStringLiteral("文珞 %@ 已可更新。")), {prompt->version}));
    QPushButton* now = box->addButton(L(QStringLiteral("立即更新")), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(L(QStringLiteral("稍后")), QMessageBox::RejectRole);
    box->setEscapeButton(later);
    // Dismissing clears the prompt before the link is opened, so the handler works on its own
    // copy.
    const AppUpdate update = *prompt;
    // Every way of closing the alert counts as having been reminded.
    connect(box, &QMessageBox::finished, this, [this, box, now, update] {
        const bool openNow = box->clickedButton() == now;
        dismissUpdatePrompt();
        if (openNow)
            openExternalUrl(update.destination);
    });
    m_updateAlert = box;
    // Returns at once without blocking the event loop; the answer arrives through the finished
    // handler.
    box->open();
}

} // namespace pinwharf
