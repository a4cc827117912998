/*
 * Turns a note into the texts and flags a row shows, works out where each part goes at a given
 * width, and paints the result. Content comes first, then a layout made from it, then painting
 * with both, so the height the list reserves matches what is drawn. Layout and painting must
 * therefore use the same width, fonts and rounding. Positions in a layout count from the top left
 * of the row's content area. The only state kept between calls is a set of font measurements,
 * renewed when the application font changes.
 */
#include "ui/notes/list/NoteListRow.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/LineBreaks.h"
#include "ui/deleted/StripTitleLine.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FittingLabel.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/WrappedText.h"
#include "ui/notes/list/NoteSymbols.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <optional>

namespace pinwharf {

namespace {

/// Enough characters for two lines of the widest list column.
constexpr qsizetype kPreviewDisplayLimit = 600;

// Drops the alpha of a scheme colour, so that an opacity applied afterwards does not build on it.
QColor solid(const QColor& c)
{
    return QColor(c.red(), c.green(), c.blue());
}

/// What a row's height needs of its fonts. The list asks every row's height after each change, and font
/// metrics made per row were most of that cost; they change only with the application font.
struct RowMetrics {
    // The key of the cache: the measurements hold as long as the application font equals this one.
    QFont applicationFont;
    // QFontMetricsF has no default constructor, so this stands in until `rowMetrics` fills it.
    QFontMetricsF subheadline{QFont()};
    qreal titleHeight = 0;
    qreal previewLineSpacing = 0;
    qreal compactTagHeight = 0;
    qreal captionHeight = 0;
    qreal agentBadgeHeight = 0;
};

// The reference stays valid, but its contents are replaced after a font change, so read it anew
// for each layout and do not keep it.
const RowMetrics& rowMetrics()
{
    // Rows are laid out on the GUI thread only.
    static std::optional<RowMetrics> cached;
    const QFont font = QApplication::font();
    if (!cached || cached->applicationFont != font) {
        RowMetrics m;
        m.applicationFont = font;
        m.subheadline = QFontMetricsF(designFont(TextStyle::subheadline));
        // Heights are rounded up to whole pixels, so that rows stack on pixel edges and glyphs are
        // not cut off.
        m.titleHeight = std::ceil(QFontMetricsF(designFont(TextStyle::headline)).height());
        m.previewLineSpacing = std::ceil(m.subheadline.lineSpacing());
        m.compactTagHeight = NoteTagPill::naturalHeight(true);
        m.captionHeight = std::ceil(QFontMetricsF(designFont(TextStyle::caption)).height());
        m.agentBadgeHeight = AgentMemoryBadge::naturalSize().height();
        cached = std::move(m);
    }
    return *cached;
}

} // namespace

const SchemeColors& noteColors(const QWidget* widget)
{
    return schemeColors(widget ? widget->window() : nullptr);
}

// ---- NoteTagPill -------------------------------------------------------------------------------

QFont NoteTagPill::font(bool compact)
{
    return designFont(compact ? TextStyle::caption2 : TextStyle::caption);
}

QSizeF NoteTagPill::insets(bool compact)
{
    // The values are for one side; sizes add them twice.
    return compact ? QSizeF(6, 3) : QSizeF(8, 4);
}

// A compact tag whose text is 30.2 wide gets 31 + 2 * 6 = 43.
QSizeF NoteTagPill::naturalSize() const
{
    const QFontMetricsF fm(font(compact));
    const QSizeF inset = insets(compact);
    return {std::ceil(fm.horizontalAdvance(tag)) + 2 * inset.width(), naturalHeight(compact)};
}

// Needs no tag text, which lets `layout` place the footer without measuring any tag.
qreal NoteTagPill::naturalHeight(bool compact)
{
    return std::ceil(QFontMetricsF(font(compact)).height()) + 2 * insets(compact).height();
}

QColor NoteTagPill::textColor(const SchemeColors& colors) const
{
    return subtle ? withOpacity(solid(colors.primary), 0.5) : colors.secondary;
}

QColor NoteTagPill::fillColor(const SchemeColors& colors) const
{
    // The quinary fill: the label colour at about a twentieth.
    return subtle ? withOpacity(solid(colors.primary), 0.035) : withOpacity(solid(colors.primary), 0.05);
}

void NoteTagPill::paint(QPainter& p, const QRectF& rect, const SchemeColors& colors) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = capsulePath(rect);
    p.fillPath(capsule, fillColor(colors));
    // Keeps glyphs inside the rounded ends when the pill is squeezed.
    p.setClipPath(capsule);
    const QFont f = font(compact);
    p.setFont(f);
    p.setPen(textColor(colors));
    const QSizeF inset = insets(compact);
    const QRectF textRect = rect.adjusted(inset.width(), 0, -inset.width(), 0);
    // The half pixel of slack keeps rounding from eliding a tag painted at its natural width.
    const QString shown = QFontMetricsF(f).elidedText(tag, Qt::ElideRight, textRect.width() + 0.5);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    p.restore();
}

// ---- AgentMemoryBadge --------------------------------------------------------------------------

QString AgentMemoryBadge::text()
{
    return L(QStringLiteral("Agent 记忆"));
}

QFont AgentMemoryBadge::font()
{
    return designFont(TextStyle::caption2, QFont::DemiBold);
}

QSizeF AgentMemoryBadge::naturalSize()
{
    const QFontMetricsF fm(font());
    // The 12 and 6 are insets of 6 and 3 on both sides; centring the text in `paint` shares them
    // out evenly.
    return {std::ceil(fm.horizontalAdvance(text())) + 12, std::ceil(fm.height()) + 6};
}

void AgentMemoryBadge::paint(QPainter& p, const QPointF& topLeft, const SchemeColors& colors)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(topLeft, naturalSize());
    p.fillPath(capsulePath(rect), withOpacity(AppColor::appAccent(), 0.14));
    p.setFont(font());
    p.setPen(colors.primary);
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text());
    p.restore();
}

// ---- Row content -------------------------------------------------------------------------------

NoteListRowContent NoteListRowContent::make(const NoteRecord& note, const QString& preview)
{
    NoteListRowContent c;
    c.title = NoteListRow::displayTitle(note);
    c.isPinned = note.isPinned;
    // The title has to be settled first, because the preview loses a first line equal to the title
    // as displayed, including the text shown for a blank one.
    c.preview = shownPreview(preview, c.title);
    // Notes with fewer tags give what they have.
    c.tags = note.tags.mid(0, NoteListRow::kShownTagCount);
    // A note that does not say who created it counts as not made by an agent.
    c.showsAgentBadge = note.wasCreatedByAgent.value_or(false);
    c.updatedAt = note.displayDate();
    c.attachmentCount = note.attachments.size();
    return c;
}

QString NoteListRowContent::shownPreview(const QString& preview, const QString& displayTitle)
{
    // The cut comes before the line breaks are converted, so a very long note costs no more than
    // 600 characters of that work.
    return withNewlines(titleStrippedView(preview, displayTitle).rest.left(kPreviewDisplayLimit));
}

QString NoteListRow::displayTitle(const NoteRecord& note)
{
    // Trimming serves only the test: a title with spaces around it is returned with them.
    if (!QStringView(note.title).trimmed().isEmpty())
        return note.title;
    return L(QStringLiteral("空白随手记"));
}

QString NoteListRow::previewText(const QString& preview, const QString& displayTitle)
{
    return withNewlines(titleStrippedView(preview, displayTitle).rest);
}

QString NoteListRow::attachmentCountText(qsizetype count)
{
    // The number is put in as plain digits, so 1200 shows without a group separator.
    return fillPlaceholders(L(QStringLiteral("%lld")), {QString::number(count)});
}

// Adds up single character advances and stops at the first that passes `width`. With characters 7
// wide and a width of 300, the 43rd brings the sum to 301 and the answer is two lines. Kerning and
// shaping are left out, so this is an estimate, and the row's height is reserved from it.
int NoteListRow::previewLineCount(const QString& preview, qreal width)
{
    if (preview.isEmpty())
        return 0;
    // The preview is trimmed: text after a line break starts a second line.
    const qsizetype lineBreak = preview.indexOf(u'\n');
    if (lineBreak >= 0)
        return kMaximumPreviewLines;
    const QFontMetricsF& fm = rowMetrics().subheadline;
    qreal advance = 0;
    for (const QChar c : preview) {
        advance += fm.horizontalAdvance(c);
        if (advance > width)
            return kMaximumPreviewLines;
    }
    return 1;
}

QStringList NoteListRow::previewLines(const QString& preview, qreal width)
{
    // Starts from the same count as the layout, so the text does not outgrow the height reserved
    // for it.
    const int count = previewLineCount(preview, width);
    if (count == 0)
        return {};
    const QFont font = designFont(TextStyle::subheadline);
    // One line is still elided, as the estimate can be slightly below the width of the shaped
    // text.
    if (count == 1)
        return {elidedTextLine(preview, font, width)};
    // Wrapping may give fewer lines than estimated; the reserved height stays as it is.
    return wrappedTextLines(preview, font, width, kMaximumPreviewLines);
}

// Moves `y` down part by part, and a part that is absent adds neither its height nor its spacing.
// With a title of 17, two preview lines of 16, no tags and a caption of 13: the preview starts at
// 7 + 17 + 4 = 28, the footer at 28 + 32 + 6 = 66, and the height is 66 + 13 + 7 = 86.
NoteListRow::Layout NoteListRow::layout(const NoteListRowContent& content, qreal width)
{
    const RowMetrics& metrics = rowMetrics();
    Layout l;
    qreal y = kVerticalPadding;
    l.title = QRectF(0, y, width, metrics.titleHeight);
    y += metrics.titleHeight;

    l.previewLineCount = previewLineCount(content.preview, width);
    if (l.previewLineCount > 0) {
        y += kPreviewSpacing;
        l.previewTop = y;
        y += metrics.previewLineSpacing * l.previewLineCount;
    }
    if (!content.tags.isEmpty()) {
        y += kTagsSpacing;
        l.tagsTop = y;
        // Measured without the tag's text: every row is laid out each time the list changes.
        y += metrics.compactTagHeight;
        y += kFooterSpacingAfterTags;
    } else {
        y += kFooterSpacing;
    }
    l.footerTop = y;
    l.footerHeight = metrics.captionHeight;
    // The badge can be taller than the caption text, so it may raise the footer, but only in rows
    // that show it.
    if (content.showsAgentBadge)
        l.footerHeight = std::max(l.footerHeight, metrics.agentBadgeHeight);
    y += l.footerHeight + kVerticalPadding;
    l.height = y;
    return l;
}

namespace {

/// The footer's room for the date at `width`: what the agent badge and the attachment count leave.
qreal footerDateRoom(const NoteListRowContent& content, qreal width, const QFontMetricsF& caption, int clipSize)
{
    // These sums mirror the steps `paint` takes along the footer and must change together with
    // them. At width 300 without a badge, a 12 pixel clip and a count 7 wide take 12 + 2 + 7 + 6 =
    // 27 and leave 273 for the date.
    qreal taken = 0;
    if (content.showsAgentBadge)
        taken += AgentMemoryBadge::naturalSize().width() + NoteListRow::kFooterItemSpacing;
    if (content.attachmentCount > 0) {
        const QString count = NoteListRow::attachmentCountText(content.attachmentCount);
        taken += clipSize + 2 + std::ceil(caption.horizontalAdvance(count)) + NoteListRow::kFooterItemSpacing;
    }
    // In a very narrow row the badge and count can exceed the width; the room is then 0, not
    // negative.
    return std::max<qreal>(0, width - taken);
}

} // namespace

QString NoteListRow::fittedDateText(const NoteListRowContent& content, qreal width, const QStringList& dateTexts)
{
    const QFont caption = designFont(TextStyle::caption);
    const QFontMetricsF metrics(caption);
    // The clip is as large as the caption's pixel size, which needs a font sized in pixels: Qt
    // reports -1 for one sized in points.
    return firstFittingText(dateTexts, metrics, footerDateRoom(content, width, metrics, caption.pixelSize()));
}

void NoteListRow::paint(QPainter& p, const QRectF& rect, const NoteListRowContent& content, const Layout& layout,
                        const SchemeColors& colors, const QString& dateText)
{
    // Everything below works in row coordinates after the move to `rect.topLeft()`. Only the
    // corner and width of `rect` are used, so its height neither clips nor centres the row.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(rect.topLeft());
    const qreal width = rect.width();
    // Symbols are requested at the device's pixel ratio to stay sharp on dense screens.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;

    // Title line, with the pin mark in front.
    qreal x = 0;
    const QRectF title = layout.title;
    if (content.isPinned) {
        const int size = designFont(TextStyle::caption).pixelSize();
        const QPixmap pin = noteSymbolPixmap(QStringLiteral("pin.fill"), size, AppColor::appAccent(), dpr);
        p.drawPixmap(QPointF(0, title.center().y() - size / 2.0), pin);
        // The title gives way to the pin: a 12 pixel pin makes it start at 17 and lose 17 of its
        // width.
        x = size + kPinSpacing;
    }
    const QFont headline = designFont(TextStyle::headline);
    p.setFont(headline);
    p.setPen(colors.primary);
    const QRectF titleRect(x, title.top(), width - x, title.height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               elidedTextLine(content.title, headline, titleRect.width()));

    // Preview.
    if (layout.previewLineCount > 0) {
        const QFont font = designFont(TextStyle::subheadline);
        // Has to equal the rounded line spacing used in `layout`, or the lines would drift from
        // the space kept for them.
        const qreal lineHeight = std::ceil(QFontMetricsF(font).lineSpacing());
        p.setFont(font);
        p.setPen(colors.secondary);
        qreal y = layout.previewTop;
        const QStringList lines =
            layout.previewLines.isEmpty() ? previewLines(content.preview, width) : layout.previewLines;
        // Draws no more lines than the layout has room for, even if it was handed more.
        for (const QString& line : lines.mid(0, layout.previewLineCount)) {
            p.drawText(QRectF(0, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += lineHeight;
        }
    }

    // Tags: what fits of the first three.
    if (!content.tags.isEmpty()) {
        qreal tx = 0;
        for (const QString& tag : content.tags) {
            const NoteTagPill pill{tag, true, false};
            const QSizeF size = pill.naturalSize();
            const qreal available = width - tx;
            // A pill needs at least one and a half times its height in width: at 18 high, less
            // than 27 left ends the tags.
            if (available < size.height() * 1.5)
                break;
            pill.paint(p, QRectF(tx, layout.tagsTop, std::min(size.width(), available), size.height()), colors);
            // Advances by the natural width even when the pill was squeezed. That puts `tx` past
            // the row's width, so the next tag ends the loop and at most one tag is shortened.
            tx += size.width() + kTagSpacing;
        }
    }

    // Footer: badge, date, attachments.
    const QFont caption = designFont(TextStyle::caption);
    const QFontMetricsF captionMetrics(caption);
    // Badge and clip are centred on this line, and the texts in the same band, so parts of
    // different heights line up.
    const qreal footerMid = layout.footerTop + layout.footerHeight / 2;
    qreal fx = 0;
    if (content.showsAgentBadge) {
        const QSizeF badge = AgentMemoryBadge::naturalSize();
        AgentMemoryBadge::paint(p, QPointF(0, footerMid - badge.height() / 2), colors);
        fx = badge.width() + kFooterItemSpacing;
    }
    p.setFont(caption);
    p.setPen(colors.tertiary);
    const int clipSize = caption.pixelSize();
    const QString count = content.attachmentCount > 0 ? attachmentCountText(content.attachmentCount) : QString();
    const qreal dateRoom = footerDateRoom(content, width, captionMetrics, clipSize);
    // The date is elided again here, because even the shortest candidate may exceed the room.
    const QString date = captionMetrics.elidedText(dateText, Qt::ElideRight, dateRoom);
    const qreal dateWidth = std::ceil(captionMetrics.horizontalAdvance(date));
    p.drawText(QRectF(fx, layout.footerTop, dateRoom, layout.footerHeight),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, date);
    // The attachment count follows the date's drawn width, not the room it had, so it sits right
    // behind a short date.
    fx += dateWidth + kFooterItemSpacing;
    if (content.attachmentCount > 0) {
        const QPixmap clip = noteSymbolPixmap(QStringLiteral("paperclip"), clipSize, colors.tertiary, dpr);
        p.drawPixmap(QPointF(fx, footerMid - clipSize / 2.0), clip);
        fx += clipSize + 2;
        p.drawText(QRectF(fx, layout.footerTop, width - fx, layout.footerHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, count);
    }
    p.restore();
}

} // namespace pinwharf
