#pragma once

#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/memory/MBTIInsightDetailView.h"
#include "ui/today/review/FollowUpComposer.h"
#include "ui/motion/Motion.h"
#include "ui/today/review/TodayReviewRules.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QAbstractButton;
class QBoxLayout;

namespace pinwharf {

class AppModel;
class CrossFade;
class NoteStore;
class NotificationService;
class PersonalMemoryStore;
class TodayReviewSurface;
class TodayReviewToolTile;
class TodayText;
class UserDefaults;

/// The review block at the bottom of the today page, headed "回顾": a random note, yesterday's latest note
/// and today's follow-up question as cards, then the time-review and personality-type tiles. It owns the
/// sheets its controls open (the follow-up composer, the memory review, the personality-type detail). The
/// random pick is made once per lifetime of the section and changes only by "换一条".
class TodayReviewSection : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        /// Required: the follow-up question, its bookkeeping, the memory generation and the toasts.
        AppModel* appModel = nullptr;
        /// Defaults: the app model's note store, the shared memory store, the standard defaults, the shared
        /// clock, the user's calendar asked at every use.
        NoteStore* noteStore = nullptr;
        PersonalMemoryStore* memoryStore = nullptr;
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        std::function<ZonedCalendar()> calendar;
        /// Whose tapped review notifications open the memory review; default the app model's.
        NotificationService* notifications = nullptr;
        /// Builds the memory review sheet; default the review over the app's stores.
        std::function<QDialog*(QWidget* parent)> makeTimeReviewSheet;
    };

    static constexpr char kPendingReviewKey[] = "Pinwharf.pendingMemoryReviewNavigation";

    TodayReviewSection(Environment environment, bool isWide, QWidget* parent = nullptr);
    ~TodayReviewSection() override;

    void setWide(bool wide);
    [[nodiscard]] bool isWide() const { return m_wide; }

    // ---- Derived values, as of now -------------------------------------------------------------------
    [[nodiscard]] QList<NoteRecord> visibleNotes() const;
    [[nodiscard]] std::optional<NoteRecord> randomNote() const;
    [[nodiscard]] std::optional<NoteRecord> yesterdayEcho() const;
    [[nodiscard]] QList<TodayReviewCard> cards() const;
    [[nodiscard]] qsizetype eligibleNoteCount() const;
    [[nodiscard]] std::optional<PersonalMemoryPlayfulInsight> mbtiInsight() const;
    [[nodiscard]] bool isMBTIRevealed() const { return m_isMBTIRevealed; }

    // ---- Operations ------------------------------------------------------------------------------------
    /// Picks the random note unless one was picked, then takes up a pending memory-review request.
    void chooseInitialRandomNote();
    /// "换一条": another visible note than the one shown.
    void showAnotherRandomNote();
    /// Opens the memory review once when the pending flag is set, removing it.
    void consumePendingMemoryReviewNavigation();
    void openNote(const QUuid& noteID);
    void openFollowUpComposer(const HomeFollowUpSuggestion& suggestion);
    void showTimeReview();
    void showMBTIDetail();
    /// Rebuilds the cards and tiles now (it otherwise happens once per burst of changes).
    void refreshNow();

    // ---- Widgets, for the page and its tests -----------------------------------------------------------
    [[nodiscard]] TodayReviewSurface* card(TodayReviewCard::Kind kind) const;
    /// The cards shown, in order.
    [[nodiscard]] QList<TodayReviewSurface*> shownCards() const;
    [[nodiscard]] QAbstractButton* anotherRandomButton() const { return m_another; }
    /// The random note's text after "换一条": 0 the old one … 1 only the new one.
    [[nodiscard]] double randomNoteFade() const;
    [[nodiscard]] TodayReviewToolTile* timeReviewTile() const { return m_timeTile; }
    [[nodiscard]] TodayReviewToolTile* mbtiTile() const { return m_mbtiTile; }
    [[nodiscard]] QWidget* tiles() const { return m_tiles; }
    [[nodiscard]] QDialog* timeReviewSheet() const { return m_timeReview; }
    [[nodiscard]] MBTIInsightDetailDialog* mbtiDetailSheet() const { return m_mbtiDetail; }
    [[nodiscard]] FollowUpComposer* followUpComposer() const { return m_followUpComposer; }
    /// The note text shown on a random or yesterday card.
    [[nodiscard]] QString shownNoteText(TodayReviewCard::Kind kind) const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildCards();
    void scheduleRefresh();
    void refreshCards(const QList<NoteRecord>& visible);
    void refreshTiles(const QList<NoteRecord>& visible);
    void applyWidth();
    void mbtiTileClicked();
    [[nodiscard]] ZonedCalendar calendar() const;
    [[nodiscard]] bool setting(const char* key) const;

    Environment m_env;
    bool m_wide = false;
    bool m_refreshPending = false;
    std::optional<QUuid> m_randomNoteID;
    bool m_isMBTIRevealed = false;
    std::optional<HomeFollowUpSuggestion> m_shownFollowUp;
    std::optional<QUuid> m_randomShownID;
    std::optional<QUuid> m_echoShownID;

    TodayText* m_title = nullptr;
    QWidget* m_cards = nullptr;
    QBoxLayout* m_cardsLayout = nullptr;
    TodayReviewSurface* m_randomCard = nullptr;
    TodayReviewSurface* m_echoCard = nullptr;
    TodayReviewSurface* m_followUpCard = nullptr;
    QAbstractButton* m_another = nullptr;
    TodayText* m_randomText = nullptr;
    CrossFade* m_randomFade = nullptr;
    Motion m_randomNoteMotion;
    QWidget* m_randomFooter = nullptr;
    TodayText* m_echoText = nullptr;
    TodayText* m_question = nullptr;
    QWidget* m_tiles = nullptr;
    QBoxLayout* m_tilesLayout = nullptr;
    TodayReviewToolTile* m_timeTile = nullptr;
    TodayReviewToolTile* m_mbtiTile = nullptr;

    QPointer<QDialog> m_timeReview;
    QPointer<MBTIInsightDetailDialog> m_mbtiDetail;
    QPointer<FollowUpComposer> m_followUpComposer;
};

} // namespace pinwharf

namespace pinwharf {

class TodayView;

/// The review section for `page`: its app model, note store, clock and calendar; it follows the page's width.
/// None when the page has no app model.
[[nodiscard]] QWidget* makeTodayReviewSection(TodayView& page, bool isWide, QWidget* parent);

} // namespace pinwharf
