#pragma once

#include "model/NoteRecord.h"
#include "relationships/NoteRelationshipMatch.h"

#include <QtCore/QObject>

#include <memory>

namespace pinwharf {

class TopicCollectionSource;

/// The relationship engine's matches as the inspector reads them. The default has no archive and so no
/// matches; the engine's store answers with its relationships.
class RelatedNotesSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// The notes of `notes` related to `noteID`, strongest first (equal strengths: the newer note first), at
    /// most `limit`.
    [[nodiscard]] virtual QList<NoteRelationshipMatch> findMatches(const QUuid& /*noteID*/,
                                                                  const QList<NoteRecord>& /*notes*/,
                                                                  qsizetype /*limit*/) const
    {
        return {};
    }

Q_SIGNALS:
    /// The archive changed: matches may differ.
    void archiveChanged();
};

/// Where the inspector reads the collections and the related notes. Both default to empty sources.
struct NoteInspectorSources {
    std::shared_ptr<TopicCollectionSource> collections;
    std::shared_ptr<RelatedNotesSource> relatedNotes;
};

/// The sources the next inspector is built with (the app sets them when it builds the notes page); a null
/// member reads as the empty source.
[[nodiscard]] NoteInspectorSources& noteInspectorSources();

} // namespace pinwharf
