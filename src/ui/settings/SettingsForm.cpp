/*
 * Builds a settings page as nested widgets: a scrolling form stacks sections in a centred column,
 * a section puts a card between its header and footer, and the card wraps its rows in padded cells
 * with dividers between them. Visibility travels upwards: when a row is shown or hidden, the
 * card's event filter adjusts the cell and the dividers, then signals the section, which hides
 * itself once no row is left. Language and palette changes reach each section as change events.
 * Sections keep text keys rather than finished text, so they can fill their labels again at any
 * time.
 */
#include "ui/settings/SettingsForm.h"

#include "platform/AppLanguage.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

class SettingsDivider : public QWidget {
public:
    explicit SettingsDivider(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("settingsDivider"));
        setFixedHeight(1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is looked up at every paint, so nothing has to be stored or refreshed when
        // the colour scheme changes.
        const QColor line = withOpacity(schemeColors(colorSchemeOf(window())).quaternary, SettingsCard::kDividerOpacity);
        // The widget spans the whole card and only the drawn line is inset: on a card 300 wide it
        // runs from 14 to 286, which is 272 long.
        painter.fillRect(QRect(SettingsCard::kRowInset, 0, width() - 2 * SettingsCard::kRowInset, 1), line);
    }
};

/// Asks for the full column width; the form's layout caps it at the available width.
class SettingsFormColumn : public QWidget {
public:
    explicit SettingsFormColumn(QWidget* parent) : QWidget(parent) {}
    QSize sizeHint() const override
    {
        // An aligned layout item gets no more width than its hint. With the contents' own hint the
        // column would shrink to its widest section and change width from page to page.
        return {SettingsForm::kMaximumColumnWidth, QWidget::sizeHint().height()};
    }
};

// The padded wrapper around one row. It is the row's direct parent, which the card's event filter
// relies on to find the cell from the row.
class SettingsRowCell : public QWidget {
public:
    SettingsRowCell(QWidget* row, QWidget* parent) : QWidget(parent), m_row(row)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(SettingsCard::kRowInset, SettingsCard::kRowVerticalPadding, SettingsCard::kRowInset,
                                   SettingsCard::kRowVerticalPadding);
        layout->setSpacing(0);
        row->setParent(this);
        layout->addWidget(row);
        // The minimum includes the padding: 41 less 7 above and 7 below leaves 27 for the row.
        setMinimumHeight(SettingsCard::kRowMinimumHeight);
    }
    QWidget* row() const { return m_row; }

private:
    QWidget* m_row;
};

} // namespace

// ---- Card ---------------------------------------------------------------------------------------

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    m_layout->setSpacing(0);
}

void SettingsCard::addRow(QWidget* row)
{
    // The first row gets no divider, so three rows make two. Hidden rows count here too, which
    // keeps the indexes of both lists in step.
    if (!m_rows.isEmpty()) {
        auto* divider = new SettingsDivider(this);
        m_dividers.append(divider);
        m_layout->addWidget(divider);
    }
    auto* cell = new SettingsRowCell(row, this);
    m_layout->addWidget(cell);
    m_rows.append(row);
    // A row that hides itself (a page showing a row only in some states) takes its cell and divider along.
    row->installEventFilter(this);
    // The cell needs an explicit show, because a child added to a parent already on screen stays
    // invisible until shown. isHidden is the row's own flag, while isVisible would also be false
    // whenever the page is not on screen.
    cell->setVisible(!row->isHidden());
    updateDividers();
}

bool SettingsCard::eventFilter(QObject* watched, QEvent* event)
{
    // These two events report a change of the row's own flag, even while the page is off screen.
    // Plain Show and Hide events also come when an ancestor appears or disappears.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        && m_rows.contains(watched)) {
        auto* row = static_cast<QWidget*>(watched);
        // The parent is the cell made in addRow, so a row must not be moved to another parent
        // while the card still lists it.
        row->parentWidget()->setVisible(!row->isHidden());
        updateDividers();
    }
    // The event is only observed: the base result lets the row handle it as usual.
    return QWidget::eventFilter(watched, event);
}

int SettingsCard::visibleRowCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](QWidget* row) { return !row->isHidden(); }));
}

int SettingsCard::visibleDividerCount() const
{
    return int(std::count_if(m_dividers.begin(), m_dividers.end(), [](QWidget* d) { return !d->isHidden(); }));
}

// Shows a divider only if its row is visible and some earlier row is too. With the middle of three
// rows hidden, the first divider goes and the second stays; with only the first row hidden, the
// second row loses its divider and the third keeps one.
void SettingsCard::updateDividers()
{
    bool seenVisible = false;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const bool visible = !m_rows[i]->isHidden();
        if (i > 0)
            m_dividers[i - 1]->setVisible(visible && seenVisible);
        seenVisible = seenVisible || visible;
    }
    // Sent on every pass, even if the number of visible rows is the same, so receivers must cope
    // with repeats.
    Q_EMIT visibleRowsChanged();
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    WharfGlassControlBackground{}.paint(painter, roundedRectPath(QRectF(rect()), kCornerRadius), window());
}

// ---- Section ------------------------------------------------------------------------------------

SettingsFormSection::SettingsFormSection(std::optional<QString> headerKey, std::optional<QString> footerKey,
                                         QWidget* parent)
    : QWidget(parent), m_headerKey(std::move(headerKey)), m_card(new SettingsCard(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    if (m_headerKey) {
        m_header = new QLabel(this);
        m_header->setObjectName(QStringLiteral("settingsSectionHeader"));
        m_header->setTextFormat(Qt::PlainText);
        m_header->setFont(designFont(TextStyle::subheadline, QFont::DemiBold));
        m_header->setContentsMargins(kTextInset, 0, kTextInset, 0);
        markAsHeading(m_header);
        layout->addWidget(m_header);
    }
    layout->addWidget(m_card);
    // Unlike the header, the footer label is made even without a key, so that setFooter can bring
    // in a text later.
    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("settingsSectionFooter"));
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setFont(designFont(TextStyle::footnote));
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(kTextInset, 0, kTextInset, 0);
    layout->addWidget(m_footer);
    connect(m_card, &SettingsCard::visibleRowsChanged, this, &SettingsFormSection::updateVisibility);
    // This also fills the header, since setFooter ends in retranslate.
    setFooter(std::move(footerKey));
    applyColors();
    // No row exists yet, so a new section starts hidden and appears with its first visible row.
    updateVisibility();
}

void SettingsFormSection::addRow(QWidget* row) { m_card->addRow(row); }

void SettingsFormSection::setFooter(std::optional<QString> footerKey)
{
    m_footerKey = std::move(footerKey);
    m_footer->setVisible(m_footerKey.has_value());
    retranslate();
}

void SettingsFormSection::retranslate()
{
    if (m_header) {
        m_header->setText(L(*m_headerKey));
        m_header->setAccessibleName(m_header->text());
    }
    m_footer->setText(m_footerKey ? L(*m_footerKey) : QString());
}

void SettingsFormSection::applyColors()
{
    // Starting from the current palette leaves the other roles alone. The change event this causes
    // goes to the footer, not to the section, so applyColors is not called again.
    QPalette palette = m_footer->palette();
    palette.setColor(QPalette::WindowText, schemeColors(colorSchemeOf(window())).secondary);
    m_footer->setPalette(palette);
}

void SettingsFormSection::updateVisibility()
{
    const bool hasRows = m_card->visibleRowCount() > 0;
    // Showing a parentless section would open it as a window of its own.
    if (!hasRows || parentWidget())
        setVisible(hasRows);
}

void SettingsFormSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    followLanguageAndPalette(*event, [this] { retranslate(); }, [this] { applyColors(); });
}

// ---- Form ---------------------------------------------------------------------------------------

void followLanguageAndPalette(const QEvent& event, const std::function<void()>& retranslate,
                              const std::function<void()>& applyColors)
{
    if (event.type() == QEvent::LanguageChange)
        retranslate();
    else if (event.type() == QEvent::PaletteChange)
        applyColors();
}

void prepareSettingsScrollArea(QScrollArea& area)
{
    area.setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. Without this it would keep a size of its own, and
    // the column could not be centred or narrowed.
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page background shows through; the content widget must not fill it either.
    area.setAutoFillBackground(false);
    area.viewport()->setAutoFillBackground(false);
}

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("settingsForm"));
    prepareSettingsScrollArea(*this);

    // Created without a parent; setWidget below takes ownership.
    auto* host = new QWidget;
    host->setAutoFillBackground(false);
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(kSideInset, kTopInset, kSideInset, kBottomInset);
    hostLayout->setSpacing(0);
    m_column = new SettingsFormColumn(host);
    m_column->setObjectName(QStringLiteral("settingsFormColumn"));
    m_column->setMaximumWidth(kMaximumColumnWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(kSectionSpacing);
    // In a viewport 800 wide the column is 576 with 112 on either side; at 500 the side insets
    // leave it 452.
    hostLayout->addWidget(m_column, 0, Qt::AlignHCenter | Qt::AlignTop);
    // Takes up the spare height, so that a short page stays at the top.
    hostLayout->addStretch(1);
    setWidget(host);
    // setWidget turns the fill on; the page background must show through.
    host->setAutoFillBackground(false);
}

SettingsFormSection* SettingsForm::addSection(std::optional<QString> headerKey, std::optional<QString> footerKey)
{
    // The column owns the section; the returned pointer is for adding rows. Nothing shows until a
    // visible row is added.
    auto* section = new SettingsFormSection(std::move(headerKey), std::move(footerKey), m_column);
    m_columnLayout->addWidget(section);
    m_sections.append(section);
    return section;
}

} // namespace pinwharf
