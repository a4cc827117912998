/*
 * Decides between light and dark for the whole application and applies the result as its palette.
 * A changed setting and a changed desktop preference both end in apply, which does nothing when
 * the resulting scheme is already in place. The desktop counts as light until the portal answers,
 * which happens after the constructor has applied a first palette.
 */
#include "ui/design/AppearanceController.h"

#include "app/SettingKey.h"
#include "ui/design/DesignFonts.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QWidget>

#include <functional>

namespace pinwharf {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

uint unwrapUint(QVariant v)
{
    // Read() wraps the value in one more variant than SettingChanged does.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    // A value that is no number gives 0, which schemeFromPortalValue turns into light.
    return v.toUInt();
}
} // namespace

void reapplyOwnStyleSheets()
{
    // Parents first: a child's sheet is read against its parent's palette.
    std::function<void(QWidget*)> visit = [&visit](QWidget* widget) {
        // Setting the same text again makes Qt resolve the sheet anew. Widgets without a sheet are
        // skipped, but their children are still visited.
        if (const QString sheet = widget->styleSheet(); !sheet.isEmpty())
            widget->setStyleSheet(sheet);
        for (QObject* child : widget->children())
            if (auto* childWidget = qobject_cast<QWidget*>(child))
                visit(childWidget);
    };
    // A dialog with a parent is both a top-level widget and a child, so it can be visited more
    // than once, with the same result.
    for (QWidget* window : QApplication::topLevelWidgets())
        visit(window);
}

AppearanceController::AppearanceController(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults)
{
    // Without an application object there is no style or palette to set; the controller then only
    // resolves schemes and emits signals.
    if (qApp) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        installDesignFontFamilies();
    }
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(SettingKeys::appearance))
            apply();
    });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Subscribed before the first read, so a change in between is not lost. The slot is given
        // as text, so a mismatch with its declaration shows only at run time.
        bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                    SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
        readPortal();
    }
    apply();
}

ColorScheme AppearanceController::schemeFromPortalValue(uint value)
{
    return value == 1 ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme AppearanceController::effectiveScheme() const
{
    const auto raw = m_defaults.stringValue(QString::fromLatin1(SettingKeys::appearance));
    return resolveColorScheme(raw ? AppAppearance::fromRawValue(*raw) : std::nullopt, m_desktop);
}

void AppearanceController::readPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    call << kAppearanceNamespace << kColorSchemeKey;
    // Asynchronous, so a missing portal never holds up the first window.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        // On an error or after the two-second timeout the desktop scheme stays as it was.
        if (!reply.isError())
            setDesktopScheme(schemeFromPortalValue(unwrapUint(QVariant::fromValue(reply.value()))));
        w->deleteLater();
    });
}

void AppearanceController::onPortalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    // The portal sends this signal for its other settings too.
    if (ns != kAppearanceNamespace || key != kColorSchemeKey)
        return;
    setDesktopScheme(schemeFromPortalValue(unwrapUint(value.variant())));
}

void AppearanceController::setDesktopScheme(ColorScheme scheme)
{
    // The signal follows the desktop even when the app's look does not move: with the appearance
    // forced to dark, a desktop going from light to dark leaves apply with nothing to do but is
    // still announced.
    const bool changed = m_desktop != scheme;
    m_desktop = scheme;
    apply();
    if (changed)
        Q_EMIT desktopSchemeChanged(scheme);
}

void AppearanceController::apply()
{
    const ColorScheme scheme = effectiveScheme();
    // m_applied starts empty, so the first call gets through even for light.
    if (m_applied == scheme)
        return;
    // Recorded before the palette and the signal, so a nested call for the same scheme returns at
    // once.
    m_applied = scheme;
    if (qApp) {
        // The palette goes first because the style sheets are then resolved against it.
        QApplication::setPalette(designPalette(scheme));
        reapplyOwnStyleSheets();
    }
    Q_EMIT schemeChanged(scheme);
}

} // namespace pinwharf
