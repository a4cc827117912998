/*
 * Pins the wire format of the agent access protocol: dates, status, claims, receipts, snapshots,
 * paths and the service origin. The tests call the encoders and decoders directly, with no server
 * or event loop. Many cases are refusals, since the decoders are meant to be stricter than Qt's
 * own parsers. Expected strings are spelled out byte for byte, so a change in key order, letter
 * case or rounding fails here.
 */
#include "agent/AgentAccessWire.h"
#include "agent/AgentAccessEndpoint.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

// The id must be a valid UUID, because the parse result is dereferenced unchecked. The title goes
// through UTF-8 as the callers pass Chinese text.
AgentAccessNote noteWithID(const char* id, const char* title)
{
    AgentAccessNote note;
    note.id = *parseUuid(QString::fromLatin1(id));
    note.title = QString::fromUtf8(title);
    note.text = QStringLiteral("body");
    note.tags = {QStringLiteral("work")};
    note.updatedAt = Date::fromUnixSeconds(1741064767.89);
    note.projectIndexUpdatedAt = Date::fromUnixSeconds(1741064767.0);
    note.projectMemberships.insert(QStringLiteral("p1"), QStringLiteral("项目"));
    return note;
}

} // namespace

// A number of Unix seconds, a string with whole seconds and a string with a fraction are the
// accepted forms.
TEST(AgentWireDates, ThreeFormsGiveOneInstantAndOthersFail)
{
    const Date expected = Date::fromUnixSeconds(1741064767.0);
    for (const QJsonValue& value : {QJsonValue(1741064767.0), QJsonValue(QStringLiteral("2025-03-04T05:06:07Z")),
                                    QJsonValue(QStringLiteral("2025-03-04T05:06:07.000Z"))}) {
        const auto decoded = decodeWireDate(value, QString());
        ASSERT_TRUE(decoded) << value.toVariant().toString().toStdString();
        EXPECT_EQ(*decoded, expected);
    }
    const auto fraction = decodeWireDate(QStringLiteral("2025-03-04T05:06:07.89Z"), QString());
    ASSERT_TRUE(fraction);
    // The tolerance is needed because .89 has no exact binary value.
    EXPECT_NEAR(fraction->unixSeconds(), 1741064767.89, 1e-6);
    // Qt's lenient ISO parser would take most of these.
    for (const char* bad : {"2025-03-04T05:06:07", "2025-03-04T05:06:07+00:00", "2025-03-04 05:06:07Z",
                            "2025-02-30T05:06:07Z", "2025-03-04T24:00:00Z", "2025-03-04T05:06:07.Z", "",
                            " 2025-03-04T05:06:07Z"}) {
        // In order, these have no zone, an offset instead of Z, a blank instead of T, 30 February,
        // hour 24, a dot without digits, no text at all, and a leading blank.
        EXPECT_FALSE(decodeWireDate(QString::fromLatin1(bad), QString())) << bad;
    }
    EXPECT_FALSE(decodeWireDate(QJsonValue(true), QString()));
}

// Rounding to the nearest millisecond moves a date by at most 0.5 ms, which sets the bound checked
// at the end.
TEST(AgentWireDates, WrittenInUtcWithMillisecondsAndReadBackWithinHalfAMillisecond)
{
    // The fraction .8904 is written as .890, so reading it back is off by 0.4 ms.
    const Date date = Date::fromUnixSeconds(1741064767.8904);
    EXPECT_EQ(encodeWireDate(date), QStringLiteral("2025-03-04T05:06:07.890Z"));
    // Here rounding carries over: 7.9996 s becomes 8.000 s, not 7.1000 or 7.999.
    EXPECT_EQ(encodeWireDate(Date::fromUnixSeconds(1741064767.9996)), QStringLiteral("2025-03-04T05:06:08.000Z"));
    const auto back = decodeWireDate(encodeWireDate(date), QString());
    ASSERT_TRUE(back);
    EXPECT_LE(std::abs(back->secondsSince(date)), 0.0005);
}

// One wrong field refuses the whole status, even deep inside a grant. A grant needs a name but may
// leave out its permission, while a permission outside the known set is an error. Ids may be in
// upper case but not in braces, which QUuid's own parser would take.
TEST(AgentWireStatus, DecodingRules)
{
    struct Case {
        const char* json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"grants":[]})", true},
        {R"({})", false},                                   // grants required
        {R"({"grants":null})", false},                      // null is absent
        {R"({"grants":[],"noteCount":3.5})", false},        // integers only
        {R"({"grants":[],"supportsNoteOperations":"yes"})", false},
        {R"({"grants":[{"id":"0d3f1c2e-1111-4222-8333-944455556666","name":"A","expiresAt":"2025-03-04T05:06:07Z","permission":"admin"}]})", false},
        {R"({"grants":[{"id":"0D3F1C2E-1111-4222-8333-944455556666","name":"A","expiresAt":1741064767}]})", true},
        {R"({"grants":[{"id":"{0d3f1c2e-1111-4222-8333-944455556666}","name":"A","expiresAt":1741064767}]})", false},
        {R"({"grants":[{"id":"0d3f1c2e-1111-4222-8333-944455556666","expiresAt":1741064767}]})", false},
    };
    for (const Case& c : cases) {
        const auto decoded = decodeAgentBody<AgentAccessStatus>(QByteArray(c.json));
        EXPECT_EQ(bool(decoded), c.decodes) << c.json;
    }
    // Sets the optional fields together, with one explicit null among them to show that null reads
    // as absent.
    const auto full = decodeAgentBody<AgentAccessStatus>(QByteArray(
        R"({"grants":[{"id":"0d3f1c2e-1111-4222-8333-944455556666","name":"A","expiresAt":"2025-03-04T05:06:07Z",)"
        R"("permission":"delete","reminderDeviceID":"aaaaaaaa-1111-4222-8333-944455556666"}],"noteCount":12,)"
        R"("syncedAt":1741064767,"supportsCombinedReminderGrants":true,"supportsNoteOperations":null})"));
    ASSERT_TRUE(full);
    ASSERT_EQ(full->grants.size(), 1);
    // The wire word "delete" maps to the enumerator `remove`, as `delete` is a C++ keyword.
    EXPECT_EQ(full->grants[0].permission, AgentPermission::remove);
    EXPECT_TRUE(full->grants[0].reminderDeviceID);
    EXPECT_EQ(full->noteCount, 12);
    EXPECT_TRUE(full->combinedReminderGrants());
    // An absent flag counts as unsupported, yet stays distinguishable from an explicit false
    // through the optional checked next.
    EXPECT_FALSE(full->noteOperations());
    EXPECT_FALSE(full->supportsNoteOperations.has_value());
    // The top level must be a complete JSON object: an array and an unclosed object both fail.
    EXPECT_FALSE(decodeAgentBody<AgentAccessStatus>(QByteArray("[]")));
    EXPECT_FALSE(decodeAgentBody<AgentAccessStatus>(QByteArray("{\"grants\":[]")));
}

// An empty queue is a successful decode without an operation, so callers must check `operation`
// separately from the result.
TEST(AgentWireClaims, NothingQueuedAndStrictOperations)
{
    for (const char* empty : {"{}", R"({"operation":null})"}) {
        const auto claim = decodeAgentBody<AgentOperationClaim>(QByteArray(empty));
        ASSERT_TRUE(claim) << empty;
        EXPECT_FALSE(claim->operation);
        const auto reminder = decodeAgentBody<AgentReminderClaim>(QByteArray(empty));
        ASSERT_TRUE(reminder) << empty;
        EXPECT_FALSE(reminder->operation);
    }
    const QByteArray valid = R"({"operation":{"id":"0d3f1c2e-1111-4222-8333-944455556666",)"
                             R"("noteID":"aaaaaaaa-1111-4222-8333-944455556666","operation":"update","agentName":"bot",)"
                             R"("expectedUpdatedAt":"2025-03-04T05:06:07.890Z","tags":["a"],)"
                             R"("projectHandoff":{"completed":"c","blocker":"","nextStep":"n","updatedAt":1741064767}}})";
    const auto claim = decodeAgentBody<AgentOperationClaim>(valid);
    ASSERT_TRUE(claim);
    ASSERT_TRUE(claim->operation);
    EXPECT_EQ(claim->operation->operation, AgentNoteOperation::Kind::update);
    ASSERT_TRUE(claim->operation->projectHandoff);
    EXPECT_EQ(claim->operation->projectHandoff->updatedAt.value(), Date::fromUnixSeconds(1741064767));
    // Only the operation word differs from the valid body, so the refusal must come from the
    // unknown kind.
    QByteArray unknown = valid;
    unknown.replace("\"update\"", "\"rename\"");
    EXPECT_FALSE(decodeAgentBody<AgentOperationClaim>(unknown));
    EXPECT_FALSE(decodeAgentBody<AgentReminderClaim>(QByteArray(R"({"operation":{"id":"0d3f1c2e-1111-4222-8333-944455556666","operation":"create_reminder"}})")));
    // A receipt must carry its content, but {"ok":false} decodes: decoding says nothing about
    // whether the operation was accepted.
    EXPECT_FALSE(decodeAgentBody<AgentOperationReceipt>(QByteArray("{}")));
    EXPECT_TRUE(decodeAgentBody<AgentOperationReceipt>(QByteArray(R"({"ok":false})")));
}

// Equal content has to give equal bytes whatever order the notes are held in, so that snapshots
// can be compared as bytes.
TEST(AgentWireSnapshot, SameContentInAnotherOrderGivesIdenticalSortedBytes)
{
    AgentAccessSnapshot a;
    a.revision = 1741064767890;
    a.name = QStringLiteral("Agent");
    a.permission = AgentPermission::write;
    a.reminderDeviceID = *parseUuid(QStringLiteral("aaaaaaaa-1111-4222-8333-944455556666"));
    // Date(5.0) counts from the start of 2001, unlike fromUnixSeconds(), and so is written as
    // 2001-01-01T00:00:05.000Z below.
    a.deletions = QMap<QString, Date>{{QStringLiteral("B0000000-0000-4000-8000-000000000000"), Date(5.0)}};
    // Deliberately not in id order: the note starting with 0a belongs before the one starting with
    // b0.
    a.notes = {noteWithID("b0000000-0000-4000-8000-000000000001", "二"),
               noteWithID("0a000000-0000-4000-8000-000000000000", "一")};
    AgentAccessSnapshot b = a;
    std::swap(b.notes[0], b.notes[1]);
    const QByteArray bytes = encodeSnapshot(a);
    EXPECT_EQ(bytes, encodeSnapshot(b));
    // Keys come in alphabetical order, and the first note is the 0A one, its id in upper case
    // although it was given in lower case.
    EXPECT_TRUE(bytes.startsWith("{\"deletions\":{\"B0000000-0000-4000-8000-000000000000\":\"2001-01-01T00:00:05.000Z\"},"
                                 "\"name\":\"Agent\",\"notes\":[{\"id\":\"0A000000"))
        << bytes.left(200).toStdString();
    EXPECT_TRUE(bytes.contains("\"revision\":1741064767890")) << "integers stay integers";
    EXPECT_TRUE(bytes.contains("\"reminderDeviceID\":\"AAAAAAAA-1111-4222-8333-944455556666\""));
    // A note survives the trip through the wire.
    const auto document = QJsonDocument::fromJson(bytes).object();
    // Index 0 in the encoded list is the note that stood second in `a`, hence the title expected
    // below.
    const auto note = decodeAgentNote(document.value(u"notes").toArray().at(0), QString());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, QStringLiteral("一"));
    EXPECT_EQ(note->projectMemberships.value(QStringLiteral("p1")), QStringLiteral("项目"));
}

TEST(AgentWirePaths, RevokeLowerCaseFinishUpperCase)
{
    // Mixed case on purpose. A QUuid keeps no letter case, so each path function has to choose its
    // own.
    const QUuid id = *parseUuid(QStringLiteral("0d3f1c2e-abcd-4222-8333-94445555ABCD"));
    EXPECT_EQ(revokePath(id), QStringLiteral("authorizations/0d3f1c2e-abcd-4222-8333-94445555abcd"));
    EXPECT_EQ(finishPath(id), QStringLiteral("operations/0D3F1C2E-ABCD-4222-8333-94445555ABCD/finish"));
}

TEST(AgentAccessOrigin, OnlyAnHttpsOriginCounts)
{
    // A lone trailing slash is dropped and an explicit port is kept, as the second case shows.
    EXPECT_EQ(parseAgentAccessOrigin(QStringLiteral("https://agents.example.com"))->toString(),
              QStringLiteral("https://agents.example.com"));
    EXPECT_EQ(parseAgentAccessOrigin(QStringLiteral("https://agents.example.com:8443/"))->toString(),
              QStringLiteral("https://agents.example.com:8443"));
    // Refused are a missing host or scheme, plain http, an upper-case scheme, and any path, user,
    // query or fragment beyond the bare origin.
    for (const char* bad : {"", "http://agents.example.com", "https://agents.example.com/api", "HTTPS://x.com",
                            "https://user@x.com", "https://x.com?a=1", "https://x.com#f", "https://", "x.com"})
        EXPECT_FALSE(parseAgentAccessOrigin(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(agentMcpAddress(QUrl(QStringLiteral("https://x.com:8443"))).toString(),
              QStringLiteral("https://x.com:8443/mcp"));
}
