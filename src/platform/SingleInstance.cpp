/*
 * Lets a second start of the program hand its arguments to the one already running, over a local
 * socket in a folder of the user's own. Both sides derive the socket path the same way, from the
 * runtime or temp folder and the data folder. The sender writes one JSON object and disconnects;
 * that disconnect marks the end of the message, and only then does the listener decode it and emit
 * the arguments. Peers of another user are turned away before their data is read.
 */
#include "platform/SingleInstance.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

Q_LOGGING_CATEGORY(lcInstance, "single-instance")

namespace {

/// A folder only this user can enter: the runtime dir, or a 0700 folder in the temp dir.
QString privateSocketFolder()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        // The mask 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and
        // falls through to the temp folder.
        struct stat st {};
        if (::stat(QFile::encodeName(runtime).constData(), &st) == 0 && st.st_uid == ::getuid()
            && (st.st_mode & 077) == 0)
            return runtime;
    }
    const QString folder = QDir::tempPath() + QStringLiteral("/pinwharf-") + QString::number(::getuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // The result of mkdir is not looked at because the folder may exist already; what is there is
    // judged here instead. lstat does not follow a symlink, so a link under this name fails the
    // directory test.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 077) != 0)
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

bool peerIsSameUser(const QLocalSocket* socket)
{
    // The credentials come from the kernel, as they were when the connection was made, not from
    // anything the peer sends.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

QByteArray encodeMessage(const QStringList& arguments)
{
    QJsonObject object;
    object.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An empty array is valid and gives an empty list; one item that is not a string rejects the whole
// message.
std::optional<QStringList> decodeMessage(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("arguments"));
    if (!value.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        arguments.append(item.toString());
    }
    return arguments;
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::socketPath()
{
    const QString folder = privateSocketFolder();
    if (folder.isEmpty())
        return {};
    // The data folder's path goes into the name, so processes with different data folders do not
    // meet on one socket. 16 hex digits keep the name short, as socket paths have a small length
    // limit.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QByteArray tag =
        QCryptographicHash::hash(QFileInfo(dataHome).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return folder + QStringLiteral("/pinwharf-") + QString::fromLatin1(tag) + QStringLiteral(".socket");
}

bool SingleInstance::sendToRunningInstance(const QStringList& arguments, int timeoutMs)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QByteArray message = encodeMessage(arguments);
    // The listener drops anything over this size, so it is not sent at all.
    if (message.size() > kMaxMessageBytes)
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    // True means the bytes were written, not that the other side could decode them.
    return true;
}

bool SingleInstance::listen()
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    if (!m_server) {
        // No socket options: with them Qt binds elsewhere and renames the socket into place, which would
        // silently take the name from a running instance. The folder is private to the user already.
        m_server = new QLocalServer(this);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    }
    if (m_server->listen(path))
        return true;
    // A socket file nobody answers on is left over from a crash.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500))
        return false;
    // A leftover socket file makes listen fail, so it is removed before the second try.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        qCWarning(lcInstance) << "cannot listen:" << m_server->errorString();
        return false;
    }
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            qCWarning(lcInstance) << "refused a peer of another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Shared by both handlers below, since a message may arrive in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessageBytes) {
                qCWarning(lcInstance) << "dropped an oversized message";
                // Cleared before abort, which raises disconnected: that handler then finds nothing
                // to decode.
                buffer->clear();
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
            // The probe in `listen` connects and leaves without sending, so an empty buffer is
            // normal and goes unreported.
            if (buffer->isEmpty() || buffer->size() > kMaxMessageBytes)
                return;
            if (const auto arguments = decodeMessage(*buffer))
                Q_EMIT argumentsReceived(*arguments);
            else
                qCWarning(lcInstance) << "ignored a malformed message";
        });
    }
}

} // namespace pinwharf
