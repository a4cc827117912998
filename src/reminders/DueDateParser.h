#pragma once

#include "platform/Date.h"
#include "reminders/TextRegex.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <limits>
#include <optional>
#include <vector>

namespace pinwharf {

/// A due moment found in text and the words that named it ("明天 下午3点").
struct DueDateMatch {
    Date date;
    QString mention;
    friend bool operator==(const DueDateMatch&, const DueDateMatch&) = default;
};

/// Finds a due moment in a short Chinese or English text, relative to `referenceDate` in `calendar`'s zone.
/// Weeks always start on Monday here, whatever the calendar's own first weekday.
/// Examples at Wednesday 10:00: "明天下午3点" → Thursday 15:00 ("明天 下午3点"); "下午3点开会" → today 15:00;
/// "2小时后" → 12:00; "3pm" alone → nothing (a bare clock time is no due date). Clock times and durations may be
/// written in Chinese numerals and with 半 or 刻: "明天上午十点半" → Thursday 10:30, "下午3点一刻" → today 15:15,
/// "一个半小时后" → 11:30; words that only look like one stay words ("明天早一点", "三点水", "十分重要" keep the
/// day's default hour; "开了半小时的会" names no moment).
[[nodiscard]] std::optional<DueDateMatch> parseDueDate(const QString& text, Date referenceDate,
                                                       const ZonedCalendar& calendar);

/// Cuts text into sentences at newlines (CRLF counts once) and at 。！!？?；; — not at "." or commas.
/// At most `maxSplits` cuts; the rest stays in the last piece.
/// "买菜。明天交报告！\n记得" → ["买菜", "明天交报告", "记得"].
[[nodiscard]] QStringList splitTaskSentences(const QString& text,
                                             qsizetype maxSplits = std::numeric_limits<qsizetype>::max(),
                                             bool omittingEmptySubsequences = true);

/// A span of time before 后 in Chinese numerals, which count as their digits do: "半小时后", "一个半小时后",
/// "二十分钟后", "两个小时后". A pattern piece without capture groups; "十分重要" and "走路十分钟" hold none.
[[nodiscard]] QString chineseDurationPattern();

/// Markdown links and images; group 1 is the label.
[[nodiscard]] const TextRegex& markdownLinkRegex();
/// Every match of `markdownLinkRegex` replaced by its label, in time linear in the text.
[[nodiscard]] QString withMarkdownLinkLabels(const QString& text);
/// Web links, file paths and inline code, in the order they are blanked.
[[nodiscard]] const std::vector<TextRegex>& literalSpanRegexes();

/// Markdown links reduced to their labels, then web links, file paths and inline code each replaced by a
/// space, so that dates inside them are never read.
[[nodiscard]] QString maskLinksAndLiterals(const QString& text);

/// The due date of a whole text: masks it, splits it into sentences and answers the first sentence's moment.
[[nodiscard]] std::optional<DueDateMatch> dueDateOfText(const QString& text, Date referenceDate,
                                                        const ZonedCalendar& calendar);

} // namespace pinwharf
