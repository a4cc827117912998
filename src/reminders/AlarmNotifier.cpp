/*
 * Tells due event and reminder alarms as notifications and remembers across runs which were told.
 * A store change leads through read() and apply() to tellDue(), which groups due alarms by item,
 * hands them to the notification center and arms a timer for the next pass. What is handed over
 * stays in flight until onPresentFinished() records it as told or frees it for another try. Told
 * keys, per-item marks and the moment last looked at go to a JSON ledger, which the constructor
 * loads before start() sets the passes going.
 */
#include "reminders/AlarmNotifier.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/Characters.h"
#include "platform/FileSystem.h"
#include "platform/Owned.h"
#include "platform/PendingWrites.h"
#include "platform/Placeholders.h"
#include "platform/Timing.h"
#include "platform/UntrustedFileReader.h"
#include "reminders/ReminderConversions.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pinwharf {

Q_LOGGING_CATEGORY(lcAlarms, "pinwharf.alarms", QtInfoMsg)

namespace {

// The look-up mark is written at most this often while nothing is told: a run that ends without writing it
// tells again only what was written after its moment in its last minutes.
constexpr double kWatchSaveInterval = 300;
const QString kLedgerVersion = QStringLiteral("version");
// load() takes the keys of a file with this number or a higher one as they stand and converts
// those of a lower one.
constexpr int kLedgerFormat = 2;

/// Keys of the file of told alarms: UIDs come from other programs and may be of any length.
QString digest(const QString& text)
{
    // Half of the SHA-256 hash, 16 bytes, gives 32 hex characters whatever the length of the text.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

// These words go into the hashed keys of the ledger, so changing one would orphan the entries
// already written for that kind.
QString kindName(const ItemAlarm& alarm)
{
    return alarm.type == EventEntityType::reminder ? QStringLiteral("todo") : QStringLiteral("event");
}

QString itemName(const ItemAlarm& alarm)
{
    return alarm.externalId.isEmpty() ? alarm.itemId : alarm.externalId;
}

/// The key of an item: its kind and UID. Every other key is made of it, so a long UID is hashed once per item.
QString itemKeyOf(const QString& kind, const QString& item)
{
    // The kind holds no ".", so the first dot separates it from the UID without doubt, even when
    // the UID has dots of its own.
    return digest(kind + u'.' + item);
}

/// An alarm by its resolved moment (and its occurrence of a series), as earlier versions knew every alarm.
QString momentKey(const QString& itemKey, const QString& occurrence, Date moment)
{
    // Rounding to whole seconds gives one key to moments that differ only by a tiny fraction, such
    // as one that went through text and back.
    return digest(itemKey + u'.' + occurrence + u'.' + QString::number(std::llround(moment.referenceSeconds())));
}

/// An alarm without zone by its wall-clock time as written, which stays when the zone changes.
QString wallKey(const QString& itemKey, const QString& wallTime)
{
    return digest(itemKey + QStringLiteral(".wall.") + wallTime);
}

/// The key of `alarm` of the item keyed `itemKey`: by its wall-clock time when it has no zone, else by its moment.
QString alarmKey(const QString& itemKey, const ItemAlarm& alarm)
{
    return alarm.wallTime.isEmpty() ? momentKey(itemKey, alarm.occurrence, alarm.moment)
                                    : wallKey(itemKey, alarm.wallTime);
}

/// The key of an earlier version's entry, "Pinwharf.alarm.<kind>.<UID>.<occurrence>.<moment>" (an occurrence
/// has no "."); none for another text.
std::optional<QString> keyOfEarlierEntry(const QString& entry)
{
    // The UID may itself contain dots, so the kind is cut at the first dot and the other two parts
    // are found from the end. After the prefix, "event.a.b..700" gives kind "event", UID "a.b", an
    // empty occurrence and moment 700.
    if (!entry.startsWith(AlarmNotifier::kIdentifierPrefix))
        return std::nullopt;
    const QString rest = entry.mid(AlarmNotifier::kIdentifierPrefix.size());
    const qsizetype kindEnd = rest.indexOf(u'.');
    const qsizetype momentStart = rest.lastIndexOf(u'.');
    // The test for a positive index matters: a start of -1 would make Qt search from the last
    // character again.
    const qsizetype occurrenceStart = momentStart > 0 ? rest.lastIndexOf(u'.', momentStart - 1) : -1;
    if (kindEnd < 0 || occurrenceStart <= kindEnd)
        return std::nullopt;
    bool ok = false;
    const double seconds = rest.mid(momentStart + 1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return momentKey(itemKeyOf(rest.left(kindEnd), rest.mid(kindEnd + 1, occurrenceStart - kindEnd - 1)),
                     rest.mid(occurrenceStart + 1, momentStart - occurrenceStart - 1), Date(seconds));
}

/// Keeps the `limit` entries with the latest moments.
void keepNewest(QHash<QString, Date>& entries, qsizetype limit)
{
    // Past this point there are more entries than the limit, which must be at least 1 for the
    // index below to lie inside the list.
    if (entries.size() <= limit)
        return;
    QList<Date> moments;
    moments.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        moments.append(it.value());
    // Only the element at this position has to be in its sorted place, so a full sort is not
    // needed. With 5 entries and a limit of 3 the cut is index 2, the third oldest, and the two
    // before it go.
    std::nth_element(moments.begin(), moments.begin() + (moments.size() - limit), moments.end());
    const Date cut = moments.at(moments.size() - limit);
    // Entries exactly at the cut all stay, so equal moments can leave slightly more than the
    // limit.
    entries.removeIf([cut](const auto& entry) { return entry.value() < cut; });
}

} // namespace

// Wraps the store in a source, so that both constructors share one path and start() asks for the
// store in the same way.
AlarmNotifier::AlarmNotifier(EventStore& store, NotificationCenter& center, Clock& clock, Options options, QObject* parent)
    : AlarmNotifier([target = &store] { return target; }, center, clock, std::move(options), parent)
{
}

AlarmNotifier::AlarmNotifier(StoreSource store, NotificationCenter& center, Clock& clock, Options options, QObject* parent)
    : QObject(parent)
    , m_storeSource(std::move(store))
    , m_center(center)
    , m_clock(clock)
    , m_options(std::move(options))
    , m_reads([this] { return read(); })
    , m_saving(clock, kSaveDelay, this)
{
    // Defaults fill the missing callbacks here, so later code calls them without testing for empty
    // ones.
    if (!m_options.remindersEnabled)
        m_options.remindersEnabled = [] { return true; };
    if (!m_options.calendar)
        m_options.calendar = [] { return ZonedCalendar::current(); };
    connect(&m_center, &NotificationCenter::tapped, this, &AlarmNotifier::onTapped);
    connect(&m_center, &NotificationCenter::presentFinished, this, &AlarmNotifier::onPresentFinished);
    // The exchange clears the flag, so a display that appears while nothing waits starts no pass.
    connect(&m_center, &NotificationCenter::displayAppeared, this, [this] {
        if (std::exchange(m_waitingForDisplay, false) && m_started)
            tellDue();
    });
    PendingWrites::add(this, PendingWrites::Stage::stores, [this] { flush(); });
    // The ledger has to be in memory before the first pass, or alarms told in an earlier run would
    // be told again.
    load();
}

// Stops the timer before the last write, so that no further pass is due on an object that is
// going.
AlarmNotifier::~AlarmNotifier()
{
    m_timer.cancel();
    flush();
}

// Writes at once what the delayed save still holds back. The look-up mark alone is also reason
// enough, because between saves it may run ahead of its stored value by nearly kWatchSaveInterval.
void AlarmNotifier::flush()
{
    m_saving.cancel();
    const bool watchMoved = m_started && !m_lastReadFailed && m_watchedUntil != m_savedWatchedUntil;
    if (m_dirty || watchMoved)
        save();
}

// Built from the same key as the ledger entry, so one alarm has the same identifier in every run.
QString AlarmNotifier::identifier(const ItemAlarm& alarm)
{
    return kIdentifierPrefix + alarmKey(itemKeyOf(kindName(alarm), itemName(alarm)), alarm);
}

// Asks the source for the store once, on the first call; later calls do nothing. Without a store
// the read still runs, but it counts as failed.
void AlarmNotifier::start()
{
    if (m_started)
        return;
    m_started = true;
    m_store = m_storeSource();
    if (m_store)
        connect(m_store, &EventStore::storeChanged, this, [this] { reload(); });
    reload();
}

void AlarmNotifier::reload()
{
    m_reads.request();
}

QCoro::Task<void> AlarmNotifier::waitForIdle()
{
    return m_reads.waitForIdle();
}

QCoro::Task<void> AlarmNotifier::read()
{
    // A notifier that goes while the store reads ends the pass here, before anything of it is touched.
    const Owned<AlarmNotifier> self(this);
    const Date now = m_clock.now();
    // Set before waiting, so that a pass which runs during the read does not find the next read
    // overdue and arm the timer with no wait.
    m_nextRead = now + kRereadInterval;
    std::optional<QList<ItemAlarm>> found;
    if (EventStore* store = m_store.data()) {
        // The window reaches back as far as a missed alarm may still be told and forward by the
        // look-ahead.
        QCoro::Task<std::optional<QList<ItemAlarm>>> reading = self.wait(store->alarms(now + -kMissedLimit, now + kLookahead));
        found = co_await std::move(reading);
    }
    apply(std::move(found));
}

// Takes over the result of a read. An empty list clears the alarms, while no list at all means
// failure and keeps the old ones; both go on to tellDue(), since alarms on hand may have come due.
void AlarmNotifier::apply(std::optional<QList<ItemAlarm>> read)
{
    m_lastReadFailed = !read;
    if (read) {
        // Asked at each read, so a changed setting takes effect with the next one.
        const bool withReminders = m_options.remindersEnabled();
        // The alarms of one item share its UID's text: its key is made once, found by where the text lies.
        QHash<std::pair<int, const QChar*>, QString> itemKeys;
        m_alarms.clear();
        m_alarms.reserve(read->size());
        for (ItemAlarm& alarm : *read) {
            if (!withReminders && alarm.type == EventEntityType::reminder)
                continue;
            const QString name = itemName(alarm);
            // The address is a sound key because the alarm moves into m_alarms with its text,
            // which keeps the memory in use during the loop. Equal texts at different addresses
            // merely cost a second hash.
            const std::pair<int, const QChar*> where{int(alarm.type), name.constData()};
            auto known = itemKeys.constFind(where);
            if (known == itemKeys.cend() || name.isEmpty())
                known = itemKeys.insert(where, itemKeyOf(kindName(alarm), name));
            Tracked tracked;
            tracked.itemKey = *known;
            tracked.key = alarmKey(tracked.itemKey, alarm);
            // Entries converted from an earlier ledger are keyed by moment, so an alarm keyed by
            // wall-clock time needs its moment key too to be found among them.
            if (!alarm.wallTime.isEmpty() && m_legacyLedger)
                tracked.legacyKey = momentKey(tracked.itemKey, alarm.occurrence, alarm.moment);
            // Moved last, because the keys above are still made from the alarm's fields.
            tracked.alarm = std::move(alarm);
            m_alarms.append(std::move(tracked));
        }
    } else {
        // An unreadable folder keeps what the last read found; the mark waits for a good read.
        qCWarning(lcAlarms) << "event=alarm_read_failure";
    }
    tellDue();
}

// An alarm counts as told by its own key, by its old key, or by lying at or before its item's
// mark. With a mark at 10:00, the item's alarms of 9:45 and 10:00 are told and that of 10:05 is
// not.
bool AlarmNotifier::isTold(const Tracked& alarm) const
{
    if (m_told.contains(alarm.key) || (!alarm.legacyKey.isEmpty() && m_told.contains(alarm.legacyKey)))
        return true;
    const auto through = m_toldThrough.constFind(alarm.itemKey);
    return through != m_toldThrough.cend() && alarm.alarm.moment <= *through;
}

// Stores the alarm's moment and not the time of telling, because pruneLedger() and keepNewest()
// judge entries by age of the alarm.
void AlarmNotifier::markTold(const QString& key, Date moment)
{
    m_told.insert(key, moment);
    markDirty();
}

void AlarmNotifier::markDirty()
{
    m_dirty = true;
    // A pending save is left to run instead of being put off, so steady changes cannot delay the
    // write without end. It writes the state of that later time.
    if (!m_saving.isPending())
        m_saving.submit([this] { save(); });
}

// Drops what no longer matters and returns whether told entries or marks went. The two alert
// limits live only in memory, so removing from them calls for no save.
bool AlarmNotifier::pruneLedger(Date now)
{
    m_lastAlert.removeIf([now](const auto& entry) { return now - entry.value() >= kAlertInterval; });
    m_recentAlerts.removeIf([now](Date sent) { return now - sent >= kAlertInterval; });
    // Entries outlive the time in which tellDue() still considers their alarms, so an alarm is not
    // forgotten while it could be told again.
    const auto old = [now](const auto& entry) { return now - entry.value() > 2 * kMissedLimit; };
    // The sum makes both removals run; a logical or would skip the second whenever the first
    // removed something.
    return m_told.removeIf(old) + m_toldThrough.removeIf(old) > 0;
}

// Sorts out which alarms are due, tells them within the alert limits, moves the look-up mark and
// arms the timer. It can run at any time, since alarms in flight or told are passed over.
void AlarmNotifier::tellDue()
{
    const Date now = m_clock.now();
    if (pruneLedger(now))
        markDirty();
    // Due alarms by item, in the order of their items' latest alarms; each item's latest comes last.
    QHash<QString, qsizetype> groupOf;
    QList<InFlight> groups;
    // Points into m_alarms, so that list must not change before the alerts below are made.
    QList<const Tracked*> latest;
    for (const Tracked& tracked : std::as_const(m_alarms)) {
        const ItemAlarm& alarm = tracked.alarm;
        if (alarm.moment > now || now - alarm.moment >= kMissedLimit)
            continue;
        if (m_inFlightKeys.contains(tracked.key) || isTold(tracked))
            continue;
        // With a mark at 10:00, an alarm of 10:05 written at 10:07 passed unwatched and is told at
        // 10:10. One of 9:55 written at 10:07 is only marked as told. Without any mark nothing
        // counts as unwatched.
        const bool passedUnwatched = m_watchedUntil && alarm.moment > *m_watchedUntil;
        // An alarm without a modification time counts as written in time.
        const bool writtenBeforeIt = !alarm.lastModified || *alarm.lastModified <= alarm.moment;
        if (!passedUnwatched && !writtenBeforeIt) {
            markTold(tracked.key, alarm.moment); // written after its moment while the app was looking
            continue;
        }
        // Skipped without a mark in the ledger, so a later pass can look at the alarm again.
        if (m_waitingForDisplay || m_lastAlert.contains(tracked.itemKey))
            continue;
        auto group = groupOf.constFind(tracked.itemKey);
        if (group == groupOf.cend()) {
            group = groupOf.insert(tracked.itemKey, groups.size());
            groups.append(InFlight{{}, {{tracked.itemKey, alarm.moment}}, now});
            latest.append(&tracked);
        }
        InFlight& covered = groups[*group];
        covered.alarms.append({tracked.key, alarm.moment});
        // Among equal moments the one later in the list wins. The item's mark moves along, so it
        // covers all alarms of the group.
        if (alarm.moment >= latest[*group]->alarm.moment) {
            latest[*group] = &tracked;
            covered.items.first().second = alarm.moment;
        }
    }
    // Without room nothing is recorded, and arm() waits until the oldest recent alert leaves the
    // interval.
    const qsizetype room = kMaximumAlertsPerInterval - m_recentAlerts.size();
    if (!groups.isEmpty() && room > 0) {
        QList<qsizetype> order(groups.size());
        std::iota(order.begin(), order.end(), 0);
        // Newest first: when room is short, the latest items get alerts of their own and the older
        // ones are folded.
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return latest[a]->alarm.moment > latest[b]->alarm.moment; });
        // One place is kept for the summary when not all fit. With 5 items and room for 3, two are
        // told alone and three are folded, which makes 3 alerts; with room for 1, all go into the
        // summary.
        const qsizetype alone = groups.size() <= room ? groups.size() : room - 1;
        for (qsizetype i = 0; i < alone; ++i) {
            InFlight covered = std::move(groups[order[i]]);
            // The told alarm first: it alone is kept by key, the rest by the item's mark.
            const Tracked* told = latest[order[i]];
            // The search cannot miss, because the group's latest alarm was added to this same
            // list.
            const auto first = std::find_if(covered.alarms.begin(), covered.alarms.end(),
                                            [told](const auto& a) { return a.first == told->key; });
            std::iter_swap(covered.alarms.begin(), first);
            qCInfo(lcAlarms) << "event=alarm_told" << "item=" << told->alarm.itemId;
            present(request(told->alarm), std::move(covered));
        }
        if (alone < groups.size()) {
            // At least two items end up here, since there are more groups than room and one place
            // less is used alone. onPresentFinished() relies on this to tell a summary from an
            // alert of one item.
            InFlight folded{{}, {}, now};
            for (qsizetype i = alone; i < groups.size(); ++i) {
                folded.alarms += groups[order[i]].alarms;
                folded.items += groups[order[i]].items;
            }
            NotificationRequest summary;
            // The counter keeps summaries apart in m_inFlight, where a repeated identifier would
            // replace the earlier entry.
            summary.identifier = kIdentifierPrefix + QStringLiteral("summary.") + QString::number(++m_summaries);
            summary.title = fillPlaceholders(L(QStringLiteral("还有 %@ 条提醒")), {QString::number(groups.size() - alone)});
            summary.userInfo = {{kRouteKey, kSummaryRoute}};
            qCInfo(lcAlarms) << "event=alarms_folded" << "count=" << groups.size() - alone;
            present(summary, std::move(folded));
        }
    }
    // Moved only after the loop, which compares against the old mark; moving it earlier would make
    // alarms that passed unwatched look watched. After a failed read it stays, as new alarms may
    // be unseen.
    if (!m_lastReadFailed)
        m_watchedUntil = now;
    // The first mark is saved soon, later ones only after they have moved far enough, so an idle
    // app does not write at every pass.
    if (m_watchedUntil && (!m_savedWatchedUntil || *m_watchedUntil - *m_savedWatchedUntil >= kWatchSaveInterval))
        markDirty();
    arm();
}

// Records everything before handing the request over, so that an answer arriving during the call
// already finds its entry. The limits count the alert from now on, not from its confirmation.
void AlarmNotifier::present(const NotificationRequest& request, InFlight covered)
{
    const Date now = m_clock.now();
    covered.sent = now;
    for (const auto& [key, moment] : std::as_const(covered.alarms))
        m_inFlightKeys.insert(key);
    for (const auto& [item, moment] : std::as_const(covered.items))
        m_lastAlert.insert(item, now);
    m_recentAlerts.append(now);
    m_inFlight.insert(request.identifier, std::move(covered));
    m_center.present(request);
}

// Settles one alert by its identifier; one that is not in flight is ignored. Alarms become told
// only here, so a run that ends before the answer tells them again instead of losing them.
void AlarmNotifier::onPresentFinished(const QString& identifier, bool shown)
{
    const auto found = m_inFlight.find(identifier);
    if (found == m_inFlight.end())
        return;
    const InFlight covered = std::move(*found);
    m_inFlight.erase(found);
    // Freed in both cases: the told record takes over if the alert was shown, and otherwise the
    // alarms may be tried again.
    for (const auto& [key, moment] : covered.alarms)
        m_inFlightKeys.remove(key);
    if (!shown) {
        // Told when a server comes; the limits do not count what none took.
        for (const auto& [item, moment] : covered.items)
            m_lastAlert.remove(item);
        // Takes out one entry of exactly this time. Alerts of one pass may share it, but equal
        // entries are interchangeable.
        m_recentAlerts.removeOne(covered.sent);
        if (!std::exchange(m_waitingForDisplay, true))
            qCInfo(lcAlarms) << "event=alarms_wait_for_server";
        return;
    }
    // An alert of one item names its told alarm first; one that counts several keeps only the items' marks.
    if (covered.items.size() == 1 && !covered.alarms.isEmpty())
        m_told.insert(covered.alarms.first().first, covered.alarms.first().second);
    for (const auto& [item, moment] : covered.items) {
        Date& through = m_toldThrough[item];
        // The mark only moves forward, even if the answer for an earlier alarm comes after that
        // for a later one.
        through = std::max(through, moment);
    }
    markDirty();
}

// Sets the single timer to the earliest of three things: the next read, the longest wait allowed,
// and the first moment at which an untold alarm may be told.
void AlarmNotifier::arm()
{
    m_timer.cancel();
    const Date now = m_clock.now();
    double wait = std::min(kMaximumWait, std::max(0.0, m_nextRead - now));
    // While no display takes alerts, due alarms must not shorten the wait: tellDue() would skip
    // them and the timer would fire again at once.
    if (!m_waitingForDisplay) {
        const bool full = m_recentAlerts.size() >= kMaximumAlertsPerInterval;
        for (const Tracked& tracked : std::as_const(m_alarms)) {
            const Date moment = tracked.alarm.moment;
            if (now - moment >= kMissedLimit || m_inFlightKeys.contains(tracked.key) || isTold(tracked))
                continue;
            Date next = moment;
            // An item alerted recently has to wait out its interval even if its next alarm is
            // already due.
            if (const auto last = m_lastAlert.constFind(tracked.itemKey); last != m_lastAlert.cend())
                next = std::max(next, *last + kAlertInterval);
            // Alerts are appended in order of time, so the first is the oldest and the one whose
            // leaving makes room.
            if (full)
                next = std::max(next, m_recentAlerts.first() + kAlertInterval);
            wait = std::min(wait, std::max(0.0, next - now));
        }
    }
    m_timer = m_clock.schedule(wait, this, [this] {
        // The list on hand serves until the read brings the next.
        if (const Date now = m_clock.now(); now >= m_nextRead) {
            // Moved on before the read has run, since tellDue() below arms the timer again and
            // would otherwise get a wait of zero.
            m_nextRead = now + kRereadInterval;
            reload();
        }
        tellDue();
    });
}

// Builds the alert of a single alarm. Without an item time the body stays empty, and a title with
// nothing to display gives way to the untitled text of its kind.
NotificationRequest AlarmNotifier::request(const ItemAlarm& alarm) const
{
    const bool isReminder = alarm.type == EventEntityType::reminder;
    NotificationRequest r;
    r.identifier = identifier(alarm);
    const QString title = displayTitleLine(alarm.title, kTitleCharacters);
    r.title = title.isEmpty() ? L(isReminder ? kUntitledReminderTitle : kUntitledEventTitle) : title;
    if (alarm.itemTime) {
        const ZonedCalendar calendar = m_options.calendar();
        const QString when = formatDueDate(*alarm.itemTime, m_clock.now(), !alarm.isAllDay,
                                           DateTextLocale{AppLanguage::current().localeIdentifier(), calendar.timeZoneId()});
        if (isReminder)
            r.body = fillPlaceholders(L(QStringLiteral("到期：%@")), {when});
        else
            r.body = fillPlaceholders(L(alarm.isAllDay ? QStringLiteral("%@ 全天") : QStringLiteral("开始：%@")), {when});
    }
    // Carries the item id for onTapped(), whereas the identifier is made from the external id when
    // there is one.
    r.userInfo = {{kRouteKey, isReminder ? kReminderRoute : kEventRoute}, {kItemKey, alarm.itemId}};
    return r;
}

void AlarmNotifier::onTapped(const QJsonObject& userInfo)
{
    const QString route = userInfo.value(kRouteKey).toString();
    if (route == kSummaryRoute) {
        // A summary stands for several items, so it names none and asks for the reminder side with
        // an empty id.
        Q_EMIT openRequested(EventEntityType::reminder, QString());
        return;
    }
    const QString item = userInfo.value(kItemKey).toString();
    // A missing or non-text field reads as an empty string, so incomplete data opens nothing.
    if (item.isEmpty())
        return;
    if (route == kReminderRoute)
        Q_EMIT openRequested(EventEntityType::reminder, item);
    else if (route == kEventRoute)
        Q_EMIT openRequested(EventEntityType::event, item);
}

// Fills the told entries, the item marks and the look-up mark from the ledger. Without a path, or
// with a file that cannot be read, they stay empty and the notifier works from memory.
void AlarmNotifier::load()
{
    if (m_options.ledgerPath.isEmpty())
        return;
    const FileResult<QByteArray> bytes = readUntrustedFile(m_options.ledgerPath, kMaximumLedgerBytes);
    if (!bytes) {
        // A missing file is normal on a first run and is not logged.
        if (bytes.error().code != FileError::Code::notFound)
            qCWarning(lcAlarms) << "event=alarm_ledger_refused" << "reason=" << FileError::codeName(bytes.error().code);
        return;
    }
    // Text that is not valid JSON yields an empty object, so each look-up below finds nothing.
    const QJsonObject root = QJsonDocument::fromJson(*bytes).object();
    // Both marks start equal, so the loaded value does not itself count as a change to save.
    if (const QJsonValue watched = root.value(QStringLiteral("watchedUntil")); watched.isDouble())
        m_watchedUntil = m_savedWatchedUntil = Date(watched.toDouble());
    // An earlier version kept whole identities: they give this version's keys, except for alarms without
    // zone, which are looked up under their old key too.
    const bool current = root.value(kLedgerVersion).toInt() >= kLedgerFormat;
    const QJsonObject told = root.value(QStringLiteral("told")).toObject();
    for (auto it = told.begin(); it != told.end(); ++it) {
        if (!it.value().isDouble())
            continue;
        if (current) {
            m_told.insert(it.key(), Date(it.value().toDouble()));
        } else if (const std::optional<QString> key = keyOfEarlierEntry(it.key())) {
            m_legacyLedger = true;
            m_told.insert(*key, Date(it.value().toDouble()));
        }
    }
    const QJsonObject through = root.value(QStringLiteral("through")).toObject();
    for (auto it = through.begin(); it != through.end(); ++it)
        if (it.value().isDouble())
            m_toldThrough.insert(it.key(), Date(it.value().toDouble()));
    keepNewest(m_told, kLedgerEntries);
    keepNewest(m_toldThrough, kLedgerEntries);
}

// Writes the whole ledger anew after trimming it, in the form load() reads back: moments as
// numbers of reference seconds under their keys.
void AlarmNotifier::save()
{
    m_dirty = false;
    m_savedWatchedUntil = m_watchedUntil;
    if (m_options.ledgerPath.isEmpty())
        return;
    // The result is not needed, as the trimmed entries are written right below.
    pruneLedger(m_clock.now());
    keepNewest(m_told, kLedgerEntries);
    keepNewest(m_toldThrough, kLedgerEntries);
    const auto object = [](const QHash<QString, Date>& entries) {
        QJsonObject out;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            out.insert(it.key(), it.value().referenceSeconds());
        return out;
    };
    QJsonObject root{{kLedgerVersion, kLedgerFormat}, {QStringLiteral("told"), object(m_told)},
                     {QStringLiteral("through"), object(m_toldThrough)}};
    if (m_watchedUntil)
        root.insert(QStringLiteral("watchedUntil"), m_watchedUntil->referenceSeconds());
    if (const FileResult<> made = makePrivateDirectories(QFileInfo(m_options.ledgerPath).absolutePath()); !made) {
        qCWarning(lcAlarms) << "event=alarm_ledger_failure" << "step=folder";
        return;
    }
    if (const FileResult<> written = writeFileAtomically(m_options.ledgerPath, QJsonDocument(root).toJson(QJsonDocument::Compact));
        !written)
        qCWarning(lcAlarms) << "event=alarm_ledger_failure" << "step=write";
}

} // namespace pinwharf
