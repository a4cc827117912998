/*
 * Gives tests a note store with an inbox processor attached, and helpers to build requests and
 * read back the results. A test usually seeds notes, opens the store, writes the inbox file, runs
 * a pass and advances the clock so that the save is confirmed. Results are then read from the
 * files in the data folder or from the store itself. The store and the processor share one
 * clock-driven setup, and the processor stays the same when a test opens the store again.
 */
#pragma once

#include "agent/AgentNoteInboxProcessor.h"
#include "platform/UntrustedFileReader.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStoreFixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

namespace pinwharf::test {

/// A real store over a private data folder with the real inbox processor, driven by the manual clock.
class AgentWritesFixture : public NoteStoreFixture {
protected:
    NoteStore& openWithInbox()
    {
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.notesFileWriter = writes.writer();
        env.neighbours.agentWriteInbox = processor;
        // The new store is built before the old one is released. A test that reopens the folder
        // and must not have two stores on it at once has to reset store first.
        store = std::make_unique<NoteStore>(std::move(env));
        // Both conditions are needed: a load must have completed and none may still be running, or
        // a test could change notes while they are being read.
        EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        save(); // a first load may write the notes once
        return *store;
    }

    // Needs an open store, as it is dereferenced here.
    void pass() { processor->processAgentWriteInbox(*store); }
    /// Lets the save of a pass happen and be confirmed.
    void save() { advance(0.3, 0.05); }

    QString inboxPath() const { return dataFolder() + u"/agent-note-write-inbox.json"_qs; }
    QString statusPath() const { return dataFolder() + u"/agent-operation-status.json"_qs; }
    QString journalPath() const { return dataFolder() + u"/agent-inbox-journal.json"_qs; }

    // Only the first field varies, and the offset keeps it from being zero, so the id is never
    // null for n from 0 up. For example id(60) starts with 0000103c.
    static QUuid id(int n) { return QUuid(0x1000 + n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

    // The default project and scope name the same project. Passing only one of them makes the two
    // disagree.
    static QJsonObject context(const QUuid& operation, const char* source = "local_mcp_user_instruction",
                               const QString& project = u"p"_qs, const QString& scope = u"project:p"_qs)
    {
        return QJsonObject{{u"authorizationSource"_qs, QLatin1String(source)},
                           {u"actor"_qs, u"user"_qs},
                           {u"agent"_qs, u"tool"_qs},
                           {u"sessionID"_qs, u"s1"_qs},
                           {u"project"_qs, project},
                           {u"scope"_qs, scope},
                           {u"operationID"_qs, operation.toString(QUuid::WithoutBraces).toUpper()},
                           {u"explicitUserInstruction"_qs, true},
                           {u"userInstruction"_qs, u"do it"_qs}};
    }

    // The number n gives both the request id and the operation id in the authorization, so the two
    // match unless a test changes one. The agent name has blanks around it on purpose of the data:
    // whoever reads it gets them untrimmed.
    static QJsonObject request(int n, const char* operation, std::optional<QUuid> noteID = std::nullopt)
    {
        QJsonObject r{{u"requestID"_qs, id(n).toString(QUuid::WithoutBraces).toUpper()},
                      {u"operation"_qs, QLatin1String(operation)},
                      {u"title"_qs, QString()},
                      {u"plainText"_qs, QString()},
                      {u"agentName"_qs, u" Claude "_qs},
                      {u"sessionID"_qs, u"s1"_qs},
                      {u"createdAt"_qs, 700000000.0},
                      {u"authorization"_qs, context(id(n))}};
        // Without an id the member is left out altogether rather than written as null.
        if (noteID)
            r.insert(u"noteID"_qs, noteID->toString(QUuid::WithoutBraces));
        return r;
    }

    // Members that are not given are left out, so absent text differs from empty text and an
    // absent permission from false.
    static QJsonObject patch(const char* kind, std::optional<QString> text = std::nullopt,
                             std::optional<bool> permits = std::nullopt)
    {
        QJsonObject p{{u"kind"_qs, QLatin1String(kind)}};
        if (text)
            p.insert(u"text"_qs, *text);
        if (permits)
            p.insert(u"permitsRichTextReplacement"_qs, *permits);
        return p;
    }

    // Replaces the whole inbox. A failing ASSERT leaves only this helper, and the calling test
    // goes on.
    void writeInbox(const QJsonArray& requests)
    {
        ASSERT_TRUE(makePrivateDirectories(dataFolder()));
        ASSERT_TRUE(writeFileAtomically(inboxPath(), toCompactJson(requests)));
    }

    [[nodiscard]] QList<QUuid> inboxIDs() const
    {
        QList<QUuid> ids;
        const auto bytes = readWholeFile(inboxPath());
        if (!bytes)
            return ids;
        // Text that is not a JSON array gives an empty list, just like a missing file. An entry
        // without a valid requestID still counts, as a null id.
        for (const QJsonValue& v : parseJson(*bytes).value_or(QJsonValue()).toArray())
            ids.push_back(QUuid::fromString(v.toObject().value(u"requestID").toString()));
        return ids;
    }

    [[nodiscard]] QList<AgentOperationStatus> statuses() const
    {
        const auto bytes = readWholeFile(statusPath());
        if (!bytes)
            return {};
        // A file that can't be decoded looks the same as no file: no statuses.
        return decodeJson<QList<AgentOperationStatus>>(*bytes).value_or(QList<AgentOperationStatus>{});
    }

    [[nodiscard]] std::optional<AgentOperationStatus> statusOf(const QUuid& request) const
    {
        for (const auto& s : statuses())
            if (s.requestID == request)
                return s;
        return std::nullopt;
    }

    [[nodiscard]] QString bodyOf(const QUuid& noteID) const
    {
        const NoteRecord* note = store->findNote(noteID);
        // A missing note and an empty body both give an empty string, so a test that must tell
        // them apart has to look the note up.
        return note ? notebody::plainText(note->richTextData) : QString();
    }

    NoteRecord seededNote(const QString& title, double updatedAt, const QString& body, bool pinned = false)
    {
        NoteRecord note = makeNote(title, updatedAt, pinned);
        // Stored as rich text, the form that bodyOf decodes again. The record is not in the store
        // until the test writes it to the notes file.
        note.richTextData = notebody::richTextData(AttributedText(body));
        return note;
    }

    // The callback must not run while the processor is being built or after the fixture's own
    // members are gone: archive is declared below, so it is constructed later and destroyed
    // earlier.
    std::shared_ptr<AgentNoteInboxProcessor> processor = std::make_shared<AgentNoteInboxProcessor>(
        [this]() -> const NoteRelationshipArchive& { return archive; });
    NoteRelationshipArchive archive;
};

} // namespace pinwharf::test
