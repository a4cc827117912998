#pragma once

#include "ui/design/AppUpdate.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QFrame>

class QLabel;
class QPushButton;
class QScrollArea;

namespace pinwharf {

/// The popover content: "文珞 %@ 已可更新。", the release notes (when not blank; scrolls past 140 high) and
/// the "稍后" and "立即更新" buttons.
class UpdateDetailsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kMaxNotesHeight = 140;

    explicit UpdateDetailsView(const AppUpdate& update, QWidget* parent = nullptr);
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    /// Null when the update has no notes worth showing.
    [[nodiscard]] QScrollArea* notesArea() const { return m_notes; }
    [[nodiscard]] QPushButton* laterButton() const { return m_later; }
    [[nodiscard]] QPushButton* updateNowButton() const { return m_updateNow; }

Q_SIGNALS:
    void laterChosen();
    void updateNowChosen();

private:
    QLabel* m_title = nullptr;
    QScrollArea* m_notes = nullptr;
    QPushButton* m_later = nullptr;
    QPushButton* m_updateNow = nullptr;
};

/// The small "更新" capsule shown while an update is available; a click toggles the details popover.
/// "立即更新" closes the popover and opens the update's destination. Nothing is recorded as seen.
class UpdateButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit UpdateButton(AppUpdate update, QWidget* parent = nullptr);

    /// The field the details describe (`update` would hide QWidget::update).
    [[nodiscard]] const AppUpdate& appUpdate() const { return m_update; }
    void setAppUpdate(AppUpdate update);
    [[nodiscard]] bool showsDetails() const { return m_showsDetails; }
    void setShowsDetails(bool shows);
    /// The open popover (null while closed).
    [[nodiscard]] QFrame* popover() const { return m_popover; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void openPopover();
    void closePopover();

    AppUpdate m_update;
    bool m_showsDetails = false;
    bool m_hovered = false;
    QPointer<QFrame> m_popover;
};

/// A frameless popup that closes on a click outside and says so through `closed`.
class DesignPopover : public QFrame {
    Q_OBJECT
public:
    explicit DesignPopover(QWidget* anchor);
    /// Shows the popover under `anchor` (above it when there is no room below).
    void showBelow(QWidget* anchor);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace pinwharf
