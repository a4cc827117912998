/*
 * Shows one settings page in a fixed-size modal sheet, with a self-painted button that closes it.
 * The constructor builds the header, asks for the page widget and places it below; the background
 * lies outside the layout and follows the sheet's size through resizeEvent. Texts are set once at
 * construction and again on each LanguageChange event. The button remembers whether focus came
 * from the keyboard, and its painting draws the focus ring from that.
 */
#include "ui/settings/SettingsDetailSheet.h"

#include "platform/AppLanguage.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/PageBackground.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

SettingsDoneButton::SettingsDoneButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("settingsDoneButton"));
    setFont(designFont(TextStyle::body));
    // Focus comes by Tab but not by a click, so clicking the button does not take focus from a
    // field in the page.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setText(L(QStringLiteral("完成")));
}

// The text width plus 14 on either side, at a fixed height: a text 40 wide gives 68 by 26.
QSize SettingsDoneButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 28, 26};
}

void SettingsDoneButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        setText(L(QStringLiteral("完成")));
        // The size hint depends on the text, so the layout has to ask for it again.
        updateGeometry();
    }
}

void SettingsDoneButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(colorSchemeOf(window()));
    // Moved in by half a pixel so that the 1-wide outline is centred inside the widget and not cut
    // at its edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath capsule = capsulePath(frame);
    // Pressed is tested before hovered, since a pressed button usually has the mouse over it too.
    painter.fillPath(capsule, withOpacity(colors.primary, isDown() ? 0.16 : underMouse() ? 0.11 : 0.07));
    painter.setPen(QPen(withOpacity(colors.primary, 0.22), 1));
    painter.drawPath(capsule);
    // The ring needs both: hasFocus alone would also show it for focus that did not come from the
    // keyboard. It sits 1 further in, as its pen is 2 wide.
    if (hasFocus() && m_keyboardFocus) {
        painter.setPen(QPen(withOpacity(AppColor::appAccent(), 0.55), 2));
        painter.drawPath(capsulePath(frame.adjusted(1, 1, -1, -1)));
    }
    painter.setPen(colors.primary);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SettingsDetailSheet::SettingsDetailSheet(SettingsView& view, SettingsDetail detail)
    : QDialog(&view)
    , m_detail(detail)
    , m_background(new PageBackground(this))
    , m_title(new QLabel(this))
    , m_done(new SettingsDoneButton(this))
{
    setObjectName(QStringLiteral("settingsDetailSheet"));
    setWindowModality(Qt::WindowModal);
    // The width is the same for all pages and the height comes from the page table; a fixed size
    // also keeps the user from resizing the sheet.
    setFixedSize(kSettingsSheetWidth, settingsSheetHeight(detail));
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 7);
    header->setSpacing(8);
    m_title->setObjectName(QStringLiteral("settingsSheetTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(designFont(TextStyle::headline));
    markAsHeading(m_title);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_done, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    m_page = buildSettingsDetailPage(view, detail);
    m_page->setParent(this);
    layout->addWidget(m_page, 1);
    // The background shares its parent with the title, button and page, so it must be at the
    // bottom of the stack or it would cover them.
    m_background->lower();

    // Ends the sheet the way Escape does in a QDialog, so both give the same result code.
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::reject);
    retranslate();
}

// The page's raw value is the text key, looked up anew on each call; the label, its accessible
// name and the window title have to change together.
void SettingsDetailSheet::retranslate()
{
    const QString title = L(rawValue(m_detail));
    m_title->setText(title);
    m_title->setAccessibleName(title);
    setWindowTitle(title);
}

void SettingsDetailSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void SettingsDetailSheet::resizeEvent(QResizeEvent* event)
{
    m_background->setGeometry(rect());
    QDialog::resizeEvent(event);
}

void SettingsDoneButton::focusInEvent(QFocusEvent* event)
{
    // The reason is known only during this event, so it is kept for later paints.
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void SettingsDoneButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace pinwharf
