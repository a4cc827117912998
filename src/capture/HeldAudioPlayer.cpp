/*
 * Forwards the signals of the one held player to the callbacks given with it. `makePlayer`
 * connects lambdas that compare the player they captured with the held one, and an end or failure
 * goes through `dropWhileReporting` before its callback runs. `m_reporting` counts the reports in
 * progress; `drop` reads it to choose between deleting at once and leaving that to the event loop.
 */
#include "capture/HeldAudioPlayer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

namespace pinwharf {

HeldAudioPlayer::~HeldAudioPlayer()
{
    stop();
}

std::optional<double> HeldAudioPlayer::position() const
{
    if (!m_player)
        return std::nullopt;
    return m_player->position();
}

template <class... Args>
void HeldAudioPlayer::report(std::function<void(Args...)> to, Args... args)
{
    // Taken by value: a report may make the next player and replace the reports.
    ++m_reporting;
    if (to)
        to(args...);
    --m_reporting;
}

void HeldAudioPlayer::drop()
{
    // Releasing first leaves `m_player` null before anything else happens, so `hasPlayer` is
    // already false while the old player is taken down.
    AudioPlayer* player = m_player.release();
    if (!player)
        return;
    player->disconnect();
    if (m_disposal == Disposal::later) {
        player->deleteLater();
        return;
    }
    if (m_reporting == 0) {
        delete player;
        return;
    }
    // The player is the sender of the signal being handled.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [player] { delete player; }, Qt::QueuedConnection);
}

void HeldAudioPlayer::dropWhileReporting()
{
    // The raised count sends a `promptly` disposal down the queued path, because the player's own
    // signal is still on the call stack.
    ++m_reporting;
    drop();
    --m_reporting;
}

bool HeldAudioPlayer::makePlayer(Reports reports)
{
    // Comes before the factory call, so the old player is gone even when the factory gives none.
    stop();
    std::unique_ptr<AudioPlayer> made = m_factory ? m_factory() : nullptr;
    if (!made)
        return false;
    AudioPlayer* player = made.get();
    m_player = std::move(made);
    m_reports = std::move(reports);
    // Each report first checks that the player is still the held one.
    QObject::connect(player, &AudioPlayer::started, player, [this, player] {
        if (m_player.get() == player)
            report(m_reports.started);
    });
    QObject::connect(player, &AudioPlayer::durationChanged, player, [this, player](double seconds) {
        if (m_player.get() == player)
            report(m_reports.durationChanged, seconds);
    });
    QObject::connect(player, &AudioPlayer::finished, player, [this, player](bool success) {
        if (m_player.get() != player)
            return;
        // The drop precedes the callback, which may therefore call `makePlayer` without its new
        // player being dropped here.
        dropWhileReporting();
        report(m_reports.finished, success);
    });
    QObject::connect(player, &AudioPlayer::failed, player, [this, player] {
        if (m_player.get() != player)
            return;
        dropWhileReporting();
        report(m_reports.failed);
    });
    return true;
}

void HeldAudioPlayer::play(const QByteArray& bytes, const QString& contentType)
{
    if (m_player)
        m_player->play(bytes, contentType);
}

bool HeldAudioPlayer::stop()
{
    if (!m_player)
        return false;
    m_player->stop();
    drop();
    return true;
}

} // namespace pinwharf
