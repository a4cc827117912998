/*
 * Builds the whole detail pane in one constructor pass, from the picture down to the file lines,
 * and has no way to change the entry afterwards. Whether the entry has an image decides the
 * picture row, the title size, the subtitle and which attachment is left out of the lower rows.
 * The local button classes paint themselves by hand. Clicks leave the pane through the callbacks
 * in `Actions`, which the connections copy; an empty callback makes its control do nothing. The
 * widgets belong to their Qt parents, and the member pointers only refer to them.
 */
#include "ui/gallery/GalleryDetailPane.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/WrappingLabel.h"
#include "ui/images/DesktopGalleryThumbnail.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

namespace pinwharf {

namespace {

/// The expand badge in the main image's top-trailing corner.
class GalleryExpandBadge : public QWidget {
public:
    explicit GalleryExpandBadge(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(32, 32);
        // The badge lies over the picture button, so a press on it has to reach the button
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        // The half-pixel inset keeps the antialiased edge inside the widget: the circle runs from
        // 0.5 to 31.5.
        circle.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        WharfGlassControlBackground{}.paint(p, circle, this);
        p.drawPixmap(QRect(8, 8, 16, 16), symbolPixmap(QStringLiteral("arrow.up.left.and.arrow.down.right"), 16,
                                                       schemeColors(this).primary, devicePixelRatioF()));
    }
};

/// A picture button: a rounded fill with a thumbnail over it; the whole rectangle takes clicks.
class GalleryPictureButton : public QAbstractButton {
public:
    GalleryPictureButton(const NoteAttachment& image, qreal points, qreal radius, double fillOpacity, bool badge,
                         NoteThumbnailProvider* provider, QWidget* parent)
        : QAbstractButton(parent), m_radius(radius), m_fillOpacity(fillOpacity)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        m_thumbnail = new DesktopGalleryThumbnail(image, points, this, provider);
        // The thumbnail covers the whole button; with this, presses land on the button and
        // `clicked` fires.
        m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Made after the thumbnail, so it paints over it.
        if (badge)
            m_badge = new GalleryExpandBadge(this);
    }

protected:
    // No layout manages the children, so both are placed here on each resize. The badge keeps 10
    // from the top and right edges: at width 400 its x is 400 - 10 - 32 = 358.
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractButton::resizeEvent(event);
        m_thumbnail->setGeometry(rect());
        if (m_badge)
            m_badge->move(width() - 10 - m_badge->width(), 10);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Children paint after their parent, so this fill lies under the thumbnail. The colour is
        // looked up at each paint and follows the scheme.
        p.fillPath(roundedRectPath(QRectF(rect()), m_radius), withOpacity(schemeColors(this).primary, m_fillOpacity));
    }

private:
    DesktopGalleryThumbnail* m_thumbnail = nullptr;
    // Null for strip pictures, which are made without a badge.
    GalleryExpandBadge* m_badge = nullptr;
    qreal m_radius;
    double m_fillOpacity;
};

/// The "更多操作" button: an ellipsis on a circle.
class GalleryMoreButton : public QToolButton {
public:
    explicit GalleryMoreButton(QWidget* parent) : QToolButton(parent)
    {
        setFixedSize(26, 26);
        // A press opens the menu at once, so the pane connects only the menu's action and not the
        // button's own click.
        setPopupMode(QToolButton::InstantPopup);
        setFocusPolicy(Qt::NoFocus);
        setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    }

protected:
    // Replaces the style's drawing entirely. The 16-wide symbol is centred by (26 - 16) / 2 = 5.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        WharfGlassControlBackground{GlassFallback::regularMaterial, true}.paint(p, circle, this);
        p.drawPixmap(QRect(5, 5, 16, 16),
                     symbolPixmap(QStringLiteral("ellipsis"), 16, schemeColors(this).primary, devicePixelRatioF()));
    }
};

// For text that comes from the user. QLabel would otherwise guess the format and could render a
// file name like "<b>a</b>.png" as markup.
QLabel* galleryPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// `item` is moved into `m_item` first, so the body must read `m_item` and never the emptied
// parameter. Palette, icon and accent colours set here are taken once, at construction.
GalleryDetailPane::GalleryDetailPane(DesktopGalleryItem item, const QString& plainText, int imageHeight,
                                     Actions actions, QWidget* parent, NoteThumbnailProvider* provider)
    : QWidget(parent), m_item(std::move(item))
{
    setObjectName(QStringLiteral("galleryDetail"));
    const SchemeColors& colors = schemeColors(this);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(22, 22, 22, 22);
    rows->setSpacing(20);
    rows->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const QUuid noteID = m_item.note().id;

    // An entry of the notes mode carries its note's first image, so it gets this row too.
    // `m_mainImage` stays null only when the entry has no image at all.
    if (m_item.image) {
        auto* button = new GalleryPictureButton(*m_item.image, kMainImagePoints, 12, 0.035, true, provider, this);
        button->setAccessibleName(L(QStringLiteral("查看原图")));
        button->setFixedHeight(imageHeight);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QAbstractButton::clicked, this,
                [preview = actions.preview, image = *m_item.image] { if (preview) preview(image); });
        m_mainImage = button;
        rows->addWidget(button);
    }

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    // No alignment of the row itself: an aligned row gets its preferred height and a wrapped title loses lines.
    auto* titleStack = new QVBoxLayout;
    titleStack->setSpacing(6);
    m_title = new WrappingLabel(m_item.title, this);
    // The title is a step smaller under a picture than when it heads the pane itself.
    m_title->setFont(designFont(m_item.image ? TextStyle::title3 : TextStyle::title2, QFont::DemiBold));
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    // An image entry is told apart by its file name, an entry without one by the note's creation
    // month and day.
    const QString subtitle = m_item.image ? m_item.image->filename
                                          : formatDateTemplate(m_item.note().createdAt, QStringLiteral("MMMd"));
    m_subtitle = galleryPlainLabel(subtitle, this);
    m_subtitle->setFont(designFont(TextStyle::subheadline));
    // Kept as a local because the file lines at the bottom use the same palette.
    QPalette secondary = m_subtitle->palette();
    secondary.setColor(QPalette::WindowText, colors.secondary);
    m_subtitle->setPalette(secondary);
    titleStack->addWidget(m_title);
    titleStack->addWidget(m_subtitle);
    // The title column takes all spare width; the buttons keep their own size and, being
    // top-aligned, stay level with the first line when the title wraps.
    titleRow->addLayout(titleStack, 1);
    titleRow->addSpacing(10);

    auto* open = new QPushButton(L(QStringLiteral("打开随手记")), this);
    open->setObjectName(QStringLiteral("prominentButton"));
    const QColor accent = AppColor::appAccent();
    // The pressed shade divides the accent's brightness by 1.15, which leaves about 87% of it.
    open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                       " padding: 5px 12px; font-weight: 600; }"
                                       " QPushButton:pressed { background: %2; }")
                            .arg(accent.name(), accent.darker(115).name()));
    open->setCursor(Qt::PointingHandCursor);
    connect(open, &QPushButton::clicked, this, [openNote = actions.openNote, noteID] { if (openNote) openNote(noteID); });
    titleRow->addWidget(open, 0, Qt::AlignTop);

    m_more = new GalleryMoreButton(this);
    m_more->setAccessibleName(L(QStringLiteral("更多操作")));
    m_more->setToolTip(plainTextToolTip(L(QStringLiteral("更多操作"))));
    // `setMenu` does not take ownership, so the parent given here is what deletes the menu.
    auto* menu = new QMenu(m_more);
    QAction* remove = menu->addAction(symbolIcon(QStringLiteral("trash"), colors.red),
                                      L(QStringLiteral("将整条随手记移到最近删除")));
    // Passes the note's id even when the pane shows a single image: the whole note goes, with all
    // its attachments.
    connect(remove, &QAction::triggered, this,
            [del = actions.moveToRecentlyDeleted, noteID] { if (del) del(noteID); });
    m_more->setMenu(menu);
    titleRow->addWidget(m_more, 0, Qt::AlignTop);
    rows->addLayout(titleRow);

    // Trimming serves only the test; the label gets the text with its outer white space intact.
    if (!plainText.trimmed().isEmpty()) {
        m_body = new WrappingLabel(plainText, this);
        m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // In a wider pane the body stops at this width and, through the left alignment below,
        // stays at the left edge.
        m_body->setMaximumWidth(kBodyMaxWidth);
        m_body->setFont(designFont(TextStyle::body));
        m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        rows->addWidget(m_body, 0, Qt::AlignLeft);
    }

    // The attachment already shown on top is skipped by id, not by position. With images a, b, c
    // and b on top, the strip holds a and c, in note order.
    const std::optional<QUuid> shownImage = m_item.image ? std::optional<QUuid>(m_item.image->id) : std::nullopt;
    QList<NoteAttachment> images;
    QList<NoteAttachment> files;
    for (const NoteAttachment& attachment : m_item.note().attachments) {
        if (shownImage && attachment.id == *shownImage)
            continue;
        (GalleryFeed::isImage(attachment) ? images : files).append(attachment);
    }
    if (!images.isEmpty()) {
        auto* scroller = new QScrollArea(this);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setFixedHeight(62);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The strip keeps its natural width and scrolls when the pane is narrower, instead of
        // being squeezed to fit.
        scroller->setWidgetResizable(false);
        auto* strip = new QWidget(scroller);
        strip->setAutoFillBackground(false);
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (const NoteAttachment& image : images) {
            auto* button = new GalleryPictureButton(image, kStripImagePoints, 8, 0.04, false, provider, strip);
            button->setFixedSize(76, 62);
            button->setAccessibleName(image.filename);
            connect(button, &QAbstractButton::clicked, this,
                    [preview = actions.preview, image] { if (preview) preview(image); });
            row->addWidget(button);
            m_strip.append(button);
        }
        // Has to follow the loop, since the size comes from the buttons in the layout. Three
        // images give 3 * 76 + 2 * 8 = 244 wide and 62 high.
        strip->adjustSize();
        scroller->setWidget(strip);
        scroller->viewport()->setAutoFillBackground(false);
        rows->addWidget(scroller);
    }
    for (const NoteAttachment& file : files) {
        auto* line = new QWidget(this);
        auto* lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        lineRow->setSpacing(6);
        auto* clip = new QLabel(line);
        clip->setPixmap(symbolPixmap(QStringLiteral("paperclip"), 14, colors.secondary, devicePixelRatioF()));
        QLabel* name = galleryPlainLabel(file.filename, line);
        name->setFont(designFont(TextStyle::subheadline));
        name->setPalette(secondary);
        lineRow->addWidget(clip);
        lineRow->addWidget(name, 1);
        rows->addWidget(line);
        // Only the name label is recorded; the paperclip and the line widget are reached through
        // their parents.
        m_files.append(name);
    }
    // Takes the height left over, so the rows above are not spread apart in a tall pane.
    rows->addStretch(1);
}

} // namespace pinwharf
