#pragma once

#include "platform/AudioPlayer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

/// The one audio player a view holds at a time, made by a factory. Making a player stops and drops the held
/// one; only the held player's reports are passed on. An end or a failure drops the player before it is
/// reported.
class HeldAudioPlayer {
public:
    /// How a dropped player is deleted. `later`: by `deleteLater`, always. `promptly`: at once, or on the next
    /// pass of the event loop when it is the sender of the report being handled.
    enum class Disposal { later, promptly };

    struct Reports {
        std::function<void()> started;
        std::function<void(double seconds)> durationChanged;
        std::function<void(bool success)> finished;
        std::function<void()> failed;
    };

    HeldAudioPlayer(AudioPlayerFactory factory, Disposal disposal)
        : m_factory(std::move(factory)), m_disposal(disposal)
    {
    }
    /// Stops and drops the held player.
    ~HeldAudioPlayer();
    HeldAudioPlayer(const HeldAudioPlayer&) = delete;
    HeldAudioPlayer& operator=(const HeldAudioPlayer&) = delete;

    [[nodiscard]] bool hasPlayer() const { return m_player != nullptr; }
    /// Seconds played by the held player; none without one.
    [[nodiscard]] std::optional<double> position() const;

    /// Stops and drops the held player, then holds a new one reporting to `reports`; false (holding none)
    /// when the factory gives none.
    bool makePlayer(Reports reports);
    /// Plays on the held player; nothing without one.
    void play(const QByteArray& bytes, const QString& contentType);
    /// Stops and drops the held player; false without one.
    bool stop();

private:
    void drop();
    void dropWhileReporting();
    template <class... Args>
    void report(std::function<void(Args...)> to, Args... args);

    AudioPlayerFactory m_factory;
    Disposal m_disposal;
    std::unique_ptr<AudioPlayer> m_player;
    Reports m_reports;
    int m_reporting = 0;
};

} // namespace pinwharf
