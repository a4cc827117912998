/*
 * Gathers notes and active memories into one date-sorted list and derives from it, per time range,
 * the entries for the summary, the notes for the index and whether the range is unlocked. A change
 * signal from either store makes the model compare a key built from the snapshot version and the
 * profile's update time. A moved key triggers a reload, and a completed reload passes fresh inputs
 * to the sections. The free functions take time and calendar as arguments; the model supplies
 * them, reading its clock at each call.
 */
#include "ui/memory/review/MemoryReviewModel.h"

#include "app/InsightInputs.h"
#include "storage/NoteStore.h"
#include "ui/memory/review/MemoryReviewMemoryStore.h"

#include <algorithm>

namespace pinwharf {

namespace memory_review_entries {

QList<MemoryReviewEntry> collect(const QList<NoteRecord>& notes, const QHash<QUuid, QString>& plainTextByNoteID,
                                 const QList<PersonalMemoryItem>& memories)
{
    QList<MemoryReviewEntry> entries;
    entries.reserve(notes.size() + memories.size());
    for (const NoteRecord& note : notes)
        entries.append(MemoryReviewEntry::fromNote(note, plainTextByNoteID.value(note.id)));
    for (const PersonalMemoryItem& memory : memories)
        entries.append(MemoryReviewEntry::fromMemory(memory));
    // Needs the stable sort: notes were appended first, and std::sort would leave entries of equal
    // date in no fixed order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MemoryReviewEntry& a, const MemoryReviewEntry& b) { return a.date > b.date; });
    return entries;
}

QList<MemoryReviewEntry> summaryEntries(const QList<MemoryReviewEntry>& allEntries, MemoryReviewRange range, Date now,
                                        const ZonedCalendar& calendar)
{
    const Date start = memory_review_range::startDate(range, now, calendar);
    QList<MemoryReviewEntry> entries;
    // Entries dated after now are dropped too. The input order is kept, so the result needs no
    // sort of its own.
    for (const MemoryReviewEntry& entry : allEntries)
        if (entry.date >= start && entry.date <= now)
            entries.append(entry);
    return entries;
}

QList<MemoryReviewEntry> indexEntries(const QList<MemoryReviewEntry>& summaryEntries)
{
    QList<MemoryReviewEntry> notes;
    for (const MemoryReviewEntry& entry : summaryEntries)
        if (entry.kind == MemoryReviewEntryKind::note)
            notes.append(entry);
    return notes;
}

bool isUnlocked(const QList<MemoryReviewEntry>& allEntries, MemoryReviewRange range, Date now,
                const ZonedCalendar& calendar)
{
    if (range == MemoryReviewRange::sevenDays)
        return true;
    const Date start = memory_review_range::startDate(range, now, calendar);
    // One note that old shows that the notes reach back over the whole range; memories do not
    // count. With a start of 1 March 00:00, a note of that very moment unlocks the range and one
    // of 2 March does not.
    return std::any_of(allEntries.cbegin(), allEntries.cend(), [&](const MemoryReviewEntry& entry) {
        return entry.kind == MemoryReviewEntryKind::note && entry.date <= start;
    });
}

} // namespace memory_review_entries

MemoryReviewModel::MemoryReviewModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_noteStore(environment.noteStore ? environment.noteStore : &NoteStore::shared())
    , m_memoryStore(environment.memoryStore)
    , m_clock(environment.clock ? *environment.clock : Clock::shared())
    , m_calendar(environment.calendar.value_or(ZonedCalendar::current()))
{
    const MemoryReviewSectionState::Environment sectionEnvironment{
        environment.memoryStore, environment.aiSettings, &m_clock, m_calendar};
    // The enum value is the array index, so it must stay below 4; at() throws beyond that. The
    // sections must exist before the first load below, which dereferences them.
    for (MemoryReviewRange range : memory_review_range::allRanges())
        m_sections.at(std::size_t(range)) = new MemoryReviewSectionState(range, sectionEnvironment, this);

    connect(m_noteStore, &NoteStore::reviewSnapshotChanged, this, &MemoryReviewModel::reloadWhenKeyMoved);
    if (m_memoryStore)
        connect(m_memoryStore, &MemoryReviewMemoryStore::profileChanged, this, &MemoryReviewModel::reloadWhenKeyMoved);
    // Recorded before the first load, so a later signal that leaves both parts of the key
    // unchanged is ignored.
    m_loadedKey = reloadKey();
    // Before the first complete snapshot the sections still show, empty, with only the week unlocked.
    if (!reloadEntries())
        refreshSections();
}

MemoryReviewModel::~MemoryReviewModel() = default;

QString MemoryReviewModel::reloadKey() const
{
    const qint64 version = m_noteStore ? m_noteStore->reviewSnapshotVersion() : 0;
    const Date updatedAt = m_memoryStore ? Date(m_memoryStore->profile().updatedAt) : Date();
    return QString::number(version) + u':' + insight_inputs::shortestDoubleText(updatedAt.referenceSeconds());
}

void MemoryReviewModel::reloadWhenKeyMoved()
{
    const QString key = reloadKey();
    if (key == m_loadedKey)
        return;
    // Stored before the signal and the reload, so a nested call with the same key returns at once.
    // The key stays recorded even when reloadEntries() refuses; the next attempt from here then
    // waits for the key to move again.
    m_loadedKey = key;
    Q_EMIT reloadKeyChanged();
    reloadEntries();
}

bool MemoryReviewModel::reloadEntries()
{
    if (!m_noteStore)
        return false;
    const QList<NoteRecord>& notes = m_noteStore->notes();
    // Completeness is judged by count: 10 notes with 9 texts are refused below, while an empty
    // note list passes, so removing the last note still clears its entry.
    const QHash<QUuid, QString>& texts = m_noteStore->reviewPlainTextByNoteID();
    // The snapshot is still being rebuilt; its next version reloads.
    if (!notes.isEmpty() && texts.size() < notes.size())
        return false;
    const QList<PersonalMemoryItem> memories = m_memoryStore ? m_memoryStore->activeMemoryItems() : QList<PersonalMemoryItem>();
    m_allEntries = memory_review_entries::collect(notes, texts, memories);
    // Directly connected listeners run before refreshSections(), so they see the new list while
    // the sections still hold their previous inputs.
    Q_EMIT allEntriesChanged();
    refreshSections();
    return true;
}

QList<MemoryReviewEntry> MemoryReviewModel::noteEntries() const
{
    return memory_review_entries::indexEntries(m_allEntries);
}

bool MemoryReviewModel::isUnlocked(MemoryReviewRange range) const
{
    return memory_review_entries::isUnlocked(m_allEntries, range, m_clock.now(), m_calendar);
}

QList<MemoryReviewEntry> MemoryReviewModel::summaryEntries(MemoryReviewRange range) const
{
    return memory_review_entries::summaryEntries(m_allEntries, range, m_clock.now(), m_calendar);
}

QList<MemoryReviewEntry> MemoryReviewModel::indexEntries(MemoryReviewRange range) const
{
    return memory_review_entries::indexEntries(summaryEntries(range));
}

MemoryReviewSectionState& MemoryReviewModel::section(MemoryReviewRange range) const
{
    return *m_sections.at(std::size_t(range));
}

void MemoryReviewModel::refreshSections()
{
    for (MemoryReviewRange range : memory_review_range::allRanges()) {
        QList<MemoryReviewEntry> entries = summaryEntries(range);
        // Must be taken from entries before the call below moves entries away.
        QList<MemoryReviewEntry> notes = memory_review_entries::indexEntries(entries);
        section(range).setInputs(isUnlocked(range), std::move(entries), std::move(notes));
    }
}

} // namespace pinwharf
