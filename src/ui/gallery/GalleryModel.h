#pragma once

#include "platform/Clock.h"
#include "platform/KeyedTask.h"
#include "ui/gallery/GalleryFeed.h"

#include <QtCore/QObject>

#include <functional>
#include <optional>

namespace pinwharf {

class NoteStore;
class StatusToastCenter;

/// The gallery page's state without widgets: search text, mode, selection, body-search result and undo,
/// with the feed computed once per (notes revision, query, mode, body matches) and reused.
class GalleryModel : public QObject {
    Q_OBJECT
public:
    using BodyScan = std::function<QSet<QUuid>(const QList<NoteRecord>&, const QHash<QUuid, PackedBytes>&,
                                               const QHash<QUuid, QString>&, const QString&, const CancellationToken&)>;

    struct Environment {
        /// Required; outlives the model.
        NoteStore* store = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `StatusToastCenter::shared()`.
        StatusToastCenter* toasts = nullptr;
        /// Default `GalleryFeed::matchingBodyNoteIDs`; runs on a worker.
        BodyScan scan;
        /// Default `ZonedCalendar::current()` read on each use.
        std::optional<ZonedCalendar> calendar;
    };

    static constexpr double kBodySearchDelay = 0.15;
    static constexpr double kUndoDuration = 5.0;

    explicit GalleryModel(Environment environment, QObject* parent = nullptr);
    ~GalleryModel() override;

    [[nodiscard]] NoteStore& store() const { return *m_env.store; }

    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    [[nodiscard]] QString query() const { return GalleryFeed::query(m_searchText); }
    [[nodiscard]] GallerySearchKey searchKey() const;
    [[nodiscard]] GalleryMode mode() const { return m_mode; }
    void setMode(GalleryMode mode);

    [[nodiscard]] const std::optional<DesktopGalleryItemID>& selectedItemID() const { return m_selectedItemID; }
    void select(std::optional<DesktopGalleryItemID> id);

    [[nodiscard]] const QList<DesktopGalleryItem>& entries() const;
    [[nodiscard]] const QList<DesktopGallerySection>& sections() const;
    /// Grows each time the feed is computed anew.
    [[nodiscard]] quint64 feedGeneration() const
    {
        refreshFeed();
        return m_feedGeneration;
    }
    /// The selected entry, else the first of the selected note, else the first; none without entries.
    [[nodiscard]] std::optional<DesktopGalleryItem> resolvedEntry() const;
    [[nodiscard]] const std::optional<GalleryBodyMatches>& bodyMatches() const { return m_bodyMatches; }
    /// A query whose body search has not stored its result yet.
    [[nodiscard]] bool isSearchingBodies() const;

    /// On opening: the entry of the store's selected note, else the first entry.
    void preselect();
    /// Moves through the flat feed by `offset`, wrapping at both ends.
    void move(int offset);
    /// The attachments the preview pages through for the previewed image.
    [[nodiscard]] QList<NoteAttachment> previewList(const QUuid& attachmentID) const;

    /// Moves the whole note to Recently Deleted and offers undo for five seconds after the last deletion.
    void moveToRecentlyDeleted(const QUuid& noteID);
    void undoRecentDeletes();
    void clearUndo();
    [[nodiscard]] const QSet<QUuid>& undoNoteIDs() const { return m_undoNoteIDs; }
    /// The page went away: the pending dismissal is cancelled and the notes stay deleted.
    void disappear();

Q_SIGNALS:
    /// The feed, the selection, the mode or the body matches changed.
    void changed();
    void undoChanged();

private:
    void restartBodySearch();
    void setUndoNoteIDs(QSet<QUuid> ids);

    Environment m_env;
    QString m_searchText;
    GalleryMode m_mode = GalleryMode::all;
    std::optional<DesktopGalleryItemID> m_selectedItemID;
    std::optional<GalleryBodyMatches> m_bodyMatches;
    QSet<QUuid> m_undoNoteIDs;
    TimerHandle m_undoDismissal;
    KeyedTask m_bodySearch;
    bool m_notesChangePending = false;

    struct FeedKey {
        qint64 revision = -1;
        QString query;
        GalleryMode mode = GalleryMode::all;
        std::optional<GallerySearchKey> matchesKey;
        friend bool operator==(const FeedKey&, const FeedKey&) = default;
    };
    void refreshFeed() const;
    mutable FeedKey m_feedKey;
    mutable quint64 m_feedGeneration = 0;
    mutable QList<DesktopGalleryItem> m_entries;
    mutable QList<DesktopGallerySection> m_sections;
};

} // namespace pinwharf
