#pragma once

#include "app/StatusToastCenter.h"
#include "platform/Clock.h"
#include "platform/LocalizedText.h"
#include "platform/Timing.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/UpdateButton.h"
#include "ui/design/PressScaleButton.h"
#include "ui/design/ProfileEditing.h"
#include "ui/design/ProfileAvatarView.h"
#include "ui/design/ProfileServices.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <expected>
#include <optional>

namespace pinwharf {


/// The profile entry at the bottom of the sidebar: avatar, display name and the cloud-sync status; a click
/// toggles a popover where the nickname is edited and the avatar picked or removed.
///
/// Nickname edits reach the store 0.5 s after typing pauses, and at once on Return, when the popover
/// closes and when the app quits; the entry shows the field's text meanwhile.
class SidebarProfileView : public PressScaleButton {
    Q_OBJECT
public:
    static constexpr double kNicknameSaveDelay = NicknameDraft::kSaveDelay;

    SidebarProfileView(ProfileAvatarStore& store, StatusToastCenter& toasts = StatusToastCenter::shared(),
                       Clock& clock = Clock::shared(), QWidget* parent = nullptr);
    ~SidebarProfileView() override;

    void setCloudStatus(const LocalizedText& status);
    [[nodiscard]] const LocalizedText& cloudStatus() const { return m_cloudStatus; }

    /// The trimmed nickname (the unsaved field text while editing), or the localised "我的文珞".
    [[nodiscard]] QString displayName() const;
    /// "云同步 " followed by the localised status.
    [[nodiscard]] QString statusText() const;
    /// Compares the untranslated status: "已同步" green, "正在同步" blue, "等待同步" orange, else red.
    [[nodiscard]] QColor statusColor() const;
    [[nodiscard]] static QColor statusColor(const QString& cloudStatus, ColorScheme scheme);
    /// The status line does not fit the entry and is shown cut; the tooltip then carries it whole.
    [[nodiscard]] bool isStatusLineElided() const;

    [[nodiscard]] bool isShowingProfile() const { return m_popover != nullptr; }
    void setShowingProfile(bool showing);
    [[nodiscard]] QWidget* popover() const;
    [[nodiscard]] QLineEdit* nicknameField() const { return m_nicknameField; }
    [[nodiscard]] QPushButton* removeAvatarButton() const { return m_removeButton; }

    /// The completion of the file picker: file paths, or the picker's error description.
    void importAvatar(const std::expected<QStringList, QString>& result);
    void removeAvatar();
    /// Writes a pending nickname edit now.
    void flushNickname();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] ProfileAvatarView* avatarView() const { return m_avatar; }

Q_SIGNALS:
    /// The avatar button asks for a file; the default handler opens the image file picker.
    void avatarImportRequested();

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void openPopover();
    void closePopover();
    void refreshPopover();
    /// Brings the avatars' initials and the accessible name up to `displayName()`.
    void refreshName();
    /// "个人资料", followed by the whole status line while it is cut.
    void refreshToolTip();
    [[nodiscard]] qreal statusLineWidth() const;
    void pickAvatarFile();
    void followPress();

    ProfileAvatarStore& m_store;
    StatusToastCenter& m_toasts;
    Clock& m_clock;
    NicknameDraft m_nickname;
    LocalizedText m_cloudStatus;
    QPointer<DesignPopover> m_popover;
    QPointer<QLineEdit> m_nicknameField;
    QPointer<QPushButton> m_removeButton;
    ProfileAvatarView* m_avatar = nullptr;
    QPointer<ProfileAvatarView> m_popoverAvatar;
    QPointer<QLabel> m_popoverStatus;
    QPointer<QLabel> m_popoverTitle;
    QPointer<QLabel> m_popoverHint;
};

} // namespace pinwharf
