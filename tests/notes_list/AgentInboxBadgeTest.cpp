/*
 * Follows one create request from the agent inbox file to the note list: the request is written as
 * a JSON array into the data folder, the processor applies it to the open store, and the new note,
 * found by its title, must produce row content with the agent badge.
 */
#include "agent/AgentNoteInboxProcessor.h"
#include "storage/NoteStoreFixture.h"
#include "support/AgentInboxRequests.h"
#include "ui/notes/list/NoteListRow.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <algorithm>

namespace pinwharf::test {
namespace {

class AgentInboxBadgeTest : public NoteStoreFixture {};

TEST_F(AgentInboxBadgeTest, NoteCreatedFromTheAgentInboxShowsTheBadge)
{
    const NoteRelationshipArchive archive;
    // The callback returns a reference to the local archive, so the archive is declared first and
    // outlives the processor.
    auto processor =
        std::make_shared<AgentNoteInboxProcessor>([&]() -> const NoteRelationshipArchive& { return archive; });
    NoteStore& notes = open();
    advance(0.3, 0.05); // a first load may write the notes once
    // The same id goes into the request and into its authorization, tying the two together.
    const QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QJsonObject request{{u"requestID"_qs, requestID}, {u"operation"_qs, u"create"_qs},
                              {u"title"_qs, u"from the agent"_qs}, {u"plainText"_qs, u"text"_qs},
                              {u"agentName"_qs, u"tool"_qs}, {u"createdAt"_qs, 700000000.0},
                              {u"authorization"_qs, acceptedAgentAuthorization(requestID, u"write it down"_qs)}};
    ASSERT_TRUE(writeFileAtomically(dataFolder() + u"/agent-note-write-inbox.json"_qs, toCompactJson(QJsonArray{request})));
    processor->processAgentWriteInbox(notes);
    const auto created = std::ranges::find_if(
        notes.notes(), [](const NoteRecord& n) { return n.title == QStringLiteral("from the agent"); });
    // Stops here if the request created no note, as the next line dereferences the iterator.
    ASSERT_NE(created, notes.notes().end());
    EXPECT_TRUE(NoteListRowContent::make(*created, QString()).showsAgentBadge);
}

} // namespace
} // namespace pinwharf::test
