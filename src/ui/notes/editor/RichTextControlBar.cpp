/*
 * Builds a row of formatting controls from a static table and turns each click or menu choice into
 * one RichTextFormatAction for the callback given at construction. The constructor walks the table
 * once, in order, creating a menu button, plain buttons and hairline dividers, so table order is
 * the order on screen. Button clicks and menu choices both pass through one small lambda that
 * checks the enabled state before calling out. The bar applies no formatting and keeps no bold or
 * italic state, so its buttons look the same whatever the text is. Both button classes paint only
 * their symbol, through a shared colour rule.
 */
#include "ui/notes/editor/RichTextControlBar.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/editor/EditorSymbols.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>

namespace pinwharf {
namespace {

// The symbol's colour: primary, dimmed while pressed or disabled.
QColor symbolColor(const QWidget* widget, bool pressed)
{
    QColor color = schemeColors(widget).primary;
    // Disabled is tested before pressed, so a button that is disabled while held down draws at
    // 0.3, not 0.5.
    if (!widget->isEnabled())
        return withOpacity(color, 0.3);
    return pressed ? withOpacity(color, 0.5) : color;
}

// A hairline in the scheme's separator colour.
class FormatBarDivider : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), schemeColors(this).quaternary);
    }
};

void describe(QWidget* widget, const QString& label)
{
    widget->setToolTip(plainTextToolTip(label));
    widget->setAccessibleName(label);
}

} // namespace

FormatBarButton::FormatBarButton(QString symbol, QString label, int side, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_side(side)
{
    // The text is never drawn, because paintEvent below replaces the whole drawing; the user meets
    // the label as tool tip and accessible name.
    setText(label);
    describe(this, label);
    // Without a focus policy a click leaves the keyboard focus where it was, so typing can go on
    // after a format is applied.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(side, side);
}

QSize FormatBarButton::sizeHint() const { return {m_side, m_side}; }

void FormatBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintEditorSymbol(painter, m_symbol, rect(), symbolColor(this, isDown()), RichTextControlBar::kIconPointSize);
}

FormatBarMenuButton::FormatBarMenuButton(QString symbol, QString label, int side, QWidget* parent)
    : QToolButton(parent), m_symbol(std::move(symbol)), m_side(side)
{
    setText(label);
    describe(this, label);
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    // InstantPopup opens the menu on press, with no delay and no default action of the button's
    // own; actions come only from the menu's entries.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFixedSize(side, side);
}

QSize FormatBarMenuButton::sizeHint() const { return {m_side, m_side}; }

void FormatBarMenuButton::paintEvent(QPaintEvent*)
{
    // Only the symbol: no bezel and no menu arrow.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintEditorSymbol(painter, m_symbol, rect(), symbolColor(this, isDown()), RichTextControlBar::kIconPointSize);
}

// Each K::button row must carry an action, since the constructor dereferences it unchecked; menu
// and divider rows leave it empty. The table may hold one menu row at most, because the bar keeps
// a single menu pointer. Labels are stored as written and pass through L() only when a bar is
// built.
const std::vector<RichTextControlBar::Control>& RichTextControlBar::controls()
{
    using K = Control::Kind;
    using A = RichTextFormatAction;
    static const std::vector<Control> table{
        {K::menu, QStringLiteral("textformat"), QStringLiteral("段落样式"), std::nullopt},
        {K::button, QStringLiteral("textformat.size.smaller"), QStringLiteral("缩小文字"), A::decreaseFontSize},
        {K::button, QStringLiteral("textformat.size.larger"), QStringLiteral("放大文字"), A::increaseFontSize},
        {K::divider, {}, {}, std::nullopt},
        {K::button, QStringLiteral("bold"), QStringLiteral("加粗"), A::bold},
        {K::button, QStringLiteral("italic"), QStringLiteral("斜体"), A::italic},
        {K::button, QStringLiteral("underline"), QStringLiteral("下划线"), A::underline},
        {K::divider, {}, {}, std::nullopt},
        {K::button, QStringLiteral("list.bullet"), QStringLiteral("项目符号"), A::bulletList},
        {K::button, QStringLiteral("list.number"), QStringLiteral("编号列表"), A::numberedList},
        {K::button, QStringLiteral("checklist"), QStringLiteral("清单"), A::checklist},
    };
    return table;
}

const std::vector<RichTextControlBar::MenuItem>& RichTextControlBar::paragraphStyleItems()
{
    static const std::vector<MenuItem> items{
        {QStringLiteral("标题"), RichTextFormatAction::title},
        {QStringLiteral("正文"), RichTextFormatAction::body},
        {QStringLiteral("引用"), RichTextFormatAction::quote},
    };
    return items;
}

RichTextControlBar::RichTextControlBar(std::function<void(RichTextFormatAction)> onFormat, int buttonSize,
                                       QWidget* parent)
    : QWidget(parent), m_onFormat(std::move(onFormat)), m_buttonSize(buttonSize)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);
    // The bar always takes exactly its layout's size hint and cannot be stretched. With buttonSize
    // 28 the eleven table rows give 9 × 28 + 2 × 1 = 254 pixels of width, plus ten gaps of
    // kSpacing and kPadding on both sides.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Captures only `this`, and each connection below stores its own copy, so the lambda outlives
    // the constructor. The connections use the bar as context and end with it. An empty callback
    // is allowed: clicks then do nothing.
    auto deliver = [this](RichTextFormatAction action) {
        // Disabled controls deliver nothing, whatever triggered them.
        if (isEnabled() && m_onFormat)
            m_onFormat(action);
    };

    for (const Control& control : controls()) {
        switch (control.kind) {
        case Control::Kind::menu: {
            m_menuButton = new FormatBarMenuButton(control.symbol, L(control.label), buttonSize, this);
            // setMenu() does not take ownership, so the button is made the menu's parent and
            // deletes it.
            m_menu = new QMenu(m_menuButton);
            for (const MenuItem& item : paragraphStyleItems()) {
                QAction* action = m_menu->addAction(L(item.label));
                const RichTextFormatAction formatAction = item.action;
                connect(action, &QAction::triggered, this, [deliver, formatAction] { deliver(formatAction); });
            }
            m_menuButton->setMenu(m_menu);
            layout->addWidget(m_menuButton, 0, Qt::AlignVCenter);
            break;
        }
        case Control::Kind::button: {
            auto* button = new FormatBarButton(control.symbol, L(control.label), buttonSize, this);
            const RichTextFormatAction action = *control.action;
            connect(button, &QAbstractButton::clicked, this, [deliver, action] { deliver(action); });
            // Kept for lookup by button(); the pointers do not own, as the bar is the parent of
            // each button.
            m_buttons.emplace_back(action, button);
            layout->addWidget(button, 0, Qt::AlignVCenter);
            break;
        }
        case Control::Kind::divider: {
            auto* divider = new FormatBarDivider(this);
            // The divider's class is local to this source file, so the object name is how other
            // code can find one.
            divider->setObjectName(QStringLiteral("formatBarDivider"));
            divider->setFixedSize(1, kDividerHeight);
            layout->addWidget(divider, 0, Qt::AlignVCenter);
            break;
        }
        }
    }
}

// Returns null for title, body and quote: they are entries of the paragraph menu and have no
// button of their own.
FormatBarButton* RichTextControlBar::button(RichTextFormatAction action) const
{
    for (const auto& [a, button] : m_buttons)
        if (a == action)
            return button;
    return nullptr;
}

void RichTextControlBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The menu is a window of its own: it does not inherit the disabled state by itself.
    if (event->type() == QEvent::EnabledChange && m_menu)
        for (QAction* action : m_menu->actions())
            action->setEnabled(isEnabled());
}

} // namespace pinwharf
