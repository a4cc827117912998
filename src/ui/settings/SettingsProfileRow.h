#pragma once

#include "ui/design/ProfileEditing.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

class QLabel;
class QLineEdit;
class QMenu;

namespace pinwharf {

class ProfileAvatarStore;
class ProfileAvatarView;
class SettingsFormSection;
class SettingsSecondaryText;
class SettingsView;

/// The first row of the settings: the avatar (a click replaces it from an image file, its context menu
/// removes it), the nickname the home page greets with, and the profile's sync state. It stores nothing
/// itself: everything goes through the profile store.
class SettingsProfileRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 56;
    static constexpr int kBadgeSize = 22;

    SettingsProfileRow(SettingsView& view, ProfileAvatarStore& store, QWidget* parent = nullptr);

    [[nodiscard]] QAbstractButton* avatarButton() const { return m_avatarButton; }
    [[nodiscard]] ProfileAvatarView* avatarView() const { return m_avatar; }
    [[nodiscard]] QLineEdit* nicknameField() const { return m_nickname; }
    [[nodiscard]] SettingsSecondaryText* syncLine() const { return m_syncLine; }
    /// The avatar's context menu as it would open now: "移除头像" while there is an avatar, else empty.
    [[nodiscard]] QMenu* makeAvatarMenu(QWidget* parent);

    /// Opens the image chooser (the view's, or the file dialog).
    void chooseAvatar();
    /// Writes a nickname being typed now.
    void flushNickname();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshSyncLine();
    void retranslate();

    SettingsView& m_view;
    ProfileAvatarStore& m_store;
    NicknameDraft m_draft;
    QAbstractButton* m_avatarButton = nullptr;
    ProfileAvatarView* m_avatar = nullptr;
    QLineEdit* m_nickname = nullptr;
    SettingsSecondaryText* m_caption = nullptr;
    SettingsSecondaryText* m_syncLine = nullptr;
};

/// Adds the profile row when the view has a profile store.
void addSettingsProfileRow(SettingsView& view, SettingsFormSection& section);

} // namespace pinwharf
