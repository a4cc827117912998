/*
 * Supplies the token that proves ownership of a library, reading it from the keychain or, for the
 * cloud library, asking the cloud source. ownerCredential is the entry point: it sends keychain
 * work to the keychain's queue and picks readOwnerToken or ensureOwnerToken by its create flag.
 * ensureOwnerToken reads first and writes a new random token only when no item exists, all under a
 * file lock. A store that fails to answer is kept apart from a store with no item, since only the
 * second may lead to a new token.
 */
#include "agent/AgentCredentials.h"

#include "platform/FileCoordinator.h"
#include "platform/Logging.h"
#include "platform/SerialQueue.h"

#include <QtCore/QDir>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>

namespace pinwharf {

namespace {

PINWHARF_LOGGING_CATEGORY(lcAgentCredentials, "agent-access-credentials")

bool systemRandomBytes(QByteArray& out)
{
    // 32 bytes are exactly eight quint32 words; the casts below need a size that is a multiple of
    // four.
    out.resize(32);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(out.data()),
                                         reinterpret_cast<quint32*>(out.data() + out.size()));
    return true;
}

/// The lock that makes "read, else store" one step for every caller on this computer.
QString ownerTokenLockTarget()
{
    // The folder must exist before the lock can be taken beside the target, and only its owner
    // gets access to it.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/pinwharf");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder + QStringLiteral("/agent-access-owner");
}

} // namespace

// Changing the service name would hide the tokens already stored: a read would find no item and a
// new token would be made. A changed prefix affects new tokens only, because reading does not
// check it.
const QString AgentCredentials::kService = QStringLiteral("Pinwharf.agent-access");
const QString AgentCredentials::kDevicePrefix = QStringLiteral("pinwharf_device_");
const QString AgentCredentials::kRemindersPrefix = QStringLiteral("pinwharf_reminders_");
const QString AgentCredentials::kCloudPrefix = QStringLiteral("pinwharf_cloud_");

// Both references are kept, not owned, so the keychain and the cloud source must outlive this
// object and the copies that ownerCredential queues. An empty random selects the system generator.
AgentCredentials::AgentCredentials(Keychain& keychain, AgentCloudOwnerSource& cloud, RandomSource random)
    : m_keychain(keychain), m_cloud(cloud), m_random(random ? std::move(random) : RandomSource(systemRandomBytes))
{
}

std::expected<QString, AgentAccessError> AgentCredentials::makeOwnerToken(const QString& prefix) const
{
    QByteArray bytes;
    // The size is checked as well as the result, so a source that fills too little cannot yield a
    // shorter token.
    if (!m_random(bytes) || bytes.size() != 32)
        return std::unexpected(AgentAccessError::keychain);
    // 30 of the bytes give 40 characters and the last two give 3, hence 43; one "=" of padding is
    // left out.
    const QByteArray encoded = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return prefix + QString::fromLatin1(encoded);
}

QString AgentCredentials::keychainAccount(AgentLibrary library)
{
    return library == AgentLibrary::reminders ? QStringLiteral("reminder-owner") : QStringLiteral("owner");
}

std::expected<std::optional<QString>, AgentAccessError> AgentCredentials::readOwnerToken(AgentLibrary library) const
{
    const Keychain::ReadResult read = m_keychain.readWithoutInteraction(kService, keychainAccount(library));
    // A failed read is an error and never "none", or ensureOwnerToken would go on to store a new
    // token.
    if (!read) {
        qCWarning(lcAgentCredentials, "owner token read failed status=%d", read.error());
        return std::unexpected(AgentAccessError::keychain);
    }
    if (!read->has_value())
        return std::optional<QString>();
    // The decoder reports errors only once the text has been converted, so hasError comes after
    // the assignment. Malformed or empty content is a failure too, which keeps it from being taken
    // for a missing item.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(**read);
    if (decoder.hasError() || text.isEmpty())
        return std::unexpected(AgentAccessError::keychain);
    return std::optional<QString>(text);
}

std::expected<QString, AgentAccessError> AgentCredentials::ensureOwnerToken(AgentLibrary library) const
{
    // Set on every path through readOrStore, which is why it can be dereferenced at the end.
    std::optional<std::expected<QString, AgentAccessError>> result;
    const auto readOrStore = [&] {
        auto existing = readOwnerToken(library);
        if (!existing) {
            result = std::unexpected(existing.error());
            return;
        }
        if (*existing) {
            result = **existing;
            return;
        }
        auto token = makeOwnerToken(library == AgentLibrary::reminders ? kRemindersPrefix : kDevicePrefix);
        if (!token) {
            result = std::unexpected(token.error());
            return;
        }
        const qint32 status = m_keychain.write(kService, keychainAccount(library), token->toUtf8(),
                                               QStringLiteral("文珞 agent access"));
        if (status == Keychain::success) {
            result = *token;
            return;
        }
        if (status == Keychain::duplicateItem) {
            // Another caller stored one meanwhile: that one wins.
            auto stored = readOwnerToken(library);
            // The token made above was not stored, so it is dropped even when the stored one
            // cannot be read; returning it would give the caller a token nobody else sees.
            if (stored && *stored)
                result = **stored;
            else
                result = std::unexpected(AgentAccessError::keychain);
            return;
        }
        qCWarning(lcAgentCredentials, "owner token store failed status=%d", status);
        result = std::unexpected(AgentAccessError::keychain);
    };
    auto locked = FileCoordinator::coordinate(ownerTokenLockTarget(), FileCoordinator::Access::exclusive,
                                              FileCoordinator::LockLevel::data, readOrStore);
    // Without the lock two callers can both find no item and both write; the duplicateItem branch
    // then settles which token counts.
    if (!locked) {
        qCWarning(lcAgentCredentials, "owner token lock unavailable; storing without it");
        readOrStore();
    }
    return *result;
}

QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> AgentCredentials::ownerCredential(AgentLibrary library,
                                                                                                 bool create)
{
    // The new token is only a candidate here: the cloud source decides, and the credential it
    // returns may hold a different token that the account already had.
    if (library == AgentLibrary::iCloud) {
        std::optional<QString> candidate;
        if (create) {
            auto token = makeOwnerToken(kCloudPrefix);
            if (!token)
                co_return std::unexpected(AgentAccessFailure(AgentAccessError::iCloudUnavailable));
            candidate = *token;
        }
        auto resolving = m_cloud.resolveAgentAccessOwner(candidate);
        auto resolved = co_await resolving;
        if (!resolved)
            co_return std::unexpected(AgentAccessFailure(AgentAccessError::iCloudUnavailable));
        co_return *resolved;
    }
    // On the keychain's queue: the GUI thread never waits for the store. The work gets a copy of this object,
    // which may be gone when the store answers.
    if (create) {
        auto ensuring = Keychain::queue().run([credentials = *this, library] {
            return credentials.ensureOwnerToken(library);
        });
        const std::expected<QString, AgentAccessError> token = co_await ensuring;
        if (!token)
            co_return std::unexpected(AgentAccessFailure(token.error()));
        co_return std::optional<AgentOwnerCredential>(AgentOwnerCredential{*token, std::nullopt});
    }
    auto reading =
        Keychain::queue().run([credentials = *this, library] { return credentials.readOwnerToken(library); });
    const std::expected<std::optional<QString>, AgentAccessError> token = co_await reading;
    if (!token)
        co_return std::unexpected(AgentAccessFailure(token.error()));
    // No stored token is a successful answer with nothing in it, unlike the failure above.
    if (!*token)
        co_return std::optional<AgentOwnerCredential>();
    co_return std::optional<AgentOwnerCredential>(AgentOwnerCredential{**token, std::nullopt});
}

} // namespace pinwharf
