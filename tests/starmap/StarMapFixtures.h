/*
 * Builds the data that star map tests lay out: small helpers fill in single records with fixed
 * values, and a scene gathers them into the archive, note list and body table that the layout
 * builder takes. A test adds notes and relations by number, then asks the scene for a layout. Both
 * sides turn a number into an id with numberedID(), which is how a relation finds its notes.
 */
#pragma once

#include "model/NoteRecord.h"
#include "relationships/NoteRelationshipArchive.h"
#include "support/TestSupport.h"
#include "ui/starmap/ConnectionGraphLayout.h"

#include <QtCore/QHash>

namespace pinwharf::test {

inline NoteRecord starNote(const QUuid& id, const QString& title = QStringLiteral("笔记"), double updatedAt = 500)
{
    NoteRecord note;
    note.id = id;
    note.title = title;
    note.syncUpdatedAt = Date(updatedAt);
    return note;
}

inline NoteRelationshipProfile starProfile(const QUuid& id, const QStringList& topics,
                                           const QString& summary = QStringLiteral("摘要"))
{
    NoteRelationshipProfile p;
    p.noteID = id;
    p.contentSignature = QStringLiteral("sig");
    p.summary = summary;
    p.topics = topics;
    p.generatedAt = Date(100);
    return p;
}

inline NoteRelationship starRelationship(const QUuid& a, const QUuid& b, double strength)
{
    NoteRelationship r;
    r.firstNoteID = a;
    r.secondNoteID = b;
    r.id = NoteRelationship::makeID(a, b);
    r.topic = QStringLiteral("t");
    r.strength = strength;
    r.updatedAt = Date(200);
    return r;
}

/// Notes, profiles and bodies written together; `layout()` builds with the bodies as plain texts.
struct StarMapScene {
    NoteRelationshipArchive archive;
    QList<NoteRecord> notes;
    QHash<QUuid, QString> bodies;

    /// A note with a profile on `topics`.
    QUuid add(int n, const QStringList& topics, const QString& body = QStringLiteral("正文"))
    {
        // One id ties the note, its profile and its body together. Adding the same number twice
        // appends a second note and profile but replaces the body.
        const QUuid id = numberedID(n);
        notes.append(starNote(id, QStringLiteral("笔记 %1").arg(n)));
        archive.profiles.append(starProfile(id, topics));
        bodies.insert(id, body);
        return id;
    }
    void relate(int a, int b, double strength)
    {
        // Does not look whether the two notes were added, so a test must add them itself if it
        // wants a line between two stars.
        archive.relationships.append(starRelationship(numberedID(a), numberedID(b), strength));
    }
    [[nodiscard]] LayoutTexts texts() const
    {
        // The lambda holds its own copy of the bodies, so the texts stay valid after the scene
        // changes or goes away.
        return LayoutTexts{[bodies = bodies](const NoteRecord& n) { return bodies.value(n.id); },
                           QStringLiteral("未命名随手记")};
    }
    [[nodiscard]] ConnectionGraphLayout layout(std::optional<QString> initialTopic = std::nullopt,
                                               std::optional<QSet<QUuid>> included = std::nullopt) const
    {
        // Builds afresh on each call from the scene as it is now. A layout taken earlier does not
        // follow later add() or relate() calls.
        return ConnectionGraphLayout::build(archive, notes, included, initialTopic, 1000, texts());
    }
};

inline const NoteNode* starNode(const ConnectionGraphLayout& layout, const QUuid& id)
{
    // The result points into the layout's own list, so the layout must outlive it and keep that
    // list unchanged. Null means the note has no star.
    for (const NoteNode& n : layout.noteNodes)
        if (n.id == id)
            return &n;
    return nullptr;
}

} // namespace pinwharf::test
