/*
 * Runs the derived content pass over thirty stored notes against a local chat server and follows
 * the result into the relationship store, its saved file and the related-notes lookup. The
 * server's handler reads the note ids out of the prompts and answers with profiles and links built
 * from them, so the links that come back refer to real notes. The notes file is written before the
 * store opens, and the relationship store must report itself loaded before the pass starts.
 * Expected totals depend on how the pass splits the notes into requests.
 */
#include "ai/AITestSupport.h"
#include "ai/operations/RelationshipOperations.h"
#include "app/DerivedContentPass.h"
#include "app/services/RelationshipEngineStoreAccess.h"
#include "platform/UserDefaults.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/NoteStoreFixture.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

namespace pinwharf::test {
namespace {

// Collects ids in the order they stand in the text, keeping repeats. Only upper-case hex digits
// match, so a lower-case id would be missed.
QList<QString> uuidsIn(QStringView text)
{
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    QList<QString> ids;
    for (auto it = uuid.globalMatch(text); it.hasNext();)
        ids.append(it.next().captured());
    return ids;
}

// Builds one link in the JSON shape the answers use; only the two ids and the strength vary, and
// the shared topic is what the test looks for at the end.
QJsonObject gardenLink(const QString& a, const QString& b, double strength)
{
    return {{u"firstNoteID"_qs, a}, {u"secondNoteID"_qs, b}, {u"topic"_qs, u"花园"_qs}, {u"strength"_qs, strength},
            {u"judgment"_qs, u"同一个花园计划"_qs}, {u"explanation"_qs, u"两条都在规划花园"_qs}};
}

/// The loopback chat service answers like a model: a profile per note and links between neighbours; each
/// comparison links the first new note with the first existing one.
QHttpServerResponse answerRelationshipPrompt(const RecordedRequest& request)
{
    const QJsonArray messages = request.json().value(u"messages").toArray();
    const QString system = messages.at(0).toObject().value(u"content").toString();
    const QString user = messages.at(1).toObject().value(u"content").toString();
    QJsonObject answer;
    // The system prompt tells the two kinds of request apart: this one is an analysis, and
    // whatever else arrives is taken as a comparison.
    if (system.startsWith(relationshipAnalysisSystemPrompt())) {
        const QList<QString> ids = uuidsIn(user);
        QJsonArray profiles;
        QJsonArray links;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            profiles.append(QJsonObject{{u"noteID"_qs, ids[i]}, {u"summary"_qs, u"花园笔记"_qs},
                                        {u"topics"_qs, QJsonArray{u"花园"_qs}}});
            // Links each id to the one before it, so a batch of 12 ids gives 12 profiles and 11
            // links, and a single id gives none.
            if (i > 0)
                links.append(gardenLink(ids[i - 1], ids[i], 0.9));
        }
        answer = {{u"profiles"_qs, profiles}, {u"relationships"_qs, links}};
    } else {
        // New notes stand before this marker and already profiled ones after it. The marker must
        // be present and both sides must hold an id, because first() needs a valid position and a
        // non-empty list.
        const qsizetype split = user.indexOf(u"<existing_profiles>");
        const QList<QString> fresh = uuidsIn(QStringView(user).first(split));
        const QList<QString> existing = uuidsIn(QStringView(user).mid(split));
        answer = {{u"relationships"_qs, QJsonArray{gardenLink(fresh.first(), existing.first(), 0.7)}}};
    }
    return LoopbackServer::chatAnswer(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
}

class RelationshipGenerationEndToEnd : public NoteStoreFixture {};

TEST_F(RelationshipGenerationEndToEnd, ThirtyNotesAreProfiledLinkedSavedAndShownAsRelated)
{
    LoopbackServer server;
    server.setHandler(answerRelationshipPrompt);
    QList<NoteRecord> notes;
    for (int n = 1; n <= 30; ++n) {
        NoteRecord note = makeNote(u"花园 %1"_qs.arg(n), 700000000 + n);
        // Fixed ids let the test ask for one note by its number later.
        note.id = numberedID(n);
        note.richTextData = richTextData(AttributedText(u"种番茄和罗勒 %1"_qs.arg(n)));
        notes.append(note);
    }
    writeNotesFile(notes);
    open();
    advance(0.2); // the review snapshot's rebuild

    // Declared before the relationship store, so the folder is removed only after the store that
    // saves into it has been destroyed.
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(u"defaults.json"_qs));
    NoteRelationshipStore::Environment environment;
    environment.clock = &clock;
    environment.dataFolder = folder.path();
    environment.defaults = &defaults;
    NoteRelationshipStore relationships(std::move(environment));
    ASSERT_TRUE(waitUntil([&] { return relationships.isLoaded(); }));
    const std::shared_ptr<RelationshipEngineAccess> access = makeRelationshipEngineAccess(relationships);
    NoteEmbeddingStore embeddings;
    // Hands out operations that talk to the loopback server and ignores its flag. The coroutine
    // reaches the server through the closure's capture, so both the closure and the server must
    // outlive it.
    const AIOperationsFactory factory = [&server](bool) -> QCoro::Task<AIResult<AIOperations>> {
        OpenAICompatibleAIService service;
        service.endpoint = server.url(u"/v1/chat/completions"_qs);
        service.model = u"loopback-model"_qs;
        service.apiKey = u"sk-loopback"_qs;
        co_return AIOperations::forService(service);
    };

    DerivedContentPass pass{*store, embeddings, *access, factory};
    // The flag is shared, so it stays valid for the waiting coroutine even if the test gives up
    // first.
    auto done = std::make_shared<bool>(false);
    // The task and the flag are passed as parameters, which live in the coroutine frame. Captures
    // would die with this temporary lambda at the end of the statement, while the coroutine may
    // still be suspended.
    [](QCoro::Task<void> task, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(task);
        *flag = true;
    }(pass.run(false), done);
    ASSERT_TRUE(waitUntil([&] { return *done; }, 30000)) << server.requests().size() << " requests";

    // Three analyses (12, 12, 6) and two comparisons with the notes profiled before.
    EXPECT_EQ(server.requests().size(), 5);
    EXPECT_EQ(relationships.status(), NoteRelationshipGenerationStatus::ready());
    // The empty job waits its turn behind writes already queued, so the file read next holds the
    // finished result.
    relationships.persistenceQueue().sync([] {});
    const auto saved = NoteRelationshipArchive::fromDocument(*readWholeFile(relationships.fileURL()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->profiles.size(), 30);
    EXPECT_EQ(saved->processedMilestone, 1);
    // The chains give 11 + 11 + 5 = 27 links for batches of 12, 12 and 6, and the two comparisons
    // add one each, which makes 29.
    EXPECT_GE(saved->relationships.size(), 29);
    // Note 2 has neighbours in the list, so the chain links must turn up in its matches.
    const QList<NoteRelationshipMatch> related = relationships.findMatches(numberedID(2), store->notes(), 5);
    ASSERT_FALSE(related.isEmpty());
    EXPECT_EQ(related.first().relationship.topic, u"花园"_qs);
}

} // namespace
} // namespace pinwharf::test
