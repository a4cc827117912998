/*
 * Turns the state of the focus timer and the desktop's colour scheme into the tray item's picture
 * and tooltip. Both sources signal into apply(), which redraws the attached tray and then emits
 * changed(). Nothing is cached here: showsTimer() asks the timer store on each call, and text()
 * and image() choose by its answer.
 */
#include "ui/capture/MenuBarTimerLabel.h"

#include "platform/AppLanguage.h"
#include "reminders/ReminderTimerStore.h"
#include "ui/capture/PenrillMenuBarMark.h"
#include "ui/design/AppearanceController.h"
#include "ui/design/Icons.h"

#include <QtGui/QPainter>
#include <QtWidgets/QSystemTrayIcon>

namespace pinwharf {

namespace {
constexpr int kTraySymbolSize = 16;
} // namespace

MenuBarTimerLabel::MenuBarTimerLabel(ReminderTimerStore& timers, AppearanceController& appearance, QObject* parent)
    : QObject(parent), m_timers(timers), m_appearance(appearance)
{
    connect(&m_timers, &ReminderTimerStore::activeSessionChanged, this, &MenuBarTimerLabel::apply);
    connect(&m_appearance, &AppearanceController::desktopSchemeChanged, this, &MenuBarTimerLabel::apply);
}

bool MenuBarTimerLabel::showsTimer() const
{
    return m_timers.activeSession().has_value();
}

QString MenuBarTimerLabel::text() const
{
    return showsTimer() ? L(QStringLiteral("文珞正在计时")) : L(QStringLiteral("文珞"));
}

QImage MenuBarTimerLabel::image(int scale) const
{
    const ColorScheme scheme = m_appearance.desktopScheme();
    if (!showsTimer())
        return PenrillMenuBarMark::image(scheme, scale);
    const int side = PenrillMenuBarMark::kSize * scale;
    QImage label(side, side, QImage::Format_ARGB32_Premultiplied);
    label.fill(Qt::transparent);
    // Set before painting, so the painter below counts in points: at scale 2 the image is 36
    // pixels wide and the offset of (18 - 16) / 2 = 1 point lands 2 pixels in.
    label.setDevicePixelRatio(scale);
    {
        const QPixmap symbol = symbolPixmap(QStringLiteral("timer.bold"), kTraySymbolSize,
                                            PenrillMenuBarMark::symbolColor(scheme), scale);
        QPainter painter(&label);
        const int offset = (PenrillMenuBarMark::kSize - kTraySymbolSize) / 2;
        painter.drawPixmap(offset, offset, symbol);
    }
    return label;
}

QIcon MenuBarTimerLabel::icon() const
{
    QIcon icon;
    // Gives the icon pictures of 18 and 36 pixels, from which Qt picks by the screen's density.
    for (int scale : {1, 2})
        icon.addPixmap(QPixmap::fromImage(image(scale)));
    return icon;
}

void MenuBarTimerLabel::attach(QSystemTrayIcon* tray)
{
    m_tray = tray;
    // Sets icon and tooltip at once instead of waiting for the first change; it also emits
    // changed().
    apply();
}

void MenuBarTimerLabel::apply()
{
    // The tray is optional and may be destroyed first, which clears this pointer; listeners of
    // changed() are still told.
    if (m_tray) {
        m_tray->setIcon(icon());
        m_tray->setToolTip(text());
    }
    Q_EMIT changed();
}

} // namespace pinwharf
