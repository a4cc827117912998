#pragma once

#include "platform/Date.h"
#include "platform/Json.h"
#include "relationships/NoteRelationship.h"
#include "relationships/NoteRelationshipArchivedSource.h"
#include "relationships/NoteRelationshipProfile.h"
#include "relationships/NoteTopicPreview.h"
#include "relationships/Topics.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

namespace pinwharf {

/// Everything the relationship engine has learnt of the notes: one profile per analysed note, the judged
/// relationships, copies of notes merged into others with the dates those copies were released, cached
/// topic previews, and the generation milestone. At most one profile and one archived source per note id and
/// one relationship per id; every operation here keeps that.
struct NoteRelationshipArchive {
    QList<NoteRelationshipProfile> profiles;
    QList<NoteRelationship> relationships;
    QList<NoteRelationshipArchivedSource> archivedSources;
    /// Note id of an archived source → when that source was released.
    QHash<QUuid, Date> archivedSourceDeletionDates;
    /// Topic key → preview.
    QMap<QString, NoteTopicPreview> topicPreviews;
    qint64 processedMilestone = 0;
    Date updatedAt = kDistantPast;

    /// At most this many relationships remain for any one note.
    static constexpr int kRelationshipsPerNote = 5;

    /// Made once per process and shared.
    [[nodiscard]] static const NoteRelationshipArchive& empty();

    // ---- JSON ("note-relationships.json" and the cloud copy) -------------------------------------

    /// Strict: a wrong type or a missing required key anywhere fails with its key path (never with note text),
    /// except inside "topicPreviews", whose faults only empty the preview map. Null reads as a missing key.
    /// A repeated profile, relationship or archived source keeps its first occurrence.
    [[nodiscard]] static Decoded<NoteRelationshipArchive> fromJson(const QJsonValue& value, const QString& path);
    /// All seven keys; the release dates as [id, date, id, date, …] by upper-case id.
    [[nodiscard]] QJsonValue toJson() const;
    [[nodiscard]] static Decoded<NoteRelationshipArchive> fromDocument(const QByteArray& bytes);
    /// Compact, every "/" written "\/".
    [[nodiscard]] QByteArray toDocument() const;

    // ---- Topics ----------------------------------------------------------------------------------

    /// Topic key → the normalised label first met with that key: the profiles' topics in order, then the
    /// relationships' topics. Labels with an empty key are skipped.
    [[nodiscard]] static QHash<QString, QString> collectTopicTitles(const NoteRelationshipArchive& archive);
    /// Topic key → the ids, among `noteIDs` (any container with `contains`), of the profiles carrying it.
    template <class NoteIDs>
    [[nodiscard]] static QHash<QString, QSet<QUuid>> collectNoteIDsByTopic(const NoteIDs& noteIDs,
                                                                           const NoteRelationshipArchive& archive)
    {
        QHash<QString, QSet<QUuid>> byTopic;
        for (const NoteRelationshipProfile& profile : archive.profiles) {
            if (!noteIDs.contains(profile.noteID))
                continue;
            for (const QString& label : profile.topics) {
                const QString key = topicKey(label);
                if (!key.isEmpty())
                    byTopic[key].insert(profile.noteID);
            }
        }
        return byTopic;
    }

    // ---- Reconciliation --------------------------------------------------------------------------

    /// This archive merged with `other` (newer entries win, equal dates keep this side) and brought into line
    /// with the live notes: stale profiles, sources and relationships go, released sources go, at most five
    /// relationships per note, one spelling per topic, only previews still valid. Sorted by note id and
    /// relationship id. Pure: does not set `updatedAt` to the current time.
    [[nodiscard]] NoteRelationshipArchive recomputeArchive(const NoteRelationshipArchive& other,
                                                           const QSet<QUuid>& validNoteIDs) const;

    /// Every topic label of profiles and relationships rewritten to its key's title (`titles` first, then the
    /// archive's own first spellings); a profile lists each key once, empty keys dropped. Run on every archive
    /// read from the file.
    [[nodiscard]] static NoteRelationshipArchive canonicalizeTopics(const QHash<QString, QString>& titles,
                                                                    NoteRelationshipArchive archive);

    /// Between two different live notes, and judged no earlier than either note's latest profile.
    [[nodiscard]] static bool isRelationshipCurrent(const NoteRelationship& relationship,
                                                    const QSet<QUuid>& validNoteIDs,
                                                    const QHash<QUuid, NoteRelationshipProfile>& profilesByNoteID);

    /// Strongest first (ties by id), greedily keeping a relationship only while both its notes have fewer than
    /// `limit`. In that order.
    [[nodiscard]] static QList<NoteRelationship> limitRelationshipsPerNote(QList<NoteRelationship> relationships,
                                                                           int limit);
    [[nodiscard]] static QList<NoteRelationship>
    limitRelationshipsPerNote(const QHash<QString, NoteRelationship>& relationshipsByID, int limit);

    /// The previews whose topic at least two profiled notes carry and whose signature is still theirs.
    [[nodiscard]] static QMap<QString, NoteTopicPreview>
    retainValidTopicPreviews(const QMap<QString, NoteTopicPreview>& previews, const NoteRelationshipArchive& archive);
    /// `base` with the entries of `incoming` it lacks or that are strictly newer.
    [[nodiscard]] static QMap<QString, NoteTopicPreview> mergeTopicPreviews(const QMap<QString, NoteTopicPreview>& incoming,
                                                                            const QMap<QString, NoteTopicPreview>& base);

    /// All seven fields; lists in order, the two maps as maps.
    friend bool operator==(const NoteRelationshipArchive&, const NoteRelationshipArchive&) = default;
};

} // namespace pinwharf
