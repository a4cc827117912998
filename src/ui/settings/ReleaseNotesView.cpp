/*
 * Shows a release history as a scrolling list of cards, created in batches. ReleaseNotesView keeps
 * the full entry list and builds the first batch at once; each nearEnd signal from the scroll area
 * then adds the next one. A ReleaseCard owns its copy of one entry, creates its labels empty, and
 * fills and tints them through retranslate and applyColors. Those two run again on language and
 * palette changes, so the widgets are created once.
 */
#include "ui/settings/ReleaseNotesView.h"

#include "platform/AppLanguage.h"
#include "platform/AppVersion.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/settings/SettingsDocumentScroll.h"
#include "ui/settings/SettingsForm.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

/// The accent dot before a change line, on the first line's middle.
class ChangeDot : public QWidget {
public:
    explicit ChangeDot(int lineHeight, QWidget* parent = nullptr) : QWidget(parent), m_lineHeight(lineHeight)
    {
        setFixedSize(6, lineHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColor::appAccent());
        // Centres a dot of 6 in the line: with a line height of 20 it starts at 7 and ends at 13.
        painter.drawEllipse(QRectF(0, (m_lineHeight - 6) / 2.0, 6, 6));
    }

private:
    int m_lineHeight;
};

QLabel* plainLabel(const QFont& font)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The development check comes first, so such an entry shows no version number even if it is also
// current. Without a running version, the current entry falls back to its own.
QString releaseCardTitle(const AppReleaseCatalog::Entry& entry, const std::optional<QString>& runningVersion)
{
    if (entry.isDevelopment())
        return L(QStringLiteral("开发记录"));
    const QString version = entry.isCurrent() && runningVersion ? *runningVersion : entry.version;
    return fillPlaceholders(L(QStringLiteral("版本 %@")), {version});
}

// The parameter is moved from here, so the body has to read m_entry and not entry.
ReleaseCard::ReleaseCard(AppReleaseCatalog::Entry entry, QWidget* parent)
    : QWidget(parent), m_entry(std::move(entry))
{
    setObjectName(QStringLiteral("releaseCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_title = plainLabel(designFont(TextStyle::title2, QFont::Bold));
    m_title->setWordWrap(true);
    markAsHeading(m_title);
    m_date = plainLabel(designFont(TextStyle::subheadline));
    header->addWidget(m_title, 1, Qt::AlignBaseline);
    header->addWidget(m_date, 0, Qt::AlignBaseline);
    layout->addLayout(header);

    // On other entries m_build stays null, which is why retranslate and applyColors test it.
    if (m_entry.isCurrent()) {
        m_build = plainLabel(designFont(TextStyle::caption));
        layout->addWidget(m_build);
    }
    const QFont body = designFont(TextStyle::body);
    for (qsizetype i = 0; i < m_entry.changes.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The dot is one text line high and aligned to the top, so it stays beside the first line
        // when a change wraps over several.
        auto* dot = new ChangeDot(QFontMetrics(body).height());
        m_dots.append(dot);
        QLabel* change = plainLabel(body);
        change->setWordWrap(true);
        row->addWidget(dot, 0, Qt::AlignTop);
        row->addWidget(change, 1);
        m_changes.append(change);
        layout->addLayout(row);
    }
    retranslate();
    applyColors();
}

void ReleaseCard::retranslate()
{
    m_title->setText(releaseCardTitle(m_entry, appShortVersion()));
    m_date->setText(m_entry.displayDate(AppLanguage::current().localeIdentifier()));
    // A missing build number fills the placeholder with an empty string.
    if (m_build)
        m_build->setText(fillPlaceholders(L(QStringLiteral("当前构建 %@")), {appBuildNumber().value_or(QString())}));
    // Label i belongs to change i: the constructor adds one label per change, and the entry is not
    // modified afterwards.
    for (qsizetype i = 0; i < m_changes.size(); ++i)
        m_changes[i]->setText(L(m_entry.changes[i]));
}

// Title and changes are primary, date and build line secondary. The scheme comes from the window
// the card currently sits in.
void ReleaseCard::applyColors()
{
    const SchemeColors& colors = schemeColors(colorSchemeOf(window()));
    const auto tint = [](QLabel* label, const QColor& color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    tint(m_title, colors.primary);
    tint(m_date, colors.secondary);
    if (m_build)
        tint(m_build, colors.secondary);
    for (QLabel* change : m_changes)
        tint(change, colors.primary);
}

void ReleaseCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    followLanguageAndPalette(*event, [this] { retranslate(); }, [this] { applyColors(); });
}

ReleaseNotesView::ReleaseNotesView(QList<AppReleaseCatalog::Entry> entries, QWidget* parent)
    : QWidget(parent), m_entries(std::move(entries))
{
    setObjectName(QStringLiteral("releaseNotesView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new SettingsDocumentScroll(28, this);
    layout->addWidget(m_scroll);
    connect(m_scroll, &SettingsDocumentScroll::nearEnd, this, &ReleaseNotesView::buildMore);
    // The first batch does not wait for a signal, so the page has content as soon as it exists.
    buildMore();
}

// The number of cards built doubles as the index of the next entry. With 14 entries and batches of
// 6 the count goes 6, 12, 14; after that end equals the count and further signals add nothing. An
// empty list builds no card.
void ReleaseNotesView::buildMore()
{
    const qsizetype end = std::min(m_entries.size(), m_cards.size() + kBatch);
    for (qsizetype i = m_cards.size(); i < end; ++i) {
        auto* card = new ReleaseCard(m_entries[i]);
        m_cards.append(card);
        m_scroll->addBlock(card);
    }
}

} // namespace pinwharf
