/*
 * Converts a relationship between two notes to and from JSON, and defines its equality and hash.
 * Reading collects the fields through one reader, checks for errors once, and only then fills gaps
 * and applies the limits, since the fallbacks build on decoded values. Equality and hash cover the
 * same fields and treat texts by canonical form, so a new field has to go into both as well as
 * into the JSON methods.
 */
#include "relationships/NoteRelationship.h"

#include "platform/Characters.h"
#include "relationships/Topics.h"

namespace pinwharf {

namespace {

constexpr qsizetype kJudgmentCharacters = 100;
constexpr qsizetype kExplanationCharacters = 160;
constexpr qsizetype kReasonCharacters = 120;

// Trimming comes first, so leading blanks do not use up the limit.
QString trimmedAndCut(const QString& text, qsizetype characters)
{
    return firstCharacters(text.trimmed(), characters);
}

} // namespace

QString NoteRelationship::makeID(const QUuid& a, const QUuid& b)
{
    QString first = uuidString(a);
    QString second = uuidString(b);
    // Ordering the two texts makes the id independent of the argument order. Two equal UUIDs give
    // the same text on both sides of "|".
    if (second < first)
        std::swap(first, second);
    return first.toLower() + u'|' + second.toLower();
}

Decoded<NoteRelationship> NoteRelationship::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    NoteRelationship r;
    std::optional<QString> id;
    std::optional<QString> judgment;
    std::optional<QString> explanation;
    std::optional<QString> reason;
    reader->optional(u"id", id);
    reader->required(u"firstNoteID", r.firstNoteID);
    reader->required(u"secondNoteID", r.secondNoteID);
    reader->withDefault(u"topic", r.topic, QString());
    reader->withDefault(u"strength", r.strength, 0.0);
    reader->optional(u"judgment", judgment);
    reader->optional(u"explanation", explanation);
    reader->optional(u"reason", reason);
    reader->withDefault(u"updatedAt", r.updatedAt, kDistantPast);
    if (!reader->ok())
        return std::unexpected(*reader->error());

    // An id that was read is kept as it stands, even if it differs from what the pair would give.
    r.id = id ? *id : makeID(r.firstNoteID, r.secondNoteID);
    r.topic = topicForms(r.topic).normalized;
    // -0.3 becomes 0 and 1.7 becomes 1; the "<=" also turns negative zero into plain zero.
    r.strength = r.strength <= 0.0 ? 0.0 : std::min(r.strength, 1.0);
    // The fallback needs the topic already normalised above. A judgment that is given but empty
    // stays empty.
    r.judgment = trimmedAndCut(judgment.value_or(r.topic), kJudgmentCharacters);
    // The fallback takes the reason as read, not the shortened field: a reason of 150 characters
    // gives an explanation of 150 and a reason of 120.
    r.explanation = trimmedAndCut(explanation ? *explanation : reason.value_or(QString()), kExplanationCharacters);
    r.reason = trimmedAndCut(reason.value_or(QString()), kReasonCharacters);
    return r;
}

QJsonValue NoteRelationship::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("firstNoteID"), firstNoteID)
        .put(QStringLiteral("secondNoteID"), secondNoteID)
        .put(QStringLiteral("topic"), topic)
        .put(QStringLiteral("strength"), strength)
        .put(QStringLiteral("judgment"), judgment)
        .put(QStringLiteral("explanation"), explanation)
        .put(QStringLiteral("reason"), reason)
        .put(QStringLiteral("updatedAt"), updatedAt)
        .object();
}

bool operator==(const NoteRelationship& a, const NoteRelationship& b)
{
    // The pair is compared in order, so (A, B) and (B, A) differ even when their ids match.
    return canonicallyEqual(a.id, b.id) && a.firstNoteID == b.firstNoteID && a.secondNoteID == b.secondNoteID
        && canonicallyEqual(a.topic, b.topic) && a.strength == b.strength && canonicallyEqual(a.judgment, b.judgment)
        && canonicallyEqual(a.explanation, b.explanation) && canonicallyEqual(a.reason, b.reason)
        && a.updatedAt == b.updatedAt;
}

size_t qHash(const NoteRelationship& r, size_t seed)
{
    // Hashing the canonical forms keeps texts that compare equal but are spelled with different
    // code points, such as a composed and a decomposed "é", on the same hash.
    return RecordHasher(seed)
        .add(canonicalForm(r.id), r.firstNoteID, r.secondNoteID, canonicalForm(r.topic), r.strength,
             canonicalForm(r.judgment), canonicalForm(r.explanation), canonicalForm(r.reason), r.updatedAt)
        .result();
}

} // namespace pinwharf
