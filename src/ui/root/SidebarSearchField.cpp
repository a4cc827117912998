/*
 * Implements a capsule-shaped search field: a magnifier, a frameless line edit, a clear button and
 * a shortcut hint in one row. The line edit holds the only copy of the text, and its change signal
 * drives both the outgoing signal and the trailing controls. Text, focus, width, placeholder and
 * hint setting all feed one routine that decides which trailing control shows, so a change to any
 * of them has to end there. Colours are applied separately, at construction and on palette
 * changes.
 */
#include "ui/root/SidebarSearchField.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace pinwharf {

SidebarSearchField::SidebarSearchField(QWidget* parent)
    : QWidget(parent)
    , m_glass(new QLabel(this))
    , m_edit(new QLineEdit(this))
    , m_clear(new QToolButton(this))
    , m_hint(new QLabel(QStringLiteral("Ctrl+K"), this))
{
    setObjectName(QStringLiteral("sidebarSearchField"));
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    m_glass->setAccessibleName(QString());
    m_glass->setFixedSize(14, 14);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // Focus changes go to the inner edit rather than to this widget, so they are observed through
    // the filter.
    m_edit->installEventFilter(this);
    m_clear->setAutoRaise(true);
    m_clear->setFixedSize(20, 28);
    m_clear->setCursor(Qt::ArrowCursor);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setFont(designFont(TextStyle::caption, QFont::Medium));
    row->addWidget(m_glass);
    row->addWidget(m_edit, 1);
    row->addWidget(m_clear);
    row->addWidget(m_hint);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        refreshTrailing();
        Q_EMIT textChanged(text);
    });
    // Clearing goes through the edit, so its textChanged signal hides the button and tells
    // listeners about the empty text.
    connect(m_clear, &QToolButton::clicked, m_edit, &QLineEdit::clear);
    retranslate();
    applyColors();
    refreshTrailing();
}

void SidebarSearchField::retranslate()
{
    m_edit->setPlaceholderText(L(m_placeholderKey));
    // A new placeholder has a different width, which can change whether the hint still fits.
    refreshTrailing();
    m_clear->setToolTip(plainTextToolTip(L(QStringLiteral("清除搜索"))));
    m_clear->setAccessibleName(L(QStringLiteral("清除搜索")));
}

QString SidebarSearchField::text() const
{
    return m_edit->text();
}

void SidebarSearchField::setText(const QString& text)
{
    // QLineEdit::setText moves the cursor to the end and drops the selection and undo history, so
    // an equal text is skipped. This also lets a listener write the same text back while the user
    // is typing.
    if (m_edit->text() != text)
        m_edit->setText(text);
}

void SidebarSearchField::setFocusRequest(int request)
{
    // Zero means nothing has been requested yet. The value is not compared with an earlier one, so
    // each call with 1 or more takes the focus.
    if (request >= 1)
        m_edit->setFocus(Qt::ShortcutFocusReason);
}

void SidebarSearchField::setShowsShortcutHint(bool shows)
{
    m_showsHint = shows;
    refreshTrailing();
}

SidebarSearchField* SidebarSearchField::forPageToolbar(QWidget* toolbarArea, const QString& objectName,
                                                       const QString& placeholderKey)
{
    auto* field = new SidebarSearchField(toolbarArea);
    field->setObjectName(objectName);
    field->setPlaceholderKey(placeholderKey);
    field->setShowsShortcutHint(false);
    field->setMinimumWidth(180);
    field->setMaximumWidth(260);
    return field;
}

void SidebarSearchField::setPlaceholderKey(const QString& key)
{
    // The key is kept rather than the translated text, so that retranslate() can look it up again.
    m_placeholderKey = key;
    retranslate();
}

// Returns the field width at which the placeholder is not cut off. With margins of 12, a 14-wide
// magnifier, spacing of 6 and a placeholder 100 wide, that is 24 + 14 + 6 + 100 + 4 = 148; a hint
// 40 wide adds 6 + 40, giving 194.
int SidebarSearchField::wholePlaceholderWidth(bool withHint) const
{
    const auto* row = static_cast<const QHBoxLayout*>(layout());
    const QMargins margins = row->contentsMargins();
    // QLineEdit keeps two pixels of its own on each side of the text.
    int width = margins.left() + margins.right() + m_glass->width() + row->spacing()
        + m_edit->fontMetrics().horizontalAdvance(m_edit->placeholderText()) + 4;
    if (withHint)
        width += row->spacing() + m_hint->sizeHint().width();
    return width;
}

void SidebarSearchField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshTrailing();
}

// The clear button and the hint never show together, since one needs text and the other needs
// none. The hint also requires an unfocused edit and enough width: in a field needing 194, it
// shows at 194 and is hidden at 193.
void SidebarSearchField::refreshTrailing()
{
    const bool hasText = !m_edit->text().isEmpty();
    m_clear->setVisible(hasText);
    // The placeholder comes first: the hint gives way when both do not fit.
    m_hint->setVisible(m_showsHint && !hasText && !m_edit->hasFocus() && width() >= wholePlaceholderWidth(true));
}

void SidebarSearchField::applyColors()
{
    const auto& colors = schemeColors(this);
    const qreal dpr = devicePixelRatioF();
    m_glass->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), 14, colors.secondary, dpr));
    m_clear->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"), colors.secondary));
    // Starting from the label's current palette changes only the text colour and leaves its other
    // roles as they are.
    QPalette hint = m_hint->palette();
    hint.setColor(QPalette::WindowText, colors.secondary);
    m_hint->setPalette(hint);
}

bool SidebarSearchField::eventFilter(QObject* watched, QEvent* event)
{
    // Qt updates the focus widget before sending these events, so hasFocus() already gives the new
    // state here. The event is passed on, because the edit still has to handle it.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refreshTrailing();
    return QWidget::eventFilter(watched, event);
}

void SidebarSearchField::changeEvent(QEvent* event)
{
    // The pixmap and icon are rendered in a fixed colour and do not follow the palette by
    // themselves.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void SidebarSearchField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased outline inside the widget instead of clipping it
    // at the edges.
    WharfGlassControlBackground{}.paint(p, capsulePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), this);
}

} // namespace pinwharf
