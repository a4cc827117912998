/*
 * Checks the JSON files through which agents hand in note requests and get operation statuses
 * back. Each test writes an inbox or status file into its own temporary folder, or passes bytes
 * directly, calls SharedNoteInbox and reads the outcome again. The common thread is that a bad
 * element must neither block its neighbours nor be lost, so inboxes are split into raw elements
 * before each one is decoded.
 */
#include "platform/FileSystem.h"
#include "storage/AgentWriteContract.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace pinwharf::test {
namespace {

// The extra text lands right after the value of createdAt, so it has to start with a comma. The id
// is inserted as given, which lets a caller choose its case.
QByteArray noteRequest(const QString& id, const char* operation = "create", const char* extra = "")
{
    return QStringLiteral(R"({"requestID":"%1","operation":"%2","title":"t","plainText":"p","agentName":"a","createdAt":1%3})")
        .arg(id, QLatin1StringView(operation), QLatin1StringView(extra))
        .toUtf8();
}

// The fixed time makes two statuses with the same arguments equal, so tests can compare whole
// records.
AgentOperationStatus status(const QUuid& id, const QString& operation = QStringLiteral("create"))
{
    AgentOperationStatus s;
    s.requestID = id;
    s.operation = operation;
    s.status = AgentOperationStatusKind::applied;
    s.updatedAt = Date(5);
    return s;
}

// A missing or undecodable file also reads as an empty list, so check the size before indexing.
QList<AgentOperationStatus> readStatuses(const QString& path)
{
    return decodeJson<QList<AgentOperationStatus>>(readWholeFile(path).value_or(QByteArray()))
        .value_or(QList<AgentOperationStatus>{});
}

class AgentWriteContractTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QLatin1StringView(name)); }
    QTemporaryDir dir;
};

TEST_F(AgentWriteContractTest, RemovalKeepsOtherElementsByteForByteAndMatchesIdsByValue)
{
    const QUuid done = QUuid::createUuid();
    const QUuid pending = QUuid::createUuid();
    // The space after the comma would vanish if the element were parsed and written anew, so it
    // shows that the original bytes are kept.
    const QByteArray malformed = R"({"requestID":"not-a-uuid", "operation":"update"})";
    const QByteArray keptRequest = noteRequest(uuidString(pending));
    // The id to remove is in lower case and the whitespace is uneven, so neither a text comparison
    // of ids nor a fixed layout is enough.
    const QByteArray file = "[\n  " + noteRequest(uuidString(done).toLower()) + ",\n  " + malformed + " , " + keptRequest
        + ",\n  42\n]";
    ASSERT_TRUE(writeFileAtomically(path("inbox.json"), file));

    ASSERT_TRUE(SharedNoteInbox::removeAgentNoteWriteRequests(path("inbox.json"), {done}));
    // Whitespace between elements goes, but the malformed request and the bare 42 stay, in their
    // old order.
    EXPECT_EQ(readWholeFile(path("inbox.json")).value_or(QByteArray()), "[" + malformed + "," + keptRequest + ",42]");

    // No match: the same requests in the same order.
    ASSERT_TRUE(SharedNoteInbox::removeAgentNoteWriteRequests(path("inbox.json"), {QUuid::createUuid()}));
    auto elements = SharedNoteInbox::decodeNoteWriteInbox(readWholeFile(path("inbox.json")).value_or(QByteArray()));
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 3);
    // Elements that cannot be decoded keep their place in the list with an empty request.
    EXPECT_FALSE(elements->at(0).request);
    EXPECT_TRUE(elements->at(1).request);
    EXPECT_EQ(elements->at(1).request->requestID, pending);
    EXPECT_FALSE(elements->at(2).request);
}

TEST_F(AgentWriteContractTest, BadElementThatNamesItsRequestIsAnsweredFailed)
{
    const QUuid id = QUuid::createUuid();
    // The operation is unknown and required keys are missing, but the id can be read, which is
    // enough to address an answer.
    const QByteArray bad = QStringLiteral(R"([{"requestID":"%1","operation":"rename","title":"t"}])").arg(uuidString(id)).toUtf8();
    auto elements = SharedNoteInbox::decodeNoteWriteInbox(bad);
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 1);
    const auto answer = elements->first().failureStatus(Date(9));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->requestID, id);
    // The unknown operation is passed back as the agent wrote it.
    EXPECT_EQ(answer->operation, QStringLiteral("rename"));
    EXPECT_EQ(answer->status, AgentOperationStatusKind::failed);

    auto good = SharedNoteInbox::decodeNoteWriteInbox("[" + noteRequest(uuidString(id)) + "]");
    ASSERT_TRUE(good);
    EXPECT_FALSE(good->first().failureStatus(Date(9))) << "a decodable request is not answered here";
}

TEST_F(AgentWriteContractTest, RequestsNeedTheirRequiredKeysAndKnownOperations)
{
    const QString id = uuidString(QUuid::createUuid());
    struct Case {
        QByteArray json;
        bool decodes;
    };
    // The fourth row lacks just the title. The last has a known operation but an unknown patch
    // kind, which makes the whole request undecodable.
    const Case cases[] = {
        {noteRequest(id), true},
        {noteRequest(id, "delete"), true},
        {noteRequest(id, "remove"), false},
        {QStringLiteral(R"({"requestID":"%1","operation":"create","plainText":"p","agentName":"a","createdAt":1})").arg(id).toUtf8(), false},
        {noteRequest(id, "update", R"(,"contentPatch":{"kind":"appendPlainText","text":"x"})"), true},
        {noteRequest(id, "update", R"(,"contentPatch":{"kind":"rewrite"})"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.constData());
        auto elements = SharedNoteInbox::decodeNoteWriteInbox("[" + c.json + "]");
        // The array itself is sound, so decoding it succeeds even when the element inside does
        // not.
        ASSERT_TRUE(elements);
        EXPECT_EQ(elements->first().request.has_value(), c.decodes);
    }
    auto memory = SharedNoteInbox::decodeMemoryCandidateInbox(
        QStringLiteral(R"([{"requestID":"%1","statement":"s","evidenceNoteIDs":[],"agentName":"a","createdAt":1}])").arg(id).toUtf8());
    ASSERT_TRUE(memory);
    ASSERT_TRUE(memory->first().request);
    // Unlike in a note request, a memory candidate may leave out its operation.
    EXPECT_FALSE(memory->first().request->operation);
}

TEST_F(AgentWriteContractTest, StatusUpsertKeepsOneRecordPerRequestNewestFirstAtMost200)
{
    const QString file = path("status.json");
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    ASSERT_TRUE(SharedNoteInbox::upsertAgentOperationStatus(file, status(a)));
    ASSERT_TRUE(SharedNoteInbox::upsertAgentOperationStatus(file, status(b)));
    ASSERT_TRUE(SharedNoteInbox::upsertAgentOperationStatus(file, status(a, QStringLiteral("update"))));
    QList<AgentOperationStatus> records = readStatuses(file);
    ASSERT_EQ(records.size(), 2);
    // The second status for a replaces the first and moves to the front, so b, written in between,
    // is now behind it.
    EXPECT_EQ(records[0], status(a, QStringLiteral("update")));
    EXPECT_EQ(records[1], status(b));

    // With the two records from before this makes 202, so the two oldest, a and b, drop off the
    // end.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(SharedNoteInbox::upsertAgentOperationStatus(file, status(QUuid::createUuid())));
    records = readStatuses(file);
    EXPECT_EQ(records.size(), 200);
    EXPECT_FALSE(std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.requestID == b; }));

    // Unreadable content counts as an empty list: the upsert succeeds and the file then holds just
    // the new record.
    ASSERT_TRUE(writeFileAtomically(file, "garbage"));
    ASSERT_TRUE(SharedNoteInbox::upsertAgentOperationStatus(file, status(a)));
    EXPECT_EQ(readStatuses(file), QList<AgentOperationStatus>{status(a)});
}

TEST_F(AgentWriteContractTest, MissingInboxIsNothingToDoAndANonArrayIsLeftAlone)
{
    EXPECT_TRUE(SharedNoteInbox::removeAgentNoteWriteRequests(path("none.json"), {QUuid::createUuid()}));
    // Success must not leave an empty inbox behind.
    EXPECT_FALSE(QFile::exists(path("none.json")));
    ASSERT_TRUE(writeFileAtomically(path("object.json"), "{\"a\":1}"));
    // An object has no elements to remove, so the call fails and the content stays as it was.
    EXPECT_FALSE(SharedNoteInbox::removeAgentNoteWriteRequests(path("object.json"), {QUuid::createUuid()}));
    EXPECT_EQ(readWholeFile(path("object.json")).value_or(QByteArray()), QByteArray("{\"a\":1}"));
}

TEST(SplitJsonArrayTest, FindsTopLevelElementsAcrossStringsAndNesting)
{
    // The string holds a comma, both closing brackets and an escaped quote, none of which may end
    // the element. Commas inside the nested arrays do not split either, and the spaces around
    // elements are trimmed.
    const auto spans = SharedNoteInbox::splitJsonArray(R"( [ {"a":"x,]}\"y"}, [1,[2]] ,"s", null ] )");
    ASSERT_TRUE(spans);
    EXPECT_EQ(*spans, (QList<QByteArray>{R"({"a":"x,]}\"y"})", "[1,[2]]", "\"s\"", "null"}));
    // An empty array is a valid result with no elements, unlike the unfinished array and the
    // object below, which give no result.
    EXPECT_EQ(SharedNoteInbox::splitJsonArray("[]"), QList<QByteArray>{});
    EXPECT_FALSE(SharedNoteInbox::splitJsonArray("[1,"));
    EXPECT_FALSE(SharedNoteInbox::splitJsonArray("{}"));
}

} // namespace
} // namespace pinwharf::test
