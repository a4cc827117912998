/*
 * Pins the JSON form of the context records and their equality, without a store or a hub. Records
 * built by hand or by contextResult are encoded and compared as compact text, or decoded again
 * from objects with one key altered. The cases fix which keys may be absent, that one bad result
 * fails a whole export, and how dates are written. Dates appear as plain numbers except in the
 * last test, which switches the coding to ISO 8601.
 */
#include "context_hub/ContextTestSupport.h"

namespace pinwharf::test {
namespace {

// Comparing text also pins the key order. QJsonObject keeps its keys sorted, so the expected
// strings are alphabetical and do not follow the order of the struct's fields.
QByteArray compact(const QJsonValue& value) { return toCompactJson(value); }

QJsonObject fullResultObject()
{
    // Sets both optional fields on top of what contextResult fills in, so the decoding cases start
    // from an object that has every key they alter.
    ContextResult r = contextResult(QStringLiteral("A"), QStringLiteral("t"), QStringLiteral("x"), 5, {QStringLiteral("k")});
    r.originalNoteID = QStringLiteral("N");
    r.expiresAt = Date(9);
    return r.toJson().toObject();
}

TEST(ContextRecords, EncodeOmitsAbsentOptionalsAndWritesThePolicyAsAString)
{
    const ContextQuery query{.query = QStringLiteral("q"),
                             .purpose = QStringLiteral("p"),
                             .consumer = QStringLiteral("c"),
                             .scope = ContextScope{QStringLiteral("project"), QStringLiteral("A")},
                             .contentTypes = {QStringLiteral("note")},
                             .policyVersion = ContextPolicyVersion::current(),
                             .asOf = Date(10),
                             .limit = 3};
    const struct {
        const char* name;
        QJsonValue value;
        QByteArray expected;
    } cases[] = {
        {"global scope", ContextScope::global().toJson(), R"({"kind":"global"})"},
        {"provenance of two keys", ContextProvenance{.kind = QStringLiteral("user_authored_note"), .isUserConfirmed = true}.toJson(),
         R"({"isUserConfirmed":true,"kind":"user_authored_note"})"},
        {"query", query.toJson(),
         R"({"asOf":10,"consumer":"c","contentTypes":["note"],"limit":3,"policyVersion":"kelvo.context.retrieval.v1",)"
         R"("purpose":"p","query":"q","scope":{"identifier":"A","kind":"project"}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compact(c.value), c.expected) << c.name;

    const QJsonObject bare = contextResult(QStringLiteral("A"), QStringLiteral("t")).toJson().toObject();
    EXPECT_FALSE(bare.contains(u"originalNoteID"));
    EXPECT_FALSE(bare.contains(u"expiresAt"));
    // Absent optionals are left out altogether, not written as null. Empty values are still
    // written: keywords is empty here, yet decoding would fail without its key.
    EXPECT_EQ(bare.size(), 15);
    const auto back = ContextResult::fromJson(bare, {});
    ASSERT_TRUE(back.has_value());
    // Comparing whole records catches a field that is lost or changed on the way through JSON,
    // which the key count alone would miss.
    EXPECT_EQ(*back, contextResult(QStringLiteral("A"), QStringLiteral("t")));
}

TEST(ContextRecords, DecodingRequiresEveryRequiredKeyOfItsType)
{
    const auto edited = [](const std::function<void(QJsonObject&)>& edit) {
        // Each case edits a fresh complete object, so a failure to decode comes from that one
        // edit. Inserting QJsonValue() keeps the key with a JSON null, while remove drops the key;
        // for a required key such as evidence, null is no better than missing.
        QJsonObject object = fullResultObject();
        edit(object);
        return object;
    };
    const struct {
        const char* name;
        QJsonObject object;
        bool decodes;
    } cases[] = {
        {"complete", fullResultObject(), true},
        {"originalNoteID null reads absent", edited([](QJsonObject& o) { o.insert(u"originalNoteID", QJsonValue()); }), true},
        {"keywords missing", edited([](QJsonObject& o) { o.remove(u"keywords"); }), false},
        {"evidence null", edited([](QJsonObject& o) { o.insert(u"evidence", QJsonValue()); }), false},
        {"confidence as text", edited([](QJsonObject& o) { o.insert(u"confidence", u"1"_qs); }), false},
        {"policy version as object",
         edited([](QJsonObject& o) { o.insert(u"policyVersion", QJsonObject{{u"rawValue"_qs, u"kelvo.context.retrieval.v1"_qs}}); }),
         false},
        {"scope without kind", edited([](QJsonObject& o) { o.insert(u"scope", QJsonObject()); }), false},
    };
    for (const auto& c : cases) {
        const auto decoded = ContextResult::fromJson(c.object, {});
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
        // Applies to the case with a null originalNoteID: decoding must leave the optional unset,
        // not holding an empty string.
        if (decoded && !c.object.value(u"originalNoteID").isString()) {
            EXPECT_FALSE(decoded->originalNoteID) << c.name;
        }
    }

    // A failing result fails its export; an export without "projects" decodes.
    const QJsonObject document{{u"schemaVersion"_qs, u"kelvo.context.v1"_qs},
                               {u"policyVersion"_qs, u"kelvo.context.retrieval.v1"_qs},
                               {u"generatedAt"_qs, 3},
                               {u"results"_qs, QJsonArray{fullResultObject()}}};
    const auto decoded = ContextExport::fromJson(document, {});
    ASSERT_TRUE(decoded.has_value());
    // A missing project list stays distinguishable from an empty one, because the field is left
    // unset.
    EXPECT_FALSE(decoded->projects);
    // A copy, so the document that just decoded stays as it was. The insert below replaces the
    // whole results array with one whose single entry lacks keywords, and that entry makes the
    // export fail instead of being skipped.
    QJsonObject broken = document;
    broken.insert(u"results", QJsonArray{edited([](QJsonObject& o) { o.remove(u"keywords"); })});
    EXPECT_FALSE(ContextExport::fromJson(broken, {}).has_value());
}

TEST(ContextRecords, KeywordOrderMakesResultsUnequal)
{
    // The same two keywords in swapped order; everything else is equal, so the order alone decides
    // the comparison.
    const ContextResult a = contextResult(QStringLiteral("A"), QStringLiteral("t"), {}, 0, {u"x"_qs, u"y"_qs});
    const ContextResult b = contextResult(QStringLiteral("A"), QStringLiteral("t"), {}, 0, {u"y"_qs, u"x"_qs});
    EXPECT_NE(a, b);
    EXPECT_EQ(a, contextResult(QStringLiteral("A"), QStringLiteral("t"), {}, 0, {u"x"_qs, u"y"_qs}));
    // Equal records must hash alike, or lookups in a QHash or QSet would miss them. Nothing is
    // asked of the hashes of unequal records.
    EXPECT_EQ(qHash(a), qHash(contextResult(QStringLiteral("A"), QStringLiteral("t"), {}, 0, {u"x"_qs, u"y"_qs})));
}

TEST(ContextRecords, IsoDatesDropTheFractionOfASecond)
{
    // Kept in a named local so that it lives through both encodings; a temporary would be gone at
    // the end of its own statement.
    const ScopedJsonDateCoding iso(JsonDateCoding::iso8601);
    // 2026-03-05T08:15:30.9999999Z: near a whole second, where adding the Unix offset first rounds up.
    EXPECT_EQ(JsonCodec<Date>::encode(Date(794391330.9999999)).toString(), u"2026-03-05T08:15:30Z"_qs);
    // Date counts seconds from the start of 2001, so 794391330 is 9194 days and 29730 seconds,
    // which gives 5 March 2026, 08:15:30. A fraction of .25 would also round down, so only the
    // case above tells cutting off from rounding.
    EXPECT_EQ(JsonCodec<Date>::encode(Date(794391330.25)).toString(), u"2026-03-05T08:15:30Z"_qs);
}

} // namespace
} // namespace pinwharf::test
