/*
 * Builds the page that lists clipboard history as cards grouped by day, with a kind filter, a
 * search, a selection mode and drops from other apps. Items stay in the history service. User
 * actions change either that service or the page's own filter, search and selection state, and
 * both ways end in refresh(), which recomputes the sections and brings the widgets into line. The
 * sections widget turns them into cells and asks the page for a card when its cell comes near the
 * viewport. Numbers, moves, fades and symbol swaps run on animated values driven by one clock, so
 * that clock must be set before they are created.
 */
#include "ui/station/ClipboardStationView.h"

#include "capture/CaptureDropImporter.h"
#include "capture/ClipboardHistoryService.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Timing.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FadeMotion.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/design/WrappedText.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/station/ClipboardImagePreview.h"
#include "ui/station/ClipboardItemCard.h"
#include "ui/design/SymbolSwap.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pinwharf {

namespace {

// Width of the content without its side padding; the column widget may therefore grow to 1160 + 2
// * 32 = 1224.
constexpr int kStationColumnMaxWidth = 1160;
constexpr int kStationSidePadding = 32;
// The minimum decides how many columns fit and the maximum caps a cell afterwards, so a wide cell
// can leave room unused at the right of the grid.
constexpr qreal kStationCardMinWidth = 220;
constexpr qreal kStationCardMaxWidth = 320;
constexpr qreal kStationGridSpacing = 14;
constexpr qreal kStationSectionSpacing = 22;

// Plain text is set explicitly because a QLabel otherwise guesses the format and would render text
// that looks like markup.
QLabel* stationPlainLabel(const QString& text, QFont font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Changes a copy of the label's palette, so the other colour roles stay as they were. WindowText
// is the role a QLabel draws its text with.
void setStationLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void paintDashedOutline(QPainter& p, const QPainterPath& shape, const QColor& color, qreal width)
{
    // Qt measures dash patterns in pen widths, so dividing by the width keeps dashes 7 and gaps 5
    // units long for any pen. With width 2 the pattern is 3.5 and 2.5, which is drawn as 7 and 5.
    QPen pen(color, width);
    pen.setDashPattern({7 / width, 5 / width});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

/// One container element with its accessible name, holding the filter on its capsule.
class StationFilterCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        WharfGlassControlBackground{}.paint(p, capsulePath(QRectF(rect())), this);
    }
};

} // namespace

// MARK: sections

/// The day sections: titles with their rule, and an adaptive grid of cards built as they come into view.
class ClipboardStationView::SectionsView : public QWidget {
public:
    // The viewport is needed to tell which cells are near view. The page is kept for making cards
    // and for its clock, so it has to outlive this widget's use of it.
    SectionsView(ClipboardStationView* page, QWidget* viewport) : QWidget(nullptr), m_page(page), m_viewport(viewport)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Cards built so far, by item id. An item whose cell has not come near the viewport has no
    // entry, so lookups must expect null. The page's refresh() deletes and erases entries of items
    // that left the history.
    QHash<QUuid, ClipboardItemCard*> cards;

    /// Cards already in view move to their new cells with `move` (none: they are placed at once).
    void setSections(QList<DaySection> sections, const Motion& move = Motion::none())
    {
        m_sections = std::move(sections);
        QSet<QUuid> shown;
        for (const DaySection& section : std::as_const(m_sections))
            for (const ClipboardHistoryItem& item : section.items)
                shown.insert(item.id);
        // Cards that the filter or search leaves out are hidden, not deleted, so they keep their
        // own state and placeCards() can show them again.
        for (auto it = cards.begin(); it != cards.end(); ++it)
            if (!shown.contains(it.key()))
                it.value()->hide();
        // The page has already erased the cards of removed items, so their slides go here. Erasing
        // yields the next iterator, which is why the loop header has no increment.
        for (auto it = m_slides.begin(); it != m_slides.end();)
            it = cards.contains(it.key()) ? std::next(it) : m_slides.erase(it);
        // Tells the layout that heightForWidth() may now give another result.
        updateGeometry();
        // The grid's new height comes with the next layout; the cells are known now.
        m_move = move;
        placeCards();
        // The motion holds for this one call. Placement caused by scrolling or resizing finds no
        // motion and puts cards straight into their cells.
        m_move = Motion::none();
        update();
    }
    /// The motion in hand of the card moving to a new cell: 1 where it started … 0 in its cell.
    [[nodiscard]] double slideShare(const QUuid& id) const
    {
        // An unknown id yields a default Slide with a null share, which counts as being in its
        // cell.
        const Slide slide = m_slides.value(id);
        return slide.share ? slide.share->value() : 0;
    }
    [[nodiscard]] const QList<DaySection>& sections() const { return m_sections; }

    bool hasHeightForWidth() const override { return true; }
    // Rounded up so that a fractional height does not cut off the last row.
    int heightForWidth(int width) const override { return int(std::ceil(measure(width).height)); }
    QSize sizeHint() const override { return QSize(kStationCardMaxWidth, heightForWidth(kStationColumnMaxWidth)); }
    QSize minimumSizeHint() const override { return QSize(int(kStationCardMinWidth), 0); }

    /// Puts every card that lies in the visible part (or all, when `everything`) where it belongs.
    void placeCards(bool everything = false)
    {
        const Metrics m = measure(width());
        QRect visible = rect();
        if (m_viewport && !everything) {
            // The viewport's rectangle in this widget's coordinates, widened by one card height
            // above and below so that cards exist before they scroll in. With a viewport 600 high
            // and the grid scrolled by 1000, cells between about 824 and 1776 qualify.
            visible = QRect(mapFrom(m_viewport, QPoint(0, 0)), m_viewport->size());
            visible.adjust(0, -ClipboardItemCard::kHeight, 0, ClipboardItemCard::kHeight);
        }
        for (qsizetype s = 0; s < m_sections.size(); ++s) {
            const DaySection& section = m_sections[s];
            for (qsizetype i = 0; i < section.items.size(); ++i) {
                // Cells have fractional widths; the aligned rectangle is the smallest whole-pixel
                // one that contains the cell.
                const QRect cell = cellRect(m, s, i).toAlignedRect();
                const ClipboardHistoryItem& item = section.items[i];
                ClipboardItemCard* card = cards.value(item.id);
                // Read before the card is created or shown below. A card that is new or was hidden
                // has no earlier position worth sliding from.
                const bool wasInView = card && card->isVisible();
                if (!card) {
                    // The visibility test applies just to cards not yet built. Existing cards are
                    // placed wherever their cell lies, as they would otherwise stay at an outdated
                    // position and overlap others.
                    if (!cell.intersects(visible))
                        continue;
                    // During a refresh the page still holds the ids of newly added items here,
                    // which lets makeCard() start the entrance of such a card.
                    card = m_page->makeCard(item);
                    card->setParent(this);
                    cards.insert(item.id, card);
                    // The shadow depends on the hover but is painted by this grid, so a hover
                    // change has to repaint the grid as well as the card.
                    connect(card, &ClipboardItemCard::hoverChanged, this, [this] { update(); });
                }
                place(item.id, card, cell, wasInView);
                card->show();
            }
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // A new width can change the number of columns, which moves cells, and a new height can
        // come with rows that need cards.
        placeCards();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const SchemeColors& colors = schemeColors(this);
        const Metrics m = measure(width());
        const QFont font = designFont(TextStyle::subheadline, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        p.setFont(font);
        for (qsizetype s = 0; s < m_sections.size(); ++s) {
            const qreal top = m.sectionTops[s];
            const QString& title = m_sections[s].title;
            p.setPen(colors.secondary);
            p.drawText(QPointF(0, top + metrics.ascent()), title);
            // The rule starts 10 after the title and runs to the right edge, at half the title's
            // height.
            const qreal lineLeft = metrics.horizontalAdvance(title) + 10;
            p.fillRect(QRectF(lineLeft, top + m.titleHeight / 2, width() - lineLeft, 1), withOpacity(colors.primary, 0.08));
        }
        // Card shadows lie outside the cards, so the grid draws them under each card.
        for (ClipboardItemCard* card : std::as_const(cards)) {
            // Cards hidden by the filter keep their old geometry, so without this test their
            // shadows would still be drawn.
            if (!card->isVisible())
                continue;
            const QPainterPath shape = roundedRectPath(QRectF(card->geometry()), ClipboardItemCard::kCornerRadius);
            if (card->isHovering())
                paintSoftShadow(p, shape, QColor(0, 0, 0, int(255 * 0.08)), 12, QPointF(0, 5));
            else
                paintSoftShadow(p, shape, QColor(0, 0, 0, int(255 * 0.03)), 4, QPointF(0, 2));
        }
    }

private:
    /// A card on its way from where it was drawn to its cell.
    struct Slide {
        // A QPointer reads null once the animated value is destroyed, and the readers of a slide
        // test for that.
        QPointer<AnimatedValue> share;
        // An offset from the cell, not a position: the card is drawn at `to` plus `from` times the
        // share.
        QPoint from;
        QPoint to;
    };

    // Either starts a slide, redirects one under way or sets the geometry at once. A slide needs a
    // card that was in view, an animated motion and a position that differs from the cell.
    void place(const QUuid& id, ClipboardItemCard* card, const QRect& cell, bool wasInView)
    {
        Slide& slide = m_slides[id];
        if (wasInView && m_move.isAnimated() && card->pos() != cell.topLeft()) {
            if (!slide.share) {
                // Created on the first move of this card and reused for later ones, so
                // valueChanged is connected once per value.
                slide.share = new AnimatedValue(*m_page->m_env.clock, 0, card);
                connect(slide.share, &AnimatedValue::valueChanged, card, [this, id] { slideAlong(id); });
            }
            // From where it is drawn now, also when it was already on its way.
            slide.from = card->pos() - cell.topLeft();
            slide.to = cell.topLeft();
            // The size changes at once; the slide covers the position alone.
            card->resize(cell.size());
            // The jump to 1 stands for the place the card is drawn at now, and the run to 0 brings
            // it into the cell. `from` and `to` must be set before, since slideAlong() reads them
            // whenever the value changes. A card at (0, 0) bound for (234, 190) has the offset
            // (-234, -190); at share 0.5 it is drawn at (117, 95).
            slide.share->setTarget(1, Motion::none());
            slide.share->setTarget(0, m_move);
            return;
        }
        slide.to = cell.topLeft();
        // A placement without motion, for instance from scrolling, must not cut a running slide
        // short. It updates the goal and the size, and the next value change moves the card
        // towards the new cell.
        if (slide.share && slide.share->isAnimating()) {
            card->resize(cell.size());
            return;
        }
        card->setGeometry(cell);
    }

    void slideAlong(const QUuid& id)
    {
        // Works on a copy of the entry and gives up when the card or its value is already gone.
        const Slide slide = m_slides.value(id);
        ClipboardItemCard* card = cards.value(id);
        if (!card || !slide.share)
            return;
        const double share = slide.share->value();
        card->move(slide.to + QPoint(int(std::lround(slide.from.x() * share)), int(std::lround(slide.from.y() * share))));
        // The shadows are painted by the grid and have to follow the card.
        update();
    }

    // The layout for one width. Both lists run parallel to m_sections, so an index is valid just
    // for the sections the metrics were measured with.
    struct Metrics {
        int columns = 1;
        qreal cellWidth = kStationCardMinWidth;
        qreal titleHeight = 16;
        QList<qreal> sectionTops;
        QList<qreal> gridTops;
        qreal height = 0;
    };

    // Single source of the geometry: the height, the cells and the painted titles come from here,
    // so they agree for the same width and sections.
    Metrics measure(int width) const
    {
        Metrics m;
        m.titleHeight = QFontMetricsF(designFont(TextStyle::subheadline, QFont::DemiBold)).height();
        // A narrower widget is measured as if it were 220 wide, which keeps cells at their minimum
        // width.
        const qreal available = std::max<qreal>(width, kStationCardMinWidth);
        // The last column has no gap after it, so one gap is added to the width before dividing.
        // At width 1160 this gives 1174 / 234, so 5 columns, and cells of (1160 - 56) / 5 = 220.8.
        // At width 400 there is one column, capped at 320.
        m.columns = std::max(1, int((available + kStationGridSpacing) / (kStationCardMinWidth + kStationGridSpacing)));
        m.cellWidth = std::min(kStationCardMaxWidth,
                               (available - kStationGridSpacing * (m.columns - 1)) / m.columns);
        qreal y = 0;
        for (const DaySection& section : m_sections) {
            m.sectionTops.append(y);
            const qreal gridTop = y + m.titleHeight + 12;
            m.gridTops.append(gridTop);
            // Division rounded up: 7 items in 5 columns give (7 + 4) / 5 = 2 rows, and the grid is
            // then 2 * 176 + 14 = 366 high.
            const qsizetype rows = (section.items.size() + m.columns - 1) / m.columns;
            const qreal gridHeight = rows * ClipboardItemCard::kHeight + std::max<qsizetype>(0, rows - 1) * kStationGridSpacing;
            y = gridTop + gridHeight + kStationSectionSpacing;
        }
        // The loop adds a gap after each section, so the one behind the last section is taken off
        // again.
        m.height = m_sections.isEmpty() ? 0 : y - kStationSectionSpacing;
        return m;
    }

    static QRectF cellRect(const Metrics& m, qsizetype section, qsizetype index)
    {
        // Cells fill row by row. Index 7 in 5 columns is column 2, row 1, so its top lies 176 + 14
        // = 190 below the grid's top.
        const qsizetype column = index % m.columns, row = index / m.columns;
        return QRectF(column * (m.cellWidth + kStationGridSpacing),
                      m.gridTops[section] + row * (ClipboardItemCard::kHeight + kStationGridSpacing), m.cellWidth,
                      ClipboardItemCard::kHeight);
    }

    ClipboardStationView* m_page;
    QPointer<QWidget> m_viewport;
    QList<DaySection> m_sections;
    QHash<QUuid, Slide> m_slides;
    Motion m_move;
};

// MARK: leaving cards

/// A picture of a removed card where it stood, shrinking to 0.97 about its centre as it fades.
class ClipboardStationView::LeavingCard : public QWidget {
public:
    // The presence starts at 1, fully shown. The page starts the fade after giving the widget its
    // geometry, and the widget then deletes itself.
    LeavingCard(QPixmap picture, Clock& clock, QWidget* parent)
        : QWidget(parent), presence(clock, 1), m_picture(std::move(picture))
    {
        // Clicks pass to the cards beneath while the picture fades.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The end is recognised by a value change with no animation running. deleteLater() is
        // needed because the signal comes from a member of this object, which must not be
        // destroyed while it is emitting.
        QObject::connect(&presence, &AnimatedValue::valueChanged, this, [this] {
            update();
            if (!presence.isAnimating())
                deleteLater();
        });
    }
    AnimatedValue presence;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double shown = std::clamp(presence.value(), 0.0, 1.0);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(shown);
        // Scale 1 at full presence and 0.97 at none; halfway it is 0.985.
        const double scale = ClipboardItemCard::kEntranceScale + (1 - ClipboardItemCard::kEntranceScale) * shown;
        // Moving the origin to the centre and back makes the scaling work about the centre and not
        // the top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.translate(-width() / 2.0, -height() / 2.0);
        // Drawing into the widget's rectangle fits the grabbed picture to logical size, whatever
        // its pixel resolution.
        p.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
};

// MARK: empty panel and drop highlight

class ClipboardStationView::EmptyPanel : public QWidget {
public:
    // Paints its whole content itself. The drop state and the tray's scale are read from the page
    // while painting, so the page must call update() on the panel when either changes.
    explicit EmptyPanel(ClipboardStationView* page) : QWidget(page), m_page(page) { setMinimumHeight(340); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const SchemeColors& colors = schemeColors(this);
        const QColor teal = AppColor::appTeal();
        // Inset by half of the 1.5 wide outline, so the stroke stays inside the widget.
        const QRectF bounds = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        const QPainterPath shape = roundedRectPath(bounds, 22);
        p.fillPath(shape, withOpacity(colors.textBackground, 0.45));
        paintDashedOutline(p, shape, withOpacity(teal, m_page->isDropTargeted() ? 0.70 : 0.28), 1.5);

        const QFont titleFont = designFont(TextStyle::title3, QFont::DemiBold);
        const QFont bodyFont = designFont(TextStyle::subheadline);
        const QFont chipFont = designFont(TextStyle::caption);
        // Text lines are at most 420 wide; on a panel narrower than 460 they keep 20 free on both
        // sides.
        const QStringList body =
            wrappedTextLines(L(QStringLiteral("只在你拖进来时保存。悬浮窗里的「中转站」和这里是同一份，可以随时再拖出去用。")),
                             bodyFont, std::min<qreal>(420, width() - 40), 6);
        const QFontMetricsF titleMetrics(titleFont), bodyMetrics(bodyFont), chipMetrics(chipFont);
        // The sum of the steps that y takes below: circle 84, gap, title, gap, body lines, gap of
        // 14 + 4, chips 26. A changed step has to be changed here too, or the block is no longer
        // centred vertically.
        const qreal blockHeight = 84 + 14 + titleMetrics.height() + 14 + body.size() * bodyMetrics.height() + 14 + 4 + 26;
        qreal y = (height() - blockHeight) / 2;
        const qreal cx = width() / 2.0;

        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(teal, 0.12));
        p.drawEllipse(QRectF(cx - 42, y, 84, 84));
        p.save();
        // With the origin in the circle's centre the bounce scales the symbol in place; the 34
        // wide symbol is drawn from -17 for the same reason.
        p.translate(cx, y + 42);
        const double scale = m_page->trayScale();
        p.scale(scale, scale);
        p.drawPixmap(QPointF(-17, -17), symbolPixmap(QStringLiteral("tray.and.arrow.down"), 34, teal, devicePixelRatioF()));
        p.restore();
        y += 84 + 14;
        p.setFont(titleFont);
        p.setPen(colors.primary);
        p.drawText(QRectF(0, y, width(), titleMetrics.height()), Qt::AlignCenter,
                   L(QStringLiteral("把文字、图片或文件拖到这里")));
        y += titleMetrics.height() + 14;
        p.setFont(bodyFont);
        p.setPen(colors.secondary);
        for (const QString& line : body) {
            p.drawText(QRectF(0, y, width(), bodyMetrics.height()), Qt::AlignCenter, line);
            y += bodyMetrics.height();
        }
        y += 14 + 4;
        const std::array<std::pair<QString, QString>, 3> chips{{{QStringLiteral("文字"), QStringLiteral("text.alignleft")},
                                                                 {QStringLiteral("图片"), QStringLiteral("photo")},
                                                                 {QStringLiteral("文件"), QStringLiteral("doc")}}};
        // Widths are collected first because the row can be centred only when its total is known.
        // They depend on the translated labels.
        std::array<qreal, 3> widths{};
        // Two gaps of 18 between three chips; another chip needs another gap here.
        qreal total = 2 * 18;
        for (size_t i = 0; i < chips.size(); ++i) {
            // Left padding 10, symbol 12, gap 4, label, right padding 10. The drawing below uses
            // the same offsets.
            widths[i] = 10 + 12 + 4 + chipMetrics.horizontalAdvance(L(chips[i].first)) + 10;
            total += widths[i];
        }
        qreal x = cx - total / 2;
        p.setFont(chipFont);
        for (size_t i = 0; i < chips.size(); ++i) {
            const QRectF chip(x, y, widths[i], 26);
            p.fillPath(capsulePath(chip), withOpacity(colors.primary, 0.05));
            p.drawPixmap(QPointF(chip.left() + 10, chip.center().y() - 6),
                         symbolPixmap(chips[i].second, 12, colors.secondary, devicePixelRatioF()));
            p.setPen(colors.secondary);
            p.drawText(chip.adjusted(10 + 12 + 4, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, L(chips[i].first));
            x += widths[i] + 18;
        }
    }

private:
    ClipboardStationView* m_page;
};

// Tinted frame with a label in the middle, laid over the page while a drop would be accepted. It
// starts hidden, lets mouse events through and is faded by the page's FadeMotion.
class ClipboardStationView::DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor teal = AppColor::appTeal();
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(1, 1, -1, -1), 18);
        p.fillPath(shape, withOpacity(teal, 0.07));
        paintDashedOutline(p, shape, teal, 2);

        const QFont font = designFont(TextStyle::headline, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QString text = L(QStringLiteral("松开加入中转站"));
        // Padding 16, symbol 16, gap 6, text, padding 16; the text rectangle below is inset by the
        // same amounts.
        const qreal labelWidth = 16 + 16 + 6 + metrics.horizontalAdvance(text) + 16;
        const qreal labelHeight = std::max<qreal>(16, metrics.height()) + 20;
        const QRectF label(QRectF(rect()).center() - QPointF(labelWidth / 2, labelHeight / 2),
                           QSizeF(labelWidth, labelHeight));
        WharfGlassControlBackground{}.paint(p, capsulePath(label), this);
        p.drawPixmap(QPointF(label.left() + 16, label.center().y() - 8),
                     symbolPixmap(QStringLiteral("plus.circle.fill"), 16, teal, devicePixelRatioF()));
        p.setFont(font);
        p.setPen(schemeColors(this).primary);
        p.drawText(label.adjusted(16 + 16 + 6, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

/// The capsule of the selection mode's bar, with its shadow in the margin around it.
class StationSelectionBar : public QWidget {
public:
    // Also used by the page, which adds it to the bar's layout margins and takes it off again when
    // positioning the bar.
    static constexpr int kShadowMargin = 20;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The capsule sits 5 higher than the middle of the margin, leaving 15 above and 25 below,
        // because the shadow is shifted down by 5.
        const QPainterPath shape = capsulePath(QRectF(rect()).adjusted(kShadowMargin, kShadowMargin - 5,
                                                                       -kShadowMargin, -kShadowMargin - 5));
        paintSoftShadow(p, shape, QColor(0, 0, 0, int(255 * 0.12)), 14, QPointF(0, 5));
        WharfGlassControlBackground{}.paint(p, shape, this);
    }
};

// MARK: page

ClipboardStationView::ClipboardStationView(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    Q_ASSERT(m_env.history);
    // The animated values below take the clock by reference, so the default has to be in place
    // before them.
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    m_countValue = std::make_unique<AnimatedValue>(*m_env.clock, m_env.history->items().size());
    m_selectedCountValue = std::make_unique<AnimatedValue>(*m_env.clock);
    // Starts at 1, the settled end of the bounce, where trayScale() gives 1. The select symbol's
    // swap below also starts settled.
    m_dropBounce = std::make_unique<AnimatedValue>(*m_env.clock, 1);
    m_selectSwap = std::make_unique<AnimatedValue>(*m_env.clock, 1);
    // These connections are made before the widgets they write to exist, hence the null checks in
    // the lambdas. The value runs through fractions, so it is rounded to a whole count for the
    // text.
    connect(m_countValue.get(), &AnimatedValue::valueChanged, this, [this](double value) {
        if (m_count)
            m_count->setText(countText(QStringLiteral("%lld 项"), qsizetype(std::lround(value))));
    });
    connect(m_selectedCountValue.get(), &AnimatedValue::valueChanged, this, [this](double value) {
        if (m_selectedCount)
            m_selectedCount->setText(countText(QStringLiteral("已选择 %lld 项"), qsizetype(std::lround(value))));
    });
    connect(m_dropBounce.get(), &AnimatedValue::valueChanged, this, [this] {
        if (m_emptyPanel)
            m_emptyPanel->update();
    });
    connect(m_selectSwap.get(), &AnimatedValue::valueChanged, this, &ClipboardStationView::updateSelectIcon);
    // An importer or copy function given in the environment takes precedence; the defaults go
    // through the app's own import and pasteboard code.
    if (!m_env.importer)
        m_env.importer = [](QList<ItemProvider> providers, ClipboardHistoryService& history) {
            return CaptureDropImporter::importToClipboardHistory(std::move(providers), history);
        };
    if (!m_env.copy)
        m_env.copy = [](const ClipboardHistoryItem& item) { ClipboardHistoryService::copyToPasteboard(item); };

    setAcceptDrops(true);
    setMinimumSize(340, 420);
    // Lets the page take the keyboard focus, which it needs to receive Escape in keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    const SchemeColors& colors = schemeColors(this);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, and from that width the grid derives its columns.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(content);
    m_column->setMaximumWidth(kStationColumnMaxWidth + 2 * kStationSidePadding);
    centring->addWidget(m_column);
    auto* column = new QVBoxLayout(m_column);
    column->setSpacing(22);
    column->setContentsMargins(kStationSidePadding, 14, kStationSidePadding, 36);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(stationPlainLabel(L(QStringLiteral("中转站")), designFont(TextStyle::largeTitle, QFont::DemiBold), m_column));
    QLabel* subtitle = stationPlainLabel(L(QStringLiteral("拖进来的文字、图片和文件先放在这台电脑上，7 天后自动清掉。")),
                                         designFont(TextStyle::subheadline), m_column);
    subtitle->setWordWrap(true);
    setStationLabelColor(subtitle, colors.secondary);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    header->addSpacing(12);
    QFont countFont = designFont(TextStyle::subheadline);
    // The style hint is a preference for font matching and does not guarantee a font with fixed
    // digit widths.
    countFont.setStyleHint(QFont::Monospace);
    m_count = stationPlainLabel(QString(), countFont, m_column);
    m_count->setObjectName(QStringLiteral("stationCount"));
    setStationLabelColor(m_count, colors.secondary);
    header->addWidget(m_count, 0, Qt::AlignBottom);
    column->addLayout(header);

    m_emptyPanel = new EmptyPanel(this);
    // Constructed with the page as parent and then moved into the column, where the layout places
    // it.
    m_emptyPanel->setParent(m_column);
    column->addWidget(m_emptyPanel);

    // Filter.
    m_filterRow = new QWidget(m_column);
    auto* filterLayout = new QHBoxLayout(m_filterRow);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    auto* capsule = new StationFilterCapsule(m_filterRow);
    capsule->setAccessibleName(L(QStringLiteral("类型")));
    auto* capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->setContentsMargins(0, 0, 0, 0);
    QList<WharfPillSegmentedControl::Option> options;
    // The options carry the enum value as an int, which the selection handler below casts back to
    // Filter.
    for (Filter f : {Filter::all, Filter::text, Filter::image, Filter::file})
        options.append({QVariant::fromValue(int(f)), filterTitle(f)});
    m_filterControl = new WharfPillSegmentedControl(options, QVariant::fromValue(int(Filter::all)), capsule);
    m_filterControl->setUsesGlass(true);
    m_filterControl->setAllowsDragging(false);
    capsuleLayout->addWidget(m_filterControl);
    capsule->setFixedWidth(260);
    filterLayout->addWidget(capsule);
    filterLayout->addStretch(1);
    connect(m_filterControl, &WharfPillSegmentedControl::selectionChanged, this,
            [this](const QVariant& value) { setFilter(Filter(value.toInt())); });
    column->addWidget(m_filterRow);

    // No result.
    m_noResults = new QWidget(m_column);
    m_noResults->setMinimumHeight(260);
    auto* noResults = new QVBoxLayout(m_noResults);
    noResults->setSpacing(8);
    noResults->addStretch(1);
    auto* noResultsSymbol = new QLabel(m_noResults);
    noResultsSymbol->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), 36, colors.secondary, devicePixelRatioF()));
    noResultsSymbol->setAlignment(Qt::AlignCenter);
    noResults->addWidget(noResultsSymbol);
    QLabel* noResultsTitle =
        stationPlainLabel(L(QStringLiteral("没有找到内容")), designFont(TextStyle::title3, QFont::DemiBold), m_noResults);
    noResultsTitle->setObjectName(QStringLiteral("noResultsTitle"));
    noResultsTitle->setAlignment(Qt::AlignCenter);
    noResults->addWidget(noResultsTitle);
    QLabel* noResultsText =
        stationPlainLabel(L(QStringLiteral("换一个关键词或类型再试试。")), designFont(TextStyle::subheadline), m_noResults);
    noResultsText->setAlignment(Qt::AlignCenter);
    setStationLabelColor(noResultsText, colors.secondary);
    noResults->addWidget(noResultsText);
    noResults->addStretch(1);
    column->addWidget(m_noResults);

    // Needs the viewport, so the scroll area has to exist by now.
    m_sections = new SectionsView(this, m_scroll->viewport());
    m_sections->setParent(m_column);
    column->addWidget(m_sections);
    column->addStretch(1);
    m_scroll->setWidget(content);
    // Scrolling builds the cards whose cells have come near the viewport.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_sections->placeCards(); });

    // Selection bar.
    m_selectionBar = new StationSelectionBar(this);
    m_selectionBar->setObjectName(QStringLiteral("stationSelectionBar"));
    auto* bar = new QHBoxLayout(m_selectionBar);
    bar->setSpacing(14);
    const int margin = StationSelectionBar::kShadowMargin;
    // Shadow margin plus inner padding. With a margin of 20 the top is 25 and the bottom 35; the
    // capsule starts 15 from the top and ends 25 from the bottom, so the content has 10 free on
    // both sides.
    bar->setContentsMargins(margin + 18, margin - 5 + 10, margin + 18, margin + 5 + 10);
    m_selectAll = new QPushButton(m_selectionBar);
    m_selectAll->setFlat(true);
    // Passes the ids that match the filter and search at the time of the click, not the whole
    // history.
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        QSet<QUuid> ids;
        for (const ClipboardHistoryItem& item : filteredItems())
            ids.insert(item.id);
        toggleSelectAll(ids);
    });
    bar->addWidget(m_selectAll);
    m_selectedCount = stationPlainLabel(QString(), countFont, m_selectionBar);
    setStationLabelColor(m_selectedCount, colors.secondary);
    bar->addWidget(m_selectedCount);
    m_deleteSelected = new QPushButton(symbolIcon(QStringLiteral("trash"), Qt::white), L(QStringLiteral("删除所选")),
                                       m_selectionBar);
    // The disabled colour carries an alpha share, so it is written with its alpha digits; the
    // plain name() would drop them.
    m_deleteSelected->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 4px 10px; }"
        "QPushButton:disabled { background: %2; }")
                                        .arg(colors.red.name(), withOpacity(colors.red, 0.4).name(QColor::HexArgb)));
    connect(m_deleteSelected, &QPushButton::clicked, this, &ClipboardStationView::confirmBatchDelete);
    bar->addWidget(m_deleteSelected);
    m_selectionBar->hide();
    // Selection mode: a fade with reduce motion, else moving in from the bottom edge while fading.
    m_selectionBarMotion = std::make_unique<FadeMotion>(m_selectionBar, &standardMotion,
                                                                  [this] { placeOverlays(); });

    m_dropHighlight = new DropHighlight(this);
    m_dropHighlightMotion = std::make_unique<FadeMotion>(m_dropHighlight, &pressMotion, nullptr);

    // Comes before the first refresh(), which sets the select button's text, icon and enabled
    // state.
    buildToolbar();
    connect(m_env.history, &ClipboardHistoryService::itemsChanged, this, &ClipboardStationView::refresh);
    refresh();
}

ClipboardStationView::~ClipboardStationView()
{
    // The motions and the swap go first, while the page and the widgets they act on still exist.
    // Their callbacks use the bar and the select button.
    m_selectionBarMotion.reset();
    m_dropHighlightMotion.reset();
    m_selectSwap.reset();
    // The search field and the button sit in the toolbar area, outside this page's widget tree, so
    // Qt does not delete them together with the page.
    delete m_search;
    delete m_selectButton;
}

void ClipboardStationView::buildToolbar()
{
    // Without a toolbar area the page works on with no search field or select button, so other
    // methods test both for null.
    if (!m_env.toolbarArea || !m_env.toolbarArea->layout())
        return;
    m_search = SidebarSearchField::forPageToolbar(m_env.toolbarArea, QStringLiteral("stationSearchField"),
                                                  QStringLiteral("搜索中转站"));
    connect(m_search, &SidebarSearchField::textChanged, this, &ClipboardStationView::setSearchText);
    m_env.toolbarArea->layout()->addWidget(m_search);

    m_selectButton = new QToolButton(m_env.toolbarArea);
    m_selectButton->setObjectName(QStringLiteral("stationSelectButton"));
    m_selectButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_selectButton->setAutoRaise(true);
    connect(m_selectButton, &QToolButton::clicked, this, [this] { setSelecting(!m_selecting); });
    m_env.toolbarArea->layout()->addWidget(m_selectButton);
}

const QList<ClipboardHistoryItem>& ClipboardStationView::items() const
{
    return m_env.history->items();
}

QString ClipboardStationView::filterTitle(Filter filter)
{
    switch (filter) {
    case Filter::all: return L(QStringLiteral("全部"));
    case Filter::text: return L(QStringLiteral("文字"));
    case Filter::image: return L(QStringLiteral("图片"));
    case Filter::file: return L(QStringLiteral("文件"));
    }
    return {};
}

QString ClipboardStationView::countText(const QString& format, qsizetype count)
{
    // The count is used twice: L() gets it along with the format, and the placeholder gets it
    // written in the current language's number format.
    return fillPlaceholders(L(format, count), {AppLanguage::current().locale().toString(qlonglong(count))});
}

// Keeps the order of the input. An empty search matches everything of the chosen kind, including
// items with neither text nor file name.
QList<ClipboardHistoryItem> ClipboardStationView::filterItems(const QList<ClipboardHistoryItem>& items,
                                                               Filter filter, const QString& search)
{
    // Both sides are brought to composed form, so an "é" typed as "e" plus a combining accent
    // finds the single-character "é". Case is ignored in the comparison.
    const QString needle = search.normalized(QString::NormalizationForm_C);
    auto contains = [&](const std::optional<QString>& field) {
        // A missing field does not match; it is not treated as empty text.
        return field && field->normalized(QString::NormalizationForm_C).contains(needle, Qt::CaseInsensitive);
    };
    QList<ClipboardHistoryItem> kept;
    for (const ClipboardHistoryItem& item : items) {
        const bool kindMatches = filter == Filter::all
                                 || (filter == Filter::text && item.kind == ClipboardPayloadKind::text)
                                 || (filter == Filter::image && item.kind == ClipboardPayloadKind::image)
                                 || (filter == Filter::file && item.kind == ClipboardPayloadKind::file);
        if (kindMatches && (needle.isEmpty() || contains(item.text) || contains(item.fileName)))
            kept.append(item);
    }
    return kept;
}

// Groups items by calendar day, newest day and newest item first. Days come from the given
// calendar, so 23:50 and 00:10 the next morning fall into different sections although they lie 20
// minutes apart.
QList<ClipboardStationView::DaySection> ClipboardStationView::makeDaySections(const QList<ClipboardHistoryItem>& items,
                                                                            Date now, const ZonedCalendar& calendar,
                                                                            const DateTextLocale& where)
{
    const QDate today = calendar.day(now);
    QList<DaySection> sections;
    QHash<QDate, qsizetype> sectionOfDay;
    QList<QDate> days;
    for (const ClipboardHistoryItem& item : items) {
        const QDate day = calendar.day(item.createdAt);
        auto found = sectionOfDay.find(day);
        if (found == sectionOfDay.end()) {
            // The hash stores an index, not a pointer, because appending can move the sections in
            // memory.
            found = sectionOfDay.insert(day, sections.size());
            // Runs parallel to `sections` until the final sort, so the titles have to be set
            // before that sort.
            days.append(day);
            // The first item's time stands in when the calendar yields no start for the day.
            sections.append(DaySection{calendar.startOfDay(day).value_or(item.createdAt), QString(), {}});
        }
        sections[found.value()].items.append(item);
    }
    for (qsizetype i = 0; i < sections.size(); ++i) {
        DaySection& section = sections[i];
        // Items with the same time keep their order from the history.
        std::stable_sort(section.items.begin(), section.items.end(),
                         [](const ClipboardHistoryItem& a, const ClipboardHistoryItem& b) {
                             return a.createdAt.value() > b.createdAt.value();
                         });
        // Compares calendar days rather than hours passed, so an item from late last evening is
        // titled yesterday even early in the morning.
        if (days[i] == today)
            section.title = L(QStringLiteral("今天"));
        else if (days[i] == today.addDays(-1))
            section.title = L(QStringLiteral("昨天"));
        else
            section.title = formatDateTemplate(section.items.front().createdAt, QStringLiteral("MMMMEEEEd"), where);
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [](const DaySection& a, const DaySection& b) { return a.day > b.day; });
    return sections;
}

QList<ClipboardHistoryItem> ClipboardStationView::filteredItems() const
{
    return filterItems(items(), m_filter, m_searchText);
}

QList<ClipboardStationView::DaySection> ClipboardStationView::daySections() const
{
    return makeDaySections(filteredItems(), m_env.clock->now(), ZonedCalendar::current());
}

void ClipboardStationView::setSearchText(const QString& text)
{
    // Ends the round trip with the search field: setText() below makes the field report its text,
    // which by then equals m_searchText. The member must therefore be assigned before the field is
    // written.
    if (m_searchText == text)
        return;
    m_searchText = text;
    if (m_search && m_search->text() != text)
        m_search->setText(text);
    refresh();
}

void ClipboardStationView::setFilter(Filter filter)
{
    m_filter = filter;
    // Keeps the control in step when the filter is set from code and not by a click.
    m_filterControl->setSelection(QVariant::fromValue(int(filter)));
    refresh();
}

void ClipboardStationView::setSelecting(bool selecting)
{
    // The selection is emptied on entering and on leaving the mode, and also when the mode does
    // not change.
    m_selected.clear();
    if (selecting != m_selecting) {
        // Jumps to the start of the swap and runs to its end. This happens just on a real change,
        // so a repeated call does not replay the transition.
        m_selectSwap->setTarget(0, Motion::none());
        m_selectSwap->setTarget(1, MotionPreset::standard(DesignEnvironment::reduceMotion()));
    }
    m_selecting = selecting;
    refresh();
}

void ClipboardStationView::toggleSelection(const QUuid& id)
{
    // remove() tells whether the id was there; if not, it is added.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    refresh();
}

void ClipboardStationView::toggleSelectAll(const QSet<QUuid>& ids)
{
    const QList<ClipboardHistoryItem> visible = filteredItems();
    // Whether to select or deselect is decided by the items in view, while `ids` is what changes.
    // With A and B in view and A and C selected, one call selects A, B and C, and the next leaves
    // C, which the filter hides.
    const bool allSelected = !visible.isEmpty() && std::ranges::all_of(visible, [&](const ClipboardHistoryItem& item) {
        return m_selected.contains(item.id);
    });
    if (allSelected)
        m_selected.subtract(ids);
    else
        m_selected.unite(ids);
    refresh();
}

void ClipboardStationView::deleteSelected(const QSet<QUuid>& ids)
{
    // Must come before setSelecting(), which clears m_selected: the dialog passes that very set by
    // reference, so `ids` would be empty afterwards.
    if (!ids.isEmpty())
        m_env.history->remove(ids);
    setSelecting(false);
}

void ClipboardStationView::confirmBatchDelete()
{
    // A second request while the question is open is ignored.
    if (m_alert)
        return;
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(countText(QStringLiteral("删除所选的 %lld 项？"), m_selected.size()));
    alert->setInformativeText(L(QStringLiteral("该操作不可撤销")));
    QPushButton* remove = alert->addButton(L(QStringLiteral("删除")), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    // Return triggers the default button, so it cancels instead of deleting.
    alert->setDefaultButton(cancel);
    // open() does not block, so the answer arrives here. The selection is read at that moment and
    // includes selected items that the filter hides.
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        if (button == remove)
            deleteSelected(m_selected);
    });
    m_alert = alert;
    alert->open();
}

/// Holds the service, not the page: the page may be gone before the import ends.
static QCoro::Task<void> runStationDropImport(ClipboardStationView::Importer importer, QList<ItemProvider> providers,
                                              ClipboardHistoryService* history)
{
    // The importer is a by-value parameter and so lives in the coroutine's frame until the awaited
    // import has ended. The history is a bare pointer and has to outlive the import.
    QCoro::Task<int> importing = importer(std::move(providers), *history);
    co_await std::move(importing);
}

bool ClipboardStationView::handleDrop(const QList<ItemProvider>& providers)
{
    const bool ok = CaptureDropImporter::canImport(providers);
    // The import runs on unawaited, so true means that it was started, not that items were stored.
    // They show up when the service reports itemsChanged.
    if (ok)
        detach(runStationDropImport(m_env.importer, providers, m_env.history));
    return ok;
}

void ClipboardStationView::previewIfImage(const ClipboardHistoryItem& item)
{
    if (item.kind != ClipboardPayloadKind::image)
        return;
    // At most one preview is open; an earlier one is closed first.
    if (m_preview)
        m_preview->close();
    auto* preview = new ClipboardImagePreview(item, this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    m_preview = preview;
    preview->open();
}

// Makes a card without a parent; the grid adopts it. The actions capture the id and look the item
// up when they run, so preview and copy use the history's current data and do nothing once the
// item is gone.
ClipboardItemCard* ClipboardStationView::makeCard(const ClipboardHistoryItem& item)
{
    const QUuid id = item.id;
    ClipboardItemCard::Actions actions;
    actions.onToggleSelection = [this, id] { toggleSelection(id); };
    actions.onPreview = [this, id] {
        for (const ClipboardHistoryItem& candidate : items())
            if (candidate.id == id)
                return previewIfImage(candidate);
    };
    actions.onCopy = [this, id] {
        for (const ClipboardHistoryItem& candidate : items())
            if (candidate.id == id)
                return m_env.copy(candidate);
    };
    actions.onDelete = [this, id] { m_env.history->remove(id); };
    auto* card = new ClipboardItemCard(item, std::move(actions), *m_env.clock);
    // remove() succeeds once per id, so the entrance plays once.
    if (m_enteringIds.remove(id))
        card->playEntrance();
    card->setSelecting(m_selecting);
    card->setSelected(m_selected.contains(id));
    card->setDragEnabled(!m_selecting);
    return card;
}

ClipboardItemCard* ClipboardStationView::card(const QUuid& id) const
{
    // Null while the item's cell has not come near the viewport; buildAllCards() builds the
    // missing ones.
    return m_sections->cards.value(id);
}

QStringList ClipboardStationView::sectionTitles() const
{
    QStringList titles;
    for (const DaySection& section : m_sections->sections())
        titles.append(section.title);
    return titles;
}

void ClipboardStationView::buildAllCards()
{
    m_sections->placeCards(true);
}

// Brings the widgets into line with the history, filter, search and selection. The order matters:
// cards of removed items leave first, kept cards are updated, and then the sections place them and
// build new ones.
void ClipboardStationView::refresh()
{
    const QList<ClipboardHistoryItem>& all = items();
    const bool empty = all.isEmpty();
    const QList<ClipboardHistoryItem> filtered = filteredItems();

    m_count->setVisible(!empty);
    // Numbers count through the values between on a page in view; the first fill just lands.
    const bool animated = m_knowsItems && isVisible();
    const bool reduceMotion = DesignEnvironment::reduceMotion();
    // Compares with the target and not the drawn value, so a refresh in the middle of a count does
    // not restart it. The second branch writes the first text when the value already had the right
    // target.
    if (m_countValue->target() != double(all.size()))
        m_countValue->setTarget(double(all.size()), animated ? MotionPreset::list(reduceMotion) : Motion::none());
    else if (m_count->text().isEmpty())
        m_count->setText(countText(QStringLiteral("%lld 项"), all.size()));
    // One of three states shows: the panel for an empty history, the no-result text when nothing
    // matches, or else the sections further down.
    m_emptyPanel->setVisible(empty);
    m_filterRow->setVisible(!empty);
    m_noResults->setVisible(!empty && filtered.isEmpty());

    // Cards of items the station no longer holds go; the others are kept with their own state.
    QSet<QUuid> present;
    // Taken from the whole history, not the filtered list; otherwise changing the filter would
    // delete cards.
    for (const ClipboardHistoryItem& item : all)
        present.insert(item.id);
    // Only items added while the page is open make an entrance; the first build and later scrolling do not.
    if (m_knowsItems)
        m_enteringIds = present - m_knownIds;
    // Updated after the comparison above. With A and B known and B and C present, C makes an
    // entrance and the card of A leaves.
    m_knownIds = present;
    m_knowsItems = true;
    for (auto it = m_sections->cards.begin(); it != m_sections->cards.end();) {
        if (!present.contains(it.key())) {
            if (animated)
                leaveCard(it.value());
            // Comes after leaveCard(), which needs the living card for its picture, and before
            // setSections(), which drops the slides of erased cards.
            delete it.value();
            it = m_sections->cards.erase(it);
        } else {
            ++it;
        }
    }
    for (const ClipboardHistoryItem& item : all) {
        if (ClipboardItemCard* card = m_sections->cards.value(item.id)) {
            // A kept card holds its own copy of the item, so it is handed the current one.
            card->setItem(item);
            card->setSelecting(m_selecting);
            card->setSelected(m_selected.contains(item.id));
            card->setDragEnabled(!m_selecting);
        }
    }
    // Set before the sections are placed, because placement asks cards whether they are visible,
    // and a card in a hidden grid is not.
    m_sections->setVisible(!empty && !filtered.isEmpty());
    // The cards that stay move to their new cells with the list motion.
    m_sections->setSections(empty ? QList<DaySection>() : makeDaySections(filtered, m_env.clock->now(),
                                                                          ZonedCalendar::current()),
                            animated ? MotionPreset::list(reduceMotion) : Motion::none());
    // Ids whose cells were out of view are dropped, so their cards do not make an entrance when
    // scrolling builds them later.
    m_enteringIds.clear();

    // The larger bottom margin lets the last row scroll clear of the selection bar.
    if (auto* column = qobject_cast<QVBoxLayout*>(m_column->layout()))
        column->setContentsMargins(kStationSidePadding, 14, kStationSidePadding, m_selecting ? 90 : 36);

    if (m_selectButton) {
        m_selectButton->setEnabled(!empty);
        m_selectButton->setText(L(m_selecting ? QStringLiteral("完成") : QStringLiteral("选择")));
        updateSelectIcon();
        m_selectButton->setToolTip(
            plainTextToolTip(L(m_selecting ? QStringLiteral("结束选择") : QStringLiteral("选择多项"))));
    }

    // The same test as in toggleSelectAll(), so the button's text names what a click will do.
    const bool allVisibleSelected =
        !filtered.isEmpty()
        && std::ranges::all_of(filtered, [&](const ClipboardHistoryItem& item) { return m_selected.contains(item.id); });
    m_selectAll->setText(L(allVisibleSelected ? QStringLiteral("取消全选") : QStringLiteral("全选")));
    m_selectAll->setEnabled(!filtered.isEmpty());
    if (m_selectedCountValue->target() != double(m_selected.size()))
        m_selectedCountValue->setTarget(double(m_selected.size()),
                                        animated ? MotionPreset::press(reduceMotion) : Motion::none());
    else if (m_selectedCount->text().isEmpty())
        m_selectedCount->setText(countText(QStringLiteral("已选择 %lld 项"), m_selected.size()));
    m_deleteSelected->setEnabled(!m_selected.isEmpty());
    m_selectionBarMotion->setShown(m_selecting);
    placeOverlays();
}

// Lays out what is not in a layout: the scroll area, the selection bar and the drop highlight.
// Runs on resize, on refresh and as the callback of the bar's motion.
void ClipboardStationView::placeOverlays()
{
    m_scroll->setGeometry(rect());
    m_selectionBar->adjustSize();
    const QSize bar = m_selectionBar->sizeHint();
    const int margin = StationSelectionBar::kShadowMargin;
    // The hidden share of the bar; with reduce motion it stays 0, so the bar fades in place
    // without sliding.
    const double hidden = DesignEnvironment::reduceMotion() ? 0 : 1 - m_selectionBarMotion->progress();
    const int slide = int(hidden * (bar.height() + 18));
    // The widget reaches 7 below the page, so that the capsule, 25 above the widget's bottom, ends
    // 18 above the page's edge. For a page 600 high and a bar 90 high, y is 517 when shown, 571
    // halfway and 625, below the page, when hidden.
    m_selectionBar->setGeometry((width() - bar.width()) / 2, height() - 18 - bar.height() + margin + 5 + slide,
                                bar.width(), bar.height());
    m_selectionBar->raise();
    m_dropHighlight->setGeometry(rect().adjusted(12, 12, -12, -12));
    // Raised last, so the highlight also covers the selection bar.
    m_dropHighlight->raise();
}

void ClipboardStationView::updateSelectIcon()
{
    if (!m_selectButton)
        return;
    // The replace transition: the symbol left behind shrinks and fades while the new one grows in.
    const QColor color = schemeColors(this).primary;
    const QString now = m_selecting ? QStringLiteral("xmark") : QStringLiteral("checkmark.circle");
    const QString before = m_selecting ? QStringLiteral("checkmark.circle") : QStringLiteral("xmark");
    const double swap = std::clamp(m_selectSwap->value(), 0.0, 1.0);
    // Once settled, the ordinary symbol icon replaces the pixmap blended for a single step of the
    // swap.
    if (swap >= 1) {
        m_selectButton->setIcon(symbolIcon(now, color));
        return;
    }
    m_selectButton->setIcon(
        QIcon(symbolSwapPixmap(before, color, now, color, 16, swap, m_selectButton->devicePixelRatioF())));
}

void ClipboardStationView::leaveCard(ClipboardItemCard* card)
{
    QWidget* holder = card->parentWidget();
    // A card that is not visible leaves without a picture.
    if (!holder || !card->isVisible())
        return;
    // The picture gets the grid as parent, so the card's geometry applies unchanged. Its own
    // widget is needed because the caller deletes the card right afterwards.
    auto* leaving = new LeavingCard(card->grab(), *m_env.clock, holder);
    leaving->setGeometry(card->geometry());
    leaving->show();
    leaving->raise();
    leaving->presence.setTarget(0, MotionPreset::list(DesignEnvironment::reduceMotion()));
    // Pictures that have finished deleted themselves and left null pointers, which are cleared out
    // whenever another is added.
    m_leavingCards.removeIf([](const QPointer<LeavingCard>& gone) { return gone.isNull(); });
    m_leavingCards.append(leaving);
}

double ClipboardStationView::cardMoveShare(const QUuid& id) const
{
    return m_sections->slideShare(id);
}

double ClipboardStationView::drawnCount() const
{
    return m_countValue->value();
}

double ClipboardStationView::drawnSelectedCount() const
{
    return m_selectedCountValue->value();
}

double ClipboardStationView::trayScale() const
{
    // One bounce: up by a sixth and back over the motion.
    const double bounce = std::clamp(m_dropBounce->value(), 0.0, 1.0);
    // A half sine wave: 1 at the start, 1.16 in the middle and 1 again at the end.
    return 1 + 0.16 * std::sin(std::numbers::pi * bounce);
}

double ClipboardStationView::selectSymbolSwap() const
{
    return m_selectSwap->value();
}

QList<double> ClipboardStationView::leavingCards() const
{
    QList<double> out;
    for (const QPointer<LeavingCard>& card : m_leavingCards) {
        // Skips pictures that have already deleted themselves.
        if (card)
            out.append(card->presence.value());
    }
    return out;
}

void ClipboardStationView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ClipboardStationView::keyPressEvent(QKeyEvent* event)
{
    // Escape is taken just in selection mode; otherwise it goes to the base class like other keys.
    if (event->key() == Qt::Key_Escape && m_selecting) {
        setSelecting(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ClipboardStationView::setDropTargeted(bool on)
{
    // Without this test, repeated calls with the same state would restart the bounce.
    if (m_dropTargeted == on)
        return;
    m_dropTargeted = on;
    m_dropHighlightMotion->setShown(on);
    // The bounce restarts from 0 on both changes, when a drag comes in and when it leaves or
    // drops.
    m_dropBounce->setTarget(0, Motion::none());
    m_dropBounce->setTarget(1, MotionPreset::press(DesignEnvironment::reduceMotion()));
    // The panel's outline is stronger while targeted, so it needs a repaint of its own.
    m_emptyPanel->update();
}

void ClipboardStationView::dragEnterEvent(QDragEnterEvent* event)
{
    const bool accepted = CaptureDropImporter::canImport(*event);
    event->setAccepted(accepted);
    if (accepted)
        event->acceptProposedAction();
    setDropTargeted(accepted);
}

void ClipboardStationView::dragMoveEvent(QDragMoveEvent* event)
{
    // Reuses the decision made on entering, so the dragged data is not examined again at each
    // move.
    event->setAccepted(m_dropTargeted);
}

void ClipboardStationView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void ClipboardStationView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be turned off here.
    setDropTargeted(false);
    // The tests run from left to right: without mime data nothing is converted, and providers are
    // made just for drops that can be imported.
    const bool taken = event->mimeData() && CaptureDropImporter::canImport(*event)
                       && handleDrop(ItemProvider::fromDrop(*event->mimeData()));
    event->setAccepted(taken);
    if (taken)
        event->acceptProposedAction();
}

} // namespace pinwharf
