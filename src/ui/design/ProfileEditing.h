#pragma once

#include "platform/Timing.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <expected>
#include <functional>
#include <optional>

namespace pinwharf {

class Clock;
class ProfileAvatarStore;
class StatusToastCenter;

/// A nickname being typed into a field: it reaches the store 0.5 s after typing pauses, and at once on
/// `flush()` (Return, a popover closing), when the app quits and when the draft is destroyed. Every place that
/// edits the nickname uses one, so they save alike.
class NicknameDraft {
public:
    static constexpr double kSaveDelay = 0.5;

    /// `context`: the object that edits; the pending save and the quit hook live no longer than it.
    NicknameDraft(ProfileAvatarStore& store, Clock& clock, QObject* context);
    ~NicknameDraft();
    NicknameDraft(const NicknameDraft&) = delete;
    NicknameDraft& operator=(const NicknameDraft&) = delete;

    /// The field now reads `text`; `saved` runs after the delayed save wrote it.
    void edit(const QString& text, std::function<void()> saved = {});
    /// Writes a pending edit now. True when something was written.
    bool flush();
    /// The unsaved text, while there is one.
    [[nodiscard]] const std::optional<QString>& pending() const { return m_pending; }
    /// The unsaved text, else the store's nickname.
    [[nodiscard]] QString text() const;

private:
    ProfileAvatarStore& m_store;
    Debouncer m_save;
    std::optional<QString> m_pending;
};

/// The avatar importer's completion: the chosen file's bytes become the avatar. "头像已更新。" on success;
/// every failure (the chooser's own error, an unreadable file, bytes that are no image) shows
/// "头像更新失败：%@" with its description and keeps the old avatar. Nothing chosen does nothing.
void importProfileAvatar(ProfileAvatarStore& store, StatusToastCenter& toasts,
                         const std::expected<QStringList, QString>& chosen);
/// Removes the avatar: "头像已移除。" or "头像移除失败：%@".
void removeProfileAvatar(ProfileAvatarStore& store, StatusToastCenter& toasts);

/// Opens a file dialog over `parent` for one image file of a type the app reads; `done` gets the chosen path
/// (an empty list when cancelled).
void chooseAvatarImageFile(QWidget* parent, std::function<void(std::expected<QStringList, QString>)> done);

/// The camera badge over an avatar that can be replaced: the symbol on a glass circle with a thin outline.
/// Lets clicks through to the button beneath.
class ProfileAvatarCameraBadge : public QWidget {
    Q_OBJECT
public:
    explicit ProfileAvatarCameraBadge(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
};

} // namespace pinwharf
