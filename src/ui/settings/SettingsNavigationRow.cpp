/*
 * Turns a whole settings row into one flat button with its content on the left and a chevron on
 * the right. The button takes its size from the layout and its accessible name from the label in
 * the content, and it paints only the pressed tint and the keyboard focus ring.
 */
#include "ui/settings/SettingsNavigationRow.h"

#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/settings/SettingsRowLabel.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

namespace pinwharf {

namespace {

/// "chevron.right" at the caption size, in the chevron colour of the window's scheme.
class SettingsChevron : public QWidget {
public:
    static constexpr int kSize = 11;
    explicit SettingsChevron(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("settingsChevron"));
        setFixedSize(kSize, kSize);
        hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QPixmap pixmap = symbolPixmap(QStringLiteral("chevron.right"), kSize,
                                            settingsChevronColor(colorSchemeOf(window())), devicePixelRatioF());
        QPainter(this).drawPixmap(0, 0, pixmap);
    }
};

} // namespace

SettingsNavigationRow::SettingsNavigationRow(QWidget* content, QWidget* parent)
    : QAbstractButton(parent), m_content(content), m_chevron(new SettingsChevron(this))
{
    // Focus comes by Tab but not by a click.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    m_content->setParent(this);
    // Clicks on the label belong to the row.
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_content, 1);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);

    auto* label = qobject_cast<SettingsRowLabel*>(m_content);
    // findChild searches only below the content, hence the separate cast for a content that is
    // itself the label. The label must already exist here, because a later one would not name the
    // button.
    if (!label)
        label = m_content->findChild<SettingsRowLabel*>();
    if (label) {
        const auto name = [this, label] { setAccessibleName(label->title()); };
        connect(label, &SettingsRowLabel::textChanged, this, name);
        name();
    }
}

// These four answers come from the layout, so content whose height depends on its width can make
// the row taller.
QSize SettingsNavigationRow::sizeHint() const { return layout()->sizeHint(); }
QSize SettingsNavigationRow::minimumSizeHint() const { return layout()->minimumSize(); }
bool SettingsNavigationRow::hasHeightForWidth() const { return layout()->hasHeightForWidth(); }
int SettingsNavigationRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void SettingsNavigationRow::paintEvent(QPaintEvent*)
{
    // Flat: only the pressed and focused states show.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.fillRect(rect(), withOpacity(schemeColors(colorSchemeOf(window())).primary, 0.05));
    if (hasFocus() && m_keyboardFocus) {
        painter.setPen(QPen(withOpacity(AppColor::appAccent(), 0.55), 2));
        // A pen 2 wide reaches 1 to each side of its path, so an inset of 1 keeps the whole ring
        // inside the row.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void SettingsNavigationRow::focusInEvent(QFocusEvent* event)
{
    // hasFocus does not tell how the focus came, so the reason is remembered here for paintEvent.
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void SettingsNavigationRow::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace pinwharf
