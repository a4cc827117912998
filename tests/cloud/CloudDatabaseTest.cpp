/*
 * Runs PostgresCloudDatabase against a real PostgreSQL cluster reached through PgTestServer. Most
 * tests open one client per role on the test's own database, act through that client, then check
 * the outcome through it, through another account or through SQL run outside the accounts. The
 * later tests turn to the way to the server: one checks what prepareConnection makes of a
 * setting's text, the others what happens when the host comes from a service file or the
 * environment. Environment variables and remembered login refusals belong to the process, so they
 * are set or reset before a client is made and put back afterwards.
 */
#include "cloud/support/OffMachineConnects.h"
#include "cloud/support/PgTestServer.h"
#include "platform/cloud/PostgresCloudDatabase.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkInterface>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace pinwharf {
namespace {

using test::PgTestServer;
using test::okValue;
using Code = CloudError::Code;

// Several tests count rows over whole tables, so they depend on makeDatabase handing each test a
// database without another test's rows.
class CloudDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without a server no test
        // goes on with an empty database name.
        ASSERT_TRUE(PgTestServer::isAvailable()) << "run through run-isolated.sh --pg";
        m_database = PgTestServer::instance().makeDatabase();
        // Each test's refused logins are its own.
        PostgresCloudDatabase::beginSyncPass();
    }

    // Each call makes a separate client, so two calls with the same role act as two devices of one
    // account. The setting goes through prepareConnection, as in the app, and the default limits
    // apply unless a test passes smaller ones.
    std::shared_ptr<PostgresCloudDatabase> open(const QString& role, CloudDatabase::Limits limits = {})
    {
        auto connection = PostgresCloudDatabase::prepareConnection(PgTestServer::connection(m_database, role));
        EXPECT_TRUE(connection.has_value());
        return std::make_shared<PostgresCloudDatabase>(*connection, limits);
    }

    // Not bound to one account's view: it sees the rows of all owners. SQL that begins with SET
    // ROLE gives that view up and runs with the named role's rights. The answer is text, which is
    // why counts are compared with strings such as "2".
    QString superuserValue(const QByteArray& sql) { return PgTestServer::value(m_database, sql); }

    QString m_database;
};

// The record is new and carries no change tag, so saving it asks for a creation and is refused
// when the name is already taken. The date's fraction, a quarter, is exact in binary and can be
// compared with == after the round trip; the title is outside ASCII to show that text survives
// too.
CloudRecord documentRecord(const QString& name, const QByteArray& payload, const QString& type = QStringLiteral("PinwharfNote"))
{
    CloudRecord record = CloudRecord::make(type, name);
    record.setPayload(payload);
    record.setField(QStringLiteral("updatedAt"), Date(100.25));
    record.setField(QStringLiteral("title"), QStringLiteral("标题"));
    return record;
}

// Follows one record through creation, a refused second creation, an update, a refused stale
// update and a partial save. The change tag decides each time: a save goes through when the tag it
// carries is still the server's.
TEST_F(CloudDatabaseTest, SavesAreCompareAndSetOnTheChangeTag)
{
    auto alice = open(QStringLiteral("alice"));
    // A name full of SQL is a name like any other.
    const QString name = QStringLiteral("a'); DROP TABLE pinwharf.records; --");
    // The length is given because the data starts with a zero byte, where a plain string
    // constructor would stop. Two escaped bytes and the seven letters of "payload" make 9.
    CloudRecord record = documentRecord(name, QByteArray("\x00\x01payload", 9));
    record.setEncryptedValue(QStringLiteral("secret"), QStringLiteral("s3"));
    CloudResult<CloudRecord> saved = alice->saveRecord(record);
    ASSERT_TRUE(saved) << saved.error().describe().toStdString();
    // The save itself returns the new tag, so a caller can go on saving without a fetch in
    // between; the fetch below must show the same tag.
    ASSERT_TRUE(saved->changeTag());
    EXPECT_EQ(saved->creator(), QStringLiteral("alice"));

    CloudResult<CloudRecord> fetched = alice->fetchRecord(name);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->recordType(), QStringLiteral("PinwharfNote"));
    EXPECT_EQ(fetched->changeTag(), saved->changeTag());
    EXPECT_EQ(fetched->payload(), QByteArray("\x00\x01payload", 9));
    EXPECT_EQ(fetched->dateField(QStringLiteral("updatedAt")), Date(100.25));
    EXPECT_EQ(fetched->field(QStringLiteral("title")), CloudValue(QStringLiteral("标题")));
    EXPECT_EQ(fetched->encryptedValue(QStringLiteral("secret")), CloudValue(QStringLiteral("s3")));
    EXPECT_TRUE(fetched->modificationDate().has_value());

    // A second new record object of that name is refused and carries the server's record.
    CloudResult<CloudRecord> again = alice->saveRecord(documentRecord(name, "other", QStringLiteral("Other")));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, Code::serverRecordChanged);
    // The refusal brings the server's record along, so the caller can merge or retry without
    // another round trip.
    ASSERT_TRUE(again.error().serverRecord);
    EXPECT_EQ(again.error().serverRecord->payload(), fetched->payload());

    // Saving the fetched record moves the tag on; the older copy is then stale.
    CloudRecord first = *fetched;
    first.setPayload("v2");
    CloudResult<CloudRecord> updated = alice->saveRecord(first);
    ASSERT_TRUE(updated);
    EXPECT_NE(updated->changeTag(), fetched->changeTag());
    // `first` and `stale` are copies of one fetch and share its tag. Saving `first` replaced that
    // tag on the server, so this copy no longer matches, and the refusal returns "v2" with the
    // newer tag.
    CloudRecord stale = *fetched;
    stale.setPayload("v3");
    CloudResult<CloudRecord> refused = alice->saveRecord(stale);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::serverRecordChanged);
    ASSERT_TRUE(refused.error().serverRecord);
    EXPECT_EQ(refused.error().serverRecord->payload(), QByteArray("v2"));
    EXPECT_EQ(refused.error().serverRecord->changeTag(), updated->changeTag());

    // A save writes only the keys it changed: a record fetched without its payload keeps it on the server.
    CloudResult<CloudRecord> datesOnly = alice->fetchRecord(name, QStringList{QStringLiteral("updatedAt")});
    // Title and payload were left out by the desired keys, so here their absence means "not
    // fetched", not "not there". The record still has its tag and can be saved.
    ASSERT_TRUE(datesOnly);
    EXPECT_FALSE(datesOnly->payload());
    EXPECT_FALSE(datesOnly->field(QStringLiteral("title")));
    CloudRecord marker = *datesOnly;
    marker.setField(QStringLiteral("deletedAt"), Date(7));
    // The title is not in this copy, yet removing it counts as a change and deletes it on the
    // server. An untouched key, such as the payload, is left alone. The fetch below checks both:
    // "v2" is still there, the title is gone.
    marker.removeField(QStringLiteral("title"));
    ASSERT_TRUE(alice->saveRecord(marker));
    CloudResult<CloudRecord> after = alice->fetchRecord(name);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->payload(), QByteArray("v2"));
    EXPECT_EQ(after->dateField(QStringLiteral("deletedAt")), Date(7));
    EXPECT_FALSE(after->field(QStringLiteral("title")));
    EXPECT_EQ(after->recordType(), QStringLiteral("PinwharfNote"));

    CloudResult<CloudRecord> missing = alice->fetchRecord(QStringLiteral("nothing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, Code::unknownItem);
}

// Checks the separation of accounts twice, first through the client and then with plain SQL under
// bob's role, so that it rests on the database's own rules and not on the client's queries.
TEST_F(CloudDatabaseTest, OneAccountNeverSeesAnothersRecords)
{
    auto alice = open(QStringLiteral("alice"));
    auto bob = open(QStringLiteral("bob"));
    ASSERT_TRUE(alice->saveRecord(documentRecord(QStringLiteral("shared-name"), "alice's")));

    CloudResult<CloudRecord> byName = bob->fetchRecord(QStringLiteral("shared-name"));
    ASSERT_FALSE(byName);
    // A record of another account looks exactly like one that does not exist, so the answer does
    // not reveal that the name is in use.
    EXPECT_EQ(byName.error().code, Code::unknownItem);
    CloudResult<CloudQueryPage> query = bob->queryRecords(QStringLiteral("PinwharfNote"), std::nullopt);
    ASSERT_FALSE(query);
    // A type of which the account sees no record is an unknownItem error, not an empty page.
    // Alice's record of this type makes no difference to bob.
    EXPECT_EQ(query.error().code, Code::unknownItem);

    // The same name in bob's account is bob's own record.
    ASSERT_TRUE(bob->saveRecord(documentRecord(QStringLiteral("shared-name"), "bob's")));
    EXPECT_EQ(bob->fetchRecord(QStringLiteral("shared-name"))->payload(), QByteArray("bob's"));
    EXPECT_EQ(alice->fetchRecord(QStringLiteral("shared-name"))->payload(), QByteArray("alice's"));
    // Two rows share the name, so a name is unique within one owner and not across the table.
    EXPECT_EQ(superuserValue("SELECT count(*) FROM pinwharf.records WHERE record_name = 'shared-name'"), QStringLiteral("2"));

    // Straight SQL as bob reaches no row of alice's, not even to change it.
    EXPECT_EQ(superuserValue("SET ROLE bob; SELECT count(*) FROM pinwharf.records"), QStringLiteral("1"));
    // RETURNING yields a row for each record updated, so the count tells how many bob could
    // change. Zero without an error means that alice's row was not visible to the UPDATE.
    EXPECT_EQ(superuserValue("SET ROLE bob; WITH u AS (UPDATE pinwharf.records SET payload = 'x' "
                             "WHERE owner = 'alice' RETURNING 1) SELECT count(*) FROM u"),
              QStringLiteral("0"));
    EXPECT_EQ(alice->fetchRecord(QStringLiteral("shared-name"))->payload(), QByteArray("alice's"));
}

TEST_F(CloudDatabaseTest, QueriesPageByNameWithTheDesiredKeysOnly)
{
    // With two records to a page, the five notes saved below have to come as pages of 2, 2 and 1.
    auto alice = open(QStringLiteral("alice"), {.queryPageSize = 2});
    // Saved out of order, so the sorted names checked below cannot come from the order of
    // insertion.
    for (const char* name : {"e", "b", "d", "a", "c"}) {
        CloudRecord record = documentRecord(QString::fromLatin1(name), "big payload");
        record.setEncryptedValue(QStringLiteral("secret"), QStringLiteral("s"));
        ASSERT_TRUE(alice->saveRecord(record));
    }
    // A record of another type, which must not turn up among the notes.
    ASSERT_TRUE(alice->saveRecord(documentRecord(QStringLiteral("other"), "x", QStringLiteral("PinwharfPersonalMemory"))));

    QStringList names;
    QList<int> pageSizes;
    CloudResult<CloudQueryPage> page = alice->queryRecords(QStringLiteral("PinwharfNote"), QStringList{QStringLiteral("updatedAt")});
    while (true) {
        // Checks the first page and, as the loop comes round, each page that continueQuery
        // returned, before anything is read from it.
        ASSERT_TRUE(page) << page.error().describe().toStdString();
        pageSizes.append(int(page->records.size()));
        for (const CloudRecord& record : page->records) {
            names.append(record.recordName());
            EXPECT_FALSE(record.payload());
            EXPECT_FALSE(record.field(QStringLiteral("title")));
            EXPECT_EQ(record.dateField(QStringLiteral("updatedAt")), Date(100.25));
            EXPECT_TRUE(record.encryptedValues().isEmpty());
            // The tag comes along although it was not among the desired keys; without it a partly
            // fetched record could not be saved back.
            EXPECT_TRUE(record.changeTag());
        }
        // The last page has no cursor. Here that is the page holding "e", so no empty page follows
        // it.
        if (!page->cursor)
            break;
        // The cursor is all that is passed on. Type and desired keys are not repeated, yet the
        // checks in the loop hold later pages to them as well.
        page = alice->continueQuery(*page->cursor);
    }
    EXPECT_EQ(names, (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(pageSizes, (QList<int>{2, 2, 1}));

    // Without desired keys a query brings fields and payload, never encrypted values.
    CloudResult<CloudQueryPage> whole = alice->queryRecords(QStringLiteral("PinwharfNote"), std::nullopt);
    ASSERT_TRUE(whole);
    // Asking for no particular keys differs from asking for a list of them: the payload, missing
    // above, is present here.
    EXPECT_EQ(whole->records.first().payload(), QByteArray("big payload"));
    EXPECT_TRUE(whole->records.first().encryptedValues().isEmpty());

    CloudResult<CloudQueryPage> unknown = alice->queryRecords(QStringLiteral("PinwharfFeedback"), std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, Code::unknownItem);
    EXPECT_TRUE(unknown.error().message.contains(QStringLiteral("Did not find record type: PinwharfFeedback")));
}

// One stale record is sent among good ones, first without and then with the atomic flag, to show
// what becomes of its neighbours in each case.
TEST_F(CloudDatabaseTest, ModifyReportsEachRecordAndAtomicRollsBackEverything)
{
    auto alice = open(QStringLiteral("alice"));
    CloudResult<CloudRecord> existing = alice->saveRecord(documentRecord(QStringLiteral("b"), "b1"));
    ASSERT_TRUE(existing);
    CloudRecord stale = *existing;
    // The lambda changes and saves a copy, so `existing` and `stale` both keep the tag that
    // belonged to "b1" and the server moves on to "b2".
    ASSERT_TRUE(alice->saveRecord([&] { CloudRecord r = *existing; r.setPayload("b2"); return r; }()));
    stale.setPayload("b3");

    CloudResult<CloudModifyResult> partial =
        alice->modifyRecords({documentRecord(QStringLiteral("a"), "a1"), stale, documentRecord(QStringLiteral("c"), "c1")}, false);
    // The call as a whole has a value even though one record failed. A caller must look at
    // operationError and at the result of each record to learn of it.
    ASSERT_TRUE(partial);
    ASSERT_EQ(partial->perRecord.size(), 3);
    EXPECT_TRUE(partial->perRecord[0].result);
    ASSERT_FALSE(partial->perRecord[1].result);
    EXPECT_EQ(partial->perRecord[1].result.error().code, Code::serverRecordChanged);
    // The refused record stands in the middle, so this shows that a failure does not stop the
    // records after it and that results come in the order of the request.
    EXPECT_TRUE(partial->perRecord[2].result);
    ASSERT_TRUE(partial->operationError);
    EXPECT_EQ(partial->operationError->code, Code::partialFailure);
    EXPECT_EQ(alice->fetchRecord(QStringLiteral("a"))->payload(), QByteArray("a1"));
    EXPECT_EQ(alice->fetchRecord(QStringLiteral("b"))->payload(), QByteArray("b2"));
    EXPECT_EQ(alice->fetchRecord(QStringLiteral("c"))->payload(), QByteArray("c1"));
    // The result of each saved record carries the tag now on the server, so it can serve as the
    // base of the next save.
    EXPECT_EQ(partial->perRecord[0].result->changeTag(), alice->fetchRecord(QStringLiteral("a"))->changeTag());

    CloudResult<CloudModifyResult> atomic =
        alice->modifyRecords({documentRecord(QStringLiteral("d"), "d1"), stale}, true);
    ASSERT_TRUE(atomic);
    ASSERT_EQ(atomic->perRecord.size(), 2);
    // Nothing was wrong with "d" itself: batchRequestFailed says that it was dropped because of
    // another record. The record at fault keeps its own error, so a caller can tell cause from
    // consequence.
    EXPECT_EQ(atomic->perRecord[0].result.error().code, Code::batchRequestFailed);
    EXPECT_EQ(atomic->perRecord[1].result.error().code, Code::serverRecordChanged);
    EXPECT_EQ(atomic->operationError->code, Code::partialFailure);
    // "d" must have left no trace, since the batch was rolled back with it.
    EXPECT_EQ(alice->fetchRecord(QStringLiteral("d")).error().code, Code::unknownItem);

    CloudResult<CloudModifyResult> clean = alice->modifyRecords({documentRecord(QStringLiteral("e"), "e1")}, true);
    ASSERT_TRUE(clean);
    EXPECT_TRUE(clean->perRecord[0].result);
    // operationError is empty when no record failed, in atomic mode too.
    EXPECT_FALSE(clean->operationError);
}

// Breaks the count limit, then the byte limit by a sum, then the byte limit by one record, and
// finally checks that no part of these requests was written.
TEST_F(CloudDatabaseTest, RequestsOverTheLimitsWriteNothing)
{
    auto alice = open(QStringLiteral("alice"), {.maxRecordsPerModify = 2, .maxBytesPerModify = 1000});
    CloudResult<CloudModifyResult> tooMany = alice->modifyRecords(
        {documentRecord(QStringLiteral("a"), "1"), documentRecord(QStringLiteral("b"), "2"), documentRecord(QStringLiteral("c"), "3")},
        false);
    ASSERT_FALSE(tooMany);
    // Three records against a limit of two, with one-byte payloads, so it is the count that trips.
    // The whole call fails, unlike a conflict, which is reported per record.
    EXPECT_EQ(tooMany.error().code, Code::limitExceeded);
    CloudResult<CloudModifyResult> tooBig = alice->modifyRecords(
        {documentRecord(QStringLiteral("a"), QByteArray(600, 'x')), documentRecord(QStringLiteral("b"), QByteArray(600, 'y'))}, false);
    ASSERT_FALSE(tooBig);
    // Each payload of 600 bytes is under the limit of 1000; the sum of 1200 is not. The limit
    // therefore covers the request as a whole.
    EXPECT_EQ(tooBig.error().code, Code::limitExceeded);
    CloudResult<CloudRecord> aloneTooBig = alice->saveRecord(documentRecord(QStringLiteral("c"), QByteArray(1200, 'z')));
    ASSERT_FALSE(aloneTooBig);
    // A single save is held to the same byte limit as a batch.
    EXPECT_EQ(aloneTooBig.error().code, Code::limitExceeded);
    EXPECT_EQ(superuserValue("SELECT count(*) FROM pinwharf.records"), QStringLiteral("0"));
    // One of the records refused above as part of a pair goes through alone, so the earlier
    // refusal was about the request and not about the record.
    EXPECT_TRUE(alice->modifyRecords({documentRecord(QStringLiteral("a"), QByteArray(600, 'x'))}, false));
}

// Separates three kinds of answer: a value when the server knows the account, a status for
// accounts it turns away, and an error when there is no server to ask.
TEST_F(CloudDatabaseTest, AccountsAndALostConnection)
{
    auto alice = open(QStringLiteral("alice"));
    auto aliceElsewhere = open(QStringLiteral("alice"));
    auto bob = open(QStringLiteral("bob"));
    CloudResult<QString> first = alice->userRecordName();
    ASSERT_TRUE(first) << first.error().describe().toStdString();
    EXPECT_EQ(first->size(), 36);
    EXPECT_EQ(okValue(alice->userRecordName()), *first);
    // A second client of the same role gets the same name, so the name belongs to the account and
    // not to a connection.
    EXPECT_EQ(okValue(aliceElsewhere->userRecordName()), *first);
    ASSERT_TRUE(bob->userRecordName());
    EXPECT_NE(*bob->userRecordName(), *first);

    EXPECT_EQ(okValue(alice->accountStatus()), CloudAccountStatus::available);
    // A refused login is a successful answer to the status question, with noAccount as its value.
    // The unreachable server at the end of this test gives an error instead.
    EXPECT_EQ(okValue(open(QStringLiteral("carol"))->accountStatus()), CloudAccountStatus::noAccount);
    EXPECT_EQ(open(QStringLiteral("nobody-here"))->accountStatus(), CloudAccountStatus::noAccount);
    EXPECT_EQ(okValue(open(QStringLiteral("dave"))->accountStatus()), CloudAccountStatus::restricted);
    CloudResult<QString> restricted = open(QStringLiteral("dave"))->userRecordName();
    ASSERT_FALSE(restricted);
    // For a restricted account the status call succeeds, while a call that needs the account
    // itself fails with permissionFailure.
    EXPECT_EQ(restricted.error().code, Code::permissionFailure);

    // A lost connection fails the call in flight and is reopened by the next one.
    alice->breakConnection();
    CloudResult<CloudRecord> lost = alice->fetchRecord(QStringLiteral("x"));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().code, Code::networkFailure);
    // unknownItem can come from the server alone, so getting it proves that this call opened a new
    // connection.
    EXPECT_EQ(alice->fetchRecord(QStringLiteral("x")).error().code, Code::unknownItem);

    // Nothing listens on the port: a network failure, not an answer about the account.
    auto refused = std::make_shared<PostgresCloudDatabase>(
        *PostgresCloudDatabase::prepareConnection(QStringLiteral("host=127.0.0.1 port=1 dbname=x user=alice")));
    CloudResult<CloudAccountStatus> status = refused->accountStatus();
    ASSERT_FALSE(status);
    // An error here, not noAccount: otherwise a network that is down would look like a signed-out
    // user.
    EXPECT_EQ(status.error().code, Code::networkFailure);
}

// A cluster made on a Chinese desktop writes its messages in Chinese ("致命错误:  28P01: …"): its refusals must
// read as refusals, not as a network that is down.
TEST_F(CloudDatabaseTest, RefusedLoginsReadTheSameWhateverTheServersLanguage)
{
    for (const QByteArray& language : {QByteArray("C"), QByteArray("zh_CN.UTF-8")}) {
        SCOPED_TRACE(language.constData());
        // setMessageLanguage returns the setting it replaced. It is put back at the end of each
        // pass, so later tests find the server as it was.
        const QByteArray before = PgTestServer::setMessageLanguage(language);
        // A wrong password, and a role the server does not have.
        for (const QString& role : {QStringLiteral("carol"), QStringLiteral("nobody-here")}) {
            SCOPED_TRACE(role.toStdString());
            // Asked anew, not answered with this process's last refusal.
            PostgresCloudDatabase::beginSyncPass();
            // The wrong password and the missing role must give the same answer, as PostgreSQL
            // reports 28P01 for both. That code is the same in every language, unlike the message
            // text.
            EXPECT_EQ(open(role)->accountStatus(), CloudAccountStatus::noAccount);
            const CloudResult<QString> name = open(role)->userRecordName();
            ASSERT_FALSE(name);
            EXPECT_EQ(name.error().code, Code::notAuthenticated);
            EXPECT_EQ(name.error().sqlState, QStringLiteral("28P01"));
        }
        if (language != "C") {
            // Connects with plain libpq to see the raw message. Without this check a server that
            // had stayed with English would pass the second round without testing anything new.
            // PQconnectdb returns an object for a failed login too, and PQfinish has to free it.
            PGconn* refused = PQconnectdb(PgTestServer::connection(m_database, QStringLiteral("carol")).toUtf8().constData());
            EXPECT_TRUE(QString::fromUtf8(PQerrorMessage(refused)).contains(QStringLiteral("致命错误"))) << "not a Chinese server";
            PQfinish(refused);
        }
        PgTestServer::setMessageLanguage(before);
    }
}

TEST_F(CloudDatabaseTest, PublicSideTakesNewRecordsOnly)
{
    auto alice = open(QStringLiteral("alice"));
    CloudRecord feedback = CloudRecord::make(QStringLiteral("PinwharfFeedback"), QStringLiteral("feedback-1"));
    feedback.setField(QStringLiteral("message"), QStringLiteral("你好"));
    ASSERT_TRUE(alice->savePublicRecord(feedback));
    ASSERT_TRUE(alice->savePublicRecord(feedback)); // delivered twice after a lost answer: still one
    // Count and message are read in one string. The second save reported success, yet there is
    // still one row, with its text intact. The message goes through min() because it stands beside
    // count().
    EXPECT_EQ(superuserValue("SELECT count(*)::text || ' ' || min(fields->'message'->>'text') FROM pinwharf.feedback"),
              QStringLiteral("1 你好"));
    // The four answers are joined in the order SELECT, UPDATE, DELETE, INSERT, so the expected
    // text means that alice may add feedback but not read, change or delete it. DELETE is asked
    // for the table because PostgreSQL has no such right on single columns.
    EXPECT_EQ(superuserValue("SELECT has_any_column_privilege('alice', 'pinwharf.feedback', 'SELECT')::text || "
                             "has_any_column_privilege('alice', 'pinwharf.feedback', 'UPDATE')::text || "
                             "has_table_privilege('alice', 'pinwharf.feedback', 'DELETE')::text || "
                             "has_any_column_privilege('alice', 'pinwharf.feedback', 'INSERT')::text"),
              QStringLiteral("falsefalsefalsetrue"));
}

// One setting and what prepareConnection must make of it: either a problem or, when `problem` is
// empty, an accepted connection with the given sslmode.
struct ConnectionCase {
    const char* text;
    std::optional<PostgresCloudDatabase::ConnectionProblem> problem;
    /// The sslmode passed to libpq; empty when none.
    const char* sslMode;
};

// Needs no database, since it looks at the prepared parameters without connecting; hence a plain
// TEST without the fixture.
TEST(CloudConnectionSettingTest, RemoteServersNeedAVerifiedTlsConnection)
{
    using P = PostgresCloudDatabase::ConnectionProblem;
    // A remote host without an sslmode gets verify-full, an explicit verify-ca is kept, and weaker
    // modes are refused. One remote name in a list makes the whole list remote, and a remote
    // hostaddr counts even beside host=localhost, because libpq connects to hostaddr. Socket paths
    // and loopback addresses keep the mode they name, or get none.
    const ConnectionCase cases[] = {
        {"", P::notConfigured, ""},
        {"   ", P::notConfigured, ""},
        {"host=db.example.com dbname=notes", std::nullopt, "verify-full"},
        {"postgresql://db.example.com/notes", std::nullopt, "verify-full"},
        {"host=db.example.com sslmode=verify-ca", std::nullopt, "verify-ca"},
        {"host=db.example.com sslmode=disable", P::unverifiedRemote, ""},
        {"host=db.example.com sslmode=require", P::unverifiedRemote, ""},
        {"postgresql://192.0.2.1/notes?sslmode=prefer", P::unverifiedRemote, ""},
        {"host=localhost,db.example.com sslmode=allow", P::unverifiedRemote, ""},
        {"host=localhost hostaddr=192.0.2.1 sslmode=disable", P::unverifiedRemote, ""},
        {"host=/run/postgresql sslmode=disable", std::nullopt, "disable"},
        {"host=127.0.0.1 sslmode=disable", std::nullopt, "disable"},
        {"postgresql://[::1]:5432/notes", std::nullopt, ""},
        {"host=localhost", std::nullopt, ""},
        {"host='unterminated", P::invalid, ""},
    };
    for (const ConnectionCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto prepared = PostgresCloudDatabase::prepareConnection(QString::fromUtf8(c.text));
        // Refused settings end here, as they have no parameters to look at.
        if (c.problem) {
            ASSERT_FALSE(prepared);
            EXPECT_EQ(prepared.error(), *c.problem);
            continue;
        }
        ASSERT_TRUE(prepared);
        QByteArray sslMode;
        QByteArray options;
        // `sslMode` stays empty when the key is missing, which is what "" in the table stands for.
        for (const auto& [key, value] : prepared->parameters) {
            if (key == "sslmode")
                sslMode = value;
            if (key == "options")
                options = value;
        }
        EXPECT_EQ(sslMode, QByteArray(c.sslMode));
        // Each accepted setting, local or remote, also carries a limit of 60000 milliseconds, one
        // minute, on a single statement.
        EXPECT_TRUE(options.contains("statement_timeout=60000"));
    }
}

/// The SQLSTATE of `sql` run as `role` through its own connection; empty when it succeeds.
QString sqlStateAs(const QString& database, const QString& role, const QByteArray& sql)
{
    // Logs in as the role itself, past the app's client, so the test can send statements that the
    // client would not produce.
    PGconn* conn = PQconnectdb(PgTestServer::connection(database, role).toUtf8().constData());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* result = PQexec(conn, sql.constData());
    const ExecStatusType status = PQresultStatus(result);
    QString state;
    // Both states mean success: the first for commands that return no rows, the second for those
    // that do.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        state = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    // The error field belongs to `result`, so its text had to be copied into `state` before this
    // call frees it.
    PQclear(result);
    PQfinish(conn);
    return state;
}

// Reads the script from the source tree at run time, so the test works with the script as it
// stands there. PINWHARF_SOURCE_DIR has to be set, or the path starts at the root directory.
QByteArray cloudSchemaScript()
{
    QFile file(qEnvironmentVariable("PINWHARF_SOURCE_DIR") + QStringLiteral("/scripts/cloud-schema.sql"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Checks who decides the sender, the dates and the change tag of a row. The app leaves them out,
// hand-written SQL that names them is refused, and running the schema script again restores this
// on a database that had granted more.
TEST_F(CloudDatabaseTest, ClientsNameOnlyTheContentOfTheRowsTheyAdd)
{
    // The app's own writes name no writer: the server names it.
    auto alice = open(QStringLiteral("alice"));
    CloudResult<CloudRecord> saved = alice->saveRecord(documentRecord(QStringLiteral("mine"), "x"));
    ASSERT_TRUE(saved) << saved.error().describe().toStdString();
    EXPECT_EQ(saved->creator(), QStringLiteral("alice"));
    CloudRecord feedback = CloudRecord::make(QStringLiteral("PinwharfFeedback"), QStringLiteral("feedback-1"));
    ASSERT_TRUE(alice->savePublicRecord(feedback));
    EXPECT_EQ(superuserValue("SELECT creator FROM pinwharf.feedback"), QStringLiteral("alice"));

    // A client writing its own SQL cannot claim another sender, date or change tag.
    const char* forged[] = {
        "INSERT INTO pinwharf.feedback (record_name, record_type, creator) VALUES ('f2', 'PinwharfFeedback', 'bob')",
        "INSERT INTO pinwharf.feedback (record_name, record_type, created_at) "
        "VALUES ('f3', 'PinwharfFeedback', now() - interval '1 year')",
        "INSERT INTO pinwharf.records (record_name, record_type, creator, modified_at) "
        "VALUES ('r2', 'PinwharfNote', 'bob', 0)",
        "INSERT INTO pinwharf.records (record_name, record_type, change_tag, modified_at) "
        "VALUES ('r3', 'PinwharfNote', 1, 0)",
    };
    for (const char* sql : forged) {
        SCOPED_TRACE(sql);
        // 42501 is PostgreSQL's code for insufficient privilege. The refusal thus comes from the
        // missing right on a column and not from a constraint or a mistake in the statement.
        EXPECT_EQ(sqlStateAs(m_database, QStringLiteral("alice"), sql), QStringLiteral("42501"));
    }

    // A database set up by an older script, with INSERT on the whole tables: running the script again (twice)
    // takes that back.
    PgTestServer::exec(m_database, "GRANT INSERT ON pinwharf.feedback, pinwharf.records TO pinwharf_client");
    // Gives one "column=right" entry per line of the list, sorted by table and then column. The
    // table is not printed, so of the two "creator" entries the first is for feedback and the
    // second for records.
    const QByteArray privileges =
        "SELECT string_agg(c || '=' || has_column_privilege('alice', t, c, 'INSERT')::text, ' ' ORDER BY t, c) "
        "FROM (VALUES ('pinwharf.feedback', 'created_at'), ('pinwharf.feedback', 'creator'), "
        "('pinwharf.feedback', 'fields'), ('pinwharf.records', 'change_tag'), ('pinwharf.records', 'creator'), "
        "('pinwharf.records', 'owner'), ('pinwharf.records', 'payload')) AS p (t, c)";
    // Confirms that the broad grant took effect; otherwise the check after the script could pass
    // without the script having removed anything.
    EXPECT_EQ(superuserValue(privileges), QStringLiteral("created_at=true creator=true fields=true "
                                                         "change_tag=true creator=true owner=true payload=true"));
    // The first run takes the grant back; the second shows that the script also works on a
    // database it has already brought up to date.
    PgTestServer::exec(m_database, cloudSchemaScript());
    PgTestServer::exec(m_database, cloudSchemaScript());
    // Content columns such as fields and payload keep the INSERT right; owner, creator, date and
    // tag lose it.
    EXPECT_EQ(superuserValue(privileges), QStringLiteral("created_at=false creator=false fields=true "
                                                         "change_tag=false creator=false owner=false payload=true"));
    // The app's own save still works through the client opened before the grant changed, so it
    // needs no more than the remaining column rights.
    EXPECT_TRUE(alice->saveRecord(documentRecord(QStringLiteral("after"), "y")));
}

/// Stands for another computer at one of this machine's own addresses: listens there and hands every connection
/// on to the test cluster over loopback, counting the bytes clients send.
class Relay {
public:
    // Listens on a free port of the given address and starts the forwarding thread. The thread
    // comes last because it uses the listener and the pipe without a lock, so both must be ready
    // before it runs.
    explicit Relay(const QHostAddress& address)
    {
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            // Qt returns the IPv4 address as a number in host order, so it is converted; the IPv6
            // bytes below are already in network order and are copied as they are.
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
            length = sizeof(sockaddr_in6);
        }
        m_listener = ::socket(storage.ss_family, SOCK_STREAM, 0);
        // The storage was zeroed, so the port is 0 and the kernel picks a free one. getsockname
        // below reads it back for port().
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&storage), length), 0);
        EXPECT_EQ(::listen(m_listener, 8), 0);
        EXPECT_EQ(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&storage), &length), 0);
        m_port = ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                                    : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
        EXPECT_EQ(::pipe(m_stop), 0);
        m_thread = std::thread([this] { run(); });
    }
    // The thread waits in poll without a timeout, so a byte through the pipe wakes it. The
    // descriptors are closed after the join, since until then the thread may still be using them.
    ~Relay()
    {
        [[maybe_unused]] ssize_t woken = ::write(m_stop[1], "x", 1);
        m_thread.join();
        ::close(m_listener);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] qint64 bytesFromClients() const { return m_bytes.load(); }

private:
    // Goes to loopback, so the cluster sees a local client whatever address the relay listens on.
    // Returns -1 when the cluster does not answer, and run() then drops the client as well.
    int connectToCluster() const
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(m_clusterPort);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    /// Passes on what `from` has; false once it is closed.
    bool forward(int from, int to, bool fromClient)
    {
        char buffer[16384];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        // Zero means that the other side closed the connection, a negative value an error; both
        // end the pair.
        if (n <= 0)
            return false;
        // Counted as soon as the bytes are read, before they are passed on, so data counts even if
        // the cluster side fails.
        if (fromClient)
            m_bytes += n;
        // send may take fewer bytes than offered, so the rest is sent until the whole buffer is
        // out.
        for (ssize_t sent = 0; sent < n;) {
            // MSG_NOSIGNAL turns a write to a closed socket into an error return; without it
            // SIGPIPE could end the whole test process.
            const ssize_t written = ::send(to, buffer + sent, std::size_t(n - sent), MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            sent += written;
        }
        return true;
    }
    // One thread serves all connections: it waits for any descriptor, moves data between the ends
    // of each pair, then takes a new client. When one end closes, both are closed.
    void run()
    {
        std::vector<std::pair<int, int>> pairs;
        for (;;) {
            // The list is rebuilt on each round in a fixed order: the stop pipe at 0, the listener
            // at 1, then client and server of pair i at 2 + 2i and 3 + 2i. With two pairs, the
            // second one sits at 4 and 5.
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const auto& [client, server] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
            // A negative result, such as from a signal, leaves the entries without meaning, so the
            // round starts again.
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            std::vector<std::pair<int, int>> open;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const auto [client, server] = pairs[i];
                bool alive = true;
                // Any event counts, not just POLLIN: after a hang-up or an error the read in
                // forward returns at once and ends the pair.
                if (fds[2 + 2 * i].revents)
                    alive = forward(client, server, true);
                // Skipped when the first direction has already failed, as the pair is about to be
                // closed.
                if (alive && fds[3 + 2 * i].revents)
                    alive = forward(server, client, false);
                if (alive) {
                    open.push_back(pairs[i]);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            pairs = std::move(open);
            // New clients are taken after the existing pairs have been handled. Adding one earlier
            // would give `pairs` an entry without a matching place in `fds`.
            if (fds[1].revents & POLLIN) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                const int server = connectToCluster();
                // Both ends are needed. If one is missing the other is closed, and close on -1
                // merely returns an error.
                if (client >= 0 && server >= 0) {
                    pairs.emplace_back(client, server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
        }
        // Connections still open when the stop byte arrives belong to this thread, so it closes
        // them before it ends.
        for (const auto& [client, server] : pairs) {
            ::close(client);
            ::close(server);
        }
    }

    // Read once: a test may point PGPORT elsewhere meanwhile.
    const quint16 m_clusterPort = quint16(qEnvironmentVariableIntValue("PGPORT"));
    int m_listener = -1;
    int m_port = 0;
    // The read end is at 0 and is polled by the thread; the destructor writes to the end at 1.
    int m_stop[2] = {-1, -1};
    // Atomic because the thread adds to it while the test reads it.
    std::atomic<qint64> m_bytes = 0;
    std::thread m_thread;
};

/// Sets environment variables for its lifetime.
class EnvironmentOverride {
public:
    // Keeps the pointer to the name and not a copy, so the name must outlive this object; the
    // callers pass string literals.
    void set(const char* name, const QByteArray& value)
    {
        // qgetenv returns an empty value for an unset variable as well, so the optional records
        // whether it was set at all.
        m_saved.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        // Goes backwards so that a name set twice ends with its first state. If X was unset, then
        // set to "a" and to "b", the saved values are none and "a"; restoring "a" first and none
        // second leaves X unset.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

/// `setting` as `prepareConnection` makes it, or, `asGiven`, handed to libpq as it is, past the setting's own check.
std::optional<PostgresCloudDatabase::Connection> routeConnection(const QByteArray& setting, bool asGiven)
{
    if (!asGiven) {
        auto prepared = PostgresCloudDatabase::prepareConnection(QString::fromUtf8(setting));
        return prepared ? std::optional(*prepared) : std::nullopt;
    }
    PostgresCloudDatabase::Connection connection;
    // Splits at single spaces and at the first equals sign, so "host=localhost" gives the key
    // "host" and the value "localhost". Quoted values, or values with spaces, would come apart
    // here, and nothing that prepareConnection adds is present.
    for (const QByteArray& pair : setting.split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        connection.parameters.append({pair.left(equals), pair.mid(equals + 1)});
    }
    return connection;
}

/// The first address of this machine that is not a loopback or link-local one.
std::optional<QHostAddress> ownOutsideAddress()
{
    // Considers IPv4 alone. A machine without such an address yields nothing, and the test that
    // asks is skipped.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (!address.isLoopback() && !address.isLinkLocal() && address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    return std::nullopt;
}

// Sends the client to a host that is reachable but counts as remote, by routes the setting's text
// may not show, and checks that it neither connects nor sends a byte.
TEST_F(CloudDatabaseTest, EveryRouteToARemoteServerNeedsAVerifiedTlsConnection)
{
    const std::optional<QHostAddress> outside = ownOutsideAddress();
    if (!outside)
        GTEST_SKIP() << "this machine has no address other than loopback";
    // Made before any variable is overridden: the relay takes the cluster's port from PGPORT,
    // which one of the routes below points at the relay itself.
    Relay relay(*outside);
    const QByteArray ip = outside->toString().toUtf8();
    const QByteArray port = QByteArray::number(relay.port());
    const QByteArray account = "dbname=" + m_database.toUtf8() + " user=alice";
    QTemporaryDir folder;
    const QString serviceFile = folder.filePath(QStringLiteral("pg_service.conf"));
    {
        // The inner block closes the file and so writes it out before libpq reads it.
        QFile file(serviceFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray service = "[elsewhere]\nhost=" + ip + "\nport=" + port + "\n";
        file.write(service);
    }

    // The relay really leads to the cluster: a plain connection through it works, and is not one to use.
    {
        const QByteArray direct = "host=" + ip + " port=" + port + " sslmode=disable " + account;
        PGconn* plain = PQconnectdb(direct.constData());
        ASSERT_EQ(PQstatus(plain), CONNECTION_OK) << PQerrorMessage(plain);
        // The same cluster and the same account are judged by the way taken: unencrypted through
        // an outside address is rejected here, while the local connection below is accepted.
        EXPECT_FALSE(PostgresCloudDatabase::isTrustedConnection(plain));
        PQfinish(plain);
        PGconn* local = PQconnectdb(PgTestServer::connection(m_database, QStringLiteral("alice")).toUtf8().constData());
        ASSERT_EQ(PQstatus(local), CONNECTION_OK) << PQerrorMessage(local);
        EXPECT_TRUE(PostgresCloudDatabase::isTrustedConnection(local));
        PQfinish(local);
    }

    struct Route {
        const char* name;
        QByteArray setting;
        std::vector<std::pair<const char*, QByteArray>> environment;
        /// Handed to libpq as they are, past the setting's own check.
        bool asGiven = false;
    };
    // The first two routes take the host from a service file and the third takes it from
    // PGHOSTADDR. The last one names localhost but gives another address to connect to; it skips
    // the setting's check so that the check made on connecting is what gets tested.
    const std::vector<Route> routes = {
        {"a service named in the setting", "service=elsewhere " + account, {{"PGSERVICEFILE", serviceFile.toUtf8()}}},
        {"PGSERVICE", account, {{"PGSERVICEFILE", serviceFile.toUtf8()}, {"PGSERVICE", "elsewhere"}}},
        {"PGHOSTADDR", account, {{"PGHOSTADDR", ip}, {"PGPORT", port}}},
        {"hostaddr under a loopback host name", "host=localhost hostaddr=" + ip + " port=" + port + " " + account,
         {},
         true},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // Lives for one pass of the loop, so a route's variables are gone before the next. They
        // are set before the connection is prepared and opened, as both may read them.
        EnvironmentOverride environment;
        for (const auto& [name, value] : route.environment)
            environment.set(name, value);
        const std::optional<PostgresCloudDatabase::Connection> prepared = routeConnection(route.setting, route.asGiven);
        ASSERT_TRUE(prepared);
        const PostgresCloudDatabase::Connection& connection = *prepared;
        // The plain connection above has already sent bytes through the relay, so the difference
        // is what counts, not the total.
        const qint64 sentBefore = relay.bytesFromClients();
        PostgresCloudDatabase database(connection);
        CloudResult<QString> refused = database.userRecordName();
        // Not a fatal check, so the byte count below is still compared if the call succeeds by
        // mistake; the error is then not read, because there is none.
        EXPECT_FALSE(refused) << "connected";
        if (!refused) {
            EXPECT_TRUE(refused.error().unverifiedServer);
        }
        EXPECT_FALSE(database.isConnected());
        EXPECT_EQ(relay.bytesFromClients(), sentBefore) << "nothing may reach the server";
    }
}

// Wherever libpq takes a remote host from, a mode that does not verify it is refused before any socket is opened:
// nothing reaches that host, not even the start of a TCP handshake. Modes that verify, and this machine, still
// connect.
TEST_F(CloudDatabaseTest, NothingReachesARemoteHostTheTlsRuleRefuses)
{
    const QByteArray remote = "192.0.2.10"; // a documentation address: nobody's
    const QByteArray account = "dbname=" + m_database.toUtf8() + " user=alice";
    QTemporaryDir folder;
    const QString serviceFile = folder.filePath(QStringLiteral("pg_service.conf"));
    {
        QFile file(serviceFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The two services name the same host and differ in the sslmode, so the different outcomes
        // below come from the mode alone.
        file.write("[remote]\nhost=" + remote + "\n[verified]\nhost=" + remote + "\nsslmode=verify-full\n");
    }
    // What one source must lead to: an error before any attempt, an attempt that fails because the
    // host cannot be reached, or a working connection.
    enum class Outcome { refused, triesTheHost, connects };
    struct Source {
        const char* name;
        QByteArray setting;
        std::vector<std::pair<const char*, QByteArray>> environment;
        /// Handed to libpq as it is, past the setting's own check (which reads PGHOST itself).
        bool asGiven;
        Outcome outcome;
    };
    // The first four sources name the remote host without a mode that verifies it. The last two
    // are the counterparts, which keep the rule from passing the test by refusing everything.
    const std::vector<Source> sources = {
        {"a service named in the setting", "service=remote " + account, {{"PGSERVICEFILE", serviceFile.toUtf8()}},
         false, Outcome::refused},
        {"PGSERVICE", account, {{"PGSERVICEFILE", serviceFile.toUtf8()}, {"PGSERVICE", "remote"}}, false,
         Outcome::refused},
        {"PGHOST", account, {{"PGHOST", remote}, {"PGSSLMODE", "prefer"}}, true, Outcome::refused},
        {"PGHOSTADDR", account, {{"PGHOSTADDR", remote}}, false, Outcome::refused},
        {"a service that verifies the server", "service=verified " + account,
         {{"PGSERVICEFILE", serviceFile.toUtf8()}}, false, Outcome::triesTheHost},
        {"the server on this machine", PgTestServer::connection(m_database, QStringLiteral("alice")).toUtf8(), {},
         false, Outcome::connects},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        EnvironmentOverride environment;
        for (const auto& [name, value] : source.environment)
            environment.set(name, value);
        const std::optional<PostgresCloudDatabase::Connection> connection =
            routeConnection(source.setting, source.asGiven);
        ASSERT_TRUE(connection);
        // Placed before the client is made, so an attempt from its constructor would be counted as
        // well as one from the call. A new one in each pass starts the count afresh.
        const test::NoRouteOffThisMachine noRoute;
        PostgresCloudDatabase database(*connection);
        const CloudResult<QString> answer = database.userRecordName();
        switch (source.outcome) {
        case Outcome::refused:
            ASSERT_FALSE(answer);
            // This flag tells a refusal by the TLS rule from an ordinary network failure, which
            // also leaves the call without a value.
            EXPECT_TRUE(answer.error().unverifiedServer);
            EXPECT_EQ(noRoute.attempts(), 0) << "a connection to the remote host was begun";
            break;
        case Outcome::triesTheHost:
            ASSERT_FALSE(answer);
            EXPECT_FALSE(answer.error().unverifiedServer);
            // The rule lets this source through, so the failure is the missing route. The single
            // attempt also shows that the counter notices connections, which gives the zero in the
            // refused cases its meaning.
            EXPECT_EQ(noRoute.attempts(), 1);
            break;
        case Outcome::connects:
            EXPECT_TRUE(answer) << answer.error().describe().toStdString();
            // The connection succeeded, so the count of zero shows that reaching the local server
            // is not taken for an attempt to leave the machine.
            EXPECT_EQ(noRoute.attempts(), 0);
            break;
        }
    }
}

} // namespace
} // namespace pinwharf
