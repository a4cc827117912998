// The desktop's reduce-motion switch, from where the desktop keeps it to what an open page draws: GNOME's
// GSettings (the memory backend the tests run with) and KDE's kdeglobals in the private config folder.

#include "reminders_page/RemindersPageFixture.h"
#include "support/TestSupport.h"

#include "platform/DesktopAccessibility.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <thread>

namespace pinwharf::test {
namespace {

struct DesktopCase {
    const char* name;
    const char* currentDesktop;
    std::function<void(bool reduce)> set;
    friend void PrintTo(const DesktopCase& c, std::ostream* out) { *out << c.name; }
};

void setGnomeAnimations(bool reduce)
{
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", !reduce);
    g_settings_sync();
    g_object_unref(settings);
}

void setKdeFactor(bool reduce)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(folder);
    // Written aside and renamed over, as Plasma saves it.
    const QString path = folder + QStringLiteral("/kdeglobals");
    QFile file(path + QStringLiteral(".new"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reduce ? "[General]\nColorScheme=Breeze\n\n[KDE]\nAnimationDurationFactor=0\nSingleClick=false\n"
                      : "[General]\nColorScheme=Breeze\n\n[KDE]\nAnimationDurationFactor=1\nSingleClick=false\n");
    file.close();
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(file.fileName(), path));
}

class DesktopMotionSwitch : public RemindersPageFixture, public ::testing::WithParamInterface<DesktopCase> {
protected:
    ~DesktopMotionSwitch() override
    {
        delete m_owner;
        DesignEnvironment::setReduceMotion(false);
        GetParam().set(false);
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    /// The share of its height a row added now has taken 0.17 s later: the list motion's reduced form (an
    /// ease-in-out of 0.16 s) is over by then, its spring is not.
    double presenceOfANewRowAfterAMoment(AppModel& m, RemindersView& view, const QString& title)
    {
        const ReminderItem added = addReminder(title);
        run(m.refreshReminders(true));
        ReminderRow* row = view.row(added.localId);
        if (!row)
            return -1;
        advance(0.17, 1.0 / 60);
        return view.openPanel()->presence(row);
    }

    QObject* m_owner = new QObject;
};

TEST_P(DesktopMotionSwitch, AnOpenPageTakesTheReducedFormWhenTheDesktopSwitchesItOn)
{
    qputenv("XDG_CURRENT_DESKTOP", GetParam().currentDesktop);
    GetParam().set(false);
    followDesktopAccessibility(m_owner);
    ASSERT_FALSE(DesignEnvironment::reduceMotion());

    AppModel& m = open();
    addReminder(u"交报告"_qs);
    run(m.refreshReminders(true));
    RemindersView& view = showPage();
    EXPECT_LT(presenceOfANewRowAfterAMoment(m, view, u"复盘"_qs), 1);

    GetParam().set(true);
    ASSERT_TRUE(waitUntil([&] { return DesignEnvironment::reduceMotion(); }));
    EXPECT_EQ(presenceOfANewRowAfterAMoment(m, view, u"买牛奶"_qs), 1);

    GetParam().set(false);
    ASSERT_TRUE(waitUntil([&] { return !DesignEnvironment::reduceMotion(); }));
    EXPECT_LT(presenceOfANewRowAfterAMoment(m, view, u"寄快递"_qs), 1);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopMotionSwitch,
                         ::testing::Values(DesktopCase{"gnome", "ubuntu:GNOME", setGnomeAnimations},
                                           DesktopCase{"kde", "KDE", setKdeFactor}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopAccessibility, ReadsTheSwitchesWhereEachDesktopKeepsThem)
{
    EXPECT_EQ(DesktopAccessibilitySource::kindForDesktop(u"KDE"_qs), DesktopSettingsKind::kdeglobals);
    EXPECT_EQ(DesktopAccessibilitySource::kindForDesktop(u"ubuntu:GNOME"_qs), DesktopSettingsKind::gsettings);
    EXPECT_EQ(DesktopAccessibilitySource::kindForDesktop(QString()), DesktopSettingsKind::gsettings);

    const struct {
        const char* text;
        bool reduce;
    } kdeglobals[] = {
        {"[KDE]\nAnimationDurationFactor=0\n", true},
        {"[KDE]\nAnimationDurationFactor = 0.0\n", true},
        {"[KDE]\nAnimationDurationFactor[$i]=0\n", true},
        {"[KDE]\nAnimationDurationFactor=0.5\n", false},
        {"[KDE]\nAnimationDurationFactor=\n", false},
        {"[General]\nAnimationDurationFactor=0\n[KDE]\nSingleClick=false\n", false},
        {"[KDE][Other]\nAnimationDurationFactor=0\n", false},
        {"", false},
    };
    for (const auto& c : kdeglobals)
        EXPECT_EQ(DesktopAccessibilitySource::kdeReducesMotion(c.text), c.reduce) << c.text;

    // GNOME's high-contrast mode is its reduce-transparency switch; a change is told while the app runs.
    DesktopAccessibilitySource gnome(DesktopSettingsKind::gsettings, QString());
    EXPECT_FALSE(gnome.current().reduceTransparency);
    GSettings* a11y = g_settings_new("org.gnome.desktop.a11y.interface");
    g_settings_set_boolean(a11y, "high-contrast", TRUE);
    ASSERT_TRUE(waitUntil([&] { return gnome.current().reduceTransparency; }));
    g_settings_set_boolean(a11y, "high-contrast", FALSE);
    ASSERT_TRUE(waitUntil([&] { return !gnome.current().reduceTransparency; }));
    g_object_unref(a11y);
}

/// Emissions of GSettings' "changed" seen while it lives; a handler still connected on an object that no longer
/// has an owner is counted and taken off before it runs, so the test itself never calls into a freed source.
class ChangedSignalWatch {
public:
    explicit ChangedSignalWatch(GSettings* ownerless) : m_ownerless(ownerless)
    {
        m_hook = g_signal_add_emission_hook(m_signal, 0, &ChangedSignalWatch::seen, this, nullptr);
    }
    ~ChangedSignalWatch() { g_signal_remove_emission_hook(m_signal, m_hook); }
    ChangedSignalWatch(const ChangedSignalWatch&) = delete;
    ChangedSignalWatch& operator=(const ChangedSignalWatch&) = delete;

    int emissions = 0;
    int reachedAHandler = 0;

private:
    static gboolean seen(GSignalInvocationHint* hint, guint, const GValue* params, gpointer data)
    {
        auto* self = static_cast<ChangedSignalWatch*>(data);
        gpointer instance = g_value_get_object(&params[0]);
        if (instance == self->m_ownerless)
            return TRUE;
        ++self->emissions;
        if (g_signal_has_handler_pending(instance, hint->signal_id, 0, FALSE)) {
            ++self->reachedAHandler;
            while (const gulong handler =
                       g_signal_handler_find(instance, G_SIGNAL_MATCH_ID, hint->signal_id, 0, nullptr, nullptr, nullptr))
                g_signal_handler_disconnect(instance, handler);
        }
        return TRUE;
    }

    GSettings* m_ownerless;
    guint m_signal = g_signal_lookup("changed", G_TYPE_SETTINGS);
    gulong m_hook = 0;
};

TEST(DesktopAccessibility, AChangeGIOQueuedBeforeTheSourceWentReachesNothingOfIt)
{
    setGnomeAnimations(false);
    GSettings* desktop = g_settings_new("org.gnome.desktop.interface");
    auto source = std::make_unique<DesktopAccessibilitySource>(DesktopSettingsKind::gsettings, QString());

    // Written from another thread (as the desktop's settings service answers on one of its own), the change is
    // queued on this thread's main context, to be dispatched in a later turn of the loop.
    std::thread([desktop] { g_settings_set_boolean(desktop, "enable-animations", FALSE); }).join();
    EXPECT_FALSE(source->current().reduceMotion);
    source.reset();

    {
        ChangedSignalWatch watch(desktop);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // The change did reach the source's own settings object after the source was gone.
        EXPECT_GT(watch.emissions, 0);
        EXPECT_EQ(watch.reachedAHandler, 0);
    }
    g_object_unref(desktop);
    setGnomeAnimations(false);
}

} // namespace
} // namespace pinwharf::test
