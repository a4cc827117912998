#pragma once

#include "ui/root/AppTab.h"
#include "ui/root/RootNavigation.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace pinwharf {

class RootView;

/// What a page gets when the window builds it.
struct RootPageContext {
    RootView& root;
    AppTab tab;
    /// The open collection (collections tab only).
    std::optional<DailyTopicCollection> collection;
    /// The page's own area in the window toolbar (it has a QHBoxLayout: add widgets to it); emptied before every
    /// page change.
    QWidget* toolbarArea = nullptr;
};

/// Builds the page of a tab; the window owns the widget it returns.
using RootPageBuilder = std::function<QWidget*(const RootPageContext&)>;

/// Pages register their builder once (before the window builds them). A tab without one gets a placeholder.
/// `collectionDetail`: the page of one open collection, kept apart from the collection library.
void registerRootPage(AppTab tab, RootPageBuilder builder);
void registerCollectionDetailPage(RootPageBuilder builder);
[[nodiscard]] QWidget* buildRootPage(const RootPageContext& context);

/// A page that opens one of its items when asked from outside the page (a tapped alert): a reminder, an event.
class ItemOpeningPage {
public:
    virtual ~ItemOpeningPage() = default;
    /// `itemId`: the item's id in the event store.
    virtual void openItem(const QString& itemId) = 0;
};

/// The page of a tab without a builder, or whose builder gave none: the page's title, centred.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
    [[nodiscard]] QString title() const { return m_title; }
    /// For a page drawn on a dark background of its own (the star map's night); default the scheme's
    /// secondary text colour.
    void setTextColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::optional<QColor> m_textColor;
};

} // namespace pinwharf
