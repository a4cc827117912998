#pragma once

#include "model/NoteAnalysis.h"
#include "model/NoteAttachment.h"
#include "model/NoteRecord.h"
#include "model/ReminderArchives.h"
#include "platform/Date.h"

#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <array>
#include <optional>

namespace pinwharf {

class NoteStore;

/// The line under a note row that says what the note still offers to do.
struct TodayHint {
    QString text;
    QString systemImage;

    friend bool operator==(const TodayHint&, const TodayHint&) = default;

    /// A pending reminder proposal ("可以加提醒：…", its display text or else its title) wins over a pending AI
    /// action ("AI 识别到能办：…"); neither gives none.
    [[nodiscard]] static std::optional<TodayHint> forSuggestions(const std::optional<NoteReminderSuggestion>& reminder,
                                                                 const std::optional<NoteAIActionSuggestion>& action);
    [[nodiscard]] static std::optional<TodayHint> forNote(const QUuid& noteID, const NoteStore& store);
};

// ---- Greeting and date line ------------------------------------------------------------------------

/// "早上好" 5–10, "中午好" 11–12, "下午好" 13–17, "晚上好" 18–22, "夜深了" 23–4, looked up; followed by
/// "，" and the nickname (trimmed) when there is one.
[[nodiscard]] QString todayGreeting(int hour, const QString& nickname);
/// The long date with the wide weekday and no year, in the app language's locale and `timeZoneID`.
[[nodiscard]] QString todayDateHeader(Date now, const QByteArray& timeZoneID);
/// `header` alone, or joined to the weather text with `format` ("%@ · %@" / "%@，%@") when the weather is on
/// and the text is not empty.
[[nodiscard]] QString todayDateLine(const QString& header, bool weatherEnabled, const std::optional<QString>& weather,
                                    const QString& format);

// ---- Note rows -------------------------------------------------------------------------------------

/// Attachments whose content type, lower-cased, begins with "image/", in stored order.
[[nodiscard]] QList<NoteAttachment> todayImageAttachments(const NoteRecord& note);
/// The first attachment whose content type begins with "audio", compared case-sensitively.
[[nodiscard]] std::optional<NoteAttachment> todayAudioAttachment(const NoteRecord& note);
/// "link", "waveform", "viewfinder", "photo" or "note.text".
[[nodiscard]] QString todayNodeSymbol(const NoteRecord& note);
/// The article platform's label, "语音", "图片", or none; looked up.
[[nodiscard]] std::optional<QString> todayKindLabel(const NoteRecord& note);
/// The trimmed title, or the looked-up "未命名随手记".
[[nodiscard]] QString todayNoteTitle(const NoteRecord& note);
/// The note's plain text less a first line equal to `title`; empty when nothing is left or the text is the title.
[[nodiscard]] QString todayPreviewText(const QString& plainText, const QString& title);

/// Images shown in a row's strip, and the bounds each is fitted into.
inline constexpr int kTodayStripMaxImages = 3;
[[nodiscard]] QSizeF todayStripBounds(qsizetype shownImages);

// ---- Focus rows ------------------------------------------------------------------------------------

/// Whole minutes (at least 1) as "%lld 分钟", "%1$lld 小时 %2$lld 分钟" or "%lld 小时"; negatives count as 0.
[[nodiscard]] QString todayFocusDurationText(double seconds);
/// "a – b" for a finished row, else "%@ · 进行中" with the start time.
[[nodiscard]] QString todayFocusIntervalText(const ReminderTimerSession& session, bool isActive);
/// The seconds a finished or stopped row shows: to the end, or to `now` without one.
[[nodiscard]] double todayFocusElapsedSeconds(const ReminderTimerSession& session, Date now);

// ---- Thumbnails and voice pill ---------------------------------------------------------------------

/// The thumbnail's size in `bounds`: the image fitted (at least 64 × 48), or min(W, 176) × 116 without one.
[[nodiscard]] QSizeF todayThumbnailDisplaySize(QSizeF bounds, std::optional<QSizeF> image);
/// Longest side of a decoded thumbnail, in pixels.
inline constexpr int kTodayThumbnailMaxPixels = 480;

inline constexpr int kTodayWaveformBars = 22;
/// Heights 5–18 from the id's 16 bytes: byte (i mod 16) XOR a seed from 0 growing by 37 mod 256.
[[nodiscard]] std::array<int, kTodayWaveformBars> todayWaveformBars(const QUuid& attachmentID);
/// "m:ss" of the duration rounded half away from zero, at least 0:01; none for a missing, non-finite or
/// non-positive one.
[[nodiscard]] std::optional<QString> todayVoiceDurationText(std::optional<double> seconds);

} // namespace pinwharf
