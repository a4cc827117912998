/*
 * Reads the desktop's motion and contrast settings from GSettings or KDE's kdeglobals file and
 * signals when the result changes. The kind picked at construction decides the path: a
 * GSettingsSource with signal handlers, or a file watcher. Both kinds of notification end in
 * reread, which reads everything afresh, compares it with the last result and emits only on a
 * difference. Notifications may therefore be frequent or unrelated without disturbing listeners.
 */
#include "platform/DesktopAccessibility.h"

#include "platform/FileSystem.h"

#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QStandardPaths>

#include <gio/gio.h>

#include <utility>
#include <vector>

namespace pinwharf {

namespace {

/// One GSettings object of a schema that may not be installed.
struct SchemaSettings {
    // Stays null when the schema or key is missing; boolean then answers with no value.
    GSettings* settings = nullptr;

    SchemaSettings(const char* schemaId, const char* key)
    {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source)
            return;
        // Looked up first because creating a GSettings for a schema that is not installed aborts
        // the process. TRUE also searches the parent sources. The reference returned is released
        // below.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
        if (!schema)
            return;
        // An older schema without the key would abort on the read.
        if (g_settings_schema_has_key(schema, key))
            settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
    }
    ~SchemaSettings()
    {
        if (settings)
            g_object_unref(settings);
    }
    // A copy would release the same GSettings object twice.
    SchemaSettings(const SchemaSettings&) = delete;
    SchemaSettings& operator=(const SchemaSettings&) = delete;

    // `key` must be the one the constructor checked, since GSettings aborts on a key its schema
    // lacks.
    [[nodiscard]] std::optional<bool> boolean(const char* key) const
    {
        if (!settings)
            return std::nullopt;
        return g_settings_get_boolean(settings, key) != FALSE;
    }
};

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kAnimationsKey = "enable-animations";
constexpr const char* kA11yInterfaceSchema = "org.gnome.desktop.a11y.interface";
constexpr const char* kHighContrastKey = "high-contrast";

} // namespace

struct DesktopAccessibilitySource::GSettingsSource {
    SchemaSettings interface{kInterfaceSchema, kAnimationsKey};
    SchemaSettings a11y{kA11yInterfaceSchema, kHighContrastKey};
    /// Each handler with the object it is connected on, so that it can be taken off that object again.
    std::vector<std::pair<GSettings*, gulong>> handlers;

    explicit GSettingsSource(DesktopAccessibilitySource* owner)
    {
        // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can
        // cast.
        const auto onChanged = +[](GSettings*, gchar*, gpointer data) {
            static_cast<DesktopAccessibilitySource*>(data)->reread();
        };
        // "changed" without a key name reports every key of the schema; reread filters out those
        // that make no difference.
        for (GSettings* settings : {interface.settings, a11y.settings})
            if (settings)
                handlers.emplace_back(settings, g_signal_connect(settings, "changed", G_CALLBACK(onChanged), owner));
    }
    ~GSettingsSource()
    {
        // Before the objects are let go: a change GIO has already queued holds its own reference to them, and
        // would otherwise still call into the owner when it is dispatched.
        for (const auto& [settings, handler] : handlers)
            g_signal_handler_disconnect(settings, handler);
    }

    [[nodiscard]] DesktopAccessibility read() const
    {
        // The defaults stand for "off": enable-animations has the opposite sense, so a missing
        // value counts as true and is then negated.
        return {.reduceMotion = !interface.boolean(kAnimationsKey).value_or(true),
                .reduceTransparency = a11y.boolean(kHighContrastKey).value_or(false)};
    }
};

// One KDE entry anywhere in the list is enough, in any letter case. "ubuntu:GNOME" and an empty
// string both give gsettings.
DesktopSettingsKind DesktopAccessibilitySource::kindForDesktop(const QString& currentDesktops)
{
    for (const QString& desktop : currentDesktops.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (desktop.trimmed().compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return DesktopSettingsKind::kdeglobals;
    return DesktopSettingsKind::gsettings;
}

DesktopAccessibilitySource::DesktopAccessibilitySource(QObject* parent)
    : DesktopAccessibilitySource(kindForDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP")), QString(), parent)
{
}

DesktopAccessibilitySource::DesktopAccessibilitySource(DesktopSettingsKind kind, const QString& kdeglobalsPath,
                                                       QObject* parent)
    : QObject(parent), m_kind(kind), m_kdeglobalsPath(kdeglobalsPath)
{
    if (m_kind == DesktopSettingsKind::gsettings) {
        m_gsettings = std::make_unique<GSettingsSource>(this);
    } else {
        if (m_kdeglobalsPath.isEmpty())
            m_kdeglobalsPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                               + QStringLiteral("/kdeglobals");
        watchKdeglobals();
    }
    // Must follow the setup above: GSettings reports a key only once it has been read with a
    // handler connected, and a file edited after the watch began is not missed. The signal has no
    // listeners yet, so the first state is fetched through current().
    reread();
}

// Defined here, where GSettingsSource is a complete type, as the unique_ptr needs to delete it.
DesktopAccessibilitySource::~DesktopAccessibilitySource() = default;

// Walks the lines while tracking whether the current group is [KDE]; the first
// AnimationDurationFactor found there decides. "0" and "0.0" give true, "0.5" and text that is not
// a number give false, and so does a missing key.
bool DesktopAccessibilitySource::kdeReducesMotion(const QByteArray& kdeglobals)
{
    bool inKdeGroup = false;
    for (QByteArray line : kdeglobals.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // "[KDE][Sub]" is a group of its own; "[KDE][$i]" only flags [KDE].
            inKdeGroup = line == "[KDE]" || (line.startsWith("[KDE][$") && line.count('[') == 2);
            continue;
        }
        if (!inKdeGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        QByteArray key = line.left(equals).trimmed();
        // A key may carry KDE's flags, such as "AnimationDurationFactor[$i]".
        if (const qsizetype flags = key.indexOf('['); flags >= 0)
            key.truncate(flags);
        if (key != "AnimationDurationFactor")
            continue;
        bool ok = false;
        const double factor = line.mid(equals + 1).trimmed().toDouble(&ok);
        return ok && factor == 0;
    }
    return false;
}

void DesktopAccessibilitySource::watchKdeglobals()
{
    m_watcher = new QFileSystemWatcher(this);
    // Plasma writes a new file and renames it over the old one: the folder tells of that, the file of edits.
    const QString folder = QFileInfo(m_kdeglobalsPath).absolutePath();
    if (QFileInfo::exists(folder))
        m_watcher->addPath(folder);
    const auto changed = [this] {
        // The watcher drops a file that is removed or replaced, so the path is added again once a
        // file exists there. This also picks up a kdeglobals created after the start.
        if (QFileInfo::exists(m_kdeglobalsPath) && !m_watcher->files().contains(m_kdeglobalsPath))
            m_watcher->addPath(m_kdeglobalsPath);
        reread();
    };
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
    if (QFileInfo::exists(m_kdeglobalsPath))
        m_watcher->addPath(m_kdeglobalsPath);
}

void DesktopAccessibilitySource::reread()
{
    DesktopAccessibility next;
    if (m_gsettings) {
        next = m_gsettings->read();
    } else {
        // A file that cannot be read leaves both switches at their default, off.
        if (const FileResult<QByteArray> bytes = readWholeFile(m_kdeglobalsPath))
            next.reduceMotion = kdeReducesMotion(*bytes);
    }
    if (next == m_current)
        return;
    // Stored before the signal, so a slot that calls current() already sees the new state.
    m_current = next;
    Q_EMIT changed(m_current);
}

} // namespace pinwharf
