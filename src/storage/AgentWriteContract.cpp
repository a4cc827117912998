/*
 * Converts agent requests and answers to and from JSON and maintains the inbox and status files in
 * the data folder. An inbox is cut into raw elements that are decoded one by one, so a bad request
 * does not block the others and failureStatus() can turn it into an answer. Rewriting a file
 * copies the surviving elements byte for byte, which keeps fields this code does not know. The
 * functions that take a file path do no locking; those that take a data folder hold the file's
 * exclusive coordination around them.
 */
#include "storage/AgentWriteContract.h"

#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "platform/UntrustedFileReader.h"

#include <QtCore/QFileInfo>

namespace pinwharf {

// The fields are read into a default-made patch without checking each call; finish() decides at
// the end whether the patch or an error comes back.
Decoded<AgentNoteContentPatch> AgentNoteContentPatch::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    AgentNoteContentPatch p;
    r->required(u"kind", p.kind);
    r->optional(u"text", p.text);
    r->optional(u"permitsRichTextReplacement", p.permitsRichTextReplacement);
    return r->finish(std::move(p));
}

QJsonValue AgentNoteContentPatch::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("kind"), kind)
        .put(QStringLiteral("text"), text)
        .put(QStringLiteral("permitsRichTextReplacement"), permitsRichTextReplacement)
        .object();
}

// noteID and expectedUpdatedAt are optional whatever the operation says, so a request that decodes
// is not yet known to be complete for its operation.
Decoded<AgentNoteWriteRequest> AgentNoteWriteRequest::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    AgentNoteWriteRequest q;
    r->required(u"requestID", q.requestID);
    r->required(u"operation", q.operation);
    r->optional(u"noteID", q.noteID);
    r->optional(u"expectedUpdatedAt", q.expectedUpdatedAt);
    r->required(u"title", q.title);
    r->required(u"plainText", q.plainText);
    r->required(u"agentName", q.agentName);
    r->optional(u"sessionID", q.sessionID);
    r->optional(u"projectScope", q.projectScope);
    r->optional(u"purpose", q.purpose);
    r->optional(u"explicitUserInstruction", q.explicitUserInstruction);
    r->optional(u"authorization", q.authorization);
    r->optional(u"contentPatch", q.contentPatch);
    r->optional(u"projectID", q.projectID);
    r->optional(u"projectHandoff", q.projectHandoff);
    r->required(u"createdAt", q.createdAt);
    return r->finish(std::move(q));
}

QJsonValue AgentNoteWriteRequest::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("requestID"), requestID)
        .put(QStringLiteral("operation"), operation)
        .put(QStringLiteral("noteID"), noteID)
        .put(QStringLiteral("expectedUpdatedAt"), expectedUpdatedAt)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("plainText"), plainText)
        .put(QStringLiteral("agentName"), agentName)
        .put(QStringLiteral("sessionID"), sessionID)
        .put(QStringLiteral("projectScope"), projectScope)
        .put(QStringLiteral("purpose"), purpose)
        .put(QStringLiteral("explicitUserInstruction"), explicitUserInstruction)
        .put(QStringLiteral("authorization"), authorization)
        .put(QStringLiteral("contentPatch"), contentPatch)
        .put(QStringLiteral("projectID"), projectID)
        .put(QStringLiteral("projectHandoff"), projectHandoff)
        .put(QStringLiteral("createdAt"), createdAt)
        .object();
}

// Unlike in a note request, operation may be missing here, so code that uses a decoded request has
// to allow for its absence.
Decoded<AgentMemoryCandidateRequest> AgentMemoryCandidateRequest::fromJson(const QJsonValue& value,
                                                                           const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    AgentMemoryCandidateRequest q;
    r->required(u"requestID", q.requestID);
    r->optional(u"operation", q.operation);
    r->optional(u"memoryID", q.memoryID);
    r->required(u"statement", q.statement);
    r->optional(u"detail", q.detail);
    r->optional(u"contentType", q.contentType);
    r->required(u"evidenceNoteIDs", q.evidenceNoteIDs);
    r->required(u"agentName", q.agentName);
    r->optional(u"sessionID", q.sessionID);
    r->optional(u"projectScope", q.projectScope);
    r->optional(u"purpose", q.purpose);
    r->optional(u"explicitUserInstruction", q.explicitUserInstruction);
    r->optional(u"confidence", q.confidence);
    r->optional(u"riskLevel", q.riskLevel);
    r->optional(u"evidenceSource", q.evidenceSource);
    r->optional(u"authorization", q.authorization);
    r->optional(u"scope", q.scope);
    r->optional(u"scopeIdentifier", q.scopeIdentifier);
    r->required(u"createdAt", q.createdAt);
    return r->finish(std::move(q));
}

QJsonValue AgentMemoryCandidateRequest::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("requestID"), requestID)
        .put(QStringLiteral("operation"), operation)
        .put(QStringLiteral("memoryID"), memoryID)
        .put(QStringLiteral("statement"), statement)
        .put(QStringLiteral("detail"), detail)
        .put(QStringLiteral("contentType"), contentType)
        .put(QStringLiteral("evidenceNoteIDs"), evidenceNoteIDs)
        .put(QStringLiteral("agentName"), agentName)
        .put(QStringLiteral("sessionID"), sessionID)
        .put(QStringLiteral("projectScope"), projectScope)
        .put(QStringLiteral("purpose"), purpose)
        .put(QStringLiteral("explicitUserInstruction"), explicitUserInstruction)
        .put(QStringLiteral("confidence"), confidence)
        .put(QStringLiteral("riskLevel"), riskLevel)
        .put(QStringLiteral("evidenceSource"), evidenceSource)
        .put(QStringLiteral("authorization"), authorization)
        .put(QStringLiteral("scope"), scope)
        .put(QStringLiteral("scopeIdentifier"), scopeIdentifier)
        .put(QStringLiteral("createdAt"), createdAt)
        .object();
}

Decoded<AgentOperationStatus> AgentOperationStatus::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    AgentOperationStatus s;
    r->required(u"requestID", s.requestID);
    r->required(u"operation", s.operation);
    r->required(u"status", s.status);
    r->optional(u"noteID", s.noteID);
    r->optional(u"message", s.message);
    r->required(u"updatedAt", s.updatedAt);
    r->optional(u"audit", s.audit);
    return r->finish(std::move(s));
}

QJsonValue AgentOperationStatus::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("requestID"), requestID)
        .put(QStringLiteral("operation"), operation)
        .put(QStringLiteral("status"), status)
        .put(QStringLiteral("noteID"), noteID)
        .put(QStringLiteral("message"), message)
        .put(QStringLiteral("updatedAt"), updatedAt)
        .put(QStringLiteral("audit"), audit)
        .object();
}

// Makes the answer for a request that could not be decoded. Nothing comes back for one that
// decoded, nor for one without a requestID, because its answer could not be matched to a request.
// operation is the text as it came, so even a name this code does not know is passed back.
template <class Request>
std::optional<AgentOperationStatus> AgentInboxElement<Request>::failureStatus(Date now) const
{
    if (request || !requestID)
        return std::nullopt;
    AgentOperationStatus status;
    status.requestID = *requestID;
    status.operation = operationText.value_or(QString());
    status.status = AgentOperationStatusKind::failed;
    status.message = request.error().describe();
    status.updatedAt = now;
    return status;
}

// The member's body is in this source file, so other files can link to it only for the request
// types instantiated here; a new type needs its own line.
template struct AgentInboxElement<AgentNoteWriteRequest>;
template struct AgentInboxElement<AgentMemoryCandidateRequest>;

namespace SharedNoteInbox {

namespace {

// JSON allows just these four as white space; a wider test would also strip characters that are
// not legal there.
bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

QByteArray trimmedSpan(const QByteArray& bytes, qsizetype begin, qsizetype end)
{
    while (begin < end && isJsonSpace(bytes.at(begin)))
        ++begin;
    while (end > begin && isJsonSpace(bytes.at(end - 1)))
        --end;
    return bytes.mid(begin, end - begin);
}

// The brackets let a bare number or string parse as an object would. The count must be exactly
// one: raw text such as 1,2 would give two values and empty text none.
std::optional<QJsonValue> parseElement(const QByteArray& raw)
{
    auto array = parseJson('[' + raw + ']');
    if (!array || !array->isArray() || array->toArray().size() != 1)
        return std::nullopt;
    return array->toArray().at(0);
}

// Fails as a whole only if the bytes are not a JSON array. Otherwise the result has one element
// per array entry, in the same order, holding either the decoded request or its error.
template <class Request>
Decoded<QList<AgentInboxElement<Request>>> decodeInbox(const QByteArray& bytes)
{
    auto spans = splitJsonArray(bytes);
    if (!spans)
        return decodeFailure(QString(), QStringLiteral("expected a JSON array"));
    QList<AgentInboxElement<Request>> out;
    out.reserve(spans->size());
    for (qsizetype i = 0; i < spans->size(); ++i) {
        AgentInboxElement<Request> element;
        element.raw = spans->at(i);
        const auto value = parseElement(element.raw);
        const QString path = jsonIndexPath(QString(), i);
        if (!value) {
            element.request = decodeFailure(path, QStringLiteral("not JSON"));
        } else {
            if (value->isObject()) {
                // requestID and operation are picked out before the full decode, so that a request
                // that then fails can still be answered, and removed by its ID.
                const QJsonObject object = value->toObject();
                if (object.value(u"requestID").isString())
                    element.requestID = parseUuid(object.value(u"requestID").toString());
                if (object.value(u"operation").isString())
                    element.operationText = object.value(u"operation").toString();
            }
            element.request = Request::fromJson(*value, path);
        }
        out.push_back(std::move(element));
    }
    return out;
}

// A missing inbox is a success, as there is nothing to remove. One that is not an array is
// reported as corrupt and left untouched.
template <class Request>
FileResult<> removeRequests(const QString& path, const QSet<QUuid>& ids)
{
    auto bytes = readUntrustedFile(path, maximumInboxBytes);
    if (!bytes)
        return bytes.error().code == FileError::Code::notFound ? FileResult<>() : std::unexpected(bytes.error());
    auto elements = decodeInbox<Request>(*bytes);
    if (!elements)
        return fileFailure(FileError::make(FileError::Code::corruptFile, path, elements.error().describe()));
    QByteArray kept = "[";
    bool first = true;
    for (const auto& element : std::as_const(*elements)) {
        // Elements without a requestID stay, whatever IDs are asked for. With A, B and C stored
        // and B to go, the file becomes [A,C].
        if (element.requestID && ids.contains(*element.requestID))
            continue;
        if (!first)
            kept += ',';
        kept += element.raw;
        first = false;
    }
    kept += ']';
    return writeFileAtomically(path, kept);
}

QString inData(const QString& dataFolder, const char* name)
{
    return dataFolder + u'/' + QLatin1StringView(name);
}

} // namespace

// Returns the trimmed bytes of each top-level element: [{"a":[1,2]}, 3] gives {"a":[1,2]} and 3.
// The result is none when the bytes are not valid JSON with an array at the top.
std::optional<QList<QByteArray>> splitJsonArray(const QByteArray& bytes)
{
    // The whole text must be valid JSON before any span is trusted.
    auto whole = parseJson(bytes);
    if (!whole || !whole->isArray())
        return std::nullopt;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    // Steps over a UTF-8 byte order mark, whose three bytes would otherwise fail the test for '['
    // below.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < n && isJsonSpace(bytes.at(i)))
        ++i;
    if (i >= n || bytes.at(i) != '[')
        return std::nullopt;
    ++i;
    QList<QByteArray> spans;
    // Counts the brackets open inside the outer array, so a comma splits only at 0. Going byte by
    // byte works because in UTF-8 no byte of a multi-byte character equals a bracket, quote, comma
    // or backslash.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype start = i;
    for (; i < n; ++i) {
        const char c = bytes.at(i);
        if (inString) {
            // Brackets and commas inside a string are not structure. In "a\"]" the backslash
            // shields the quote after it, so the string ends at the last quote and the ] is passed
            // over.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0) {
                // The outer array ends here. For [] or [ ] the remainder is empty and no element
                // is added.
                const QByteArray last = trimmedSpan(bytes, start, i);
                if (!last.isEmpty())
                    spans.push_back(last);
                return spans;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            // Needs no test for an empty span: JSON that parsed cannot have a comma without a
            // value before it.
            spans.push_back(trimmedSpan(bytes, start, i));
            start = i + 1;
        }
    }
    return std::nullopt;
}

Decoded<QList<AgentInboxElement<AgentNoteWriteRequest>>> decodeNoteWriteInbox(const QByteArray& bytes)
{
    return decodeInbox<AgentNoteWriteRequest>(bytes);
}

Decoded<QList<AgentInboxElement<AgentMemoryCandidateRequest>>> decodeMemoryCandidateInbox(const QByteArray& bytes)
{
    return decodeInbox<AgentMemoryCandidateRequest>(bytes);
}

FileResult<> upsertAgentOperationStatus(const QString& path, const AgentOperationStatus& status)
{
    return upsertAgentOperationStatuses(path, {status});
}

// The list runs from oldest to newest, while the file is newest first. With A1 and B1 stored and
// A2, C1, A3 given, the file becomes A3, C1, B1: A1 and A2 are older answers to the same request.
FileResult<> upsertAgentOperationStatuses(const QString& path, const QList<AgentOperationStatus>& statuses)
{
    QSet<QUuid> answered;
    for (const AgentOperationStatus& status : statuses)
        answered.insert(status.requestID);
    QList<QByteArray> kept;
    // A status file that is missing, too large or not an array does not stop the write; the new
    // file then holds the new records alone.
    if (auto bytes = readUntrustedFile(path, maximumStatusFileBytes)) {
        // Records are kept as they are; only the answered requests' older records go.
        if (auto spans = splitJsonArray(*bytes)) {
            for (const QByteArray& raw : std::as_const(*spans)) {
                const auto value = parseElement(raw);
                // Entries that are not objects are dropped, while objects whose requestID cannot
                // be parsed are kept.
                if (!value || !value->isObject())
                    continue;
                const auto id = parseUuid(value->toObject().value(u"requestID").toString());
                if (id && answered.contains(*id))
                    continue;
                kept.push_back(raw);
            }
        }
    }
    // The last of the list is the newest; one record per request, the latest answer.
    QList<QByteArray> fresh;
    QSet<QUuid> written;
    for (auto it = statuses.crbegin(); it != statuses.crend(); ++it) {
        if (written.contains(it->requestID))
            continue;
        written.insert(it->requestID);
        fresh.push_back(toCompactJson(it->toJson()));
    }
    kept = fresh + kept;
    // Cuts from the end, where the oldest records are.
    if (kept.size() > AgentOperationStatus::maximumRecords)
        kept.resize(AgentOperationStatus::maximumRecords);
    return writeFileAtomically(path, '[' + kept.join(',') + ']');
}

// The caller must hold the exclusive coordination from the read to the write, or a request added
// in between is lost; removeNoteWriteRequestsCoordinated() does so.
FileResult<> removeAgentNoteWriteRequests(const QString& path, const QSet<QUuid>& ids)
{
    return removeRequests<AgentNoteWriteRequest>(path, ids);
}

FileResult<> removeAgentMemoryCandidateRequests(const QString& path, const QSet<QUuid>& ids)
{
    return removeRequests<AgentMemoryCandidateRequest>(path, ids);
}

void recordAgentOperationStatus(const QString& dataFolder, const AgentOperationStatus& status)
{
    recordAgentOperationStatuses(dataFolder, {status});
}

// Best effort: a folder that cannot be made or a failed write goes unreported, so a caller must
// not take the return as proof that the answer is on disk.
void recordAgentOperationStatuses(const QString& dataFolder, const QList<AgentOperationStatus>& statuses)
{
    if (statuses.isEmpty())
        return;
    const QString path = inData(dataFolder, operationStatusFileName);
    if (!makePrivateDirectories(dataFolder))
        return;
    [[maybe_unused]] auto ignored = FileCoordinator::with(path, FileCoordinator::Access::exclusive,
                                                          [&] { return upsertAgentOperationStatuses(path, statuses); });
}

// Unlike when a status is recorded, a failure reaches the caller, who then knows that the requests
// may still be in the inbox.
FileResult<> removeNoteWriteRequestsCoordinated(const QString& dataFolder, const QSet<QUuid>& ids)
{
    const QString path = inData(dataFolder, noteWriteInboxFileName);
    if (auto made = makePrivateDirectories(dataFolder); !made)
        return made;
    return FileCoordinator::with(path, FileCoordinator::Access::exclusive,
                                 [&] { return removeAgentNoteWriteRequests(path, ids); });
}

} // namespace SharedNoteInbox

} // namespace pinwharf
