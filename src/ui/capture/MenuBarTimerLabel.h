#pragma once

#include "ui/design/DesignSystem.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QIcon>

class QSystemTrayIcon;

namespace pinwharf {

class AppearanceController;
class ReminderTimerStore;

/// The tray item's label: the app's mark while no focus timer runs, the bold "timer" symbol while one runs,
/// never the elapsed time. Its text, the tooltip and accessible name, is "文珞" or "文珞正在计时". Drawn for
/// the desktop's colour scheme (not the app's forced appearance) and redrawn when either changes.
class MenuBarTimerLabel : public QObject {
    Q_OBJECT
public:
    MenuBarTimerLabel(ReminderTimerStore& timers, AppearanceController& appearance, QObject* parent = nullptr);

    [[nodiscard]] bool showsTimer() const;
    [[nodiscard]] QString text() const;
    /// The label's picture at `scale` × 18 pixels.
    [[nodiscard]] QImage image(int scale = 1) const;
    [[nodiscard]] QIcon icon() const;
    /// Shows the label on `tray` now and after every change.
    void attach(QSystemTrayIcon* tray);

Q_SIGNALS:
    void changed();

private:
    void apply();

    ReminderTimerStore& m_timers;
    AppearanceController& m_appearance;
    QPointer<QSystemTrayIcon> m_tray;
};

} // namespace pinwharf
