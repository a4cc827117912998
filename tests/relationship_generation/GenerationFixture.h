/*
 * Lets a test drive relationship generation from start to end with a scripted AI in place of a
 * model. A test may write a starting archive, opens the store with startStore, scripts the gate
 * and calls refresh; the store's prompts go through ops to the gate, which reads the note ids back
 * out of the prompt text and builds its JSON answer from them. The gate also records what it was
 * asked, and tests assert on those lists. finishTask bridges coroutines to plain test code by
 * waiting until a task ends or the time is up.
 */
#pragma once

#include "ai/operations/RelationshipOperations.h"
#include "platform/Timing.h"
#include "relationship_store/RelationshipStoreFixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <functional>

namespace pinwharf::test {

// An empty result means the task delivered no value within maxMs. When T is itself an optional the
// result has two levels: the outer one says that the task ended, the inner one is its answer.
template <class T>
std::optional<T> finishTask(QCoro::Task<T> task, int maxMs = 5000)
{
    // Shared with the runner, because after a timeout the runner is still suspended and may write
    // its result when this function has already returned.
    auto result = std::make_shared<std::optional<T>>();
    // The lambda captures nothing: the coroutine owns the task and the pointer as parameters,
    // while captures would live in the closure and end with this function.
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    };
    runner(std::move(task), result);
    waitUntil([&] { return result->has_value(); }, maxMs);
    return *result;
}

// Completion itself is the result here: true says that the task ended in time, not that the work
// inside it succeeded.
inline bool finishTask(QCoro::Task<void> task, int maxMs = 5000)
{
    auto done = std::make_shared<bool>(false);
    auto runner = [](QCoro::Task<void> t, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(t);
        *out = true;
    };
    runner(std::move(task), done);
    waitUntil([&] { return *done; }, maxMs);
    return *done;
}

/// The note ids of one block of a prompt, in order.
inline QList<QUuid> idsBetween(const QString& text, const QString& open, const QString& close)
{
    const qsizetype from = text.indexOf(open);
    // The closing tag is searched for from the opening one onwards. If either is absent the list
    // is empty, which the gate treats as a block without notes.
    const qsizetype to = text.indexOf(close, from);
    QList<QUuid> ids;
    if (from < 0 || to < 0)
        return ids;
    static const QRegularExpression uuid(QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    auto it = uuid.globalMatch(QStringView(text).mid(from, to - from));
    while (it.hasNext())
        ids.append(QUuid::fromString(it.next().captured()));
    return ids;
}

/// Answers the relationship prompts like a model would: a profile per note (topic "Garden") and a link
/// between neighbours of a chunk; comparisons link nothing unless told. Faults and a hold are scripted.
class ScriptedRelationshipGate final : public AIRequestGate {
public:
    QCoro::Task<AIResult<QString>> request(QString systemPrompt, QString userMessage, qint64, bool) const override
    {
        // The hold comes before any recording, so a parked request shows in waiting but not yet in
        // analyses or comparisons.
        if (held) {
            ++waiting;
            co_await release;
            --waiting;
        }
        // An exact match of the system prompt marks an analysis; whatever else arrives is answered
        // as a comparison.
        if (systemPrompt == relationshipAnalysisSystemPrompt()) {
            const QList<QUuid> ids = idsBetween(userMessage, QStringLiteral("<notes_json>"), QStringLiteral("</notes_json>"));
            // Recorded before the scripted fault, so failed attempts count too.
            analyses.append(ids);
            if (failAnalysis)
                if (std::optional<AIError> error = failAnalysis(ids))
                    co_return std::unexpected(*error);
            // A count below ids.size() imitates an incomplete answer. It must not be higher, since
            // ids[i] is read for each profile. The links still span all ids: 12 ids with a count
            // of 10 give 10 profiles and 11 links.
            const qsizetype answered = profileCount ? profileCount(ids) : ids.size();
            QJsonArray profiles;
            for (qsizetype i = 0; i < answered; ++i)
                profiles.append(QJsonObject{{QStringLiteral("noteID"), uuidString(ids[i])},
                                            {QStringLiteral("summary"), QStringLiteral("summary of a note")},
                                            {QStringLiteral("topics"), QJsonArray{QStringLiteral("Garden")}}});
            QJsonArray links;
            for (qsizetype i = 1; i < ids.size(); ++i)
                links.append(link(ids[i - 1], ids[i], 0.9));
            co_return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("profiles"), profiles},
                                                                  {QStringLiteral("relationships"), links}})
                                            .toJson(QJsonDocument::Compact));
        }
        const QList<QUuid> fresh = idsBetween(userMessage, QStringLiteral("<new_profiles>"), QStringLiteral("</new_profiles>"));
        const QList<QUuid> existing =
            idsBetween(userMessage, QStringLiteral("<existing_profiles>"), QStringLiteral("</existing_profiles>"));
        // Appending first makes the number passed to failComparison one-based: the first
        // comparison gets 1.
        comparisons.append({fresh, existing});
        if (failComparison)
            if (std::optional<AIError> error = failComparison(int(comparisons.size())))
                co_return std::unexpected(*error);
        QJsonArray links;
        // At most one link per comparison, between the first notes of both blocks. Its strength of
        // 0.7 sets it apart from the 0.9 of links inside a chunk.
        if (linkCompared && !fresh.isEmpty() && !existing.isEmpty())
            links.append(link(fresh.first(), existing.first(), 0.7));
        co_return QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("relationships"), links}}).toJson(QJsonDocument::Compact));
    }

    static QJsonObject link(const QUuid& a, const QUuid& b, double strength)
    {
        return {{QStringLiteral("firstNoteID"), uuidString(a)}, {QStringLiteral("secondNoteID"), uuidString(b)},
                {QStringLiteral("topic"), QStringLiteral("Garden")}, {QStringLiteral("strength"), strength},
                {QStringLiteral("judgment"), QStringLiteral("same garden")},
                {QStringLiteral("explanation"), QStringLiteral("both plan the garden")}};
    }

    // Left empty, it raises no fault. It receives the chunk's ids, so a fault can follow one note
    // through chunks of different sizes.
    std::function<std::optional<AIError>(const QList<QUuid>&)> failAnalysis;
    std::function<qsizetype(const QList<QUuid>&)> profileCount;
    std::function<std::optional<AIError>(int)> failComparison;
    bool linkCompared = false;
    bool held = false;
    // Mutable, like the records below, because request is const yet has to wait, count and
    // remember.
    mutable AsyncEvent release;
    mutable int waiting = 0;
    mutable QList<QList<QUuid>> analyses;
    mutable QList<QPair<QList<QUuid>, QList<QUuid>>> comparisons;
};

// A larger n means a later update date, so order by date follows the number. A new version changes
// content and signature together: note 3 goes from sig-3-1 to sig-3-2.
inline NoteRelationshipInput generationInput(int n, int version = 1)
{
    NoteRelationshipInput input;
    input.id = numberedID(n);
    input.title = QStringLiteral("Note %1").arg(n);
    input.content = QStringLiteral("content %1 version %2").arg(n).arg(version);
    input.updatedAt = Date(1000 + n);
    input.contentSignature = QStringLiteral("sig-%1-%2").arg(n).arg(version);
    return input;
}

inline QList<NoteRelationshipInput> generationInputs(int count, int first = 1)
{
    QList<NoteRelationshipInput> inputs;
    for (int n = first; n < first + count; ++n)
        inputs.append(generationInput(n));
    return inputs;
}

// Duplicates collapse, so the size that refresh passes on counts distinct notes.
inline QSet<QUuid> idsOf(const QList<NoteRelationshipInput>& inputs)
{
    QSet<QUuid> ids;
    for (const auto& input : inputs)
        ids.insert(input.id);
    return ids;
}

/// The real store in a private folder, a manual clock and a scripted AI.
class GenerationTest : public RelationshipStoreTest {
protected:
    NoteRelationshipStore& startStore(std::shared_ptr<NoteEmbeddingStore> embeddings = {})
    {
        // The previous store goes first, so that two stores do not work on the same folder and
        // defaults.
        store.reset();
        NoteRelationshipStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.defaults = &defaults;
        env.cloud = cloud;
        env.contextExport = exports;
        env.agentAccess = agent;
        env.embeddings = std::move(embeddings);
        store = std::make_unique<NoteRelationshipStore>(std::move(env));
        EXPECT_TRUE(waitUntil([&] { return store->isLoaded(); }));
        return *store;
    }

    /// The generation run and then the profile refresh, as the derived-content pass calls them.
    void refresh(const QList<NoteRelationshipInput>& inputs)
    {
        const QSet<QUuid> live = idsOf(inputs);
        // True means that the call returned in time. A run that the AI failed returns as well and
        // shows in the store's status instead.
        EXPECT_TRUE(finishTask(store->generateRelationshipsIfNeeded(inputs, live.size(), live, ops)));
        EXPECT_TRUE(finishTask(store->refreshChangedProfiles(inputs, live.size(), live, ops)));
    }

    /// The archive with every input profiled under its current signature.
    void profileAll(const QList<NoteRelationshipInput>& inputs, qint64 milestone)
    {
        // Call this before startStore, which loads the file. The matching signatures are what make
        // the notes count as already analysed.
        NoteRelationshipArchive archive;
        for (const auto& input : inputs)
            archive.profiles.append({input.id, input.contentSignature, QStringLiteral("s"), {QStringLiteral("Garden")}, Date(10)});
        archive.processedMilestone = milestone;
        writeArchiveFile(archive);
    }

    std::shared_ptr<ScriptedRelationshipGate> gate = std::make_shared<ScriptedRelationshipGate>();
    // Keeps the gate it was built with: a test that replaces gate has to rebuild ops too, or
    // requests go on to the old one.
    AIOperations ops{gate, &clock};
};

} // namespace pinwharf::test
