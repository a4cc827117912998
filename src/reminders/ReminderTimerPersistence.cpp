#include "reminders/ReminderTimerPersistence.h"

#include "platform/FileSystem.h"

#include <QtCore/QDir>

#include <algorithm>

namespace pinwharf {

namespace {

Date endOrDistantPast(const ReminderTimerSession& s)
{
    return s.endDate ? s.endDate->value() : kDistantPast;
}

Date endOrStart(const ReminderTimerSession& s)
{
    return s.endDate ? s.endDate->value() : s.startDate.value();
}

} // namespace

bool isNewer(const ReminderTimerSession& a, const ReminderTimerSession& b)
{
    return endOrStart(a) > endOrStart(b);
}

ReminderTimerPersistence::ReminderTimerPersistence(const QString& dataFolder, Clock& clock, ArchiveFileReader reader)
    : m_file(QDir(dataFolder).filePath(kFileName), std::move(reader)), m_clock(clock),
      m_queue(QStringLiteral("Pinwharf.reminder-timer-persistence"), clock)
{
}

std::optional<ReminderTimerArchive> ReminderTimerPersistence::readArchive() const
{
    const std::optional<QJsonValue> json = m_file.read();
    if (!json)
        return std::nullopt;
    Decoded<ReminderTimerArchive> archive = ReminderTimerArchive::fromJson(*json, QString());
    if (!archive)
        return std::nullopt;
    return std::move(*archive);
}

QCoro::Task<std::optional<ReminderTimerArchive>> ReminderTimerPersistence::load()
{
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    auto reading = m_queue.run([this] {
        // A kill mid-write leaves a temporary sibling; every later kill would add one more.
        removeStaleTemporaryFiles(m_file.path());
        std::optional<ReminderTimerArchive> archive = readArchive();
        if (archive)
            m_latestSavedAt = archive->updatedAt;
        return archive;
    });
    co_return co_await reading;
}

void ReminderTimerPersistence::save(ReminderTimerArchive archive)
{
    m_queue.async([this, archive = std::move(archive)] { saveOnQueue(archive); });
}

void ReminderTimerPersistence::saveOnQueue(const ReminderTimerArchive& archive)
{
    if (archive.updatedAt.value() < m_latestSavedAt)
        return;
    const std::optional<ReminderTimerArchive> stored = readArchive();
    const auto decodes = [](const QJsonValue& json) { return ReminderTimerArchive::fromJson(json, QString()).has_value(); };
    if (!stored && !m_wroteFile && !m_file.keepIfUnreadable(decodes, m_clock.now()))
        return;
    const ReminderTimerArchive toWrite = stored ? merge(archive, *stored) : archive;
    if (m_file.write(toWrite.toJson())) {
        m_latestSavedAt = toWrite.updatedAt;
        m_wroteFile = true;
    }
}

ReminderTimerArchive ReminderTimerPersistence::merge(const ReminderTimerArchive& incoming,
                                                     const ReminderTimerArchive& stored)
{
    // Keyed in first-seen order so equal sort keys come out the same way every time.
    QList<ReminderTimerSession> merged;
    QHash<QUuid, qsizetype> index;
    const auto keep = [&](const ReminderTimerSession& session, bool incomingWinsTie) {
        const auto found = index.constFind(session.id);
        if (found == index.cend()) {
            index.insert(session.id, merged.size());
            merged.append(session);
            return;
        }
        ReminderTimerSession& kept = merged[*found];
        const bool later = endOrDistantPast(session) > endOrDistantPast(kept);
        const bool tie = endOrDistantPast(session) == endOrDistantPast(kept);
        if (!incomingWinsTie) {
            // A file listing one id twice: the later end stays, the first copy on a tie.
            if (later)
                kept = session;
            return;
        }
        const bool incomingCompleted = session.completedReminder;
        if (later || tie)
            kept = session;
        if (incomingCompleted)
            kept.completedReminder = true;
    };
    for (const ReminderTimerSession& session : stored.completedSessions)
        if (session.meetsMinimumDuration())
            keep(session, false);
    for (const ReminderTimerSession& session : incoming.completedSessions)
        if (session.meetsMinimumDuration())
            keep(session, true);

    ReminderTimerArchive result;
    const std::optional<ReminderTimerSession>& candidate =
        incoming.updatedAt.value() >= stored.updatedAt.value() ? incoming.activeSession : stored.activeSession;
    if (candidate && !index.contains(candidate->id))
        result.activeSession = candidate;
    result.updatedAt = std::max(incoming.updatedAt.value(), stored.updatedAt.value());
    std::ranges::stable_sort(merged, [](const auto& a, const auto& b) { return isNewer(a, b); });
    result.completedSessions = std::move(merged);
    return result;
}

} // namespace pinwharf
