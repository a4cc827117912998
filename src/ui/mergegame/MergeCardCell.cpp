/*
 * Works out how a note card looks and draws what stands on it. Small functions without state of
 * their own turn a note's text and tags and the model's selection, hover and drag into fonts, line
 * limits, a tint, flags, a scale and a look. `paintContent` uses the text rules to lay out title,
 * image, text and footer, and `MergeCardContentCache::content` keeps the result as a picture under
 * a key made from its inputs. Ring, shadow, lift and scale are not part of that picture, so
 * hovering or selecting a card does not make a new one.
 */
#include "ui/mergegame/MergeCardCell.h"

#include "app/NoteChangeRefusal.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/Characters.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/WrappedText.h"
#include "ui/mergegame/MergeCardVisuals.h"
#include "ui/mergegame/MergeGameModel.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <climits>

namespace pinwharf {

namespace {

/// A fixed start keeps the tint of a tag the same in every run and every test.
constexpr quint64 kMergeTintSeed = 0xcbf29ce484222325ULL;

QColor mergeBlack(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

QFont mergeSizedFont(double size, QFont::Weight weight)
{
    QFont font = designFont(TextStyle::body, weight);
    font.setPixelSize(int(size));
    return font;
}

/// Lays out up to `maxLines` lines of `text` in `width`; the last line shown is elided when text is left.
struct MergeTextLines {
    QStringList lines;
    // Set even when there are no lines, and at least 2, so `paintContent` can divide by it.
    double lineHeight = 0;
};

MergeTextLines mergeLayoutLines(const QString& text, const QFont& font, double width, int maxLines)
{
    MergeTextLines out;
    const QFontMetricsF metrics(font);
    out.lineHeight = metrics.height() + 2;
    // A card may hold one paragraph of hundreds of thousands of characters: only the start that the lines shown
    // and the next need is laid out (a line feed here is a zero-width break, as a zero-width space is; one line
    // more leaves room for the difference), and the rest is elided apart.
    const qsizetype laid = width > 1 && maxLines < INT_MAX - 2
                               ? shownTextLength(QString(text).replace(u'\n', QChar(0x200B)), font, width, maxLines + 2)
                               : text.size();
    // The replacement above swaps one unit for one, so positions in the shortened text are
    // positions in `text` too.
    QTextLayout layout(text.first(laid), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    // One line more than allowed is laid out, only to learn whether text is left over: with
    // `maxLines` 4, a fifth range means that the fourth line is elided.
    while (ranges.size() <= maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line breaks, so it must be set before start and length are
        // read.
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const qsizetype shown = std::min<qsizetype>(ranges.size(), maxLines);
    for (qsizetype i = 0; i < shown; ++i) {
        QString line = text.mid(ranges[i].first, ranges[i].second);
        while (line.endsWith(u'\n'))
            line.chop(1);
        if (i == shown - 1 && ranges.size() > shown) {
            // The elision gets all the remaining text, not just this line's range, which would fit
            // the width and show no ellipsis. Line feeds become spaces to keep it on one line.
            const QString rest = text.mid(ranges[i].first).replace(u'\n', u' ');
            line = elidedTextLine(rest, font, width);
        }
        out.lines.append(line);
    }
    return out;
}

/// Whether the card's body reads; a card with text surely does, which spares the store's decode.
bool cardBodyReads(const MergeGameModel& model, const NoteRecord& note, const QString& cardText)
{
    return !cardText.isEmpty() || model.cardBodyIsReadable(note);
}

} // namespace

QFont mergeCardTextFont(const QString& cardText)
{
    const qsizetype n = characterCount(cardText);
    // Linux has no rounded system face: the design font stands in.
    if (n <= 12)
        return mergeSizedFont(24, QFont::DemiBold);
    if (n <= 24)
        return mergeSizedFont(18, QFont::Medium);
    return mergeSizedFont(13, QFont::Normal);
}

int mergeCardTextMaxLines(const QString& cardText)
{
    // The step from 24 to 25 characters is shared with the font and the centring: 24 characters
    // give 18 px, 4 lines, centred; 25 give 13 px, 6 lines, from the top. Change the three
    // together.
    return characterCount(cardText) >= 25 ? 6 : 4;
}

bool mergeCardTextCentred(const QString& cardText)
{
    return characterCount(cardText) <= 24;
}

QString mergeCardDisplayText(const QString& cardText, bool bodyReadable)
{
    // Tested before emptiness, since an unreadable body also comes as empty text and would be
    // shown as a blank note.
    if (!bodyReadable)
        return unreadableNoteBodyMessage();
    return cardText.isEmpty() ? L(QStringLiteral("（空白便签）")) : cardText;
}

bool mergeCardShowsTitle(const QString& title)
{
    return !title.isEmpty() && title != QStringLiteral("随手记");
}

QStringList mergeCardChipTags(const MergeGameModel& model, const NoteRecord& note)
{
    if (model.isPractice())
        return {};
    return note.tags.mid(0, MergeGameModel::maxVisibleTags);
}

int mergeCardTintIndex(const NoteRecord& note)
{
    // An empty first tag counts as no tag, even if others follow; reordering tags can therefore
    // change the tint.
    if (note.tags.isEmpty() || note.tags.first().isEmpty())
        return 5;
    // FNV-1a over the UTF-16 units: Qt's string hash mixes in a per-process seed.
    quint64 hash = kMergeTintSeed;
    // Each 16-bit unit is mixed in whole, xor before multiply. The product wraps modulo 2^64,
    // which is well defined for unsigned values and part of the hash.
    for (const QChar unit : note.tags.first()) {
        hash ^= unit.unicode();
        hash *= 0x100000001b3ULL;
    }
    // The remainder is 0 to 4, so 5 stays reserved for cards without a usable tag.
    return int(hash % 5);
}

MergeCardFlags mergeCardFlags(const MergeGameModel& model, const QUuid& id, int slot)
{
    MergeCardFlags f;
    f.selected = model.selectedIDs.contains(id);
    f.hovered = model.hoveredSlot == slot;
    // A drop target is a hovered card while another one is dragged, so `hovered` is set along with
    // it; the dragged card is never its own target.
    f.dropTarget = model.draggedNoteID && *model.draggedNoteID != id && model.hoveredSlot == slot;
    return f;
}

double mergeCardRestingScale(const MergeGameModel& model, const QUuid& id, bool selected, int slot)
{
    // The first match wins, from strongest to weakest: a selected card grows to 1.1 during the
    // pulse and falls back to 1.04 after it, and hovering adds nothing on top. Reduced motion
    // switches off all scaling.
    if (model.reduceMotion)
        return 1.0;
    if (model.mergePulse && selected)
        return 1.1;
    if (model.draggedNoteID == id || selected)
        return 1.04;
    if (model.hoveredSlot == slot)
        return 1.015;
    return 1.0;
}

MergeCardLook mergeCardLook(const MergeCardFlags& flags)
{
    MergeCardLook look;
    // The drop target wins the ring width, but selection wins the lift and shadow size. A card
    // that is both gets ring 3.2, gold at 0.8 and lift -5; a mere drop target keeps the default
    // shadow radius and offset.
    look.selectionWidth = flags.dropTarget ? 3.2 : (flags.selected ? 3.0 : 0.0);
    QColor gold = MergePalette::mergeGold;
    if (flags.selected) {
        gold.setAlphaF(flags.dropTarget ? 0.8f : 0.6f);
        look.shadowColor = gold;
        look.shadowRadius = 14;
        look.shadowOffset = {0, 8};
        look.lift = -5;
    } else if (flags.dropTarget) {
        gold.setAlphaF(0.8f);
        look.shadowColor = gold;
        look.lift = -2;
    } else {
        look.shadowColor = mergeBlack(0.32);
        look.lift = flags.hovered ? -2 : 0;
    }
    return look;
}

std::optional<int> mergeSelectionOrder(const MergeGameModel& model, const QUuid& id)
{
    const qsizetype at = model.selectedIDs.indexOf(id);
    if (at < 0)
        return std::nullopt;
    return int(at) + 1;
}

QRectF mergePreviewButtonRect(const QRectF& cardRect)
{
    // A square of 22, set 13 in from the top and right edges: on a card 160 wide at the origin it
    // spans x 125 to 147 and y 13 to 35. `MergeBoardInput` tests presses and tooltips against it,
    // so moving it moves the clickable area.
    return QRectF(cardRect.right() - 13 - 22, cardRect.top() + 13, 22, 22);
}

QPixmap MergeCardContentCache::content(const MergeGameModel& model, const NoteRecord& note, QSizeF size, qreal ratio,
                                       const QPixmap& image)
{
    const QString text = model.cardPlainText(note);
    const bool readable = cardBodyReads(model, note, text);
    // Edits need no explicit invalidation: a changed part gives a new key, and the old picture
    // stays until the next clearing. Long parts go in as hashes to keep the key short. The
    // language belongs to it because the placeholder for an empty note is translated.
    const QString key = note.id.toString() + u'|' + QString::number(qHash(text)) + (readable ? u'|' : u'!')
        + QString::number(qHash(note.title)) + u'|' + QString::number(qHash(note.tags.join(u'\n'))) + u'|'
        + QString::number(Date(note.createdAt).referenceSeconds()) + u'|' + QString::number(size.width()) + u'x'
        + QString::number(size.height()) + u'@' + QString::number(ratio) + u'|' + QString::number(image.cacheKey())
        + u'|' + AppLanguage::current().rawValue();
    auto found = m_pictures.constFind(key);
    if (found != m_pictures.cend())
        return found.value();
    // The pixmap is sized in device pixels, 320 x 400 for a card of 160 x 200 at ratio 2. Setting
    // the ratio before painting lets the drawing below use card units.
    QPixmap picture((size * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the hash and returned.
        QPainter painter(&picture);
        paintContent(painter, QRectF(QPointF(0, 0), size), model, note, image);
    }
    // Old sizes and contents go when the cache grows past a few tables' worth.
    if (m_pictures.size() > 64)
        m_pictures.clear();
    // Inserted after the clearing, so the new picture survives it; the hash never holds more than
    // 65. Pixmaps share their data, so copies already handed out stay valid.
    m_pictures.insert(key, picture);
    return picture;
}

void MergeCardContentCache::paintContent(QPainter& painter, const QRectF& rect, const MergeGameModel& model,
                                         const NoteRecord& note, const QPixmap& image)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // `y` moves down from the top and `footerTop` up from the bottom; the text gets what is left
    // between them.
    const QRectF inner = rect.adjusted(13, 13, -13, -13);
    double y = inner.top();
    const double bottom = inner.bottom();

    // Header: the title, one line.
    if (mergeCardShowsTitle(note.title)) {
        const QFont font = designFont(TextStyle::footnote, QFont::Bold);
        const QFontMetricsF metrics(font);
        const double height = std::max(metrics.height(), 22.0);
        painter.setFont(font);
        painter.setPen(mergeBlack(0.62));
        // The 27 kept free on the right are the preview button's 22 and a gap of 5; the minimum
        // height of 22 matches the button as well.
        const QRectF titleRect(inner.left(), y, inner.width() - 27, height);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                         elidedTextLine(QString(note.title).replace(u'\n', u' '), font, titleRect.width()));
        y += height + 8;
    }

    // Footer first, so the text knows the room it has.
    double footerTop = bottom;
    if (!model.isPractice()) {
        const QFont chipFont = designFont(TextStyle::caption2, QFont::DemiBold);
        const QFontMetricsF chipMetrics(chipFont);
        const double chipHeight = chipMetrics.height() + 6;
        footerTop = bottom - chipHeight;
        QFont dateFont = designFont(TextStyle::caption2);
        dateFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
        const QString date = formatMonthDay(Date(note.createdAt));
        const QFontMetricsF dateMetrics(dateFont);
        const double dateWidth = dateMetrics.horizontalAdvance(date);
        painter.setFont(dateFont);
        painter.setPen(mergeBlack(0.58));
        painter.drawText(QRectF(inner.right() - dateWidth, footerTop, dateWidth, chipHeight), Qt::AlignCenter, date);
        double x = inner.left();
        // The date is measured first and always keeps its full width; chips share the rest.
        const double chipsRight = inner.right() - dateWidth - 5;
        painter.setFont(chipFont);
        for (const QString& tag : mergeCardChipTags(model, note)) {
            // Padding takes 14 of a chip, so under 20 fewer than 6 would remain for the label.
            const double room = chipsRight - x;
            if (room < 20)
                break;
            const QString label = chipMetrics.elidedText(tag, Qt::ElideRight, room - 14);
            // The chip is as wide as its label after elision, so a short tag leaves room for the
            // next.
            const QRectF chip(x, footerTop, chipMetrics.horizontalAdvance(label) + 14, chipHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(mergeBlack(0.07));
            painter.drawRoundedRect(chip, chipHeight / 2, chipHeight / 2);
            painter.setPen(mergeBlack(0.5));
            painter.drawText(chip, Qt::AlignCenter, label);
            x = chip.right() + 5;
        }
        footerTop -= 8;
    }

    // The first image, 72 high.
    if (MergeGameModel::firstImageAttachment(note)) {
        // The frame takes its space even before the thumbnail is loaded, so the text does not move
        // when it arrives.
        const QRectF frame(inner.left(), y, inner.width(), 72);
        QPainterPath shape;
        shape.addRoundedRect(frame, 7, 7);
        painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.3f));
        if (!image.isNull()) {
            painter.save();
            painter.setClipPath(shape);
            // The whole image is fitted, not cropped: 200 x 100 in a frame of 134 x 72 becomes 134
            // x 67, with 2.5 free above and below.
            QSizeF fitted = image.deviceIndependentSize().scaled(frame.size(), Qt::KeepAspectRatio);
            painter.drawPixmap(QRectF(QPointF(frame.center().x() - fitted.width() / 2,
                                              frame.center().y() - fitted.height() / 2), fitted),
                               image, QRectF(image.rect()));
            painter.restore();
        }
        y += 72 + 8;
    }

    // The text.
    const QString cardText = model.cardPlainText(note);
    const bool readable = cardBodyReads(model, note, cardText);
    const QString shown = mergeCardDisplayText(cardText, readable);
    // The words for a body that cannot be read are sized as a text of their length.
    const QString& measured = readable ? cardText : shown;
    const QFont font = mergeCardTextFont(measured);
    // Header, image and footer may use up a small card; the height then stops at 0 instead of
    // going negative.
    const QRectF textArea(inner.left(), y, inner.width(), std::max(0.0, footerTop - y));
    const MergeTextLines laid = mergeLayoutLines(shown, font, textArea.width(), mergeCardTextMaxLines(measured));
    // At least one line is drawn even without room for it. A height of 50 with lines of 18 gives
    // 2.
    const int fitting = std::max(1, int(textArea.height() / laid.lineHeight));
    const qsizetype count = std::min<qsizetype>(laid.lines.size(), fitting);
    const double blockHeight = double(count) * laid.lineHeight;
    const bool centred = mergeCardTextCentred(measured);
    double lineY = centred ? textArea.center().y() - blockHeight / 2 : textArea.top();
    painter.setFont(font);
    painter.setPen(mergeBlack(0.84));
    const QFontMetricsF metrics(font);
    QStringList lines = laid.lines.mid(0, count);
    // Lines cut off for lack of height are unknown to the layout step, so the last one kept gets
    // its ellipsis here. If the added dots do not fit, the elision puts its own in.
    if (count < laid.lines.size() && !lines.isEmpty())
        lines.last() = metrics.elidedText(lines.last() + QStringLiteral("……"), Qt::ElideRight, textArea.width());
    // Lines start at one leading edge; a short block as a whole stands in the middle.
    double blockWidth = 0;
    for (const QString& line : lines)
        blockWidth = std::max(blockWidth, metrics.horizontalAdvance(line));
    // The widest line sets the block's place: 90 wide in an area of 134 starts 22 in.
    const double x = centred ? textArea.center().x() - blockWidth / 2 : textArea.left();
    for (const QString& line : lines) {
        // The point given is the baseline, hence the ascent; the 1 is half of the 2 added to each
        // line's height.
        painter.drawText(QPointF(x, lineY + metrics.ascent() + 1), line);
        lineY += laid.lineHeight;
    }
    painter.restore();
}

} // namespace pinwharf
