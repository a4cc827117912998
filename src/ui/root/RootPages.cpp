/*
 * Keeps a table of page builders by tab, and a separate builder for an opened collection, and
 * turns a navigation context into a widget. Builders have to be registered before the page that
 * needs them is built. A missing builder, or one that returns null, leads to a placeholder with
 * the title, so the caller gets a widget either way.
 */
#include "ui/root/RootPages.h"

#include "ui/design/DesignSystem.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>

namespace pinwharf {

namespace {

// Created on first call, so a registration that runs during static initialisation of another
// source file still finds a constructed table.
QHash<int, RootPageBuilder>& builders()
{
    static QHash<int, RootPageBuilder> table;
    return table;
}

RootPageBuilder& collectionDetailBuilder()
{
    static RootPageBuilder builder;
    return builder;
}

} // namespace

void registerRootPage(AppTab tab, RootPageBuilder builder)
{
    builders().insert(static_cast<int>(tab), std::move(builder));
}

void registerCollectionDetailPage(RootPageBuilder builder)
{
    collectionDetailBuilder() = std::move(builder);
}

QWidget* buildRootPage(const RootPageContext& context)
{
    // An open collection never falls through to the builder of the collections tab.
    if (context.tab == AppTab::collections && context.collection) {
        if (const auto& builder = collectionDetailBuilder())
            if (QWidget* page = builder(context))
                return page;
        return new PlaceholderPage(context.collection->title);
    }
    const auto it = builders().constFind(static_cast<int>(context.tab));
    if (it != builders().constEnd() && *it)
        if (QWidget* page = (*it)(context))
            return page;
    return new PlaceholderPage(title(context.tab));
}

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("placeholderPage"));
    setAccessibleName(title);
}

void PlaceholderPage::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void PlaceholderPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(designFont(TextStyle::title2, QFont::DemiBold));
    p.setPen(m_textColor.value_or(schemeColors(this).secondary));
    p.drawText(rect(), Qt::AlignCenter, m_title);
}

} // namespace pinwharf
