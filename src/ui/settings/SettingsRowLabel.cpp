/*
 * Draws the icon rows' symbol and lays out their title and subtitle. The label keeps text keys and
 * an optional colour rather than finished results, and the setters change that state and then
 * apply it again. Language and palette changes run the same two steps, so a row follows both
 * without being rebuilt. Colours are taken from the window's scheme.
 */
#include "ui/settings/SettingsRowLabel.h"

#include "platform/AppLanguage.h"
#include "ui/design/Accessibility.h"
#include "ui/design/Icons.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

QColor settingsIconTint(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.61f, 0.81f, 0.76f) : QColor::fromRgbF(0.16f, 0.36f, 0.33f);
}

QColor settingsChevronColor(ColorScheme scheme) { return schemeColors(scheme).tertiary; }

SettingsSymbolFrame::SettingsSymbolFrame(QString symbolName, QWidget* parent)
    : QWidget(parent), m_symbolName(std::move(symbolName))
{
    setFixedSize(kFrameSize, kFrameSize);
    // The symbol is decoration; the title beside it carries the meaning for assistive tools.
    hideFromAccessibility(this);
}

void SettingsSymbolFrame::paintEvent(QPaintEvent*)
{
    // The window's palette, not ours: a parent made transparent by a style sheet would read as dark.
    const QColor tint = settingsIconTint(colorSchemeOf(window()));
    // Rendered for the current device pixel ratio at each paint, so it stays sharp when the window
    // moves to another screen.
    const QPixmap pixmap = symbolPixmap(m_symbolName, kSymbolBox, tint, devicePixelRatioF());
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    // (22 - 19) / 2 = 1.5 on each side; the floating-point position keeps the half.
    const qreal offset = (kFrameSize - kSymbolBox) / 2.0;
    painter.drawPixmap(QPointF(offset, offset), pixmap);
}

SettingsRowLabel::SettingsRowLabel(const QString& symbolName, const QString& titleKey,
                                   std::optional<QString> subtitleKey, QWidget* parent)
    : QWidget(parent)
    , m_titleKey(titleKey)
    , m_subtitle(subtitleKey ? std::optional<LocalizedText>(LocalizedText(*subtitleKey)) : std::nullopt)
    , m_symbol(new SettingsSymbolFrame(symbolName, this))
    , m_title(new QLabel(this))
    , m_subtitleLabel(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    // A hidden widget takes no room in a Qt layout, so without a symbol the texts start at the
    // left edge.
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // Switch labels of some pages have a title and subtitle only.
    m_symbol->setVisible(!symbolName.isEmpty());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    // Plain text keeps markup characters in a title or subtitle from being read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(designFont(TextStyle::body));
    m_subtitleLabel->setTextFormat(Qt::PlainText);
    m_subtitleLabel->setFont(designFont(TextStyle::caption));
    m_subtitleLabel->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitleLabel);
    row->addLayout(texts, 1);
    retranslate();
    applyColors();
}

QString SettingsRowLabel::title() const { return m_title->text(); }

// The key is wrapped as a `LocalizedText`, so both overloads fill the same field and a language
// change treats them alike.
void SettingsRowLabel::setSubtitle(std::optional<QString> subtitleKey)
{
    m_subtitle = subtitleKey ? std::optional<LocalizedText>(LocalizedText(*subtitleKey)) : std::nullopt;
    retranslate();
}

void SettingsRowLabel::setSubtitle(const LocalizedText& subtitle)
{
    m_subtitle = subtitle;
    retranslate();
}

// No value returns the subtitle to the scheme's secondary colour. A given colour is used as it is
// and stays the same when the scheme changes.
void SettingsRowLabel::setSubtitleColor(std::optional<QColor> color)
{
    m_subtitleColor = std::move(color);
    applyColors();
}

// Hiding the empty subtitle also removes its line from the row's height. The signal is sent on
// each call, even when the texts come out the same.
void SettingsRowLabel::retranslate()
{
    m_title->setText(L(m_titleKey));
    m_subtitleLabel->setText(m_subtitle ? m_subtitle->text() : QString());
    m_subtitleLabel->setVisible(m_subtitle.has_value());
    Q_EMIT textChanged();
}

// The palette is set on the subtitle label, not on this widget, so the resulting palette event
// does not come back to `changeEvent` here.
void SettingsRowLabel::applyColors()
{
    QPalette palette = m_subtitleLabel->palette();
    palette.setColor(QPalette::WindowText, m_subtitleColor.value_or(schemeColors(colorSchemeOf(window())).secondary));
    m_subtitleLabel->setPalette(palette);
}

void SettingsRowLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange)
        applyColors();
}

} // namespace pinwharf
