#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <memory>

class QLocalServer;

namespace pinwharf {

/// One running app per user and data folder. The first launch listens on a local socket in a private
/// folder (the XDG runtime dir, else a 0700 folder of our own); a later launch hands its arguments over
/// and exits. Only peers of the same user are heard.
///
/// The socket is named after the data location ($XDG_DATA_HOME), so two isolated homes (tests, a second
/// profile) each get their own instance.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// Largest message a peer may send; longer ones are dropped.
    static constexpr qint64 kMaxMessageBytes = 8 * 1024 * 1024;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    /// The socket path for the current user and data location.
    [[nodiscard]] static QString socketPath();

    /// Hands `arguments` to a running instance. True when one took them (this process should then exit).
    [[nodiscard]] static bool sendToRunningInstance(const QStringList& arguments, int timeoutMs = 3000);

    /// Starts listening; a stale socket left by a crashed instance is replaced. False when another instance
    /// is listening or the socket cannot be made.
    bool listen();
    [[nodiscard]] bool isListening() const;

Q_SIGNALS:
    /// Arguments of a later launch (without the program name).
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnections();

    QLocalServer* m_server = nullptr;
};

} // namespace pinwharf
