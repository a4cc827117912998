#pragma once

#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

class QPainter;

namespace pinwharf {

class ProfileAvatarStore;

/// The round avatar: the image filling the circle, else the nickname's first character in capitals
/// ("我" for an empty nickname) in the accent colour on the accent at 0.14, outlined.
void paintProfileAvatar(QPainter& painter, const QRectF& circle, const std::optional<QImage>& image,
                        const QString& nickname, const QFont& font, const QColor& outline);

/// The first user-perceived character of the trimmed nickname, upper-cased; "我" when empty.
///   "  alice" → "A"   "   " → "我"   "👨‍👩‍👧 家" → "👨‍👩‍👧"
[[nodiscard]] QString avatarInitial(const QString& nickname);

/// The user's avatar as a circle of `size` points: the store's image, else the initial of the nickname the
/// caller gives (which may differ from the store's). Redraws when the store's image changes. Only the circle
/// is the view's: presses on the corners go to whatever lies beneath, and a button that embeds it tests
/// `circleContains` in its `hitButton`.
class ProfileAvatarView : public QWidget {
    Q_OBJECT
public:
    ProfileAvatarView(ProfileAvatarStore& store, QString nickname, qreal size, QFont font,
                      QWidget* parent = nullptr);

    [[nodiscard]] const QString& nickname() const { return m_nickname; }
    void setNickname(const QString& nickname);
    [[nodiscard]] QString initial() const { return avatarInitial(m_nickname); }
    [[nodiscard]] qreal avatarSize() const { return m_size; }
    /// Whether a point of this view's coordinates lies inside the circle.
    [[nodiscard]] bool circleContains(const QPointF& point) const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ProfileAvatarStore& m_store;
    QString m_nickname;
    qreal m_size;
    QFont m_font;
};

} // namespace pinwharf
