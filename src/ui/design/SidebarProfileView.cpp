/*
 * Paints the sidebar's profile entry, with the avatar as a child widget, and builds a new popover
 * for each opening. Typed nicknames go into a draft that feeds the displayed name at once and is
 * written to the store later or on a flush. Store signals, a new cloud status and a language
 * change all end in the same refresh methods, which work with the popover open or closed because
 * its widgets are held through QPointer. Closing the popover flushes the draft, and picking or
 * removing an image is handed on to shared profile functions.
 */
#include "ui/design/SidebarProfileView.h"

#include "platform/AppLanguage.h"
#include "platform/Placeholders.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/UpdateButton.h"
#include "ui/design/ProfileAvatarView.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {

namespace {

constexpr qreal kEntryAvatar = 30;
constexpr qreal kEntryHeight = 44;
constexpr qreal kEntryPadding = 6;
constexpr qreal kPopoverAvatar = 52;
constexpr int kPopoverWidth = 270;
constexpr int kBadgeSize = 20;

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Sets two roles because QLabel draws its text with WindowText and a push button with ButtonText.
void setTextColor(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    w->setPalette(p);
}

/// The popover's avatar with its camera badge; a click on either asks for a new image.
class AvatarPickButton : public QAbstractButton {
public:
    AvatarPickButton(ProfileAvatarStore& store, const QString& name, QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(int(kPopoverAvatar), int(kPopoverAvatar));
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainTextToolTip(L(QStringLiteral("选择头像"))));
        setAccessibleName(L(QStringLiteral("选择头像")));
        m_avatar = new ProfileAvatarView(store, name, kPopoverAvatar, designFont(TextStyle::title3, QFont::DemiBold),
                                         this);
        // Mouse events pass through the avatar to the button, which decides in hitButton() whether
        // they count.
        m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_badge = new ProfileAvatarCameraBadge(kBadgeSize, this);
        m_badge->move(int(kPopoverAvatar) - kBadgeSize, int(kPopoverAvatar) - kBadgeSize);
    }

    [[nodiscard]] ProfileAvatarView* avatar() const { return m_avatar; }

protected:
    // The two children draw everything, but QAbstractButton leaves paintEvent() pure virtual, so
    // an override has to exist.
    void paintEvent(QPaintEvent*) override {}
    [[nodiscard]] bool hitButton(const QPoint& pos) const override
    {
        // The clickable shape is two joined circles, not the square widget. The badge sits at (32,
        // 32) with radius 10, so its centre is (42, 42): a click at (50, 42) is 8 px away and
        // counts, one at (51, 51) is about 12.7 px away and misses the badge.
        const qreal r = kBadgeSize / 2.0;
        const QPointF inBadge = QPointF(pos) - QPointF(m_badge->pos()) - QPointF(r, r);
        return m_avatar->circleContains(m_avatar->mapFromParent(QPointF(pos)))
               || inBadge.x() * inBadge.x() + inBadge.y() * inBadge.y() <= r * r;
    }

private:
    ProfileAvatarView* m_avatar = nullptr;
    ProfileAvatarCameraBadge* m_badge = nullptr;
};

} // namespace

SidebarProfileView::SidebarProfileView(ProfileAvatarStore& store, StatusToastCenter& toasts, Clock& clock,
                                       QWidget* parent)
    : PressScaleButton(parent), m_store(store), m_toasts(toasts), m_clock(clock),
      m_nickname(store, clock, this)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(plainTextToolTip(L(QStringLiteral("个人资料"))));
    // displayName() reads m_nickname, which the initialiser list has already built by now.
    m_avatar = new ProfileAvatarView(m_store, displayName(), kEntryAvatar,
                                     designFont(TextStyle::subheadline, QFont::DemiBold), this);
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [this] { setShowingProfile(!isShowingProfile()); });
    // A nickname can change in the store without this entry's doing, so the painted name, the
    // avatar initials and an open popover are all brought up to date.
    connect(&m_store, &ProfileAvatarStore::nicknameChanged, this, [this] {
        update();
        refreshName();
        refreshPopover();
    });
    connect(&m_store, &ProfileAvatarStore::imageChanged, this, &SidebarProfileView::refreshPopover);
    connect(this, &SidebarProfileView::avatarImportRequested, this, &SidebarProfileView::pickAvatarFile);
    // Needs m_avatar, so it runs after the avatar is made; it also sets the first accessible name.
    refreshName();
}

SidebarProfileView::~SidebarProfileView()
{
    flushNickname();
    // Deleted in the destructor body, while the draft and the pointers that the popover's handlers
    // use are still alive. Left to QWidget's child cleanup, it would go after those members.
    if (m_popover)
        delete m_popover.data();
}

// One status shows in the painted line, the accessible name, the popover row and, when cut, the
// tooltip. The new value is stored first because each refresh reads it back.
void SidebarProfileView::setCloudStatus(const LocalizedText& status)
{
    m_cloudStatus = status;
    update();
    refreshName();
    refreshPopover();
    refreshToolTip();
}

qreal SidebarProfileView::statusLineWidth() const
{
    // The label's layout (`paintLabel`): padding, avatar, gap, text; the status after its dot and gap.
    const qreal textLeft = kEntryPadding + kEntryAvatar + 10;
    // Repeats the arithmetic of paintLabel(); the two have to change together, or the tooltip
    // would disagree with what is cut. At width 200 the text starts at 46 and gets 200 - 6 - 4 -
    // 46 = 144 px, of which the dot and its gap leave 133.
    const qreal textWidth = std::max<qreal>(0, width() - kEntryPadding - 4 - textLeft);
    return std::max<qreal>(0, textWidth - 6 - 5);
}

bool SidebarProfileView::isStatusLineElided() const
{
    const QFontMetricsF metrics(designFont(TextStyle::caption));
    return metrics.horizontalAdvance(statusText()) > statusLineWidth();
}

void SidebarProfileView::refreshToolTip()
{
    // A cut status ("云同步 本地数据需…") is read in full in the tooltip.
    const QString title = L(QStringLiteral("个人资料"));
    setToolTip(plainTextToolTip(isStatusLineElided() ? title + u'\n' + statusText() : title));
}

QString SidebarProfileView::displayName() const
{
    // Trimming is for display: a name of blanks falls back to the default here, while the draft
    // keeps what was typed.
    const QString name = m_nickname.text().trimmed();
    return name.isEmpty() ? L(QStringLiteral("我的文珞")) : name;
}

QString SidebarProfileView::statusText() const
{
    return fillPlaceholders(L(QStringLiteral("云同步 %@")), {m_cloudStatus.text()});
}

QColor SidebarProfileView::statusColor(const QString& cloudStatus, ColorScheme scheme)
{
    const SchemeColors& c = schemeColors(scheme);
    if (cloudStatus == QStringLiteral("已同步"))
        return c.green;
    if (cloudStatus == QStringLiteral("正在同步"))
        return c.blue;
    if (cloudStatus == QStringLiteral("等待同步"))
        return c.orange;
    // An unlisted status falls through to red, so a new one needs its own branch above to get
    // another colour.
    return c.red;
}

QColor SidebarProfileView::statusColor() const
{
    // The key is passed, not text(): the translated text would match none of the literals in
    // another app language.
    return statusColor(m_cloudStatus.key(), colorSchemeOf(this));
}

void SidebarProfileView::refreshName()
{
    m_avatar->setNickname(displayName());
    if (m_popoverAvatar)
        m_popoverAvatar->setNickname(displayName());
    setAccessibleName(fillPlaceholders(L(QStringLiteral("个人资料，%@，云同步 %@")), {displayName(), m_cloudStatus.text()}));
}

QSize SidebarProfileView::sizeHint() const
{
    const QFontMetricsF name(designFont(TextStyle::subheadline, QFont::DemiBold));
    const QFontMetricsF status(designFont(TextStyle::caption));
    // The 11 is the dot's 6 px plus its 5 px gap. A name of 80 px and a status of 100 px give 111
    // for the text and 12 + 30 + 10 + 111 + 4 = 167 in all, from which paintLabel() gets exactly
    // 111 back.
    const qreal text = std::max(name.horizontalAdvance(displayName()), 11 + status.horizontalAdvance(statusText()));
    return QSize(int(std::ceil(2 * kEntryPadding + kEntryAvatar + 10 + text + 4)), int(kEntryHeight));
}

void SidebarProfileView::paintLabel(QPainter& p, const QRectF& rect)
{
    const SchemeColors& c = schemeColors(this);
    const QFont nameFont = designFont(TextStyle::subheadline, QFont::DemiBold);
    const QFont statusFont = designFont(TextStyle::caption);
    const QRectF avatar(rect.left() + kEntryPadding, rect.center().y() - kEntryAvatar / 2, kEntryAvatar, kEntryAvatar);
    // The painter does not reach the avatar, so each repaint of the label also carries the current
    // press opacity over to that child.
    followPress();

    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF statusMetrics(statusFont);
    const qreal textLeft = avatar.right() + 10;
    const qreal textWidth = std::max<qreal>(0, rect.right() - kEntryPadding - 4 - textLeft);
    const qreal blockHeight = nameMetrics.height() + 2 + statusMetrics.height();
    // Name line, 2 px gap and status line form one block, centred vertically; y then moves down
    // from the first line to the second.
    qreal y = rect.center().y() - blockHeight / 2;
    p.setFont(nameFont);
    p.setPen(c.primary);
    p.drawText(QRectF(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(displayName(), Qt::ElideRight, textWidth));
    y += nameMetrics.height() + 2;
    const QRectF dot(textLeft, y + statusMetrics.height() / 2 - 3, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(statusColor());
    p.drawEllipse(dot);
    p.setFont(statusFont);
    p.setPen(c.secondary);
    const qreal statusLeft = dot.right() + 5;
    const qreal statusWidth = std::max<qreal>(0, textLeft + textWidth - statusLeft);
    p.drawText(QRectF(statusLeft, y, statusWidth, statusMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               statusMetrics.elidedText(statusText(), Qt::ElideRight, statusWidth));
}

void SidebarProfileView::changeEvent(QEvent* event)
{
    PressScaleButton::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // The default name, its initial and the status are all looked up.
    updateGeometry();
    update();
    refreshName();
    // A translation can be longer than the old text and be cut at the same width, so the tooltip
    // is decided anew.
    refreshToolTip();
    refreshPopover();
}

void SidebarProfileView::resizeEvent(QResizeEvent* event)
{
    PressScaleButton::resizeEvent(event);
    // No layout holds the avatar, so it is placed by hand where paintLabel() leaves room for it.
    // In an entry 44 px high, an avatar of 30 px gets y = 7.
    m_avatar->move(int(kEntryPadding), int(std::round((height() - m_avatar->height()) / 2.0)));
    // The width decides whether the status is cut, so a resize can change the tooltip.
    refreshToolTip();
}

void SidebarProfileView::followPress()
{
    // The avatar is a child widget: it dims with the label while the entry is pressed.
    const qreal opacity = currentOpacity();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_avatar->graphicsEffect());
    // A fully opaque avatar needs no effect, and setting a null one also deletes the effect
    // installed before.
    if (opacity >= 1) {
        if (effect)
            m_avatar->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_avatar);
        m_avatar->setGraphicsEffect(effect);
    }
    // This runs during painting, so nothing is touched while the opacity stands still.
    if (effect->opacity() != opacity)
        effect->setOpacity(opacity);
}

QWidget* SidebarProfileView::popover() const
{
    return m_popover;
}

void SidebarProfileView::setShowingProfile(bool showing)
{
    // Without this check a second call with true would build another popover and lose track of the
    // first.
    if (showing == isShowingProfile())
        return;
    if (showing)
        openPopover();
    else
        closePopover();
}

void SidebarProfileView::openPopover()
{
    auto* popover = new DesignPopover(this);
    popover->setFixedWidth(kPopoverWidth);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(16);
    const SchemeColors& c = schemeColors(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* avatar = new AvatarPickButton(m_store, displayName(), popover);
    connect(avatar, &QAbstractButton::clicked, this, &SidebarProfileView::avatarImportRequested);
    // Kept so that refreshName() can update the initials in the popover while the user types.
    m_popoverAvatar = avatar->avatar();
    header->addWidget(avatar);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addStretch(1);
    // The labels start empty; refreshPopover() fills them before the popover shows and again on a
    // language change, so their wording is set in one place.
    m_popoverTitle = plainLabel(QString(), designFont(TextStyle::headline), popover);
    titles->addWidget(m_popoverTitle);
    auto* hint = plainLabel(QString(), designFont(TextStyle::caption), popover);
    setTextColor(hint, c.secondary);
    m_popoverHint = hint;
    titles->addWidget(hint);
    titles->addStretch(1);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    auto* field = new QLineEdit(popover);
    // setText() does not emit textEdited, so filling the field, here or in refreshPopover(),
    // starts no edit.
    field->setText(m_nickname.text());
    field->setClearButtonEnabled(false);
    // The name is refreshed at once from the draft, without waiting for the save; the callback
    // repeats the refresh when the draft calls it.
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_nickname.edit(text, [this] {
            update();
            refreshName();
        });
        update();
        refreshName();
    });
    connect(field, &QLineEdit::returnPressed, this, &SidebarProfileView::flushNickname);
    m_nicknameField = field;
    layout->addWidget(field);

    auto* row = new QHBoxLayout;
    auto* cloudIcon = new QLabel(popover);
    cloudIcon->setPixmap(symbolPixmap(QStringLiteral("icloud"), 13, c.secondary, devicePixelRatioF()));
    row->addWidget(cloudIcon);
    auto* status = plainLabel(statusText(), designFont(TextStyle::footnote), popover);
    setTextColor(status, c.secondary);
    m_popoverStatus = status;
    row->addWidget(status);
    row->addStretch(1);
    auto* remove = new QPushButton(popover);
    remove->setFlat(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setFont(designFont(TextStyle::footnote));
    remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                              .arg(c.red.name()));
    connect(remove, &QPushButton::clicked, this, &SidebarProfileView::removeAvatar);
    m_removeButton = remove;
    row->addWidget(remove);
    layout->addLayout(row);

    // Set before refreshPopover(), which returns at once while m_popover is null, so the popover
    // is filled by the time it shows.
    m_popover = popover;
    // The popover can close without closePopover(), so the draft is flushed here too. The pointers
    // are compared because a late signal from an old popover must not clear a newer one.
    connect(popover, &DesignPopover::closed, this, [this, popover] {
        flushNickname();
        if (m_popover == popover)
            m_popover = nullptr;
    });
    refreshPopover();
    popover->showBelow(this);
}

void SidebarProfileView::closePopover()
{
    flushNickname();
    if (DesignPopover* popover = m_popover) {
        // Cleared before close(), so isShowingProfile() is already false when the closed() handler
        // runs, and that handler finds nothing left to clear.
        m_popover = nullptr;
        popover->close();
    }
}

void SidebarProfileView::refreshPopover()
{
    if (!m_popover)
        return;
    // Removing is offered while the store has an image to remove.
    if (m_removeButton)
        m_removeButton->setVisible(m_store.image().has_value());
    if (m_popoverStatus)
        m_popoverStatus->setText(statusText());
    if (m_popoverTitle)
        m_popoverTitle->setText(L(QStringLiteral("个人资料")));
    if (m_popoverHint)
        m_popoverHint->setText(L(QStringLiteral("点击头像即可更换")));
    if (m_nicknameField)
        m_nicknameField->setPlaceholderText(L(QStringLiteral("昵称")));
    if (m_removeButton)
        m_removeButton->setText(L(QStringLiteral("移除头像")));
    // With an edit pending the field is left alone, or a new cloud status or image would overwrite
    // what is being typed. Equal text is not set again, since setText() would move the cursor to
    // the end.
    if (m_nicknameField && !m_nickname.pending() && m_nicknameField->text() != m_store.nickname())
        m_nicknameField->setText(m_store.nickname());
}

void SidebarProfileView::flushNickname()
{
    // Both closePopover() and the closed() handler come through here, so one closing can call this
    // twice; a false result ends it without a refresh.
    if (!m_nickname.flush())
        return;
    update();
    refreshName();
}

void SidebarProfileView::pickAvatarFile()
{
    // The choice may arrive after the entry is gone, so the callback holds a QPointer and drops
    // the result in that case.
    chooseAvatarImageFile(this, [self = QPointer<SidebarProfileView>(this)](const auto& chosen) {
        if (self)
            self->importAvatar(chosen);
    });
}

void SidebarProfileView::importAvatar(const std::expected<QStringList, QString>& result)
{
    importProfileAvatar(m_store, m_toasts, result);
}

void SidebarProfileView::removeAvatar() { removeProfileAvatar(m_store, m_toasts); }

} // namespace pinwharf
