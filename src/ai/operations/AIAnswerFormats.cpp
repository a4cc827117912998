/*
 * Turns the model's JSON answers into typed structs, and the prompt items and follow-up records
 * into JSON. Each `fromJson` takes the same path: open a reader on the value, read the keys into a
 * fresh struct, and let `finish` give back either the struct or the error. Nested answers are
 * lists or optionals of smaller types that have a `fromJson` of their own. The key strings are the
 * contract with the model and with stored JSON, so a renamed key must change wherever it is
 * written, read or described.
 */
#include "ai/operations/AIAnswerFormats.h"

namespace pinwharf {

Decoded<NoteRelationshipAnalysisResponse::Profile>
NoteRelationshipAnalysisResponse::Profile::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    // Without a reader no key can be read, so the error from opening goes back unchanged. The
    // other decoders here begin with the same guard.
    if (!reader)
        return std::unexpected(reader.error());
    Profile p;
    reader->required(u"noteID", p.noteID);
    reader->required(u"summary", p.summary);
    reader->required(u"topics", p.topics);
    // The single reads are not checked one by one; a failed required key comes out here as the
    // error of the whole value, so a half-filled struct never reaches the caller.
    return reader->finish(std::move(p));
}

Decoded<NoteRelationshipAnalysisResponse::Relationship>
NoteRelationshipAnalysisResponse::Relationship::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    Relationship r;
    reader->required(u"firstNoteID", r.firstNoteID);
    reader->required(u"secondNoteID", r.secondNoteID);
    reader->required(u"topic", r.topic);
    // Taken as the model sent it: 1.7 decodes as 1.7, and bringing it into range is left to the
    // operations.
    reader->required(u"strength", r.strength);
    // The three texts are independent of each other. A relationship with just the two IDs, a topic
    // and a strength decodes with all three empty.
    reader->optional(u"judgment", r.judgment);
    reader->optional(u"explanation", r.explanation);
    reader->optional(u"reason", r.reason);
    return reader->finish(std::move(r));
}

Decoded<NoteRelationshipAnalysisResponse> NoteRelationshipAnalysisResponse::fromJson(const QJsonValue& value,
                                                                                     const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    NoteRelationshipAnalysisResponse r;
    // Both keys must be there, but either list may be empty: {"profiles":[],"relationships":[]} is
    // a valid answer without findings, while {} is an error.
    reader->required(u"profiles", r.profiles);
    reader->required(u"relationships", r.relationships);
    return reader->finish(std::move(r));
}

Decoded<NoteRelationshipComparisonResponse> NoteRelationshipComparisonResponse::fromJson(const QJsonValue& value,
                                                                                         const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    NoteRelationshipComparisonResponse r;
    // The entries have the same format as in the analysis answer, so a change to the keys of
    // `Relationship` affects both answers.
    reader->required(u"relationships", r.relationships);
    return reader->finish(std::move(r));
}

Decoded<NoteAISearchResponse::Result> NoteAISearchResponse::Result::fromJson(const QJsonValue& value,
                                                                             const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    Result r;
    reader->required(u"noteID", r.noteID);
    // Neither the range of the score nor the form of the note ID is checked at this point; both
    // reach the caller as the model wrote them.
    reader->required(u"score", r.score);
    reader->required(u"reason", r.reason);
    return reader->finish(std::move(r));
}

Decoded<NoteAISearchResponse> NoteAISearchResponse::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    NoteAISearchResponse r;
    reader->required(u"results", r.results);
    return reader->finish(std::move(r));
}

Decoded<NoteTagResponse::Reminder> NoteTagResponse::Reminder::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    Reminder r;
    reader->required(u"title", r.title);
    // A title alone makes a reminder. The date stays text, so one that cannot be parsed does not
    // fail the decoding.
    reader->optional(u"dueDate", r.dueDate);
    return reader->finish(std::move(r));
}

Decoded<NoteTagResponse::Action> NoteTagResponse::Action::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    Action a;
    reader->required(u"title", a.title);
    return reader->finish(std::move(a));
}

Decoded<NoteTagResponse> NoteTagResponse::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    NoteTagResponse r;
    reader->required(u"primaryCategory", r.primaryCategory);
    reader->required(u"topics", r.topics);
    // An answer with only a category and topics is complete. A reminder or action that is present
    // must still have its title: {"reminder":{}} fails the answer, {"reminder":null} does not.
    reader->optional(u"reminder", r.reminder);
    reader->optional(u"action", r.action);
    reader->optional(u"summary", r.summary);
    return reader->finish(std::move(r));
}

Decoded<HomeFollowUpResponse> HomeFollowUpResponse::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    HomeFollowUpResponse r;
    // The only required key, so {"shouldAsk":false} is a whole answer. {"shouldAsk":true} decodes
    // too, with the note, question and reason empty, so a true flag does not promise that they are
    // there.
    reader->required(u"shouldAsk", r.shouldAsk);
    reader->optional(u"sourceNoteID", r.sourceNoteID);
    reader->optional(u"question", r.question);
    reader->optional(u"reason", r.reason);
    return reader->finish(std::move(r));
}

Decoded<AIPlanStep> AIPlanStep::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    AIPlanStep s;
    reader->required(u"title", s.title);
    // A step needs no more than its title; an absent priority stays empty and can be told from a
    // priority of 0.
    reader->optional(u"notes", s.notes);
    reader->optional(u"priority", s.priority);
    reader->optional(u"dueDate", s.dueDate);
    return reader->finish(std::move(s));
}

Decoded<DecompositionResponse> DecompositionResponse::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    DecompositionResponse r;
    // The due date of the whole plan, read apart from the dates of the single steps; neither is
    // derived from the other here.
    reader->optional(u"dueDate", r.dueDate);
    reader->required(u"steps", r.steps);
    return reader->finish(std::move(r));
}

Decoded<TagConsolidationResponse::Group> TagConsolidationResponse::Group::fromJson(const QJsonValue& value,
                                                                                   const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    Group g;
    reader->required(u"canonical", g.canonical);
    // A group without aliases has to send an empty list, since leaving the key out is an error.
    reader->required(u"aliases", g.aliases);
    return reader->finish(std::move(g));
}

Decoded<TagConsolidationResponse> TagConsolidationResponse::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    TagConsolidationResponse r;
    // The flag and the groups are read independently: an answer with shouldMerge false and two
    // groups keeps both, so a caller has to look at the flag and not just at the list.
    reader->required(u"shouldMerge", r.shouldMerge);
    reader->required(u"conclusion", r.conclusion);
    reader->required(u"groups", r.groups);
    return reader->finish(std::move(r));
}

Decoded<PersonalMemoryResponse::MemoryItem> PersonalMemoryResponse::MemoryItem::fromJson(const QJsonValue& value,
                                                                                         const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    MemoryItem m;
    reader->required(u"category", m.category);
    reader->required(u"formation", m.formation);
    reader->required(u"statement", m.statement);
    reader->required(u"detail", m.detail);
    reader->required(u"confidence", m.confidence);
    // Required even when no note is named, in which case the list is empty. The IDs are plain text
    // and may name notes that do not exist.
    reader->required(u"sourceNoteIDs", m.sourceNoteIDs);
    // Left empty when the model gives no expiry, which differs from an expiry of 0 days.
    reader->optional(u"expiresInDays", m.expiresInDays);
    return reader->finish(std::move(m));
}

Decoded<PersonalMemoryResponse::Playful> PersonalMemoryResponse::Playful::fromJson(const QJsonValue& value,
                                                                                   const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    Playful p;
    reader->required(u"title", p.title);
    reader->required(u"detail", p.detail);
    return reader->finish(std::move(p));
}

Decoded<PersonalMemoryResponse> PersonalMemoryResponse::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    PersonalMemoryResponse r;
    reader->required(u"summary", r.summary);
    reader->required(u"memories", r.memories);
    // Optional as a whole, but once present it needs both its title and its detail.
    reader->optional(u"playful", r.playful);
    return reader->finish(std::move(r));
}

// Gives each note its ID under "noteID", the name the answer's profiles also use for it.
QJsonValue RelationshipNotePromptItem::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("noteID"), noteID)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("content"), content)
        .put(QStringLiteral("tags"), tags)
        .object();
}

// Writes the same three keys that `NoteRelationshipAnalysisResponse::Profile` reads, so a profile
// has one shape in answers and in prompts.
QJsonValue RelationshipProfilePromptItem::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("noteID"), noteID)
        .put(QStringLiteral("summary"), summary)
        .put(QStringLiteral("topics"), topics)
        .object();
}

// Unlike the model's answers, this record holds a real UUID and date, so those two are converted
// during decoding. All seven keys are required, and JSON without one of them is rejected.
Decoded<HomeFollowUpCandidate> HomeFollowUpCandidate::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    HomeFollowUpCandidate c;
    reader->required(u"noteID", c.noteID);
    reader->required(u"title", c.title);
    reader->required(u"content", c.content);
    reader->required(u"summary", c.summary);
    reader->required(u"topics", c.topics);
    reader->required(u"relationshipCount", c.relationshipCount);
    reader->required(u"updatedAt", c.updatedAt);
    return reader->finish(std::move(c));
}

// Has to write every key that `fromJson` requires; one dropped here would make the record
// unreadable.
QJsonValue HomeFollowUpCandidate::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("noteID"), noteID)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("content"), content)
        .put(QStringLiteral("summary"), summary)
        .put(QStringLiteral("topics"), topics)
        .put(QStringLiteral("relationshipCount"), relationshipCount)
        .put(QStringLiteral("updatedAt"), updatedAt)
        .object();
}

// Built from the note and the question alone: suggestions that differ only in title or reason
// share an ID although `==` tells them apart, and a reworded question gets a new one.
QString HomeFollowUpSuggestion::id() const
{
    return uuidString(sourceNoteID) + u'#' + question;
}

// No field has a fallback: a stored suggestion that lacks one of the four keys fails to decode
// instead of coming back partly filled.
Decoded<HomeFollowUpSuggestion> HomeFollowUpSuggestion::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    HomeFollowUpSuggestion s;
    reader->required(u"sourceNoteID", s.sourceNoteID);
    reader->required(u"sourceTitle", s.sourceTitle);
    reader->required(u"question", s.question);
    reader->required(u"reason", s.reason);
    return reader->finish(std::move(s));
}

// The counterpart of `fromJson`, with the same four keys; the ID is left out because it can be
// rebuilt from the note and the question.
QJsonValue HomeFollowUpSuggestion::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("sourceNoteID"), sourceNoteID)
        .put(QStringLiteral("sourceTitle"), sourceTitle)
        .put(QStringLiteral("question"), question)
        .put(QStringLiteral("reason"), reason)
        .object();
}

} // namespace pinwharf
