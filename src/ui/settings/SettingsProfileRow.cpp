/*
 * Builds the profile row and wires its widgets to the profile store. Typing goes into a nickname
 * draft and straight to the avatar, while changes in the store come back through its signals and
 * refresh the field and the sync line. Choosing an image runs through a callback that may arrive
 * late, and the import or removal that follows reports through the environment's toasts. Texts are
 * set in one place, used both at construction and on a language change.
 */
#include "ui/settings/SettingsProfileRow.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/ProfileAvatarView.h"
#include "ui/design/ProfileServices.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsSecondaryText.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

/// The avatar with its camera badge in the bottom trailing corner; only the circle and the badge click.
class SettingsAvatarButton : public QAbstractButton {
public:
    SettingsAvatarButton(ProfileAvatarStore& store, const QString& nickname, QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        constexpr int size = SettingsProfileRow::kAvatarSize;
        constexpr int badge = SettingsProfileRow::kBadgeSize;
        setFixedSize(size, size);
        setCursor(Qt::PointingHandCursor);
        m_avatar = new ProfileAvatarView(store, nickname, size, designFont(TextStyle::title2, QFont::DemiBold), this);
        // Mouse events pass through the avatar to the button, where `hitButton` decides whether
        // they count.
        m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_badge = new ProfileAvatarCameraBadge(badge, this);
        // 56 - 22 = 34, so the badge sits at (34, 34) and touches the right and bottom edges.
        m_badge->move(size - badge, size - badge);
    }
    [[nodiscard]] ProfileAvatarView* avatar() const { return m_avatar; }

protected:
    // The children do the drawing. The override is still required, because
    // `QAbstractButton::paintEvent` is pure virtual.
    void paintEvent(QPaintEvent*) override {}
    // Accepts the avatar's circle or the badge's circle, comparing squared distances. The badge
    // has radius 11 and its centre at (45, 45): the point (55, 45) is 10 away, and 100 <= 121
    // hits, while (55, 55) gives 100 + 100 = 200 and misses the badge.
    [[nodiscard]] bool hitButton(const QPoint& pos) const override
    {
        const qreal r = SettingsProfileRow::kBadgeSize / 2.0;
        const QPointF inBadge = QPointF(pos) - QPointF(m_badge->pos()) - QPointF(r, r);
        return m_avatar->circleContains(QPointF(pos)) || inBadge.x() * inBadge.x() + inBadge.y() * inBadge.y() <= r * r;
    }

private:
    ProfileAvatarView* m_avatar = nullptr;
    ProfileAvatarCameraBadge* m_badge = nullptr;
};

} // namespace

// The view and the store are kept by reference and must outlive the row. The environment's clock
// is dereferenced for the draft, so it has to be set before the row is built.
SettingsProfileRow::SettingsProfileRow(SettingsView& view, ProfileAvatarStore& store, QWidget* parent)
    : QWidget(parent), m_view(view), m_store(store), m_draft(store, *view.environment().clock, this)
{
    setObjectName(QStringLiteral("settingsProfileRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(14);
    auto* avatarButton = new SettingsAvatarButton(store, store.nickname());
    m_avatarButton = avatarButton;
    m_avatar = avatarButton->avatar();
    m_avatarButton->setObjectName(QStringLiteral("profileAvatarButton"));
    // Makes Qt emit `customContextMenuRequested`, which the handler below answers with a freshly
    // built menu.
    m_avatarButton->setContextMenuPolicy(Qt::CustomContextMenu);
    row->addWidget(m_avatarButton, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_nickname = new QLineEdit;
    m_nickname->setObjectName(QStringLiteral("profileNicknameField"));
    m_nickname->setFont(designFont(TextStyle::headline));
    m_nickname->setFrame(false);
    m_nickname->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // No completion or correction of names.
    m_nickname->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_nickname->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_nickname->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 0; }"));
    m_nickname->setText(store.nickname());
    texts->addWidget(m_nickname);
    m_caption = new SettingsSecondaryText(TextStyle::footnote);
    texts->addWidget(m_caption);
    m_syncLine = new SettingsSecondaryText(TextStyle::caption);
    m_syncLine->setObjectName(QStringLiteral("profileSyncLine"));
    texts->addWidget(m_syncLine);
    row->addLayout(texts, 1);

    connect(m_avatarButton, &QAbstractButton::clicked, this, &SettingsProfileRow::chooseAvatar);
    // An empty menu is deleted by hand because it is not shown, so closing could not free it. A
    // filled one deletes itself on close, since `popup` returns while the menu is still open.
    connect(m_avatarButton, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeAvatarMenu(this);
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_avatarButton->mapToGlobal(at));
    });
    // `textEdited` reports typing but not `setText`, so filling the field from the store does not
    // start a draft.
    connect(m_nickname, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_draft.edit(text);
        m_avatar->setNickname(text);
    });
    connect(m_nickname, &QLineEdit::returnPressed, this, &SettingsProfileRow::flushNickname);
    // While a draft is pending the field is left alone, or a store change would overwrite what is
    // being typed. Equal text is not set again, because `setText` would move the cursor to the
    // end. The avatar takes the draft's text in either case.
    connect(&store, &ProfileAvatarStore::nicknameChanged, this, [this] {
        if (!m_draft.pending() && m_nickname->text() != m_store.nickname())
            m_nickname->setText(m_store.nickname());
        m_avatar->setNickname(m_draft.text());
    });
    connect(&store, &ProfileAvatarStore::syncStateChanged, this, &SettingsProfileRow::refreshSyncLine);
    retranslate();
}

// Built anew for each request, so the entry matches whether the store has an image at that moment.
// The caller owns the result through `parent` or deletes it.
QMenu* SettingsProfileRow::makeAvatarMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (m_store.image()) {
        QAction* remove = menu->addAction(symbolIcon(QStringLiteral("trash"), schemeColors(this).red),
                                          L(QStringLiteral("移除头像")));
        remove->setObjectName(QStringLiteral("removeAvatarAction"));
        connect(remove, &QAction::triggered, this,
                [this] { removeProfileAvatar(m_store, *m_view.environment().toasts); });
    }
    return menu;
}

void SettingsProfileRow::chooseAvatar()
{
    // Raised before the chooser opens: the callback lowers it and might run before the chooser
    // returns.
    m_view.viewState().isImportingAvatar = true;
    // The chooser may answer after the row is destroyed. The guarded pointer is then null and the
    // callback returns without touching the row.
    QPointer<SettingsProfileRow> self(this);
    // A list of paths and an error text take the same way: both are handed on to the import
    // unchanged.
    auto done = [self](std::expected<QStringList, QString> chosen) {
        if (!self)
            return;
        self->m_view.viewState().isImportingAvatar = false;
        importProfileAvatar(self->m_store, *self->m_view.environment().toasts, chosen);
    };
    if (const auto& choose = m_view.environment().chooseAvatarFile)
        choose(this, done);
    else
        chooseAvatarImageFile(this, done);
}

void SettingsProfileRow::flushNickname() { m_draft.flush(); }

// The accessible name repeats the shown text, so assistive tools read the same state.
void SettingsProfileRow::refreshSyncLine()
{
    const QString text = m_store.syncStatusText();
    m_syncLine->setText(text);
    m_syncLine->setAccessibleName(text);
}

// Sets the fixed texts and looks up the sync status again. The nickname itself is the user's data
// and stays untouched.
void SettingsProfileRow::retranslate()
{
    const QString change = L(QStringLiteral("更换头像"));
    m_avatarButton->setToolTip(plainTextToolTip(change));
    m_avatarButton->setAccessibleName(change);
    m_nickname->setPlaceholderText(L(QStringLiteral("填写昵称")));
    m_nickname->setAccessibleName(L(QStringLiteral("填写昵称")));
    m_caption->setText(L(QStringLiteral("用于首页问候语")));
    refreshSyncLine();
}

void SettingsProfileRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void addSettingsProfileRow(SettingsView& view, SettingsFormSection& section)
{
    if (ProfileAvatarStore* store = view.environment().profile)
        section.addRow(new SettingsProfileRow(view, *store));
}

} // namespace pinwharf
