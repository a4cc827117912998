/*
 * Shows the flow's current suggestion as one clickable card. The flow is the source: its changed
 * signal runs refresh, which copies the suggestion into m_suggestion, and the text, the height,
 * the visibility and the click all work from that copy. label builds a fresh SuggestionCardLabel
 * from it for measuring and for painting alike, so the height asked of the layout matches what is
 * drawn. The card stores nothing in the note itself; a click hands the copy back to the flow.
 */
#include "ui/notes/ai/ReminderSuggestionCard.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/notes/ai/ReminderSuggestionFlow.h"

#include <QtGui/QPainter>

namespace pinwharf {

ReminderSuggestionCard::ReminderSuggestionCard(ReminderSuggestionFlow& flow, QWidget* parent)
    : QAbstractButton(parent), m_flow(flow)
{
    setObjectName(QStringLiteral("reminderSuggestionCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(plainTextToolTip(L(QStringLiteral("添加为提醒事项"))));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_suggestion)
            m_flow.presentReminderConfirmation(*m_suggestion);
    });
    connect(&m_flow, &ReminderSuggestionFlow::changed, this, &ReminderSuggestionCard::refresh);
    // The flow works out its first suggestion in its constructor, without emitting changed, so the
    // first copy has to be fetched here.
    refresh();
}

void ReminderSuggestionCard::refresh()
{
    m_suggestion = m_flow.suggestion();
    if (m_suggestion)
        setAccessibleName(fillPlaceholders(L(QStringLiteral("将 %@ 添加为提醒事项")), {m_suggestion->shownText()}));
    // A new headline may wrap to another number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
    setVisible(m_suggestion.has_value());
}

SuggestionCardLabel ReminderSuggestionCard::label() const
{
    SuggestionCardLabel label;
    label.leadingSymbol = QStringLiteral("calendar.badge.plus");
    label.headline = m_suggestion ? m_suggestion->shownText() : QString();
    label.detail = fillPlaceholders(L(QStringLiteral("点击添加：%@")), {m_suggestion ? m_suggestion->title : QString()});
    label.trailingSymbol = QStringLiteral("plus.circle.fill");
    label.accent = AppColor::appAccent();
    label.secondary = schemeColors(this).secondary;
    label.horizontalPadding = kHorizontalPadding;
    label.verticalPadding = kVerticalPadding;
    return label;
}

QString ReminderSuggestionCard::shownDetail() const { return label().shownDetail(rect()); }

int ReminderSuggestionCard::heightForWidth(int width) const { return label().heightForWidth(width); }

QSize ReminderSuggestionCard::sizeHint() const
{
    const int width = 320;
    return {width, heightForWidth(width)};
}

QSize ReminderSuggestionCard::minimumSizeHint() const
{
    const int width = 2 * kHorizontalPadding + 120;
    return {width, heightForWidth(width)};
}

void ReminderSuggestionCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    WharfGlassControlBackground{}.paint(p, roundedRectPath(r, kCornerRadius), this);
    // Set after the background is painted, so a pressed card fades only its symbols and text.
    if (isDown())
        p.setOpacity(0.74);
    label().paint(p, r);
}

} // namespace pinwharf
