/*
 * Counts automatic tags across all notes and rewrites them through an alias map, saving once for
 * the whole batch.
 */
#include "storage/NoteStore.h"

#include "model/Tags.h"
#include "storage/RichTextSupport.h"
#include "storage/TagMaintenance.h"

namespace pinwharf {

QHash<QString, qint64> NoteStore::tagUsageCounts() const
{
    const QStringList& presets = presetTagCategories();
    QHash<QString, qint64> counts;
    for (const NoteRecord& note : std::as_const(m_notes))
        for (const QString& tag : remainingAutomaticTags(note))
            if (!presets.contains(tag))
                ++counts[tag];
    return counts;
}

// Returns the number of replacements, which is not the number of notes touched. Aliases are
// resolved once up front, and every changed note gets the same timestamp.
int NoteStore::applyTagMerge(const QHash<QString, QString>& aliases)
{
    if (!canMutateNotes() || aliases.isEmpty())
        return 0;
    const QHash<QString, QString> resolved = resolvedTagAliases(aliases);
    QList<NoteRecord> notes = m_notes;
    const Date now = m_clock.now();
    int replaced = 0;
    bool anyChanged = false;
    for (NoteRecord& note : notes) {
        MergedTags merged = mergingAutomaticTags(note, resolved);
        replaced += merged.replaced;
        // Tested apart from the count: whether the note is rewritten depends on changed, not on
        // replaced being above zero.
        if (!merged.changed)
            continue;
        note.automaticallyGeneratedTags = std::move(merged.result.automaticTags);
        note.tags = std::move(merged.result.tags);
        note.markUpdated(now);
        anyChanged = true;
    }
    if (anyChanged) {
        setNotes(std::move(notes));
        reindexNotes();
        scheduleSave();
    }
    return replaced;
}

} // namespace pinwharf
