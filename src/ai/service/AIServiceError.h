#pragma once

#include "platform/Json.h"
#include "platform/LocalizedText.h"

#include <QtCore/QString>

#include <expected>
#include <variant>

namespace pinwharf {

/// The error of every AI operation, of the request gate, the client and the AI settings. Each case has a
/// fixed user-facing text (`message()`), looked up through the app language.
class AIServiceError {
public:
    enum Kind {
        incompleteRelationshipProfiles,
        keychainFailure,
        requestFailed,
        notConfigured,
        officialAILimitReached,
        /// The official service refused us (401/403): not the user's key, so not the API-key text.
        officialAIAccessDenied,
        keyRequiredForChangedService,
        invalidBaseURL,
        missingModel,
        /// The key holds a control character after trimming; it would corrupt the request header.
        invalidAPIKey,
        invalidResponse,
        invalidJSON,
        invalidRelationshipJSON,
        outputTruncated,
        emptyResponse,
        sensitiveContentBlocked,
    };

    AIServiceError(Kind kind) : m_kind(kind) {} // NOLINT: cases without payload convert implicitly

    [[nodiscard]] static AIServiceError makeIncompleteRelationshipProfiles(qint64 expected, qint64 received);
    [[nodiscard]] static AIServiceError makeKeychainFailure(qint32 status);
    [[nodiscard]] static AIServiceError makeRequestFailed(int statusCode, QString body);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] qint64 expected() const { return m_expected; }
    [[nodiscard]] qint64 received() const { return m_received; }
    [[nodiscard]] qint32 keychainStatus() const { return m_keychainStatus; }
    [[nodiscard]] int statusCode() const { return m_statusCode; }
    [[nodiscard]] const QString& responseBody() const { return m_body; }

    /// The text shown to the user. Writes an error log entry for `requestFailed` and `keychainFailure` every
    /// time it is asked for (status and body length only; the body itself is never logged).
    /// Example: requestFailed(404, …) → "AI 请求失败，请检查网络和配置。"
    [[nodiscard]] QString message() const;
    /// The same text kept as its key, for a status shown until a later language switch (it logs alike).
    [[nodiscard]] LocalizedText text() const;

    friend bool operator==(const AIServiceError&, const AIServiceError&) = default;

private:
    Kind m_kind;
    qint64 m_expected = 0;
    qint64 m_received = 0;
    qint32 m_keychainStatus = 0;
    int m_statusCode = 0;
    QString m_body;
};

/// Failures below the AI protocol: the connection, its time limits, and a 2xx body that is not a chat answer.
class AITransportError {
public:
    enum Kind {
        timedOut,
        connectionFailed,
        secureConnectionFailed,
        cancelled,
        networkFailure,
        undecodableResponse,
    };

    AITransportError(Kind kind, int networkErrorCode = 0, QString detail = {})
        : m_kind(kind), m_networkErrorCode(networkErrorCode), m_detail(std::move(detail))
    {
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// `QNetworkReply::NetworkError` when the failure came from the network layer, else 0.
    [[nodiscard]] int networkErrorCode() const { return m_networkErrorCode; }
    /// Diagnostic text safe to log (a decoder's key path, Qt's error name); never user content.
    [[nodiscard]] const QString& detail() const { return m_detail; }
    [[nodiscard]] QString message() const;
    [[nodiscard]] LocalizedText text() const;

    friend bool operator==(const AITransportError&, const AITransportError&) = default;

private:
    Kind m_kind = timedOut;
    int m_networkErrorCode = 0;
    QString m_detail;
};

/// Either kind of failure of an AI call.
class AIError {
public:
    AIError(AIServiceError e) : m_error(std::move(e)) {}     // NOLINT
    AIError(AIServiceError::Kind k) : m_error(AIServiceError(k)) {} // NOLINT
    AIError(AITransportError e) : m_error(std::move(e)) {}   // NOLINT

    [[nodiscard]] const AIServiceError* serviceError() const { return std::get_if<AIServiceError>(&m_error); }
    [[nodiscard]] const AITransportError* transportError() const { return std::get_if<AITransportError>(&m_error); }
    [[nodiscard]] bool is(AIServiceError::Kind kind) const { return serviceError() && serviceError()->kind() == kind; }
    [[nodiscard]] bool is(AITransportError::Kind kind) const
    {
        return transportError() && transportError()->kind() == kind;
    }
    [[nodiscard]] QString message() const;
    [[nodiscard]] LocalizedText text() const;

    friend bool operator==(const AIError&, const AIError&) = default;

private:
    std::variant<AIServiceError, AITransportError> m_error;
};

template <class T>
using AIResult = std::expected<T, AIError>;

} // namespace pinwharf
