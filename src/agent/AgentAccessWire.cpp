/*
 * Translates agent-access values to and from the service's JSON. Incoming bytes enter through
 * `decodeAgentBody`, which parses them and picks a decoder by type; nested decoders pass the key
 * path down, so a failure names the place it arose. Outgoing objects leave out optionals that are
 * unset. A snapshot is built in two parts: the notes are sorted and encoded on their own, then
 * spliced into the JSON of the remaining fields. Dates are written as UTC text with milliseconds,
 * but read either as text or as Unix seconds.
 */
#include "agent/AgentAccessWire.h"

#include "platform/Parallel.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

// Indexed by the numeric value of `AgentPermission` in both directions, so the order must match
// the enum's declaration. A new permission needs an entry here and a higher loop bound in
// `enumFromRaw`.
const QString kPermissionRaw[] = {QStringLiteral("read"), QStringLiteral("write"), QStringLiteral("delete"),
                                  QStringLiteral("reminder")};

/// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
qint64 wireDaysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // January and February are counted as the last months of the previous year. That puts the leap
    // day at the very end of a counted year, where it cannot shift the other months.
    y -= m <= 2;
    // An era is 400 years, after which the calendar repeats. Integer division rounds toward zero,
    // so 399 is taken off a negative year first to make it round down: year -1 belongs to era -1,
    // not 0.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March. 1 March gives (0 + 2) / 5 + 1 - 1 = 0, and 1 January,
    // as month 10, gives 1532 / 5 + 1 - 1 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves the zero point from 0000-03-01 to 1970-01-01. For
    // 1970-01-01 itself the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080;
    // 584388 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// 2000 and 2024 are leap years, 1900 is not.
bool wireIsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Accepts ASCII digits only and gives -1 for anything else. The callers' range checks have lower
// limits of 0 or 1, so they reject -1 without a separate test. The range must lie inside `text`;
// nothing here checks that.
int wireDigits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

/// "yyyy-MM-ddTHH:mm:ss" then, when `fraction`, "." and one or more digits, then "Z"; nothing else.
std::optional<Date> parseWireText(QStringView text, bool fraction)
{
    // Nineteen characters of date and time plus the "Z" make 20. This check keeps the fixed
    // positions read below inside the text.
    if (text.size() < 20)
        return std::nullopt;
    const auto at = [&](qsizetype i, char c) { return text[i] == QLatin1Char(c); };
    if (!at(4, '-') || !at(7, '-') || !at(10, 'T') || !at(13, ':') || !at(16, ':'))
        return std::nullopt;
    const int year = wireDigits(text, 0, 4), month = wireDigits(text, 5, 2), day = wireDigits(text, 8, 2);
    const int hour = wireDigits(text, 11, 2), minute = wireDigits(text, 14, 2), second = wireDigits(text, 17, 2);
    // The month has to be checked before it indexes the day table. A second of 60 is refused, so a
    // leap second does not parse.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February 2024 gives 28 + 1 = 29, so the 29th passes; in 2023 the limit stays 28 and the same
    // day is refused.
    const int monthDays = kDays[month - 1] + (month == 2 && wireIsLeap(year) ? 1 : 0);
    if (day > monthDays)
        return std::nullopt;
    double fractionSeconds = 0.0;
    qsizetype end = 19;
    if (fraction) {
        if (!at(19, '.'))
            return std::nullopt;
        qsizetype i = 20;
        QString digits;
        while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            digits.append(text[i++]);
        if (digits.isEmpty())
            return std::nullopt;
        fractionSeconds = QString(QStringLiteral("0.") + digits).toDouble();
        end = i;
    }
    // The "Z" must be the last character, which shuts out numeric offsets such as "+02:00" and
    // trailing text. Without `fraction`, `end` stays 19, so "12:00:00.5Z" fails here because its
    // last index is 21 within the full text.
    if (end != text.size() - 1 || !at(end, 'Z'))
        return std::nullopt;
    const qint64 days = wireDaysFromCivil(year, unsigned(month), unsigned(day));
    // 2024-01-01T00:00:00.5Z is day 19723, and 19723 * 86400 + 0.5 gives 1704067200.5.
    const double unix = double(days * 86400 + hour * 3600 + minute * 60 + second) + fractionSeconds;
    return Date::fromUnixSeconds(unix);
}

/// Opens `value` as an object, lets `read` fill a fresh T from it and gives it or the first failure.
template <class T, class Read>
Decoded<T> wireReadObject(const QJsonValue& value, const QString& path, Read read)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    T out;
    // `read` returns nothing: its failures stay in the reader, and `finish` hands back the
    // recorded one in place of the partly filled value.
    read(*reader, out);
    return reader->finish(std::move(out));
}

/// Like the reader's own `required`, for values the wire codes its own way (`decode` takes value and path).
template <class T, class Decode>
void wireRequired(JsonReader& reader, QStringView key, T& out, Decode decode)
{
    // Once the reader has failed, later fields are skipped, so the error reported is the first one
    // and not a consequence of it.
    if (!reader.ok())
        return;
    if (!reader.has(key)) {
        reader.fail(key, QStringLiteral("missing key"));
        return;
    }
    // The decoder receives the key's own path, so an error deep inside a nested object is already
    // located when `failWith` takes it over. `out` is assigned only on success.
    auto decoded = decode(reader.object().value(key), reader.pathOf(key));
    if (!decoded)
        reader.failWith(decoded.error());
    else
        out = std::move(*decoded);
}

/// Like the reader's own `optional`, for values the wire codes its own way.
template <class T, class Decode>
void wireOptional(JsonReader& reader, QStringView key, std::optional<T>& out, Decode decode)
{
    // Cleared first, so an absent key leaves the field empty even if it held a value before. A key
    // that is present but cannot be decoded is a failure, not an absence.
    out.reset();
    if (!reader.ok() || !reader.has(key))
        return;
    auto decoded = decode(reader.object().value(key), reader.pathOf(key));
    if (!decoded)
        reader.failWith(decoded.error());
    else
        out = std::move(*decoded);
}

void wireOptionalDate(JsonReader& reader, QStringView key, std::optional<Date>& out)
{
    wireOptional(reader, key, out, decodeWireDate);
}

void wireRequiredDate(JsonReader& reader, QStringView key, Date& out)
{
    wireRequired(reader, key, out, decodeWireDate);
}

QJsonObject encodeWireHandoff(const ProjectHandoff& handoff)
{
    QJsonObject object{{QStringLiteral("completed"), handoff.completed},
                       {QStringLiteral("blocker"), handoff.blocker},
                       {QStringLiteral("nextStep"), handoff.nextStep},
                       {QStringLiteral("updatedAt"), encodeWireDate(handoff.updatedAt.value())}};
    // An absent project id is left out of the object, which `decodeWireHandoff` reads back as
    // unset.
    if (handoff.projectID)
        object.insert(QStringLiteral("projectID"), *handoff.projectID);
    return object;
}

Decoded<ProjectHandoff> decodeWireHandoff(const QJsonValue& value, const QString& path)
{
    return wireReadObject<ProjectHandoff>(value, path, [](JsonReader& reader, ProjectHandoff& handoff) {
        reader.required(u"completed", handoff.completed);
        reader.required(u"blocker", handoff.blocker);
        reader.required(u"nextStep", handoff.nextStep);
        // Read through a local because `wireRequiredDate` fills a plain `Date`. If it fails, the
        // default date is still assigned, but the reader's failure then discards the whole
        // handoff.
        Date updatedAt;
        wireRequiredDate(reader, u"updatedAt", updatedAt);
        handoff.updatedAt = updatedAt;
        reader.optional(u"projectID", handoff.projectID);
    });
}

void wireOptionalHandoff(JsonReader& reader, QStringView key, std::optional<ProjectHandoff>& out)
{
    wireOptional(reader, key, out, decodeWireHandoff);
}

Decoded<AgentAccessGrant> decodeWireGrant(const QJsonValue& value, const QString& path)
{
    return wireReadObject<AgentAccessGrant>(value, path, [](JsonReader& reader, AgentAccessGrant& grant) {
        reader.required(u"id", grant.id);
        reader.required(u"name", grant.name);
        wireRequiredDate(reader, u"expiresAt", grant.expiresAt);
        reader.optional(u"permission", grant.permission);
        reader.optional(u"reminderDeviceID", grant.reminderDeviceID);
    });
}

// One bad grant fails the whole list, and its index is part of the error path. An empty array is
// valid and gives an empty list.
Decoded<QList<AgentAccessGrant>> decodeWireGrants(const QJsonValue& value, const QString& path)
{
    if (!value.isArray())
        return decodeFailure(path, QStringLiteral("expected an array"));
    const QJsonArray array = value.toArray();
    QList<AgentAccessGrant> grants;
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto grant = decodeWireGrant(array.at(i), jsonIndexPath(path, i));
        if (!grant)
            return std::unexpected(grant.error());
        grants.append(std::move(*grant));
    }
    return grants;
}

// The match is exact and case-sensitive. The wire word "delete" maps to `remove`, since `delete`
// is a C++ keyword. An unknown word fails the surrounding operation instead of falling back to
// some default kind.
Decoded<AgentNoteOperation::Kind> decodeWireOperationKind(const QJsonValue& value, const QString& path)
{
    if (!value.isString())
        return decodeFailure(path, QStringLiteral("expected a string"));
    const QString raw = value.toString();
    if (raw == u"create")
        return AgentNoteOperation::Kind::create;
    if (raw == u"update")
        return AgentNoteOperation::Kind::update;
    if (raw == u"delete")
        return AgentNoteOperation::Kind::remove;
    return decodeFailure(path, QStringLiteral("unknown operation"));
}

Decoded<AgentNoteOperation> decodeWireNoteOperation(const QJsonValue& value, const QString& path)
{
    return wireReadObject<AgentNoteOperation>(value, path, [](JsonReader& reader, AgentNoteOperation& operation) {
        reader.required(u"id", operation.id);
        reader.required(u"noteID", operation.noteID);
        wireRequired(reader, u"operation", operation.operation, decodeWireOperationKind);
        reader.required(u"agentName", operation.agentName);
        wireOptionalDate(reader, u"expectedUpdatedAt", operation.expectedUpdatedAt);
        reader.optional(u"title", operation.title);
        reader.optional(u"text", operation.text);
        // Absent tags leave the field unset, while an empty array sets an empty list. The two stay
        // distinct, and `encodeAgentNoteOperation` keeps the same difference when writing.
        std::optional<QList<QString>> tags;
        reader.optional(u"tags", tags);
        if (tags)
            operation.tags = QStringList(*tags);
        reader.optional(u"replace", operation.replace);
        reader.optional(u"projectID", operation.projectID);
        wireOptionalHandoff(reader, u"projectHandoff", operation.projectHandoff);
    });
}

Decoded<AgentReminderOperation> decodeWireReminderOperation(const QJsonValue& value, const QString& path)
{
    return wireReadObject<AgentReminderOperation>(value, path, [](JsonReader& reader,
                                                                  AgentReminderOperation& operation) {
        reader.required(u"id", operation.id);
        reader.required(u"operation", operation.operation);
        reader.required(u"title", operation.title);
        reader.optional(u"notes", operation.notes);
        wireOptionalDate(reader, u"dueAt", operation.dueAt);
    });
}

// Builds a one-level object whose values are all strings, so version numbers passed in by the body
// functions below travel as text. If a key is given twice, the last value wins.
QByteArray wireFlatBody(std::initializer_list<std::pair<QString, QString>> fields)
{
    QJsonObject object;
    for (const auto& [key, value] : fields)
        object.insert(key, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString enumToRaw(AgentPermission permission) { return kPermissionRaw[static_cast<int>(permission)]; }

// On an unknown word `out` keeps its old value, so callers must test the result before using it.
bool enumFromRaw(const QString& raw, AgentPermission& out)
{
    for (int i = 0; i < 4; ++i) {
        if (raw == kPermissionRaw[i]) {
            out = static_cast<AgentPermission>(i);
            return true;
        }
    }
    return false;
}

// Rounds to the nearest millisecond instead of cutting off, since a double can lie just below the
// intended value: 1.0006 s becomes 1001 ms and "1970-01-01T00:00:01.001Z". Anything finer than a
// millisecond is lost, so a date sent and read back may differ slightly from the original.
QString encodeWireDate(Date date)
{
    const qint64 ms = std::llround(date.unixSeconds() * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'"));
}

Decoded<Date> decodeWireDate(const QJsonValue& value, const QString& path)
{
    // A JSON number is taken as seconds since 1970, not milliseconds, and may carry a fraction.
    if (value.isDouble()) {
        const double seconds = value.toDouble();
        if (!std::isfinite(seconds))
            return decodeFailure(path, QStringLiteral("date out of range"));
        return Date::fromUnixSeconds(seconds);
    }
    if (!value.isString())
        return decodeFailure(path, QStringLiteral("expected a date"));
    const QString text = value.toString();
    // The two forms exclude each other: the first demands a point after the seconds, the second
    // demands the "Z" there. The order of the attempts therefore does not change the result.
    if (auto date = parseWireText(text, true))
        return *date;
    if (auto date = parseWireText(text, false))
        return *date;
    return decodeFailure(path, QStringLiteral("invalid date"));
}

void sortNotesByID(QList<AgentAccessNote>& notes)
{
    // Each id is formatted once: formatting in every comparison costs more than the sort itself.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(std::size_t(notes.size()));
    for (qsizetype i = 0; i < notes.size(); ++i)
        keys.emplace_back(uuidString(notes[i].id), i);
    // Compares the ids as text, so the order is that of the strings on the wire. The stable sort
    // keeps notes with equal ids in their incoming order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<AgentAccessNote> sorted;
    sorted.reserve(notes.size());
    // An index occurs once in `keys`, so no note is moved from twice. `notes` holds emptied values
    // until the assignment below.
    for (const auto& key : keys)
        sorted.append(std::move(notes[key.second]));
    notes = std::move(sorted);
}

QJsonObject encodeAgentNote(const AgentAccessNote& note)
{
    // Written even when there are no memberships, because `decodeAgentNote` requires the key.
    QJsonObject memberships;
    for (auto it = note.projectMemberships.constBegin(); it != note.projectMemberships.constEnd(); ++it)
        memberships.insert(it.key(), it.value());
    QJsonObject object{{QStringLiteral("id"), uuidString(note.id)},
                       {QStringLiteral("title"), note.title},
                       {QStringLiteral("text"), note.text},
                       {QStringLiteral("tags"), QJsonArray::fromStringList(note.tags)},
                       {QStringLiteral("updatedAt"), encodeWireDate(note.updatedAt)},
                       {QStringLiteral("projectMemberships"), memberships},
                       {QStringLiteral("projectIndexUpdatedAt"), encodeWireDate(note.projectIndexUpdatedAt)}};
    if (note.projectHandoff)
        object.insert(QStringLiteral("projectHandoff"), encodeWireHandoff(*note.projectHandoff));
    return object;
}

// The counterpart of `encodeAgentNote`: only the handoff may be missing, and any other absent key
// fails the note.
Decoded<AgentAccessNote> decodeAgentNote(const QJsonValue& value, const QString& path)
{
    return wireReadObject<AgentAccessNote>(value, path, [](JsonReader& reader, AgentAccessNote& note) {
        reader.required(u"id", note.id);
        reader.required(u"title", note.title);
        reader.required(u"text", note.text);
        QList<QString> tags;
        reader.required(u"tags", tags);
        note.tags = QStringList(tags);
        wireRequiredDate(reader, u"updatedAt", note.updatedAt);
        reader.required(u"projectMemberships", note.projectMemberships);
        wireRequiredDate(reader, u"projectIndexUpdatedAt", note.projectIndexUpdatedAt);
        wireOptionalHandoff(reader, u"projectHandoff", note.projectHandoff);
    });
}

QByteArray encodeAgentNotesArray(const QList<AgentAccessNote>& notes)
{
    // The slots exist before the slices run, and a slice writes only to its own indexes. The
    // result therefore needs no lock and keeps the order of `notes`, whichever slice ends first.
    std::vector<QByteArray> encoded(std::size_t(notes.size()));
    forEachSlice(notes.size(), 256, [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i)
            encoded[std::size_t(i)] = QJsonDocument(encodeAgentNote(notes[i])).toJson(QJsonDocument::Compact);
    });
    // Two brackets plus one byte per note for commas, one more than needed for a list that is not
    // empty. Three notes of 100 bytes reserve 2 + 3 + 300 = 305 and use 304, so the appends below
    // need no reallocation.
    qsizetype size = 2 + notes.size();
    for (const QByteArray& note : encoded)
        size += note.size();
    QByteArray array;
    array.reserve(size);
    array.append('[');
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (i > 0)
            array.append(',');
        array.append(encoded[i]);
    }
    array.append(']');
    return array;
}

// Works from already encoded notes and ignores `snapshot.notes`. `encodedNotes` must be a complete
// JSON array, since it is inserted without being parsed.
QByteArray encodeSnapshotAround(const AgentAccessSnapshot& snapshot, const QByteArray& encodedNotes)
{
    // QJsonObject keeps its keys sorted, so every depth comes out in key order.
    QJsonObject object{{QStringLiteral("revision"), snapshot.revision}, {QStringLiteral("notes"), QJsonArray()}};
    if (snapshot.name)
        object.insert(QStringLiteral("name"), *snapshot.name);
    // An unset map leaves the key out, while an empty map is written as an empty object.
    if (snapshot.deletions) {
        QJsonObject deletions;
        for (auto it = snapshot.deletions->constBegin(); it != snapshot.deletions->constEnd(); ++it)
            deletions.insert(it.key(), encodeWireDate(it.value()));
        object.insert(QStringLiteral("deletions"), deletions);
    }
    if (snapshot.permission)
        object.insert(QStringLiteral("permission"), enumToRaw(*snapshot.permission));
    if (snapshot.reminderDeviceID)
        object.insert(QStringLiteral("reminderDeviceID"), uuidString(*snapshot.reminderDeviceID));
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Inside a string a quote is always escaped, so this can only be the key itself.
    static const QByteArray emptyNotes = QByteArrayLiteral("\"notes\":[]");
    const qsizetype at = json.indexOf(emptyNotes);
    // The pattern is 10 bytes long and its last two are the empty brackets, so the replacement
    // starts at `at` + 8 and leaves the key and colon in place. Splicing bytes avoids parsing the
    // encoded notes back into a JSON tree.
    json.replace(at + emptyNotes.size() - 2, 2, encodedNotes);
    return json;
}

// Takes the snapshot by value because the sort reorders its notes. Sorting comes before encoding,
// so the same notes with distinct ids give the same bytes in whatever order they were collected.
QByteArray encodeSnapshot(AgentAccessSnapshot snapshot)
{
    sortNotesByID(snapshot.notes);
    return encodeSnapshotAround(snapshot, encodeAgentNotesArray(snapshot.notes));
}

// Only the grants are required. A capability flag missing from the answer stays unset, which a
// caller can tell apart from an explicit false.
Decoded<AgentAccessStatus> decodeAgentStatus(const QJsonValue& value, const QString& path)
{
    return wireReadObject<AgentAccessStatus>(value, path, [](JsonReader& reader, AgentAccessStatus& status) {
        wireRequired(reader, u"grants", status.grants, decodeWireGrants);
        reader.optional(u"noteCount", status.noteCount);
        wireOptionalDate(reader, u"syncedAt", status.syncedAt);
        reader.optional(u"supportsNoteOperations", status.supportsNoteOperations);
        reader.optional(u"supportsReminderOperations", status.supportsReminderOperations);
        reader.optional(u"supportsCombinedReminderGrants", status.supportsCombinedReminderGrants);
    });
}

// Writes the shape that `decodeAgentStatus` reads. The grants array is present even when empty,
// because the decoder requires it.
QJsonObject encodeAgentStatus(const AgentAccessStatus& status)
{
    QJsonArray grants;
    for (const AgentAccessGrant& grant : status.grants) {
        QJsonObject object{{QStringLiteral("id"), uuidString(grant.id)},
                           {QStringLiteral("name"), grant.name},
                           {QStringLiteral("expiresAt"), encodeWireDate(grant.expiresAt)}};
        if (grant.permission)
            object.insert(QStringLiteral("permission"), enumToRaw(*grant.permission));
        if (grant.reminderDeviceID)
            object.insert(QStringLiteral("reminderDeviceID"), uuidString(*grant.reminderDeviceID));
        grants.append(object);
    }
    QJsonObject object{{QStringLiteral("grants"), grants}};
    if (status.noteCount)
        object.insert(QStringLiteral("noteCount"), *status.noteCount);
    if (status.syncedAt)
        object.insert(QStringLiteral("syncedAt"), encodeWireDate(*status.syncedAt));
    if (status.supportsNoteOperations)
        object.insert(QStringLiteral("supportsNoteOperations"), *status.supportsNoteOperations);
    if (status.supportsReminderOperations)
        object.insert(QStringLiteral("supportsReminderOperations"), *status.supportsReminderOperations);
    if (status.supportsCombinedReminderGrants)
        object.insert(QStringLiteral("supportsCombinedReminderGrants"), *status.supportsCombinedReminderGrants);
    return object;
}

QJsonObject encodeAgentNoteOperation(const AgentNoteOperation& operation)
{
    // Indexed by the numeric value of `Kind`, so the order must match its declaration, and the
    // words must match those in `decodeWireOperationKind`.
    static const QString kinds[] = {QStringLiteral("create"), QStringLiteral("update"), QStringLiteral("delete")};
    QJsonObject object{{QStringLiteral("id"), uuidString(operation.id)},
                       {QStringLiteral("noteID"), uuidString(operation.noteID)},
                       {QStringLiteral("operation"), kinds[static_cast<int>(operation.operation)]},
                       {QStringLiteral("agentName"), operation.agentName}};
    // From here on a field is written only when it is set, so an empty title or text still goes
    // out and is not confused with one left alone.
    if (operation.expectedUpdatedAt)
        object.insert(QStringLiteral("expectedUpdatedAt"), encodeWireDate(*operation.expectedUpdatedAt));
    if (operation.title)
        object.insert(QStringLiteral("title"), *operation.title);
    if (operation.text)
        object.insert(QStringLiteral("text"), *operation.text);
    if (operation.tags)
        object.insert(QStringLiteral("tags"), QJsonArray::fromStringList(*operation.tags));
    if (operation.replace)
        object.insert(QStringLiteral("replace"), *operation.replace);
    if (operation.projectID)
        object.insert(QStringLiteral("projectID"), *operation.projectID);
    if (operation.projectHandoff)
        object.insert(QStringLiteral("projectHandoff"), encodeWireHandoff(*operation.projectHandoff));
    return object;
}

// The status goes through the same decoder as a standalone one, so a malformed grant inside it
// also fails the issued token.
Decoded<AgentAccessIssued> decodeAgentIssued(const QJsonValue& value, const QString& path)
{
    return wireReadObject<AgentAccessIssued>(value, path, [](JsonReader& reader, AgentAccessIssued& issued) {
        reader.required(u"token", issued.token);
        wireRequired(reader, u"status", issued.status, decodeAgentStatus);
    });
}

// A body without `operation` decodes successfully to an empty claim, so callers must check for the
// operation. One that is present but malformed is an error.
Decoded<AgentOperationClaim> decodeAgentOperationClaim(const QJsonValue& value, const QString& path)
{
    return wireReadObject<AgentOperationClaim>(value, path, [](JsonReader& reader, AgentOperationClaim& claim) {
        wireOptional(reader, u"operation", claim.operation, decodeWireNoteOperation);
    });
}

// Reads the same key as the note claim but expects the reminder fields, so the type asked of
// `decodeAgentBody` has to fit the kind of claim that was sent.
Decoded<AgentReminderClaim> decodeAgentReminderClaim(const QJsonValue& value, const QString& path)
{
    return wireReadObject<AgentReminderClaim>(value, path, [](JsonReader& reader, AgentReminderClaim& claim) {
        wireOptional(reader, u"operation", claim.operation, decodeWireReminderOperation);
    });
}

// The value of `ok` is handed on, not judged: decoding succeeds whatever it says, and the caller
// has to look at it.
Decoded<AgentOperationReceipt> decodeAgentReceipt(const QJsonValue& value, const QString& path)
{
    return wireReadObject<AgentOperationReceipt>(value, path, [](JsonReader& reader, AgentOperationReceipt& receipt) {
        reader.required(u"ok", receipt.ok);
    });
}

namespace {

// Declared without a general definition, so only the types specialised below can be decoded.
// Specialisation is needed because overloads cannot differ by return type alone.
template <class T>
Decoded<T> wireDecodeAny(const QJsonValue& value);
template <>
Decoded<AgentAccessStatus> wireDecodeAny(const QJsonValue& v) { return decodeAgentStatus(v, QString()); }
template <>
Decoded<AgentAccessIssued> wireDecodeAny(const QJsonValue& v) { return decodeAgentIssued(v, QString()); }
template <>
Decoded<AgentOperationClaim> wireDecodeAny(const QJsonValue& v) { return decodeAgentOperationClaim(v, QString()); }
template <>
Decoded<AgentReminderClaim> wireDecodeAny(const QJsonValue& v) { return decodeAgentReminderClaim(v, QString()); }
template <>
Decoded<AgentOperationReceipt> wireDecodeAny(const QJsonValue& v) { return decodeAgentReceipt(v, QString()); }

} // namespace

template <class T>
Decoded<T> decodeAgentBody(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body, broken JSON and a top-level array all end here with the same error. Its path
    // is empty because the failure concerns the root.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return decodeFailure(QString(), QStringLiteral("the body is not a JSON object"));
    return wireDecodeAny<T>(document.object());
}

// The template's body is visible only in this source file, so these instantiations are what other
// sources link against. A new body type needs a line here and a `wireDecodeAny` specialisation
// above.
template Decoded<AgentAccessStatus> decodeAgentBody(const QByteArray&);
template Decoded<AgentAccessIssued> decodeAgentBody(const QByteArray&);
template Decoded<AgentOperationClaim> decodeAgentBody(const QByteArray&);
template Decoded<AgentReminderClaim> decodeAgentBody(const QByteArray&);
template Decoded<AgentOperationReceipt> decodeAgentBody(const QByteArray&);

QByteArray reminderGrantBody(const QString& name)
{
    return wireFlatBody({{QStringLiteral("name"), name}, {QStringLiteral("permission"), QStringLiteral("reminder")}});
}

QByteArray noteClaimBody(const QString& deviceID)
{
    return wireFlatBody({{QStringLiteral("deviceID"), deviceID}, {QStringLiteral("projectWriteVersion"), QStringLiteral("1")}});
}

QByteArray reminderClaimBody(const QString& deviceID)
{
    // `operationKind` is what sets this claim apart from the one built by `noteClaimBody`, besides
    // the differently named version field.
    return wireFlatBody({{QStringLiteral("deviceID"), deviceID},
                         {QStringLiteral("reminderWriteVersion"), QStringLiteral("1")},
                         {QStringLiteral("operationKind"), QStringLiteral("reminder")}});
}

// `status` is passed through as given, with no check against a list of known words.
QByteArray finishBody(const QString& deviceID, const QString& status)
{
    return wireFlatBody({{QStringLiteral("deviceID"), deviceID}, {QStringLiteral("status"), status}});
}

// A relative path without a leading slash, because `kPathPrefix` already ends in one when the
// transport joins them. The id is written in lower case and without braces.
QString revokePath(const QUuid& grantID) { return QStringLiteral("authorizations/") + grantID.toString(QUuid::WithoutBraces).toLower(); }

QString finishPath(const QUuid& operationID)
{
    return QStringLiteral("operations/") + uuidString(operationID) + QStringLiteral("/finish");
}

} // namespace pinwharf
