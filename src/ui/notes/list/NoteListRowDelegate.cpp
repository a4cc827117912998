/*
 * Sizes and paints the rows of the notes list from a cache kept by note id, so unchanged notes are
 * not laid out again. Sizing and painting both go through `cachedRow`, which checks the entry
 * against the note and renews what differs. Sizing alone keeps no shortened preview, while
 * painting restores and holds it. When painting finds a row of the wrong height, it asks the view
 * for a new layout after the paint. Motion, if set, shifts and fades the drawing only and leaves
 * heights untouched.
 */
#include "ui/notes/list/NoteListRowDelegate.h"

#include "app/StatusToastCenter.h" // the page model's inline accessors need it complete
#include "model/DateTexts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/NoteListModel.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>

#include <algorithm>

namespace pinwharf {

namespace {

// At either limit the whole cache is emptied, and entries are made again as rows are asked for.
constexpr int kMaximumCachedRows = 20000;
constexpr int kMaximumCachedDates = 4000;

/// Whether `content` is what `NoteListRowContent::make(note, preview)` gives, told without making it: the list
/// asks every row's size on each layout.
bool isRowContentOf(const NoteListRowContent& content, const QString& contentPreview, const NoteRecord& note,
                    const QString& preview)
{
    // A blank title shows a text of the app language instead, never equal to the blank title itself.
    if (content.title != note.title || content.isPinned != note.isPinned
        || content.showsAgentBadge != note.wasCreatedByAgent.value_or(false) || content.updatedAt != note.displayDate()
        || content.attachmentCount != note.attachments.size() || contentPreview != preview)
        return false;
    // Tags past the shown ones do not matter: for a note with five, the sizes compare as 3 and 3,
    // and a change to the fifth keeps the entry.
    if (content.tags.size() != std::min<qsizetype>(note.tags.size(), NoteListRow::kShownTagCount))
        return false;
    for (qsizetype i = 0; i < content.tags.size(); ++i)
        if (content.tags.at(i) != note.tags.at(i))
            return false;
    return true;
}

bool isSelecting(const QModelIndex& index)
{
    return index.data(NoteListModel::SelectingRole).toBool();
}

void paintSelectionMark(QPainter& p, const QRectF& frame, bool picked, const SchemeColors& colors)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The title 3 symbol: a circle of about 19 points inside its 24-point frame.
    const qreal diameter = 19;
    const QRectF circle(frame.center().x() - diameter / 2, frame.center().y() - diameter / 2, diameter, diameter);
    if (picked) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColor::appAccent());
        p.drawEllipse(circle);
        QPainterPath check;
        // The corners are fractions of the circle's diameter, so the tick scales with it.
        check.moveTo(circle.left() + diameter * 0.28, circle.top() + diameter * 0.52);
        check.lineTo(circle.left() + diameter * 0.44, circle.top() + diameter * 0.68);
        check.lineTo(circle.left() + diameter * 0.74, circle.top() + diameter * 0.36);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    } else {
        p.setPen(QPen(colors.secondary, 1.4));
        p.setBrush(Qt::NoBrush);
        // Drawn in by half the pen width, so the ring's outer edge matches the filled circle.
        p.drawEllipse(circle.adjusted(0.7, 0.7, -0.7, -0.7));
    }
    p.restore();
}

} // namespace

NoteListRowDelegate::NoteListRowDelegate(NoteReader noteAt, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_noteAt(std::move(noteAt))
{
}

qreal NoteListRowDelegate::contentWidth(const QStyleOptionViewItem& option, bool selecting) const
{
    qreal width = option.rect.width();
    // Sizing and painting must arrive at the same width, whatever rectangle each is given;
    // otherwise every switch between them would lay the row out again.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        width = view->viewport()->width();
    width -= 2 * kRowInset;
    if (selecting)
        width -= kSelectionMarkSize + kSelectionMarkSpacing;
    // The lower bound keeps the width positive in a list squeezed to almost nothing.
    return std::max<qreal>(width, 40);
}

std::optional<NoteListRowContent> NoteListRowDelegate::content(const QModelIndex& index) const
{
    const NoteRecord* note = m_noteAt ? m_noteAt(index) : nullptr;
    if (!note)
        return std::nullopt;
    return NoteListRowContent::make(*note, index.data(NoteListModel::PreviewRole).toString());
}

// Returns a pointer into the cache, good only until the next call, which may insert or clear. It
// is null when the index has no note.
NoteListRowDelegate::Cached* NoteListRowDelegate::cachedRow(const QModelIndex& index, qreal width,
                                                             bool painting) const
{
    const NoteRecord* note = m_noteAt ? m_noteAt(index) : nullptr;
    if (!note)
        return nullptr;
    QString preview = index.data(NoteListModel::PreviewRole).toString();
    auto it = m_rows.find(note->id);
    // A note with a blank title never passes this test, so its content is made again on each call;
    // the comparison further down still spares it a new layout once its preview is held.
    if (it != m_rows.end() && isRowContentOf(it->content, it->sourcePreview, *note, preview)) {
        if (painting && !it->hasPreview) {
            it->content.preview = NoteListRowContent::shownPreview(it->sourcePreview, it->content.title);
            it->hasPreview = true;
        }
        // A new layout also drops the preview lines broken for the old width.
        if (it->width != width) {
            if (it->hasPreview) {
                it->layout = NoteListRow::layout(it->content, width);
            } else {
                // The preview is put into a copy just for measuring, so the entry itself stays
                // small.
                NoteListRowContent shown = it->content;
                shown.preview = NoteListRowContent::shownPreview(it->sourcePreview, shown.title);
                it->layout = NoteListRow::layout(shown, width);
            }
            it->width = width;
        }
        return &*it;
    }
    NoteListRowContent content = NoteListRowContent::make(*note, preview);
    if (it == m_rows.end()) {
        // Clearing invalidates iterators, which does no harm here: `it` is at the end and is set
        // by the insert below.
        if (m_rows.size() >= kMaximumCachedRows)
            m_rows.clear();
        it = m_rows.insert(note->id, {});
    }
    // A held preview is compared too; a dropped one may differ unseen.
    if (it->width != width || !it->hasPreview || it->content != content)
        it->layout = NoteListRow::layout(content, width);
    // A row painted before keeps its preview: it is likely on screen.
    const bool holdsPreview = painting || it->hasPreview;
    // Thousands of rows may be measured and never shown, so the text is dropped once the layout is
    // done.
    if (!holdsPreview)
        content.preview = QString();
    it->content = std::move(content);
    it->hasPreview = holdsPreview;
    it->sourcePreview = std::move(preview);
    it->width = width;
    return &*it;
}

QStringList NoteListRowDelegate::dateTexts(Date date) const
{
    const DateTextLocale where = DateTextLocale::current();
    const QString localeKey = where.localeIdentifier + QLatin1Char('|') + QString::fromLatin1(where.timeZoneID);
    // Texts depend on language and time zone, so a change of either empties the cache before the
    // lookup.
    if (localeKey != m_dateLocale || m_dates.size() >= kMaximumCachedDates) {
        m_dates.clear();
        m_dateLocale = localeKey;
    }
    const double key = date.referenceSeconds();
    if (const auto it = m_dates.constFind(key); it != m_dates.constEnd())
        return *it;
    // Longest first, the order in which `fittedDateText` tries them.
    const QStringList texts{formatLongDateTime(date, where),
                            formatInAppLanguage(date, DateTextStyle::abbreviated, TimeTextStyle::shortened, where)};
    m_dates.insert(key, texts);
    return texts;
}

QSize NoteListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selecting = isSelecting(index);
    const qreal width = contentWidth(option, selecting);
    const Cached* row = cachedRow(index, width, false);
    if (!row)
        return QStyledItemDelegate::sizeHint(option, index);
    // Must be worked out and rounded up just as in `paint`: a layout of 85.3 gives 86 in both. If
    // they differed, each paint would ask for another layout.
    const qreal height = selecting ? std::max(row->layout.height, kSelectionMarkSize) : row->layout.height;
    return QSize(int(width + 2 * kRowInset), int(std::ceil(height)));
}

void NoteListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selecting = isSelecting(index);
    const qreal width = contentWidth(option, selecting);
    // Points into the cache, so nothing below may call `cachedRow` while it is in use.
    Cached* row = cachedRow(index, width, true);
    if (!row)
        return;
    const SchemeColors& colors = noteColors(option.widget);
    // The reader is known to be set here, since `cachedRow` gives null without one.
    const NoteRecord* note = m_noteAt(index);
    const qreal offset = m_motion && note ? m_motion->rowOffset(note->id) : 0;
    // How far the selection marks are in: the layout is already the new mode's, the marks catch up.
    const qreal marks = m_motion ? std::clamp(m_motion->selectionProgress(), 0.0, 1.0) : (selecting ? 1.0 : 0.0);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Comes before the clips are set, so they travel with a row that is moving.
    painter->translate(0, offset);
    if (m_motion && note)
        painter->setOpacity(m_motion->rowOpacity(note->id));
    // Normal mode marks the store's selected note; selection mode marks the focus row only.
    const bool highlighted = selecting ? bool(option.state & QStyle::State_Selected)
                                       : (index.data(NoteListModel::CurrentRole).toBool()
                                          || bool(option.state & QStyle::State_Selected));
    const QRectF background = QRectF(option.rect).adjusted(kRowInset / 2, 1, -kRowInset / 2, -1);
    if (highlighted)
        painter->fillPath(roundedRectPath(background, 8), withOpacity(AppColor::appAccent(), 0.18));
    else if (option.state & QStyle::State_MouseOver)
        painter->fillPath(roundedRectPath(background, 8), withOpacity(QColor(colors.primary.rgb()), 0.04));

    qreal x = option.rect.left() + kRowInset;
    if (marks > 0) {
        // With marks at 0.25, the mark still stands three quarters of its way to the left, and the
        // content has moved a quarter of its way to the right.
        const qreal slide = (1 - marks) * (kSelectionMarkSize + kSelectionMarkSpacing);
        const QRectF mark(x - slide, option.rect.center().y() - kSelectionMarkSize / 2, kSelectionMarkSize,
                          kSelectionMarkSize);
        painter->save();
        // Multiplied, because the row itself may be fading: a row at 0.5 with marks at 0.5 draws
        // them at 0.25.
        painter->setOpacity(painter->opacity() * marks);
        painter->setClipRect(option.rect, Qt::IntersectClip);
        paintSelectionMark(*painter, mark, index.data(NoteListModel::PickedRole).toBool(), colors);
        painter->restore();
        x += marks * (kSelectionMarkSize + kSelectionMarkSpacing);
    }
    // The content keeps the new mode's width while the marks move; what overhangs the row is not drawn.
    painter->setClipRect(option.rect, Qt::IntersectClip);
    // A row whose content (or the list's width) changed since the list laid it out asks for a new layout:
    // the list reports changed notes as data changes, which alone keep the old heights.
    const int wanted = int(std::ceil(selecting ? std::max(row->layout.height, kSelectionMarkSize) : row->layout.height));
    if (wanted != option.rect.height()) {
        // The call runs later, when rows may have moved or gone; a persistent index follows its
        // row and turns invalid if that is removed.
        const QPersistentModelIndex changed(index);
        // Queued, so that the view does not change its layout in the middle of painting.
        QMetaObject::invokeMethod(
            const_cast<NoteListRowDelegate*>(this),
            [this, changed] {
                if (changed.isValid())
                    Q_EMIT const_cast<NoteListRowDelegate*>(this)->sizeHintChanged(changed);
            },
            Qt::QueuedConnection);
    }
    // Kept in the cached layout, so later paints reuse the lines until a new layout replaces them.
    if (row->layout.previewLineCount > 0 && row->layout.previewLines.isEmpty()) {
        // Worked out once, when the row is first shown.
        row->layout.previewLines = NoteListRow::previewLines(row->content.preview, width);
    }
    // Content lower than its row is centred: 50 in a row of 60 starts 5 down. Content that is
    // higher starts at the top and is clipped below.
    const qreal top = option.rect.top() + std::max<qreal>(0, (option.rect.height() - row->layout.height) / 2);
    NoteListRow::paint(*painter, QRectF(x, top, width, row->layout.height), row->content, row->layout, colors,
                       NoteListRow::fittedDateText(row->content, width, dateTexts(row->content.updatedAt)));
    painter->restore();
}

} // namespace pinwharf
