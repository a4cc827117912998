#include "platform/Json.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

struct Sample {
    QUuid id;
    QString title;
    std::optional<qint64> count;
    bool flag = false;
    Date at;
    QByteArray bytes;

    static Decoded<Sample> fromJson(const QJsonValue& v, const QString& path)
    {
        auto r = JsonReader::open(v, path);
        if (!r)
            return std::unexpected(r.error());
        Sample s;
        r->required(u"id", s.id);
        r->withDefault(u"title", s.title, QString());
        r->optional(u"count", s.count);
        r->withDefault(u"flag", s.flag, false);
        r->required(u"at", s.at);
        r->withDefault(u"bytes", s.bytes, QByteArray());
        return r->finish(std::move(s));
    }
    QJsonValue toJson() const
    {
        return JsonWriter().put(QStringLiteral("id"), id).put(QStringLiteral("title"), title)
            .put(QStringLiteral("count"), count).put(QStringLiteral("flag"), flag).put(QStringLiteral("at"), at)
            .put(QStringLiteral("bytes"), bytes).object();
    }
};

} // namespace

TEST(Json, StrictTypesAndKeyPaths)
{
    const QByteArray ok = R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":1.5,"count":3,"title":null}])";
    auto list = decodeJson<QList<Sample>>(ok);
    ASSERT_TRUE(list.has_value()) << list.error().describe().toStdString();
    EXPECT_EQ(list->first().count, 3);
    EXPECT_EQ(list->first().title, QString());
    EXPECT_EQ(uuidString(list->first().id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

    struct Case { const char* json; const char* path; };
    const Case failures[] = {
        {R"([{"at":1}])", "[0].id"},
        {R"([{"id":"{0f8fad5b-d9cb-469f-a165-70867728950e}","at":1}])", "[0].id"},
        {R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":"1"}])", "[0].at"},
        {R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":1,"count":1.5}])", "[0].count"},
        {R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":1,"flag":1}])", "[0].flag"},
        {R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":1,"bytes":"YQ"}])", "[0].bytes"},
        {R"([1])", "[0]"},
    };
    for (const Case& c : failures) {
        auto r = decodeJson<QList<Sample>>(QByteArray(c.json));
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_EQ(r.error().path, QString::fromLatin1(c.path)) << c.json;
    }
}

TEST(Json, RoundTripKeepsValuesExact)
{
    Sample s;
    s.id = QUuid::createUuid();
    s.title = QStringLiteral("随手记 / 1");
    s.count = 9007199254740993LL;
    s.at = Date(123456789.123456789);
    s.bytes = QByteArray("\x00\xff\x10", 3);
    auto back = decodeJson<Sample>(encodeJson(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id, s.id);
    EXPECT_EQ(back->title, s.title);
    EXPECT_EQ(back->count, s.count);
    EXPECT_EQ(back->at, s.at);
    EXPECT_EQ(back->bytes, s.bytes);
}

TEST(Json, Base64IsStrict)
{
    EXPECT_EQ(decodeBase64Strict(QStringLiteral("YWJj")), QByteArray("abc"));
    EXPECT_EQ(decodeBase64Strict(QStringLiteral("YQ==")), QByteArray("a"));
    EXPECT_EQ(decodeBase64Strict(QString()), QByteArray());
    for (const char* bad : {"YQ", "YQ=", "Y===", "YW Jj", "YQ==YQ==", "Y=Q="})
        EXPECT_FALSE(decodeBase64Strict(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(Date, EqualityHashAndIso)
{
    EXPECT_EQ(Date(0.0), Date(-0.0));
    EXPECT_EQ(qHash(Date(0.0)), qHash(Date(-0.0)));
    EXPECT_EQ(Date(0).iso8601(), QStringLiteral("2001-01-01T00:00:00Z"));
    EXPECT_EQ(Date::parseISO8601(QStringLiteral("2001-01-01T08:00:01+08:00")), Date(1));
    for (const char* bad : {"2001-01-01", "2001-01-01T00:00:00.5Z", "2001-13-01T00:00:00Z", "2001-01-01 00:00:00Z"})
        EXPECT_FALSE(Date::parseISO8601(QString::fromLatin1(bad)).has_value()) << bad;
}
