/*
 * Turns the store's notes into a cached gallery feed and searches note bodies beside it. A setter
 * or a store change records state and emits changed(); readers reach the feed through
 * refreshFeed(), which rebuilds it when its key differs. A body search waits, scans on a worker
 * and stores its matches under the search key, which alters the feed key and so brings a fresh
 * feed. Deletions gather note ids into one undo offer that a timer clears.
 */
#include "ui/gallery/GalleryModel.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

namespace pinwharf {

GalleryModel::GalleryModel(Environment environment, QObject* parent) : QObject(parent), m_env(std::move(environment))
{
    Q_ASSERT(m_env.store);
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    if (!m_env.toasts)
        m_env.toasts = &StatusToastCenter::shared();
    if (!m_env.scan)
        m_env.scan = &GalleryFeed::matchingBodyNoteIDs;
    // The store publishes the notes before it counts the revision: look once the change is complete.
    connect(m_env.store, &NoteStore::notesChanged, this, [this] {
        // exchange() returns the old flag, so a burst of notesChanged signals queues one refresh.
        if (std::exchange(m_notesChangePending, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the work, so that a change raised by the calls below queues
                // another pass instead of being swallowed.
                m_notesChangePending = false;
                restartBodySearch();
                Q_EMIT changed();
            },
            Qt::QueuedConnection);
    });
}

GalleryModel::~GalleryModel()
{
    m_undoDismissal.cancel();
}

GallerySearchKey GalleryModel::searchKey() const
{
    return GallerySearchKey{m_env.store->notesRevision(), query()};
}

void GalleryModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    restartBodySearch();
    Q_EMIT changed();
}

void GalleryModel::setMode(GalleryMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT changed();
}

void GalleryModel::select(std::optional<DesktopGalleryItemID> id)
{
    if (m_selectedItemID == id)
        return;
    m_selectedItemID = std::move(id);
    Q_EMIT changed();
}

void GalleryModel::refreshFeed() const
{
    const GallerySearchKey current = searchKey();
    const bool matchesCurrent = m_bodyMatches && m_bodyMatches->key == current;
    // With revision 7 and query "tea" the key first has no matchesKey; once matches for (7, "tea")
    // arrive it gains one, differs from m_feedKey and forces a second build. Matches under an
    // older key count as none.
    FeedKey key{current.revision, current.query, m_mode,
                matchesCurrent ? std::optional<GallerySearchKey>(current) : std::nullopt};
    if (key == m_feedKey)
        return;
    m_feedKey = key;
    ++m_feedGeneration;
    m_entries = GalleryFeed::items(m_env.store->notes(), m_mode, current.query,
                                   matchesCurrent ? &m_bodyMatches->noteIDs : nullptr);
    m_sections = GalleryFeed::daySections(m_entries, m_env.calendar.value_or(ZonedCalendar::current()));
}

// The reference points at the cache, whose contents a later rebuild replaces; don't hold it across
// a change of notes, query or mode.
const QList<DesktopGalleryItem>& GalleryModel::entries() const
{
    refreshFeed();
    return m_entries;
}

const QList<DesktopGallerySection>& GalleryModel::sections() const
{
    refreshFeed();
    return m_sections;
}

std::optional<DesktopGalleryItem> GalleryModel::resolvedEntry() const
{
    const QList<DesktopGalleryItem>& all = entries();
    if (all.isEmpty())
        return std::nullopt;
    if (m_selectedItemID) {
        for (const DesktopGalleryItem& item : all)
            if (item.id == *m_selectedItemID)
                return item;
        // After a mode switch the exact id may be gone, since all mode names a note and images
        // mode one of its images; the note id still leads to an entry.
        for (const DesktopGalleryItem& item : all)
            if (item.id.noteID == m_selectedItemID->noteID)
                return item;
    }
    return all.first();
}

bool GalleryModel::isSearchingBodies() const
{
    const GallerySearchKey current = searchKey();
    return !current.query.isEmpty() && !(m_bodyMatches && m_bodyMatches->key == current);
}

void GalleryModel::preselect()
{
    const QList<DesktopGalleryItem>& all = entries();
    const std::optional<QUuid> selectedNote = m_env.store->selectedNoteID();
    std::optional<DesktopGalleryItemID> chosen;
    if (selectedNote) {
        for (const DesktopGalleryItem& item : all)
            if (item.id.noteID == *selectedNote) {
                chosen = item.id;
                break;
            }
    }
    if (!chosen && !all.isEmpty())
        chosen = all.first().id;
    // Set directly rather than through select(), so changed() goes out even for the same choice,
    // and an empty feed clears the selection.
    m_selectedItemID = chosen;
    Q_EMIT changed();
}

void GalleryModel::move(int offset)
{
    const QList<DesktopGalleryItem>& all = entries();
    const qsizetype n = all.size();
    if (n == 0)
        return;
    const std::optional<DesktopGalleryItem> resolved = resolvedEntry();
    qsizetype at = 0;
    for (qsizetype i = 0; i < n; ++i)
        if (resolved && all[i].id == resolved->id) {
            at = i;
            break;
        }
    // The % operator keeps the sign, hence the second round: with n = 5, at = 0 and offset = -1
    // the first gives -1, and adding 5 gives 4. From at = 4, offset 1 gives 0.
    const qsizetype next = ((at + offset) % n + n) % n;
    select(all[next].id);
}

QList<NoteAttachment> GalleryModel::previewList(const QUuid& attachmentID) const
{
    const QList<DesktopGalleryItem>& all = entries();
    // Images mode pages across notes through the feed's images. An all mode entry carries at most
    // its note's first image, so there the resolved note's full attachment list is used, which may
    // hold other kinds too.
    if (m_mode == GalleryMode::images) {
        const bool inFeed = std::any_of(all.cbegin(), all.cend(), [&](const DesktopGalleryItem& item) {
            return item.image && item.image->id == attachmentID;
        });
        if (inFeed) {
            QList<NoteAttachment> images;
            for (const DesktopGalleryItem& item : all)
                if (item.image)
                    images.append(*item.image);
            return images;
        }
    }
    if (const std::optional<DesktopGalleryItem> resolved = resolvedEntry())
        return resolved->note().attachments;
    return {};
}

void GalleryModel::moveToRecentlyDeleted(const QUuid& noteID)
{
    const QSet<QUuid> trashed = m_env.store->trashNotes({noteID});
    if (!trashed.contains(noteID))
        return;
    if (m_selectedItemID && m_selectedItemID->noteID == noteID) {
        m_selectedItemID.reset();
        Q_EMIT changed();
    }
    QSet<QUuid> ids = m_undoNoteIDs;
    ids.insert(noteID);
    setUndoNoteIDs(std::move(ids));
    m_undoDismissal.cancel();
    // Deletions at 0 s and 3 s share one offer: the first timer is cancelled, the second ends at 8
    // s, and undo until then covers both ids.
    m_undoDismissal = m_env.clock->schedule(kUndoDuration, this, [this] { clearUndo(); });
}

void GalleryModel::undoRecentDeletes()
{
    m_undoDismissal.cancel();
    const QSet<QUuid> ids = m_undoNoteIDs;
    if (ids.isEmpty())
        return;
    const bool restored = m_env.store->restoreFromTrash(ids);
    clearUndo();
    // The bar would otherwise hide as though the notes came back.
    if (!restored)
        m_env.toasts->show(L(QStringLiteral("撤销失败，随手记仍在最近删除中。")));
}

void GalleryModel::clearUndo()
{
    setUndoNoteIDs({});
}

void GalleryModel::disappear()
{
    m_undoDismissal.cancel();
    m_bodySearch.cancel();
}

void GalleryModel::setUndoNoteIDs(QSet<QUuid> ids)
{
    if (m_undoNoteIDs == ids)
        return;
    m_undoNoteIDs = std::move(ids);
    Q_EMIT undoChanged();
}

void GalleryModel::restartBodySearch()
{
    const GallerySearchKey key = searchKey();
    if (key.query.isEmpty()) {
        m_bodySearch.cancel();
        if (m_bodyMatches) {
            m_bodyMatches.reset();
            Q_EMIT changed();
        }
        return;
    }
    using Found = std::optional<QSet<QUuid>>;
    // Digits hold no line feed, so revision 1 with "23" and revision 12 with "3" give different
    // task keys.
    m_bodySearch.run<Found>(
        QString::number(key.revision) + u'\n' + key.query,
        [this, key](CancellationToken token) -> QCoro::Task<Found> {
            QCoro::Task<bool> waiting = m_env.clock->sleep(kBodySearchDelay, token);
            const bool waited = co_await std::move(waiting);
            if (!waited || token.isCancelled())
                co_return std::nullopt;
            NoteStore& store = *m_env.store;
            // The store's data is captured by value before the worker starts, so the scan never
            // reads the store itself.
            QFuture<QSet<QUuid>> scanning =
                QtConcurrent::run([scan = m_env.scan, notes = store.notes(), rich = store.reviewRichTextDataByNoteID(),
                                   plain = store.reviewPlainTextByNoteID(), query = key.query,
                                   token] { return scan(notes, rich, plain, query, token); });
            QSet<QUuid> found = co_await scanning;
            // A cancelled scan returns what it found so far; that partial set must not be stored
            // as the answer.
            if (token.isCancelled())
                co_return std::nullopt;
            co_return found;
        },
        [this, key](Found found) {
            // Notes can change while the queued restart is still pending, so a run may finish
            // uncancelled with an old revision; hence the key is compared once more.
            if (!found || m_env.store->notesRevision() != key.revision || query() != key.query)
                return;
            m_bodyMatches = GalleryBodyMatches{key, std::move(*found)};
            Q_EMIT changed();
        });
}

} // namespace pinwharf
