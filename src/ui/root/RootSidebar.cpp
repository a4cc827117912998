/*
 * Builds the sidebar column and turns row data into list items that a delegate paints. Rows come
 * in through setRows, which refills the list and marks the remembered tag again; a click or a
 * keyboard move goes out as rowChosen with the tag of that row. While the code itself changes the
 * list, m_applying mutes the current-item signal, so that filling or marking is not taken for a
 * choice. The update button is created and deleted as updates come and go.
 */
#include "ui/root/RootSidebar.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/UpdateButton.h"
#include "ui/design/PageBackground.h"
#include "ui/root/SidebarSearchField.h"

#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

// Item data that setRows writes and the delegate reads. Starting at UserRole keeps clear of Qt's
// own roles, of which DisplayRole carries the title.
enum Role { TagRole = Qt::UserRole, BadgeRole, SymbolRole, TintRole, HeaderRole };

class SidebarRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return {200, index.data(HeaderRole).toBool() ? 30 : 32};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QWidget* view = option.widget;
        const auto& colors = schemeColors(view);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The highlight is inset by 1 above and below, so a 32-pixel row gets a 30-pixel fill and
        // neighbouring fills stay 2 pixels apart.
        const QRectF r = QRectF(option.rect).adjusted(8, 1, -8, -1);
        if (index.data(HeaderRole).toBool()) {
            p->setFont(designFont(TextStyle::caption, QFont::DemiBold));
            p->setPen(colors.tertiary);
            p->drawText(r.adjusted(6, 8, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
            p->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            p->fillPath(roundedRectPath(r, 6), withOpacity(AppColor::appAccent(), 0.18));
        else if (option.state & QStyle::State_MouseOver)
            p->fillPath(roundedRectPath(r, 6), withOpacity(colors.primary, 0.05));

        // setRows stores no tint for a row without one, so an invalid variant means the primary
        // colour.
        const QVariant tint = index.data(TintRole);
        const QColor iconColor = tint.isValid() ? tint.value<QColor>() : colors.primary;
        const QRectF iconFrame(r.left() + 6, r.top(), 20, r.height());
        const QPixmap icon = symbolPixmap(index.data(SymbolRole).toString(), 16, iconColor, p->device()->devicePixelRatioF());
        if (!icon.isNull())
            p->drawPixmap(QPointF(iconFrame.center().x() - 8, iconFrame.center().y() - 8), icon);

        const qint64 badge = index.data(BadgeRole).toLongLong();
        // In a row 228 wide, r runs from 8 to 220 and the icon from 14 to 34, so the title spans
        // 42 to 214. A badge 14 wide is drawn from 198 to 212 and pulls the title's right edge
        // back to 190, 8 pixels before the number.
        QRectF textRect(iconFrame.right() + 8, r.top(), r.right() - iconFrame.right() - 14, r.height());
        if (badge > 0) {
            const QString badgeText = QString::number(badge);
            p->setFont(designFont(TextStyle::footnote));
            const qreal w = p->fontMetrics().horizontalAdvance(badgeText);
            p->setPen(colors.secondary);
            p->drawText(QRectF(r.right() - w - 8, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, badgeText);
            textRect.setRight(r.right() - w - 16);
        }
        p->setFont(designFont(TextStyle::body));
        p->setPen(colors.primary);
        // Elided only now, because the badge may have narrowed the rectangle and the width must be
        // measured in the body font.
        const QString title = p->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                          int(textRect.width()));
        p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);
        p->restore();
    }
};

} // namespace

SidebarSettingsButton::SidebarSettingsButton(QWidget* parent)
    : PressScaleButton(parent)
{
    setObjectName(QStringLiteral("settingsButton"));
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    retranslate();
}

void SidebarSettingsButton::retranslate()
{
    setToolTip(plainTextToolTip(L(QStringLiteral("设置"))));
    setAccessibleName(L(QStringLiteral("设置")));
}

void SidebarSettingsButton::setSelectedPage(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The accent fill says nothing to a screen reader, so the state is given as a description too.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void SidebarSettingsButton::paintLabel(QPainter& p, const QRectF& rect)
{
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected)
        p.fillPath(roundedRectPath(rect, 6), AppColor::appAccent());
    const QColor color = m_selected ? QColor(Qt::white) : schemeColors(this).secondary;
    const QPixmap icon = symbolPixmap(QStringLiteral("gearshape"), 16, color, devicePixelRatioF());
    p.drawPixmap(QPointF(rect.center().x() - 8, rect.center().y() - 8), icon);
}

// `profileView` may come without a parent: adding the bottom row to the column makes it a child of
// the sidebar, which then owns it.
RootSidebar::RootSidebar(QWidget* profileView, QWidget* parent)
    : QWidget(parent)
    , m_search(new SidebarSearchField(this))
    , m_list(new QListWidget(this))
    , m_profile(profileView)
    , m_settings(new SidebarSettingsButton(this))
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(220);
    setMaximumWidth(260);
    auto* background = new WharfSidebarBackground(this);
    // The search field, list and settings button are created earlier, in the initialiser list, so
    // a newer sibling would cover them unless lowered.
    background->lower();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* searchBox = new QVBoxLayout;
    searchBox->setContentsMargins(10, 6, 10, 8);
    searchBox->addWidget(m_search);
    column->addLayout(searchBox);

    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The sidebar background shows through. (A style sheet would do it too, but it turns the list's
    // palette transparent, which reads as a dark scheme to the row painter.)
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setItemDelegate(new SidebarRowDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_list, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    column->addSpacing(6);
    m_bottomRow = new QHBoxLayout;
    m_bottomRow->setContentsMargins(9, 0, 9, 6);
    m_bottomRow->setSpacing(4);
    m_bottomRow->addWidget(m_profile, 1);
    m_bottomRow->addWidget(m_settings, 0, Qt::AlignVCenter);
    column->addLayout(m_bottomRow);

    background->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_background = background;
    // Reports a click on the current row as well, for which currentItemChanged stays silent. A
    // click on another row can raise both signals; RootView ignores the second because its
    // selection already matches.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item && !item->data(HeaderRole).toBool())
            Q_EMIT rowChosen(item->data(TagRole).toString());
    });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (m_applying || !item || item->data(HeaderRole).toBool())
            return;
        Q_EMIT rowChosen(item->data(TagRole).toString());
    });
}

void RootSidebar::setRows(const QList<SidebarRow>& rows)
{
    // Refreshes come often and mostly change nothing; stopping here keeps the items and the scroll
    // position.
    if (rows == m_rows)
        return;
    m_rows = rows;
    // Clearing and filling can move the current item, which would otherwise be reported as a
    // choice and navigate away.
    m_applying = true;
    m_list->clear();
    for (const auto& row : rows) {
        auto* item = new QListWidgetItem(row.title, m_list);
        item->setData(TagRole, row.tag);
        item->setData(BadgeRole, row.badge);
        item->setData(SymbolRole, row.symbol);
        item->setData(HeaderRole, row.isHeader);
        if (row.tint)
            item->setData(TintRole, *row.tint);
        if (row.isHeader)
            item->setFlags(Qt::NoItemFlags);
        item->setToolTip(row.isHeader ? QString() : plainTextToolTip(row.title));
    }
    m_applying = false;
    // Clearing lost the mark, so it is set again from the remembered tag. This comes after the
    // guarded part because setSelectedTag resets m_applying itself when it ends; called in the
    // middle, it would lift the guard too early.
    setSelectedTag(m_selectedTag);
}

// The tag is kept even when no row has it, so a row that arrives with a later setRows is marked
// then.
void RootSidebar::setSelectedTag(const QString& tag)
{
    m_selectedTag = tag;
    m_applying = true;
    QListWidgetItem* match = nullptr;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (!item->data(HeaderRole).toBool() && item->data(TagRole).toString() == tag) {
            match = item;
            break;
        }
    }
    if (match)
        m_list->setCurrentItem(match);
    else {
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
    }
    m_applying = false;
}

// Reads the list and not m_selectedTag: for a remembered tag without a row the result is empty.
QString RootSidebar::selectedTag() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item && item->isSelected() ? item->data(TagRole).toString() : QString();
}

void RootSidebar::setAvailableUpdate(const std::optional<AppUpdate>& update)
{
    if (!update) {
        // The QPointer becomes null with the deletion, so the next update creates a new button;
        // with no button this does nothing.
        delete m_update;
        return;
    }
    if (m_update) {
        m_update->setAppUpdate(*update);
        return;
    }
    m_update = new UpdateButton(*update, this);
    // Takes the place of the settings button and pushes it right: with profile at 0 and settings
    // at 1, the update button goes in at 1 and settings moves to 2.
    m_bottomRow->insertWidget(m_bottomRow->indexOf(m_settings), m_update, 0, Qt::AlignVCenter);
}

void RootSidebar::retranslate()
{
    m_search->retranslate();
    m_settings->retranslate();
}

void RootSidebar::resizeEvent(QResizeEvent* event)
{
    // The background is in no layout, so it has to be sized by hand.
    m_background->setGeometry(rect());
    QWidget::resizeEvent(event);
}

QList<QWidget*> RootSidebar::bottomBarItems() const
{
    QList<QWidget*> items;
    for (int i = 0; i < m_bottomRow->count(); ++i)
        if (QWidget* w = m_bottomRow->itemAt(i)->widget())
            items.append(w);
    return items;
}

} // namespace pinwharf
