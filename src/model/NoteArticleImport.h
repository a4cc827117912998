#pragma once

#include "model/Finite.h"
#include "model/Hashing.h"
#include "platform/Json.h"

namespace pinwharf {

enum class NoteArticleImportStatus { queued, parsing, completed, failed };

/// Platform of an article link.
enum class NoteArticlePlatform { weChat, jianshu, douban, bilibili, sspai, csdn, xiaohongshu, webpage };

template <>
struct RawEnumTable<NoteArticleImportStatus> {
    static constexpr std::array<RawCase<NoteArticleImportStatus>, 4> cases{{
        {NoteArticleImportStatus::queued, u"queued"},
        {NoteArticleImportStatus::parsing, u"parsing"},
        {NoteArticleImportStatus::completed, u"completed"},
        {NoteArticleImportStatus::failed, u"failed"},
    }};
};
template <>
struct RawEnumTable<NoteArticlePlatform> {
    static constexpr std::array<RawCase<NoteArticlePlatform>, 8> cases{{
        {NoteArticlePlatform::weChat, u"weChat"},
        {NoteArticlePlatform::jianshu, u"jianshu"},
        {NoteArticlePlatform::douban, u"douban"},
        {NoteArticlePlatform::bilibili, u"bilibili"},
        {NoteArticlePlatform::sspai, u"sspai"},
        {NoteArticlePlatform::csdn, u"csdn"},
        {NoteArticlePlatform::xiaohongshu, u"xiaohongshu"},
        {NoteArticlePlatform::webpage, u"webpage"},
    }};
};

/// Classifies an article link. Nothing for a URL that is not http(s) with a host; `webpage` for any other
/// web address. Hosts and paths are compared lower-cased; query and fragment are ignored.
///
///     detectArticlePlatform(QUrl("https://mp.weixin.qq.com/S/abc"))  -> weChat
///     detectArticlePlatform(QUrl("https://mp.weixin.qq.com/sx"))     -> webpage
///     detectArticlePlatform(QUrl("ftp://sspai.com/post/1"))          -> nothing
[[nodiscard]] std::optional<NoteArticlePlatform> detectArticlePlatform(const QUrl& url);

/// The state of the web-article import that fills a note.
struct NoteArticleImport {
    QUrl sourceURL;
    std::optional<QUrl> originalSourceURL;
    std::optional<bool> needsAIOrganization;
    std::optional<NoteArticlePlatform> platform;
    NoteArticleImportStatus status = NoteArticleImportStatus::queued;
    std::optional<QString> failureReason;
    qint64 attemptCount = 0;
    std::optional<FiniteDate> lastAttemptAt;

    /// Completed, and the platform (stored, else detected from `sourceURL`, else `webpage`) is weChat.
    [[nodiscard]] bool isCompletedWeChatArticle() const;

    [[nodiscard]] static Decoded<NoteArticleImport> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    /// The text of `toJson`, written without building it.
    void writeJson(JsonText& out) const;

    friend bool operator==(const NoteArticleImport&, const NoteArticleImport&) = default;
    friend size_t qHash(const NoteArticleImport& i, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(i.sourceURL, i.originalSourceURL, i.needsAIOrganization, i.platform, i.status, i.failureReason,
                 i.attemptCount, i.lastAttemptAt)
            .result();
    }
};

} // namespace pinwharf
