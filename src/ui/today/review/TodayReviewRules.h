#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "model/NoteRecord.h"
#include "model/PersonalMemoryProfile.h"
#include "platform/AppLanguage.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtGui/QColor>

#include <optional>

namespace pinwharf {

/// One card of the review section. Its identity is its kind, so a card keeps its place while its payload
/// changes.
struct TodayReviewCard {
    enum class Kind { random, echo, followUp };
    Kind kind = Kind::random;
    /// The note of a random or yesterday card.
    NoteRecord note;
    /// The question of a follow-up card.
    HomeFollowUpSuggestion followUp;

    [[nodiscard]] QString identity() const;
};

/// The accessory at the trailing end of a review tool tile.
enum class TodayReviewTrailing { chevron, refresh, progress, locked };

/// What a review tool tile shows; texts already looked up.
struct TodayReviewTileValue {
    QString title;
    QString subtitle;
    QString systemImage;
    QColor tint;
    TodayReviewTrailing trailing = TodayReviewTrailing::chevron;
    bool isEnabled = true;
    QString helpText;

    friend bool operator==(const TodayReviewTileValue&, const TodayReviewTileValue&) = default;
};

/// The states of the personality-type tile.
enum class TodayMBTITileState { locked, refresh, progress, teaser, revealed };

namespace today_review {

/// Days with notes and notes eligible for inference that the tiles ask for.
inline constexpr qsizetype kRequiredRecordDays = 5;
inline constexpr qsizetype kRequiredEligibleNotes = 5;
/// Profiles written before this generation hold no usable guess.
inline constexpr qint64 kFirstGuessSchemaVersion = 8;

/// The visible note whose id is `chosen`, else the first visible note; none without visible notes.
[[nodiscard]] std::optional<NoteRecord> randomNote(const QList<NoteRecord>& visible, const std::optional<QUuid>& chosen);
/// The ids a new random pick draws from: every visible note but the one shown.
[[nodiscard]] QList<QUuid> randomCandidates(const QList<NoteRecord>& visible, const std::optional<NoteRecord>& shown);
/// The visible note created last on the calendar day before `now`'s; the first in list order among equal times.
[[nodiscard]] std::optional<NoteRecord> yesterdayEcho(const QList<NoteRecord>& visible, Date now,
                                                      const ZonedCalendar& calendar);

struct CardSettings {
    bool random = true;
    bool echo = true;
    bool followUp = true;
};
/// Random, yesterday and follow-up cards in that order; the yesterday card is left out when the random card
/// shows the same note.
[[nodiscard]] QList<TodayReviewCard> cards(const CardSettings& settings, const std::optional<NoteRecord>& random,
                                           const std::optional<NoteRecord>& echo,
                                           const std::optional<HomeFollowUpSuggestion>& followUp);
/// The note's review plain text trimmed, or its title when that is empty.
[[nodiscard]] QString displayText(const NoteRecord& note, const QHash<QUuid, QString>& plainTextByNoteID);

/// Distinct calendar days on which `notes` were created.
[[nodiscard]] qsizetype distinctRecordDayCount(const QList<NoteRecord>& notes, const ZonedCalendar& calendar);
/// The guess the tile may show: none under 5 eligible notes, for profiles of an older generation, or when the
/// profile holds none.
[[nodiscard]] std::optional<PersonalMemoryPlayfulInsight> mbtiInsight(qsizetype eligibleNotes,
                                                                      const PersonalMemoryProfile& profile);
/// The guess's detail trimmed; in English, a detail written in Chinese gives way to a localised sentence that
/// names the type upper-cased.
[[nodiscard]] QString mbtiSubtitle(const PersonalMemoryPlayfulInsight& insight, AppLanguage resolvedLanguage);

[[nodiscard]] const QColor& timeReviewTint();
[[nodiscard]] const QColor& mbtiTint();
[[nodiscard]] TodayReviewTileValue timeReviewTile(qsizetype recordDays);
[[nodiscard]] TodayMBTITileState mbtiTileState(qsizetype eligibleNotes,
                                               const std::optional<PersonalMemoryPlayfulInsight>& insight,
                                               bool isGenerating, bool isRevealed);
[[nodiscard]] TodayReviewTileValue mbtiTile(qsizetype eligibleNotes,
                                            const std::optional<PersonalMemoryPlayfulInsight>& insight,
                                            bool isGenerating, bool isRevealed);

} // namespace today_review

} // namespace pinwharf
