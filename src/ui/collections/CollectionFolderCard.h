#pragma once

#include "ui/design/PressScaleButton.h"

#include <QtGui/QColor>

#include <optional>

namespace pinwharf {

/// One collection of the library grid: a folder-shaped button with the title, the subtitle and the member
/// count, tinted with its palette colour. Title and subtitle take two lines each and always reserve them,
/// so every card has the height `cardHeight()`.
class CollectionFolderCard : public PressScaleButton {
    Q_OBJECT
public:
    static constexpr qreal kHorizontalInset = 14;
    static constexpr qreal kTopInset = 26;
    static constexpr qreal kBottomInset = 13;
    static constexpr qreal kTintOpacity = 0.12;

    CollectionFolderCard(QString id, QString title, std::optional<QString> subtitle, qsizetype noteCount, QColor tint,
                         QWidget* parent = nullptr);

    [[nodiscard]] const QString& collectionID() const { return m_id; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const std::optional<QString>& subtitle() const { return m_subtitle; }
    [[nodiscard]] QString footerText() const;
    [[nodiscard]] const QColor& tint() const { return m_tint; }

    [[nodiscard]] static int cardHeight();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    QString m_id;
    QString m_title;
    std::optional<QString> m_subtitle;
    qsizetype m_noteCount = 0;
    QColor m_tint;
};

} // namespace pinwharf
