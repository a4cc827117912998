#include "ModelTestSupport.h"

#include "model/NoteArticleImport.h"
#include "model/NoteAttachment.h"
#include "model/NoteContentEditor.h"
#include "model/NoteOriginalSource.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

TEST(NoteAttachment, QuickCaptureImageTest)
{
    struct Case {
        QString filename;
        QString contentType;
        bool expected;
    };
    const Case cases[] = {
        {QStringLiteral("速珞笺-0412.png"), QStringLiteral("image/png"), true},
        {QStringLiteral("速珞箋-0412.jpg"), QStringLiteral("IMAGE/JPEG"), true},
        {QStringLiteral("Brisknib-0412.heic"), QStringLiteral("Image/Heic"), true},
        {QStringLiteral("brisknib-0412.png"), QStringLiteral("image/png"), false},
        {QStringLiteral("Brisknib-0412.pdf"), QStringLiteral("application/pdf"), false},
        {QStringLiteral("截图 速珞笺-1.png"), QStringLiteral("image/png"), false},
        {QStringLiteral("速珞笺-1.png"), QStringLiteral("text/image/png"), false},
    };
    for (const Case& c : cases) {
        NoteAttachment a;
        a.filename = c.filename;
        a.contentType = c.contentType;
        EXPECT_EQ(NoteAttachment::containsQuickCaptureImage({a}), c.expected) << c.filename.toStdString();
    }
    EXPECT_FALSE(NoteAttachment::containsQuickCaptureImage({}));
}

TEST(NoteAttachment, InlineBytesOrStoredFile)
{
    auto a = decodeText<NoteAttachment>(R"({"filename":"a.png","contentType":"image/png"})");
    ASSERT_TRUE(a) << describe(a);
    EXPECT_TRUE(a->data.isEmpty());
    EXPECT_FALSE(a->storagePath);
    auto again = decodeText<NoteAttachment>(R"({"filename":"a.png","contentType":"image/png"})");
    EXPECT_NE(a->id, again->id);

    NoteAttachment both;
    both.filename = QStringLiteral("a.png");
    both.contentType = QStringLiteral("image/png");
    both.data = QByteArray("bytes");
    both.storagePath = QStringLiteral("attachments/x.png");
    const QJsonObject written = both.toJson().toObject();
    EXPECT_FALSE(written.contains(QStringLiteral("data")));
    auto back = NoteAttachment::fromJson(written, QString());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->data.isEmpty());
    EXPECT_EQ(back->storagePath, both.storagePath);
    EXPECT_NE(*back, both); // same id, different bytes

    NoteAttachment inlineOnly = both;
    inlineOnly.storagePath.reset();
    EXPECT_EQ(inlineOnly.toJson().toObject().value(QStringLiteral("data")).toString(), QStringLiteral("Ynl0ZXM="));
}

TEST(NoteContentEditor, MakeAIEditor)
{
    struct Case {
        QString name;
        QString displayName;
        std::optional<QString> identifier;
    };
    const Case cases[] = {
        {QStringLiteral(" \n\t "), QStringLiteral("AI"), std::nullopt},
        {QString(), QStringLiteral("AI"), std::nullopt},
        {QStringLiteral("  DeepSeek "), QStringLiteral("DeepSeek"), QStringLiteral("DeepSeek")},
    };
    for (const Case& c : cases) {
        const NoteContentEditor e = NoteContentEditor::makeAIEditor(c.name, Date(42));
        EXPECT_EQ(e.kind, NoteContentEditorKind::ai);
        EXPECT_EQ(e.displayName, c.displayName);
        EXPECT_EQ(e.identifier, c.identifier);
        EXPECT_EQ(Date(e.editedAt), Date(42));
    }
}

TEST(NoteContentEditor, RequiredKeys)
{
    EXPECT_TRUE(decodeText<NoteContentEditor>(R"({"kind":"mcp","displayName":"Agent","editedAt":3})"));
    for (const char* json : {R"({"displayName":"A","editedAt":3})", R"({"kind":"mcp","editedAt":3})",
                             R"({"kind":"mcp","displayName":"A"})", R"({"kind":"MCP","displayName":"A","editedAt":3})"})
        EXPECT_FALSE(decodeText<NoteContentEditor>(json)) << json;
}

TEST(NoteOriginalSource, RequiredKeysAndStrictScope)
{
    auto s = decodeText<NoteOriginalSource>(R"({"id":"6f1d2a3b-0c4d-4e5f-8a9b-0c1d2e3f4a5b","title":"t","createdAt":1})");
    ASSERT_TRUE(s) << describe(s);
    EXPECT_FALSE(s->personalInferenceScope);
    EXPECT_FALSE(decodeText<NoteOriginalSource>(R"({"title":"t","createdAt":1})"));
    EXPECT_FALSE(decodeText<NoteOriginalSource>(
        R"({"id":"6f1d2a3b-0c4d-4e5f-8a9b-0c1d2e3f4a5b","title":"t","createdAt":1,"personalInferenceScope":"other"})"));
}

TEST(NoteArticlePlatform, Detect)
{
    using P = NoteArticlePlatform;
    struct Case {
        const char* url;
        std::optional<P> expected;
    };
    const Case cases[] = {
        {"ftp://mp.weixin.qq.com/s/abc", std::nullopt},
        {"mp.weixin.qq.com/s/abc", std::nullopt},
        {"https:///s/abc", std::nullopt},
        {"https://mp.weixin.qq.com/s/abc", P::weChat},
        {"https://mp.weixin.qq.com/s?__biz=1", P::weChat},
        {"HTTPS://MP.WEIXIN.QQ.COM/S/abc", P::weChat},
        {"https://mp.weixin.qq.com/sx", P::webpage},
        {"https://a.mp.weixin.qq.com/s/abc", P::webpage},
        {"https://www.jianshu.com/p/123", P::jianshu},
        {"https://notjianshu.com/p/123", P::jianshu},
        {"https://movie.douban.com/subject/1/review/2/", P::douban},
        {"https://www.douban.com/note/9", P::douban},
        {"https://www.bilibili.com/read/cv123", P::bilibili},
        {"https://www.bilibili.com/opus/123", P::bilibili},
        {"https://www.bilibili.com/video/BV1", P::webpage},
        {"https://sspai.com/post/1", P::sspai},
        {"https://beta.sspai.com/post/1", P::sspai},
        {"https://notsspai.com/post/1", P::webpage},
        {"https://blog.csdn.net/u/article/details/1", P::csdn},
        {"https://www.xiaohongshu.com/explore/abc", P::xiaohongshu},
        {"https://www.xiaohongshu.com/discovery/item/abc", P::xiaohongshu},
        {"https://example.com/?p=/p/1", P::webpage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectArticlePlatform(QUrl(QString::fromUtf8(c.url))), c.expected) << c.url;

    EXPECT_EQ(enumFromRawValue<P>(u"weChat"), P::weChat);
    EXPECT_FALSE(enumFromRawValue<P>(u"wechat"));
}

TEST(NoteArticleImport, CompletedWeChatArticle)
{
    NoteArticleImport i;
    i.sourceURL = QUrl(QStringLiteral("https://mp.weixin.qq.com/s/abc"));
    i.status = NoteArticleImportStatus::parsing;
    EXPECT_FALSE(i.isCompletedWeChatArticle());
    i.status = NoteArticleImportStatus::completed;
    EXPECT_TRUE(i.isCompletedWeChatArticle());
    i.platform = NoteArticlePlatform::webpage;
    EXPECT_FALSE(i.isCompletedWeChatArticle());
    i.platform = NoteArticlePlatform::weChat;
    i.sourceURL = QUrl(QStringLiteral("https://example.com/"));
    EXPECT_TRUE(i.isCompletedWeChatArticle());
}

TEST(NoteArticleImport, Decoding)
{
    auto i = decodeText<NoteArticleImport>(R"({"sourceURL":"https://sspai.com/post/1","status":"queued","attemptCount":0})");
    ASSERT_TRUE(i) << describe(i);
    EXPECT_FALSE(i->needsAIOrganization);
    EXPECT_FALSE(i->platform);
    EXPECT_EQ(i->sourceURL, QUrl(QStringLiteral("https://sspai.com/post/1")));

    for (const char* json : {
             R"({"sourceURL":"https://sspai.com/post/1","status":"queued"})",
             R"({"sourceURL":"https://sspai.com/post/1","status":"waiting","attemptCount":0})",
             R"({"sourceURL":"https://sspai.com/post/1","status":"queued","attemptCount":0,"platform":"medium"})",
             R"({"sourceURL":"","status":"queued","attemptCount":0})",
             R"({"sourceURL":"http://exa mple.com/","status":"queued","attemptCount":0})",
             R"({"sourceURL":"https://sspai.com/post/1","status":"queued","attemptCount":0.5})",
         })
        EXPECT_FALSE(decodeText<NoteArticleImport>(json)) << json;
}
