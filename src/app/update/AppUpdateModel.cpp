/*
 * Runs update checks one at a time and shares each outcome. A caller either joins the flight in
 * progress, is answered from the last result while that is recent, or starts a fetch whose outcome
 * becomes the available update, the remembered result and the answer for those who joined. Apart
 * from this, it keeps the list of announced updates in the defaults, where it outlives the
 * process.
 */
#include "app/update/AppUpdateModel.h"

#include "platform/Clock.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"

#include <QtCore/QPointer>

namespace pinwharf {

/// The check now running and, once it ended, its result: every caller that joined reads it from here.
struct AppUpdateModel::Flight {
    AsyncEvent done;
    CheckResult result;
};

AppUpdateModel::Fetch AppUpdateModel::Environment::fetchFrom(std::optional<AppUpdateSource::Feed> feed)
{
    if (!feed)
        return {};
    // The feed is captured by value and copied into each call, so a running task does not depend
    // on this function object.
    return [feed = std::move(*feed)]() { return AppUpdateSource::fetchLatestUpdate(feed); };
}

AppUpdateModel::AppUpdateModel(Environment environment, QObject* parent)
    : AppUpdateService(parent)
    , m_env(std::move(environment))
{
}

AppUpdateModel::~AppUpdateModel()
{
    // Callers waiting on a check still get an answer.
    if (m_inFlight)
        m_inFlight->done.set();
}

std::shared_ptr<AppUpdateModel> AppUpdateModel::shared()
{
    static const std::shared_ptr<AppUpdateModel> model = std::make_shared<AppUpdateModel>(
        Environment{.fetchLatestUpdate = Environment::fetchFrom(AppUpdateSource::Feed::built())});
    return model;
}

QCoro::Task<AppUpdateService::CheckResult> AppUpdateModel::checkForUpdate(bool force)
{
    if (!hasUpdateSource())
        co_return CheckResult{};
    if (m_inFlight) {
        // The local pointer keeps the flight alive even if the model is destroyed during the wait;
        // no member may be read after it. `force` makes no difference once a check is running.
        const std::shared_ptr<Flight> flight = m_inFlight;
        co_await flight->done;
        co_return flight->result;
    }
    Clock& clock = m_env.clock ? *m_env.clock : Clock::shared();
    if (!force && m_lastCheck) {
        // The comparison below is strict: after a failure, an age of 899 s reuses the result and
        // 900 s asks again.
        const double limit =
            m_lastCheck->result.kind == CheckResultKind::unavailable ? failureReuseSeconds : successReuseSeconds;
        // A clock set back gives a negative age, which also counts as recent.
        if (clock.now().secondsSince(m_lastCheck->date) < limit)
            co_return m_lastCheck->result;
    }

    const auto flight = std::make_shared<Flight>();
    m_inFlight = flight;
    setIsChecking(true);
    QPointer<AppUpdateModel> self(this);
    auto fetch = m_env.fetchLatestUpdate();
    const AppUpdateSource::Result fetched = co_await std::move(fetch);
    // The model may have been destroyed during the fetch, so nothing of it may be touched before
    // this test.
    if (!self)
        co_return CheckResult{};

    CheckResult result;
    if (!fetched) {
        // A failure leaves `m_available` alone: an update found earlier stays on offer.
        result = CheckResult{CheckResultKind::unavailable, std::nullopt};
    } else if (*fetched) {
        result = CheckResult{CheckResultKind::available, **fetched};
        setAvailable(**fetched);
    } else {
        result = CheckResult{CheckResultKind::current, std::nullopt};
        setAvailable(std::nullopt);
    }
    m_lastCheck = LastCheck{clock.now(), result};
    setIsChecking(false);
    // Cleared only after the signals above, so a slot that checks again joins this flight. The
    // result must be stored before `done` is set, because the waiters read it as soon as they
    // resume.
    m_inFlight.reset();
    flight->result = result;
    flight->done.set();
    co_return result;
}

void AppUpdateModel::setAvailable(std::optional<AppUpdate> update)
{
    if (m_available == update)
        return;
    m_available = std::move(update);
    Q_EMIT availableChanged();
}

void AppUpdateModel::setIsChecking(bool checking)
{
    if (m_isChecking == checking)
        return;
    m_isChecking = checking;
    Q_EMIT isCheckingChanged();
}

UserDefaults& AppUpdateModel::defaults() const
{
    return m_env.defaults ? *m_env.defaults : UserDefaults::standard();
}

QStringList AppUpdateModel::remindedVersions() const
{
    const auto stored = defaults().arrayValue(reminderKey);
    if (!stored)
        return {};
    QStringList entries;
    entries.reserve(stored->size());
    for (const QVariant& value : *stored) {
        // A list that is not all text is not ours to interpret.
        if (value.typeId() != QMetaType::QString)
            return {};
        entries.append(value.toString());
    }
    return entries;
}

bool AppUpdateModel::hasRemindedVersion(const AppUpdate& update) const
{
    return remindedVersions().contains(reminderEntry(update));
}

void AppUpdateModel::markReminded(const AppUpdate& update)
{
    // An unreadable stored list comes back empty, so the write below then replaces it with this
    // one entry.
    QStringList entries = remindedVersions();
    const QString entry = reminderEntry(update);
    if (entries.contains(entry))
        return;
    entries.append(entry);
    // Drops from the front, where the oldest are: 33 entries become `mid(1)`, the newest 32.
    if (entries.size() > maxRemindedVersions)
        entries = entries.mid(entries.size() - maxRemindedVersions);
    QVariantList stored;
    stored.reserve(entries.size());
    for (const QString& value : std::as_const(entries))
        stored.append(value);
    defaults().setValue(reminderKey, stored);
}

} // namespace pinwharf
