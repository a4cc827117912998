/*
 * Turns AI service and transport errors into the text shown to the user. Each error type offers
 * text(), which picks a LocalizedText by kind, and message(), which gives the finished string;
 * AIError forwards both to whichever error it holds. The factories attach the details that some
 * kinds need, such as a status code. Building the text of a keychain or request failure also
 * writes a log entry, so asking twice logs twice.
 */
#include "ai/service/AIServiceError.h"

#include "platform/AppLanguage.h"
#include "platform/Keychain.h"

#include "platform/Logging.h"

#include <QtCore/QRegularExpression>

namespace pinwharf {

namespace {

PINWHARF_LOGGING_CATEGORY(lcRequest, "com.pinwharf.ai.request")
PINWHARF_LOGGING_CATEGORY(lcKeychain, "com.pinwharf.ai.keychain")

/// Fills "%lld" placeholders in order, or "%1$lld"-style ones by position (translations may reorder them).
QString fillIntegers(const QString& format, const QList<qint64>& values, const QLocale& locale)
{
    static const QRegularExpression placeholder(QStringLiteral("%(?:(\\d+)\\$)?lld"));
    QString out;
    qsizetype last = 0;
    qsizetype next = 0;
    auto it = placeholder.globalMatch(format);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(format).mid(last, m.capturedStart() - last);
        // Positions count from 1 in the format and from 0 in the list. With the values {3, 5},
        // "%lld/%lld" gives "3/5" and "%2$lld/%1$lld" gives "5/3". Only plain placeholders advance
        // the running index.
        qsizetype index = m.hasCaptured(1) ? m.captured(1).toLongLong() - 1 : next++;
        // A position outside the list, such as "%3$lld" with two values, leaves the placeholder in
        // the text as it stands.
        out += (index >= 0 && index < values.size()) ? locale.toString(values[index]) : m.captured();
        last = m.capturedEnd();
    }
    out += QStringView(format).mid(last);
    return out;
}

} // namespace

AIServiceError AIServiceError::makeIncompleteRelationshipProfiles(qint64 expected, qint64 received)
{
    AIServiceError e(incompleteRelationshipProfiles);
    e.m_expected = expected;
    e.m_received = received;
    return e;
}

AIServiceError AIServiceError::makeKeychainFailure(qint32 status)
{
    AIServiceError e(keychainFailure);
    e.m_keychainStatus = status;
    return e;
}

AIServiceError AIServiceError::makeRequestFailed(int statusCode, QString body)
{
    AIServiceError e(requestFailed);
    e.m_statusCode = statusCode;
    e.m_body = std::move(body);
    return e;
}

LocalizedText AIServiceError::text() const
{
    switch (m_kind) {
    case incompleteRelationshipProfiles:
        // The received count comes first, the reverse of the factory's parameter order: 3 profiles
        // out of 5 expected read "3/5".
        return LocalizedText(QStringLiteral("AI 只返回了 %lld/%lld 条随手记摘要，当前批次将在稍后重试。"),
                             {QString::number(m_received), QString::number(m_expected)});
    case keychainFailure:
        qCCritical(lcKeychain, "Keychain operation failed (%d): %s", m_keychainStatus,
                   qUtf8Printable(Keychain::statusMessage(m_keychainStatus).value_or(QStringLiteral("未知错误"))));
        // A timeout gets its own text because retrying may help, whereas the general one sends the
        // user to the device's security settings.
        if (m_keychainStatus == Keychain::timedOut)
            return LocalizedText(QStringLiteral("钥匙串没有响应，请稍后重试。"));
        return LocalizedText(QStringLiteral("无法访问系统钥匙串，请检查设备安全设置后重试。"));
    case requestFailed:
        // The body may echo the prompt or the key: only its length goes to the log.
        qCCritical(lcRequest, "AI request failed (%d): body of %lld bytes", m_statusCode,
                   static_cast<long long>(m_body.toUtf8().size()));
        if (m_statusCode == 401 || m_statusCode == 403)
            return LocalizedText(QStringLiteral("API Key 无效或已过期，请在设置中检查。"));
        if (m_statusCode == 429)
            return LocalizedText(QStringLiteral("请求太频繁，请稍后再试。"));
        if (m_statusCode >= 500 && m_statusCode <= 599)
            return LocalizedText(QStringLiteral("AI 服务暂时不可用，请稍后再试。"));
        // Reached by the remaining status codes, for example 400 or 404.
        return LocalizedText(QStringLiteral("AI 请求失败，请检查网络和配置。"));
    case notConfigured: return LocalizedText(QStringLiteral("请先在设置中保存 AI 的地址、模型和 API Key。"));
    case officialAILimitReached: return LocalizedText(QStringLiteral("官方 AI 当前已达用量上限，请稍后再试。"));
    case officialAIAccessDenied: return LocalizedText(QStringLiteral("官方 AI 暂时拒绝了请求，请稍后再试或改用自定义服务。"));
    case keyRequiredForChangedService: return LocalizedText(QStringLiteral("更换 AI 服务地址时，请填写这个服务的 API Key。"));
    case invalidBaseURL: return LocalizedText(QStringLiteral("AI 地址无效，请填写完整的 https 地址。"));
    case missingModel: return LocalizedText(QStringLiteral("请填写模型名称。"));
    case invalidAPIKey: return LocalizedText(QStringLiteral("API Key 含有无效字符，请重新粘贴。"));
    case invalidResponse: return LocalizedText(QStringLiteral("AI 服务返回了无法识别的响应。"));
    case invalidJSON: return LocalizedText(QStringLiteral("AI 没有返回有效的结构化结果，请重试。"));
    case invalidRelationshipJSON: return LocalizedText(QStringLiteral("AI 返回的星图数据格式不完整，当前批次将在稍后重试。"));
    case outputTruncated: return LocalizedText(QStringLiteral("AI 输出达到长度上限，当前批次将在稍后重试。"));
    case emptyResponse: return LocalizedText(QStringLiteral("AI 没有返回内容。请重试。"));
    case sensitiveContentBlocked:
        return LocalizedText(QStringLiteral("这段内容可能包含账号、密钥或其他凭据，因此没有发送给 AI。"));
    }
    // The switch has no default, so a compiler with enum warnings on can report a kind it does not
    // handle. This return covers a value that matches no case.
    return LocalizedText(QStringLiteral("AI 请求失败，请检查网络和配置。"));
}

LocalizedText AITransportError::text() const
{
    switch (m_kind) {
    case timedOut: return LocalizedText(QStringLiteral("AI 请求超时，请检查网络后重试。"));
    case connectionFailed: return LocalizedText(QStringLiteral("无法连接 AI 服务，请检查网络和地址。"));
    case secureConnectionFailed: return LocalizedText(QStringLiteral("无法与 AI 服务建立安全连接，请检查地址。"));
    case cancelled: return LocalizedText(QStringLiteral("AI 请求已取消。"));
    case networkFailure: return LocalizedText(QStringLiteral("AI 请求失败，请检查网络连接。"));
    case undecodableResponse: return LocalizedText(QStringLiteral("AI 服务返回的数据无法解析。"));
    }
    return LocalizedText(QStringLiteral("AI 请求失败，请检查网络连接。"));
}

QString AIServiceError::message() const
{
    if (m_kind == incompleteRelationshipProfiles) {
        // This kind bypasses text() so that its numbers use the digits of the app's language,
        // where text() writes plain ones. Group separators are switched off, so 1200 is not
        // written as "1,200".
        QLocale locale = AppLanguage::current().locale();
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return fillIntegers(L(QStringLiteral("AI 只返回了 %lld/%lld 条随手记摘要，当前批次将在稍后重试。")),
                            {m_received, m_expected}, locale);
    }
    return text().text();
}

QString AITransportError::message() const
{
    return text().text();
}

LocalizedText AIError::text() const
{
    // The generic lambda compiles only if every alternative of the variant has text(), so a new
    // error type must provide it, and message() for the function below.
    return std::visit([](const auto& e) { return e.text(); }, m_error);
}

QString AIError::message() const
{
    // Calls the held error's own message() instead of going through text(), which would lose the
    // locale's digits in the incomplete-profiles message.
    return std::visit([](const auto& e) { return e.message(); }, m_error);
}

} // namespace pinwharf
