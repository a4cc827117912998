/*
 * Lists the collections as rows for one note and writes each click to the note store. refresh
 * builds the rows from the note and the current collections; toggle writes the change but leaves
 * the rows alone. Changes in either source and every toggle go through scheduleRefresh, which
 * folds them into one queued rebuild. Rows are replaced, not updated, so a pointer to a row or to
 * a text label is good only until the next refresh.
 */
#include "ui/collections/CollectionMembershipPicker.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/PressScaleButton.h"
#include "ui/root/RootServices.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <cmath>

namespace pinwharf {

namespace {

constexpr int kPickerRowSymbolSize = 17;
constexpr int kPickerRowSpacing = 12;
constexpr int kPickerRowPadding = 8;
constexpr int kPickerInset = 16;
constexpr int kPickerRowWidthHint = 380;

} // namespace

// A row is a snapshot: it copies what it shows and has no setters, so new state reaches the screen
// only through a new row.
CollectionMembershipRow::CollectionMembershipRow(const DailyTopicCollection& collection, bool inferred, bool member,
                                                 QWidget* parent)
    : QAbstractButton(parent)
    , m_id(collection.id)
    , m_title(collection.title)
    , m_noteCount(collection.noteIDs.size())
    , m_inferred(inferred)
    , m_member(member)
{
    setObjectName(QStringLiteral("collectionMembershipRow"));
    // A disabled button emits no clicked signal, so toggle never runs for an inferred membership.
    setEnabled(!inferred);
    setCursor(Qt::PointingHandCursor);
    // Read as a selected item while the note is a member.
    setCheckable(true);
    // Qt flips the checked state on a click, before the store has taken the change. The checkmark
    // is painted from m_member instead, and the rebuild after toggle brings the two together
    // again.
    setChecked(member);
    setAccessibleName(m_title);
    setAccessibleDescription(detailText());
}

QString CollectionMembershipRow::detailText() const
{
    return m_inferred ? L(QStringLiteral("星图归入"))
                      : fillPlaceholders(L(QStringLiteral("%lld 条随手记"), m_noteCount), {QString::number(m_noteCount)});
}

QSize CollectionMembershipRow::sizeHint() const
{
    const QFontMetricsF title(designFont(TextStyle::body));
    const QFontMetricsF caption(designFont(TextStyle::caption));
    // The text part is the same sum as textHeight in paintEvent, so keep the two equal. Example: a
    // title 20 high and a caption 15 high give 37 + 16 = 53.
    return {kPickerRowWidthHint, int(std::ceil(title.height() + 2 + caption.height())) + 2 * kPickerRowPadding};
}

void CollectionMembershipRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(this);
    const QColor accent = AppColor::appAccent();
    const qreal dpr = devicePixelRatioF();
    // The opacity applies to everything painted after it, symbols included. Disabled is tested
    // first and wins over pressed.
    if (!isEnabled())
        p.setOpacity(0.6);
    else if (isDown())
        p.setOpacity(PressScaleButtonStyle::kPressedOpacity);

    const QRectF r = rect();
    // x runs from the left edge inwards: the symbol starts at 16 and the texts at 16 + 17 + 12 =
    // 45.
    qreal x = kPickerInset;
    const QPixmap folder = symbolPixmap(QStringLiteral("folder"), kPickerRowSymbolSize, accent, dpr);
    p.drawPixmap(QPointF(x, (r.height() - kPickerRowSymbolSize) / 2), folder);
    x += kPickerRowSymbolSize + kPickerRowSpacing;

    // right runs inwards from the other edge. In a row 380 wide it starts at 364; a checkmark 14
    // wide moves it to 350 and the gap to 342, so the texts get 342 - 45 = 297, or 319 without the
    // checkmark.
    qreal right = r.width() - kPickerInset;
    if (m_member) {
        const QPixmap check = symbolPixmap(QStringLiteral("checkmark"), kPickerRowSymbolSize - 3, accent, dpr);
        right -= kPickerRowSymbolSize - 3;
        p.drawPixmap(QPointF(right, (r.height() - (kPickerRowSymbolSize - 3)) / 2), check);
        right -= 8;
    }

    const QFont titleFont = designFont(TextStyle::body);
    const QFont captionFont = designFont(TextStyle::caption);
    const QFontMetricsF title(titleFont);
    const QFontMetricsF caption(captionFont);
    const qreal textHeight = title.height() + 2 + caption.height();
    qreal y = (r.height() - textHeight) / 2;
    // Clamped at zero, because a very narrow row would put right to the left of x.
    const qreal width = std::max<qreal>(0, right - x);
    p.setFont(titleFont);
    p.setPen(colors.primary);
    p.drawText(QPointF(x, y + title.ascent()), title.elidedText(m_title, Qt::ElideRight, width));
    y += title.height() + 2;
    p.setFont(captionFont);
    p.setPen(colors.secondary);
    p.drawText(QPointF(x, y + caption.ascent()), caption.elidedText(detailText(), Qt::ElideRight, width));
}

// Without a collection source the picker makes one of its own, so m_collections is never null. The
// note store is not owned; m_notes is a QPointer that turns null if the store is destroyed first,
// which is why it is tested before use.
CollectionMembershipPicker::CollectionMembershipPicker(NoteStore& notes,
                                                       std::shared_ptr<TopicCollectionSource> collections,
                                                       QUuid noteID, QWidget* parent)
    : QDialog(parent)
    , m_notes(&notes)
    , m_collections(collections ? std::move(collections) : std::make_shared<TopicCollectionSource>())
    , m_noteID(noteID)
{
    setObjectName(QStringLiteral("collectionMembershipPicker"));
    setWindowTitle(L(QStringLiteral("加入合集")));
    setFixedSize(kSide, kSide);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kPickerInset, kPickerInset, kPickerInset, kPickerInset);
    auto* title = new QLabel(L(QStringLiteral("加入合集")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::headline, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    m_done = new QPushButton(L(QStringLiteral("完成")), this);
    m_done->setObjectName(QStringLiteral("collectionPickerDone"));
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    // Done only closes the dialog: each toggle has already gone to the store by then.
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_done);
    layout->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette hairline = divider->palette();
    // A plain QFrame line is drawn in the WindowText colour, so that role carries the hairline
    // colour.
    hairline.setColor(QPalette::WindowText, schemeColors(this).quaternary);
    divider->setPalette(hairline);
    layout->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, kPickerRowPadding, 0, kPickerInset);
    m_listLayout->setSpacing(0);
    // The scroll area now owns m_list. The widget and its layout stay for the picker's lifetime;
    // refresh replaces only what is in them.
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);

    connect(&notes, &NoteStore::notesChanged, this, &CollectionMembershipPicker::scheduleRefresh);
    connect(m_collections.get(), &TopicCollectionSource::collectionsChanged, this,
            &CollectionMembershipPicker::scheduleRefresh);
    // Called directly rather than queued, so the rows exist when the constructor returns.
    refresh();
    m_done->setFocus();
}

QList<CollectionMembershipRow*> CollectionMembershipPicker::rows() const
{
    // The type filter leaves out the footer and the empty text, which are children of m_list as
    // well.
    return m_list->findChildren<CollectionMembershipRow*>(QString(), Qt::FindDirectChildrenOnly);
}

void CollectionMembershipPicker::scheduleRefresh()
{
    // A row's click changes the store while that row is still handling it: redraw on the next turn.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // With this as the context object, the queued call is dropped if the picker is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so that a change arriving during refresh can queue
            // another one.
            m_refreshPending = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void CollectionMembershipPicker::refresh()
{
    // takeAt hands over the layout item but not its widget, so both are deleted. The stretch at
    // the end has no widget.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    // Both labels, if present, were deleted in the loop, so the pointers are reset before the new
    // content is chosen.
    m_footer = nullptr;
    m_emptyText = nullptr;

    const std::optional<NoteRecord> note = m_notes ? m_notes->noteByID(m_noteID) : std::nullopt;
    const QList<DailyTopicCollection> collections = m_collections->currentCollections();
    const QColor secondary = schemeColors(this).secondary;
    const auto makeText = [&](const QString& text, TextStyle style) {
        auto* label = new QLabel(text, m_list);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(designFont(style));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary);
        label->setPalette(palette);
        label->setContentsMargins(kPickerInset, 6, kPickerInset, 0);
        return label;
    };

    // A note that no longer exists gets the same text as an empty collection list.
    if (!note || collections.isEmpty()) {
        m_emptyText = makeText(L(QStringLiteral("还没有合集。随手记多起来后，星图会把相关内容整理成合集。")),
                               TextStyle::subheadline);
        m_emptyText->setObjectName(QStringLiteral("collectionPickerEmpty"));
        m_listLayout->addWidget(m_emptyText);
        m_listLayout->addStretch(1);
        return;
    }
    for (const DailyTopicCollection& collection : collections) {
        const bool inferred = collection.inferredNoteIDs.contains(note->id);
        // An inferred note counts as a member even without a manual entry; manual entries are
        // looked up by collection id.
        const bool member = inferred || (note->collectionMemberships && note->collectionMemberships->contains(collection.id));
        auto* row = new CollectionMembershipRow(collection, inferred, member, m_list);
        // The collection and member are captured by copy, because the list they come from ends
        // with this call while the row lives on.
        connect(row, &QAbstractButton::clicked, this, [this, collection, member] { toggle(collection, member); });
        m_listLayout->addWidget(row);
    }
    m_footer = makeText(L(QStringLiteral("星图归入的随手记会一直留在合集里；手动加入的可以随时移出。")),
                        TextStyle::caption);
    m_footer->setObjectName(QStringLiteral("collectionPickerFooter"));
    m_listLayout->addWidget(m_footer);
    // The stretch takes the spare height and keeps the rows at the top.
    m_listLayout->addStretch(1);
}

void CollectionMembershipPicker::toggle(const DailyTopicCollection& collection, bool member)
{
    // member is the state the row was built with, so its opposite is written: a row with a
    // checkmark sends false. If the store also signals the change, that request and the one below
    // share a single rebuild.
    if (m_notes)
        m_notes->setCollectionMembership(!member, collection.id, collection.title, m_noteID);
    // A refused change leaves the row as it was.
    scheduleRefresh();
}

} // namespace pinwharf
