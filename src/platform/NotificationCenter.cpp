/*
 * Schedules local notifications inside the app and shows them through the desktop's D-Bus
 * notification server. `add` works out a next fire date and keeps the request in `m_pending`,
 * which is saved to a JSON file and served by one timer set for the earliest entry; `fireDue`
 * removes or moves on what is due, saves, sets the timer again and then delivers. Delivery first
 * learns the server's capabilities, then sends `Notify`; the id in the reply goes into
 * `m_delivered`, where later clicks and closings are matched. Once loaded, a change to `m_pending`
 * needs `save` and `arm` after it.
 */
#include "platform/NotificationCenter.h"

#include "platform/AppLanguage.h"
#include "platform/FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>

#include <algorithm>
#include <memory>

#include <qcorosignal.h>

namespace pinwharf {

Q_LOGGING_CATEGORY(lcNotifications, "pinwharf.notifications", QtInfoMsg)

namespace {

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotifyInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kPendingFileName = QStringLiteral("notifications.json");

// Long enough for any calendar trigger (a 29 February on a given weekday recurs within 28 years).
constexpr int kCalendarSearchDays = 366 * 29;

// An unset field puts no limit on the day. With only `day` set to 31, months without a 31st are
// passed over.
bool notificationDayMatches(const NotificationTrigger& t, QDate day)
{
    return (!t.year || *t.year == day.year()) && (!t.month || *t.month == day.month())
        && (!t.day || *t.day == day.day()) && (!t.weekday || *t.weekday == ZonedCalendar::weekday(day));
}

QJsonValue optionalIntJson(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

std::optional<int> optionalIntFromJson(const QJsonValue& v)
{
    return v.isDouble() ? std::optional<int>(v.toInt()) : std::nullopt;
}

QJsonObject notificationTriggerJson(const NotificationTrigger& t)
{
    return {{QStringLiteral("kind"), t.kind == NotificationTrigger::Kind::calendar ? QStringLiteral("calendar")
                                                                                    : QStringLiteral("interval")},
            {QStringLiteral("repeats"), t.repeats},
            {QStringLiteral("interval"), t.interval},
            {QStringLiteral("year"), optionalIntJson(t.year)},
            {QStringLiteral("month"), optionalIntJson(t.month)},
            {QStringLiteral("day"), optionalIntJson(t.day)},
            {QStringLiteral("weekday"), optionalIntJson(t.weekday)},
            {QStringLiteral("hour"), optionalIntJson(t.hour)},
            {QStringLiteral("minute"), optionalIntJson(t.minute)}};
}

NotificationTrigger notificationTriggerFromJson(const QJsonObject& o)
{
    NotificationTrigger t;
    // A kind other than "calendar", a missing one included, reads as an interval.
    t.kind = o.value(QStringLiteral("kind")).toString() == QStringLiteral("calendar")
        ? NotificationTrigger::Kind::calendar
        : NotificationTrigger::Kind::timeInterval;
    t.repeats = o.value(QStringLiteral("repeats")).toBool();
    t.interval = o.value(QStringLiteral("interval")).toDouble();
    t.year = optionalIntFromJson(o.value(QStringLiteral("year")));
    t.month = optionalIntFromJson(o.value(QStringLiteral("month")));
    t.day = optionalIntFromJson(o.value(QStringLiteral("day")));
    t.weekday = optionalIntFromJson(o.value(QStringLiteral("weekday")));
    t.hour = optionalIntFromJson(o.value(QStringLiteral("hour")));
    t.minute = optionalIntFromJson(o.value(QStringLiteral("minute")));
    return t;
}

// Works through the original text character by character, so the ampersand of a replacement is not
// escaped a second time, as it could be with chained replace calls.
QString escapeNotificationMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

} // namespace

NotificationTrigger NotificationTrigger::timeInterval(double seconds, bool repeats)
{
    NotificationTrigger t;
    t.kind = Kind::timeInterval;
    t.interval = seconds;
    t.repeats = repeats;
    return t;
}

// Unset fields are wildcards: hour 9 with the minute unset matches each minute from 9:00 to 9:59,
// so a reminder once a day needs both set.
NotificationTrigger NotificationTrigger::calendar(std::optional<int> year, std::optional<int> month,
                                                  std::optional<int> day, std::optional<int> weekday,
                                                  std::optional<int> hour, std::optional<int> minute, bool repeats)
{
    NotificationTrigger t;
    t.kind = Kind::calendar;
    t.year = year;
    t.month = month;
    t.day = day;
    t.weekday = weekday;
    t.hour = hour;
    t.minute = minute;
    t.repeats = repeats;
    return t;
}

// The first recognised desktop in the list decides, even when its program is not installed. For
// "ubuntu" followed by "GNOME", the first entry is passed over and the second looks for
// gnome-control-center.
std::optional<DesktopCommand> notificationSettingsCommand(const QStringList& desktops, const ProgramFinder& findProgram)
{
    const auto first = [&](const QStringList& programs, const QStringList& arguments) -> std::optional<DesktopCommand> {
        for (const QString& program : programs)
            if (const QString path = findProgram(program); !path.isEmpty())
                return DesktopCommand{path, arguments};
        return std::nullopt;
    };
    for (const QString& desktop : desktops) {
        if (desktop == u"GNOME" || desktop == u"Unity")
            return first({QStringLiteral("gnome-control-center")}, {QStringLiteral("notifications")});
        if (desktop == u"KDE")
            return first({QStringLiteral("systemsettings"), QStringLiteral("systemsettings5")},
                         {QStringLiteral("kcm_notifications")});
    }
    return std::nullopt;
}

// Gives the first fire strictly later than `after`, so passing the time of a fire just handled
// does not return the same one. `created` anchors intervals only. For a calendar trigger `repeats`
// is not looked at, so the caller has to stop after one fire, as `fireDue` does.
std::optional<Date> nextNotificationFireDate(const NotificationTrigger& trigger, Date created, Date after,
                                             const ZonedCalendar& calendar)
{
    if (trigger.kind == NotificationTrigger::Kind::timeInterval) {
        // The negated comparison rejects NaN along with zero and negative intervals.
        if (!(trigger.interval > 0))
            return std::nullopt;
        const Date first = created + trigger.interval;
        if (first > after)
            return first;
        if (!trigger.repeats)
            return std::nullopt;
        // Whole intervals gone by, plus one. With an interval of 60 and `after` 150 seconds past
        // `created`, floor(2.5) + 1 gives 3 steps, hence 180; at exactly 120 it is again 3, hence
        // 180 and not 120.
        const double steps = std::floor((after - created) / trigger.interval) + 1;
        return created + steps * trigger.interval;
    }
    const QDate start = calendar.day(after);
    if (trigger.year && *trigger.year < start.year())
        return std::nullopt;
    // Days, hours and minutes are walked in ascending order, so the first match is the earliest. A
    // daily 9:00 trigger asked about at 10:00 finds today's moment past and returns tomorrow's.
    for (int offset = 0; offset < kCalendarSearchDays; ++offset) {
        const QDate day = start.addDays(offset);
        if (trigger.year && day.year() > *trigger.year)
            return std::nullopt;
        if (!notificationDayMatches(trigger, day))
            continue;
        for (int hour = trigger.hour.value_or(0); hour <= trigger.hour.value_or(23); ++hour) {
            for (int minute = trigger.minute.value_or(0); minute <= trigger.minute.value_or(59); ++minute) {
                const std::optional<Date> moment = calendar.moment(day, hour, minute);
                if (moment && *moment > after)
                    return moment;
            }
        }
    }
    return std::nullopt;
}

// ---- LocalNotificationCenter ---------------------------------------------------------------------------

LocalNotificationCenter::LocalNotificationCenter(Options options, Clock& clock, QObject* parent)
    : NotificationCenter(parent), m_options(std::move(options)), m_clock(clock)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Both signals are tied to their slots by signature text, so a renamed slot or a changed
        // parameter type shows up only at run time.
        bus.connect(QString(), kNotifyPath, kNotifyInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(QString(), kNotifyPath, kNotifyInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
        // A new server may differ in what it can show.
        auto* watcher = new QDBusServiceWatcher(kNotifyService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    // An empty new owner means the server left: the cached capabilities are
                    // dropped, but there is no display to announce.
                    m_capabilities.reset();
                    if (!newOwner.isEmpty())
                        Q_EMIT displayAppeared();
                });
    }
    // Loading comes first: `fireDue` then handles what came due while the app was not running, and
    // sets the timer even when nothing did.
    load();
    fireDue();
}

// The scheduled callback captures `this`, so it must not outlive the center.
LocalNotificationCenter::~LocalNotificationCenter() { m_timer.cancel(); }

// Neither authorization call asks anybody; both answer yes at once. Whether a notification can
// appear at all is the question `canDisplayNotifications` answers.
QCoro::Task<NotificationAuthorizationStatus> LocalNotificationCenter::authorizationStatus()
{
    co_return NotificationAuthorizationStatus::authorized;
}

QCoro::Task<std::expected<bool, NotificationCenterError>> LocalNotificationCenter::requestAuthorization()
{
    co_return true;
}

QCoro::Task<std::expected<void, NotificationCenterError>> LocalNotificationCenter::add(NotificationRequest request)
{
    const Date now = m_clock.now();
    const std::optional<Date> next =
        nextNotificationFireDate(request.trigger, now, now, ZonedCalendar::current());
    // Adding an identifier again replaces the earlier request, even when the new trigger has no
    // fire left: the old request goes and nothing takes its place. This has to run before
    // `request` is moved from, as it reads the identifier.
    m_pending.removeIf([&](const Pending& p) { return p.request.identifier == request.identifier; });
    if (next)
        m_pending.append(Pending{std::move(request), now, *next});
    save();
    arm();
    co_return {};
}

QCoro::Task<QList<NotificationRequest>> LocalNotificationCenter::pendingRequests()
{
    QList<NotificationRequest> out;
    for (const Pending& p : m_pending)
        out.append(p.request);
    co_return out;
}

// Shows the request at once: its trigger is ignored and it never enters `m_pending`, so it is
// neither saved nor listed. The outcome arrives through `presentFinished`.
void LocalNotificationCenter::present(const NotificationRequest& request)
{
    deliver(request);
}

void LocalNotificationCenter::removePendingRequests(const QStringList& identifiers)
{
    const qsizetype removed =
        m_pending.removeIf([&](const Pending& p) { return identifiers.contains(p.request.identifier); });
    if (removed > 0) {
        save();
        arm();
    }
}

void LocalNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The map is keyed by the server's id, so it is searched to the end: a repeating request can
    // have several notifications showing under one identifier.
    for (auto it = m_delivered.begin(); it != m_delivered.end();) {
        if (!identifiers.contains(it->identifier)) {
            ++it;
            continue;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface, QStringLiteral("CloseNotification"));
        call << it.key();
        bus.asyncCall(call);
        // Forgotten without waiting for the server; a `NotificationClosed` that follows for this
        // id finds no entry and changes nothing.
        it = m_delivered.erase(it);
    }
}

bool LocalNotificationCenter::openNotificationSettings()
{
    const QStringList desktops = m_options.desktops.value_or(
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts));
    const ProgramFinder find = m_options.findProgram
        ? m_options.findProgram
        : ProgramFinder([](const QString& name) { return QStandardPaths::findExecutable(name); });
    const std::optional<DesktopCommand> command = notificationSettingsCommand(desktops, find);
    if (!command) {
        qCInfo(lcNotifications) << "No notification settings known for the desktop" << desktops;
        return false;
    }
    const bool started = m_options.startProgram ? m_options.startProgram(*command)
                                                : QProcess::startDetached(command->program, command->arguments);
    if (!started)
        qCWarning(lcNotifications) << "Could not start" << command->program;
    return started;
}

QCoro::Task<bool> LocalNotificationCenter::canDisplayNotifications()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Asked of the bus itself, without blocking: a running server, else one the bus starts on the first call.
    const auto ask = [&bus](const QString& method, const QVariantList& arguments) -> QCoro::Task<QDBusMessage> {
        // `method` and `arguments` refer to temporaries of the calling statement, which are gone
        // by the time this coroutine resumes, so they may be used only before the first
        // `co_await`. That works because a QCoro task starts running at the call.
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        const std::unique_ptr<QDBusPendingCallWatcher> watcher(new QDBusPendingCallWatcher(bus.asyncCall(call)));
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
        co_return watcher->reply();
    };
    QCoro::Task<QDBusMessage> owning = ask(QStringLiteral("NameHasOwner"), {kNotifyService});
    const QDBusMessage owner = co_await std::move(owning);
    // An error reply counts as no owner and leads on to the list of startable names; an error
    // there gives false.
    if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool())
        co_return true;
    QCoro::Task<QDBusMessage> listing = ask(QStringLiteral("ListActivatableNames"), {});
    const QDBusMessage activatable = co_await std::move(listing);
    co_return activatable.type() == QDBusMessage::ReplyMessage
        && activatable.arguments().value(0).toStringList().contains(kNotifyService);
}

std::optional<Date> LocalNotificationCenter::nextFireDate(const QString& identifier) const
{
    for (const Pending& p : m_pending) {
        if (p.request.identifier == identifier)
            return p.nextFire;
    }
    return std::nullopt;
}

void LocalNotificationCenter::load()
{
    if (m_options.dataFolder.isEmpty())
        return;
    // A file that is missing or unreadable leaves the list empty. So does one that holds no JSON
    // array, since `array()` then returns an empty one.
    const FileResult<QByteArray> bytes = readWholeFile(QDir(m_options.dataFolder).filePath(kPendingFileName));
    if (!bytes)
        return;
    const QJsonArray items = QJsonDocument::fromJson(*bytes).array();
    for (const QJsonValue& value : items) {
        const QJsonObject o = value.toObject();
        Pending p;
        p.request.identifier = o.value(QStringLiteral("identifier")).toString();
        p.request.title = o.value(QStringLiteral("title")).toString();
        p.request.body = o.value(QStringLiteral("body")).toString();
        p.request.defaultSound = o.value(QStringLiteral("defaultSound")).toBool(true);
        p.request.userInfo = o.value(QStringLiteral("userInfo")).toObject();
        p.request.trigger = notificationTriggerFromJson(o.value(QStringLiteral("trigger")).toObject());
        p.created = Date(o.value(QStringLiteral("created")).toDouble());
        // The stored fire date is taken over, not recomputed from the current time, so that
        // `fireDue` can see a fire missed while the app was closed.
        p.nextFire = Date(o.value(QStringLiteral("nextFire")).toDouble());
        if (p.request.identifier.isEmpty() || !p.created.isFinite() || !p.nextFire.isFinite())
            continue;
        m_pending.append(std::move(p));
    }
}

// Failures are logged and not passed on: the list in memory goes on working, and the next `save`
// writes it whole again.
void LocalNotificationCenter::save() const
{
    if (m_options.dataFolder.isEmpty())
        return;
    QJsonArray items;
    for (const Pending& p : m_pending) {
        items.append(QJsonObject{{QStringLiteral("identifier"), p.request.identifier},
                                 {QStringLiteral("title"), p.request.title},
                                 {QStringLiteral("body"), p.request.body},
                                 {QStringLiteral("defaultSound"), p.request.defaultSound},
                                 {QStringLiteral("userInfo"), p.request.userInfo},
                                 {QStringLiteral("trigger"), notificationTriggerJson(p.request.trigger)},
                                 {QStringLiteral("created"), p.created.referenceSeconds()},
                                 {QStringLiteral("nextFire"), p.nextFire.referenceSeconds()}});
    }
    if (const FileResult<> made = makePrivateDirectories(m_options.dataFolder); !made) {
        qCWarning(lcNotifications) << "Cannot create the notifications folder";
        return;
    }
    const FileResult<> written = writeFileAtomically(QDir(m_options.dataFolder).filePath(kPendingFileName),
                                                     QJsonDocument(items).toJson(QJsonDocument::Compact));
    if (!written)
        qCWarning(lcNotifications) << "Cannot write the pending notifications";
}

void LocalNotificationCenter::arm()
{
    m_timer.cancel();
    if (m_pending.isEmpty())
        return;
    const auto earliest = std::min_element(m_pending.begin(), m_pending.end(),
                                           [](const Pending& a, const Pending& b) { return a.nextFire < b.nextFire; });
    // An overdue entry gives a negative difference, which becomes 0 and fires without delay. A
    // wait beyond `kMaximumWait` is cut short: `fireDue` then wakes early, finds nothing due and
    // arms again for the remainder.
    const double wait = std::clamp(earliest->nextFire - m_clock.now(), 0.0, kMaximumWait);
    m_timer = m_clock.schedule(wait, this, [this] { fireDue(); });
}

void LocalNotificationCenter::fireDue()
{
    const Date now = m_clock.now();
    const ZonedCalendar calendar = ZonedCalendar::current();
    QList<NotificationRequest> due;
    bool changed = false;
    // The index moves on only when the entry stays, since `removeAt` shifts the next one into its
    // place.
    for (qsizetype i = 0; i < m_pending.size();) {
        Pending& p = m_pending[i];
        if (p.nextFire > now) {
            ++i;
            continue;
        }
        changed = true;
        // A fire long past (a suspend, a clock jump) is dropped, and never more than one catch-up is shown.
        if (now - p.nextFire < kLateFireLimit)
            due.append(p.request);
        // Counted from now, not from the missed date, so missed repeats merge into one. Created at
        // 0 with an interval of 60, and woken at 250 with the fire at 60 still pending, the entry
        // moves on to 300; 120, 180 and 240 are not shown.
        const std::optional<Date> next =
            p.request.trigger.repeats ? nextNotificationFireDate(p.request.trigger, p.created, now, calendar)
                                      : std::nullopt;
        if (next) {
            p.nextFire = *next;
            ++i;
        } else {
            m_pending.removeAt(i);
        }
    }
    // The new state is saved and the timer set before anything is sent, so after a restart the
    // file does not offer a fire already handed out as due again.
    if (changed)
        save();
    arm();
    for (const NotificationRequest& request : due)
        deliver(request);
}

// The capabilities decide whether the body has to be escaped, so they are fetched before the first
// `Notify` and kept until the server's owner changes. After a failed answer they stay unknown and
// the next delivery asks again.
void LocalNotificationCenter::deliver(const NotificationRequest& request)
{
    if (m_capabilities) {
        sendNotify(request, m_capabilities->contains(QStringLiteral("body-markup")));
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface, QStringLiteral("GetCapabilities"));
    // Parented to the center, so a call still open when the center goes takes its callback with
    // it. The lambda copies `request`, because the caller's reference need not last until the
    // answer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            qCWarning(lcNotifications) << "No notification server to show" << request.identifier << ":"
                                       << reply.error().message();
            Q_EMIT presentFinished(request.identifier, false);
            return;
        }
        const QStringList caps = reply.value();
        m_capabilities = QSet<QString>(caps.begin(), caps.end());
        sendNotify(request, m_capabilities->contains(QStringLiteral("body-markup")));
    });
}

// Escaping is only for a server that reads markup in the body; one that does not would show the
// entities as text. The title goes out as it is.
void LocalNotificationCenter::sendNotify(const NotificationRequest& request, bool bodyMarkup)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface, QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("desktop-entry"), m_options.desktopEntry}};
    if (request.defaultSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // Order and exact types form the `Notify` signature, and the explicit `uint` and `int` matter
    // because D-Bus marshals by type. Id 0 asks for a new notification instead of replacing one,
    // and -1 leaves the expiry to the server. The action list is a key and its label;
    // `onActionInvoked` looks for that same key.
    call << QStringLiteral("文珞") << uint(0) << m_options.appIcon << request.title
         << (bodyMarkup ? escapeNotificationMarkup(request.body) : request.body)
         << QStringList{QStringLiteral("default"), L(QStringLiteral("打开"))} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const Delivered delivered{request.identifier, request.userInfo};
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, delivered] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            qCWarning(lcNotifications) << "The notification" << delivered.identifier
                                       << "was not shown:" << reply.error().message();
            Q_EMIT presentFinished(delivered.identifier, false);
            return;
        }
        // Recorded before the signal, so a slot of `presentFinished` that calls
        // `removeDeliveredNotifications` already finds the entry. If the server replies 42, a
        // later `ActionInvoked` with 42 leads to this `userInfo`.
        m_delivered.insert(reply.value(), delivered);
        Q_EMIT presentFinished(delivered.identifier, true);
    });
}

void LocalNotificationCenter::onActionInvoked(uint serverId, const QString& action)
{
    const auto it = m_delivered.constFind(serverId);
    // Ids not in the map are ignored, among them those from an earlier run, as `m_delivered` is
    // not saved. A click leaves the entry in place; it goes when the server reports the closing.
    if (it == m_delivered.cend() || action != QStringLiteral("default"))
        return;
    Q_EMIT tapped(it->userInfo);
}

// The closing reason is not looked at. Without this removal the map would keep an entry for each
// notification that expired or was dismissed.
void LocalNotificationCenter::onNotificationClosed(uint serverId, uint) { m_delivered.remove(serverId); }

} // namespace pinwharf
