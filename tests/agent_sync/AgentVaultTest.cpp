/*
 * Checks what the mirrored copy of a library holds and when it is sent. Some tests let the service
 * talk to the loopback server and then count or read the requests it made; others build a payload
 * themselves, from the store or from plain inputs, and examine its JSON, bytes and digest. Service
 * and store builds share the fixture's defaults, which keep the last revision, and its manual
 * clock, so a background pass needs the test to move time on. start() comes before the helpers
 * that sync or build, as these dereference the service and the store.
 */
#include "AgentSyncFixture.h"

#include "agent/AgentSnapshotBuilder.h"
#include "platform/AppLanguage.h"
#include "storage/ReviewSnapshot.h"

#include <gmock/gmock.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <algorithm>

namespace pinwharf::test {
namespace {

class AgentVaultTest : public AgentSyncFixture {
protected:
    /// One background pass of the device library.
    void devicePass()
    {
        // The call asks for a pass and the virtual time lets it happen: 4.5 s go by in 90 steps of
        // 0.05 s, and run() pauses in a step while the service is working so that loopback answers
        // can arrive.
        bridge->syncDeviceNotes();
        run(4.5);
    }
    [[nodiscard]] int uploads() const
    {
        // Counts from the last time the server's request list was cleared, so the numbers in a
        // test add up from pass to pass.
        return int(std::ranges::count_if(server.requests(), [](const auto& r) { return r.method == "PUT"; }));
    }
    [[nodiscard]] qint64 storedRevision() const
    {
        // Before the first build there is no stored value; 0 lets a later "greater than"
        // comparison work all the same.
        return defaults.integerValue(AgentSnapshotSource::kRevisionKey).value_or(0);
    }
    std::optional<AgentResult<AgentSnapshotPayload>> build(Library library)
    {
        // The source gets the fixture's own defaults, so a build made here moves the same revision
        // that storedRevision() reads.
        NoteStoreSnapshotSource source(*store, [this]() -> const NoteRelationshipArchive& { return archive; }, cloud,
                                       defaults, clock);
        const std::optional<QString> account =
            library == Library::iCloud ? std::optional(cloud->accountID) : std::nullopt;
        // Two layers come back: the outer optional is empty when the task did not finish, the
        // inner result holds either the payload or the error. Callers have to test both.
        return finishTask(source.makeSnapshotPayload(library, account, std::nullopt, std::nullopt, std::nullopt));
    }
    /// The body the library would be sent now.
    QJsonObject payload(Library library)
    {
        // A failed build is recorded as a test failure and gives an empty object, so the caller's
        // later checks fail on absent fields instead of dereferencing nothing.
        const auto built = build(library);
        EXPECT_TRUE(built && *built);
        return built && *built ? QJsonDocument::fromJson((*built)->body).object() : QJsonObject();
    }
};

// Three things are told apart here: taking a revision, building a payload and sending it. The
// stored revision shows whether a build ran, the number of PUT requests whether it was sent.
TEST_F(AgentVaultTest, UploadsOnlyWhenTheContentOrTheOwnerChangedUnlessAskedByHand)
{
    const NoteRecord note = seededNote(u"plan"_qs, 700000000, u"text"_qs);
    defaults.setValue(AgentAccessService::kNoteSyncKey, false);
    start({note});
    storeOwners();
    defaults.setValue(AgentAccessService::kActiveKey, true);
    grant(deviceOwner, AgentPermission::read);

    devicePass();
    EXPECT_EQ(uploads(), 1);
    const qint64 firstRevision = storedRevision();

    // An attachment is not mirrored: a new revision is taken, nothing is sent, the published entry follows.
    NoteRecord changed = *store->noteByID(note.id);
    NoteAttachment attachment;
    attachment.filename = u"a.png"_qs;
    changed.attachments.append(attachment);
    store->replaceNote(changed);
    store->reindexNotes();
    store->scheduleSave();
    run(4.5);
    EXPECT_EQ(uploads(), 1);
    // A higher revision proves that a payload was built, so the unchanged upload count means it
    // was compared and held back, not that the pass did nothing.
    EXPECT_GT(storedRevision(), firstRevision);
    EXPECT_EQ(service->publishedNotes.value(Library::device).revision, store->notesRevision());
    // Unchanged owner and revision: nothing is even built.
    const qint64 secondRevision = storedRevision();
    devicePass();
    EXPECT_EQ(storedRevision(), secondRevision);
    EXPECT_EQ(uploads(), 1);

    // A new owner token uploads the same content.
    const QString newOwner = u"pinwharf_device_new"_qs;
    // The server keeps a vault for each owner token, so the new token needs a grant of its own;
    // the earlier one belongs to the old vault.
    keychain.items.insert(u"owner"_qs, newOwner.toUtf8());
    grant(newOwner, AgentPermission::read);
    devicePass();
    ASSERT_EQ(uploads(), 2);
    EXPECT_EQ(lastRequest("PUT", u"/vault"_qs)->bearer(), newOwner);

    // By hand, always.
    ASSERT_TRUE(drive(service->syncLibraryNow(Library::device)));
    EXPECT_EQ(uploads(), 3);
}

// Two kinds of unreadable body behave differently: bytes that are not rich text are a final
// answer, while a packed body that cannot be unpacked at the moment keeps the mirror incomplete
// and is tried again.
TEST_F(AgentVaultTest, BodiesThatCannotBeReadAreMirroredAsSuchAndHoldUpNoOtherNote)
{
    // Long enough to be held packed; unpacking fails from the load on, so the review snapshot has no text for it.
    const QString longText = QString(u"山"_qs).repeated(4000);
    const NoteRecord packed = seededNote(u"long"_qs, 700000000, longText);
    ASSERT_TRUE(packed.richTextData.isPacked());
    NoteRecord foreign = seededNote(u"foreign"_qs, 700000001, QString());
    foreign.richTextData = QByteArray("\x01\x02 written by another program");
    // Short enough to be held as it is, so it reads while nothing unpacks.
    NoteRecord readable = seededNote(u"plan"_qs, 700000002, QString());
    readable.richTextData = QByteArray("{\\rtf1\\ansi text}");
    ASSERT_FALSE(readable.richTextData.isPacked());
    writeNotesFile({packed, foreign, readable});
    // Hands out no decompression context, so unpacking fails from here on. The notes were packed
    // and written before this line, and start() below gets no list because the file already
    // exists.
    PackedBytes::setContextMaker({nullptr, +[]() -> ZSTD_DCtx_s* { return nullptr; }});
    // The maker is shared by the whole process. The guard puts the default back even when an
    // ASSERT leaves the test early; otherwise later tests could not unpack their notes.
    const auto restore = qScopeGuard([] { PackedBytes::setContextMaker({}); });
    defaults.setValue(AgentAccessService::kNoteSyncKey, false);
    start();
    storeOwners();
    defaults.setValue(AgentAccessService::kActiveKey, true);
    grant(deviceOwner, AgentPermission::write);
    // Refused (a delete needs a delete grant) without a save, which could not write the body either: it is
    // reported after the mirror.
    queue(deviceOwner, noteOperation(1, AgentNoteOperation::Kind::remove, readable.id));
    const auto mirroredText = [&](const QUuid& noteID) {
        // Reads the vault afresh at each call, so the same helper serves both uploads. The
        // fallback text keeps an absent note distinct from one mirrored with empty text.
        const QJsonArray notes =
            QJsonDocument::fromJson(server.vault(deviceOwner).snapshot).object().value(u"notes").toArray();
        for (const QJsonValue& note : notes)
            if (note.toObject().value(u"id").toString() == uuidString(noteID))
                return note.toObject().value(u"text").toString();
        return u"(not mirrored)"_qs;
    };

    devicePass();
    ASSERT_EQ(uploads(), 1);
    EXPECT_EQ(server.vault(deviceOwner).finished.value(uuidString(id(901))), u"failed"_qs)
        << "the operation claimed in that pass is finished";
    EXPECT_EQ(mirroredText(readable.id), u"text"_qs);
    EXPECT_EQ(mirroredText(foreign.id), unreadableBodyText(NoteBodyReading::notRichText).text());
    EXPECT_EQ(mirroredText(packed.id), unreadableBodyText(NoteBodyReading::unavailableNow).text());

    // Nothing changed since, but the body that could not be unpacked goes up once it reads.
    PackedBytes::setContextMaker({});
    // The notes are the same as in the first pass, yet this one uploads because a body was
    // unavailable then. The third pass sends nothing although the foreign body still cannot be
    // read, since its placeholder is final.
    devicePass();
    ASSERT_EQ(uploads(), 2);
    EXPECT_EQ(mirroredText(packed.id), longText);
    EXPECT_EQ(mirroredText(foreign.id), unreadableBodyText(NoteBodyReading::notRichText).text());
    devicePass();
    EXPECT_EQ(uploads(), 2) << "a complete mirror of unchanged notes is not built again";
}

// An account whose deletions are unknown must not be mirrored, even when asked by hand, and the
// user sees no error for it.
TEST_F(AgentVaultTest, CloudNotesOutOfStepAreNotMirroredAndNoErrorIsShown)
{
    start({seededNote(u"n"_qs, 700000000, u"x"_qs)});
    grant(cloudOwner, AgentPermission::read);
    ASSERT_TRUE(drive(service->selectLibrary(Library::iCloud)));
    // No value means that the deletions are not known; an empty DeletedNoteDates, as set further
    // down, means that they are known and there are none.
    cloud->syncedDeletionDates.reset();
    // Selecting the library may already have made requests; they are dropped so that the list
    // below starts with the background pass.
    server.clearRequests();

    bridge->syncCloudNotes();
    run(4.5);
    ASSERT_TRUE(drive(service->syncLibraryNow(Library::iCloud)));
    // One GET comes from the background pass and one from the sync by hand, with no PUT after
    // either. takeRequests() also clears the list, so the next comparison starts empty.
    EXPECT_EQ(takeRequests(), (QStringList{u"cloud GET vault"_qs, u"cloud GET vault"_qs}));
    EXPECT_EQ(service->errorMessage(), std::nullopt);

    // Back in step, the next pass mirrors.
    cloud->syncedDeletionDates = DeletedNoteDates();
    bridge->syncCloudNotes();
    run(4.5);
    EXPECT_EQ(takeRequests(), (QStringList{u"cloud GET vault"_qs, u"cloud PUT vault"_qs}));
}

// Builds payloads without the service and checks them field by field: which notes go in, how a
// handoff finds its project, how the revision is written and where deletions appear.
TEST_F(AgentVaultTest, WhatTheVaultHolds)
{
    const QString project = u"manual-collection:"_qs + uuidString(id(60));
    NoteRecord member = seededNote(u"member"_qs, 700000000, u"working on it"_qs);
    member.collectionMemberships = QMap<QString, QString>{{project, u"读书"_qs}};
    // This handoff names no project. The note belongs to a single collection, so the mirrored
    // handoff is expected to carry that collection's key.
    member.projectHandoff = ProjectHandoff{u"done"_qs, QString(), u"next"_qs, Date(700000000), std::nullopt};
    NoteRecord stray = seededNote(u"stray"_qs, 700000000, u"x"_qs);
    // The handoff names a project the note is not a member of, so the note is mirrored without it.
    stray.projectHandoff = ProjectHandoff{u"done"_qs, QString(), QString(), Date(700000000), u"elsewhere"_qs};
    NoteRecord tutorial = seededNote(u"tutorial"_qs, 700000000, u"welcome"_qs);
    tutorial.isTutorialDemo = true;
    start({member, stray, tutorial});

    const QJsonObject device = payload(Library::device);
    EXPECT_FALSE(device.contains(u"deletions"));
    const QJsonArray notes = device.value(u"notes").toArray();
    ASSERT_EQ(notes.size(), 2) << "no tutorial note";
    // Looked up by title, so the test does not depend on the order of the notes in the payload.
    QHash<QString, QJsonObject> byTitle;
    for (const QJsonValue& n : notes)
        byTitle.insert(n.toObject().value(u"title").toString(), n.toObject());
    const QJsonObject mirroredMember = byTitle.value(u"member"_qs);
    EXPECT_EQ(mirroredMember.value(u"text").toString(), u"working on it"_qs);
    EXPECT_EQ(mirroredMember.value(u"projectMemberships").toObject(), (QJsonObject{{project, u"读书"_qs}}));
    EXPECT_EQ(mirroredMember.value(u"projectHandoff").toObject().value(u"projectID").toString(), project);
    EXPECT_FALSE(byTitle.value(u"stray"_qs).contains(u"projectHandoff"));
    // Milliseconds since 1970 on the clock, written as an integer.
    EXPECT_NEAR(double(device.value(u"revision").toInteger()), 1678307200000.0, 2000.0);
    // QJsonObject writes its keys in sorted order, which puts "revision" last before the closing
    // brace. The pattern would fail on an exponent or a decimal point.
    EXPECT_TRUE(QRegularExpression(u"\"revision\":\\d+}$"_qs)
                    .match(QString::fromUtf8(QJsonDocument(device).toJson(QJsonDocument::Compact)))
                    .hasMatch());

    // The cloud library carries the deletions, an empty object when there are none.
    EXPECT_EQ(payload(Library::iCloud).value(u"deletions"), QJsonValue(QJsonObject()));
    // The id is given in lower case and expected in upper case as the key.
    cloud->syncedDeletionDates = DeletedNoteDates{{QUuid::fromString(u"0000abcd-0000-4000-8000-000000000000"_qs), Date(0)}};
    EXPECT_EQ(payload(Library::iCloud).value(u"deletions").toObject().keys(),
              QStringList{u"0000ABCD-0000-4000-8000-000000000000"_qs});
    cloud->syncedDeletionDates.reset();
    const auto outOfStep = build(Library::iCloud);
    // The task itself finished, so the outer optional is set; it is the inner result that holds
    // the error.
    ASSERT_TRUE(outOfStep && !*outOfStep);
    EXPECT_TRUE(outOfStep->error().is(AgentAccessError::iCloudUnavailable));

    // A clock set back still moves the revision on.
    const qint64 before = defaults.integerValue(AgentSnapshotSource::kRevisionKey).value_or(0);
    // 600000000 s after 2001 is 1578307200000 ms since 1970, below the stored revision of about
    // 1678307200000. The clock's value would go backwards, so the last revision plus one is taken.
    clock.setNow(Date(600000000));
    EXPECT_EQ(qint64(payload(Library::device).value(u"revision").toDouble()), before + 1);
}

// The digest can only serve to recognise unchanged content if the order of the inputs has no
// influence on the bytes.
TEST_F(AgentVaultTest, TheSameNotesInAnyOrderGiveTheSameBytes)
{
    AgentSnapshotInputs inputs;
    for (int n = 0; n < 40; ++n) {
        NoteRecord note = seededNote(QStringLiteral("note %1").arg(n), 700000000 + n, QStringLiteral("body %1").arg(n));
        // Random ids keep the order of the ids unrelated to the order of insertion.
        note.id = QUuid::createUuid();
        inputs.notes.append(note);
    }
    inputs.deletions = DeletedNoteDates{{QUuid::createUuid(), Date(1)}, {QUuid::createUuid(), Date(2)}};
    const auto first = buildAgentSnapshotPayload(inputs, 5, std::nullopt, std::nullopt, std::nullopt);
    std::ranges::reverse(inputs.notes);
    // After the reversal the swap makes a list that is neither the first order nor its mirror
    // image.
    std::swap(inputs.notes[3], inputs.notes[17]);
    const auto second = buildAgentSnapshotPayload(inputs, 5, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, second->body);
    EXPECT_EQ(first->digest, second->digest);
    // The digest covers the notes and deletions only: a grant's fields or a new revision leave it.
    const auto granted = buildAgentSnapshotPayload(inputs, 6, u"x\"notes\":[]"_qs, AgentPermission::write,
                                                   QUuid::createUuid());
    ASSERT_TRUE(granted);
    EXPECT_NE(granted->body, first->body);
    EXPECT_EQ(granted->digest, first->digest);
    // The body is the compact JSON of itself, with the name and every note in place.
    const QJsonDocument parsed = QJsonDocument::fromJson(granted->body);
    EXPECT_EQ(parsed.toJson(QJsonDocument::Compact), granted->body);
    // The name contains the text of an empty "notes" field, quotes included. It has to come back
    // whole, and must not be mistaken for the real array, which still holds 40 notes.
    EXPECT_EQ(parsed.object().value(u"name").toString(), u"x\"notes\":[]"_qs);
    EXPECT_EQ(parsed.object().value(u"notes").toArray().size(), 40);
}

// Sizes the body to the byte through the length of one title, then adds a single character.
TEST_F(AgentVaultTest, ABodyOfExactlyTheLimitIsSentAndOneByteMoreIsRefused)
{
    NoteRecord note = seededNote(u"t"_qs, 700000000, QString());
    start({note});
    storeOwners();
    defaults.setValue(AgentAccessService::kActiveKey, true);
    grant(deviceOwner, AgentPermission::read);
    const auto setTitleLength = [&](qsizetype length) {
        NoteRecord titled = *store->noteByID(note.id);
        titled.title = QString(length, u'a');
        store->replaceNote(titled);
        store->reindexNotes();
    };
    // Every character of an ASCII title is one byte of the body; the revision keeps its 13 digits.
    const AgentSnapshotInputs inputs = NoteStoreSnapshotSource::gatherInputs(*store, archive);
    // Measures the body with the one-letter title and a revision of 13 digits, the length the
    // service's own revision will have.
    const qsizetype base = buildAgentSnapshotPayload(inputs, 1678307200000, std::nullopt, std::nullopt, std::nullopt)
                               ->body.size();
    const qsizetype limit = AgentSnapshotSource::kMaximumBodyBytes;

    // The one letter is already in the base, so limit - base more are needed. With a base of 300
    // and a limit of 1000 the title would be 701 letters long, which adds 700 bytes.
    setTitleLength(1 + limit - base);
    ASSERT_TRUE(drive(service->syncLibraryNow(Library::device), 120));
    EXPECT_EQ(service->errorMessage(), std::nullopt);
    const auto* upload = lastRequest("PUT", u"/vault"_qs);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->body.size(), limit);

    // The upload pointer leads into the server's request list, so it is read before this clears
    // the list. Without the clearing, the last check would find the earlier PUT.
    server.clearRequests();
    setTitleLength(2 + limit - base);
    ASSERT_TRUE(drive(service->syncLibraryNow(Library::device), 120));
    EXPECT_EQ(service->errorMessage(), localizedDescription(AgentAccessError::libraryTooLarge));
    EXPECT_FALSE(lastRequest("PUT", u"/vault"_qs));
}

} // namespace
} // namespace pinwharf::test
