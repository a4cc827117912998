/*
 * Searches a note from its end for a sentence that names a moment from today on and reads as a
 * to-do. The text is masked and cut into lines and sentences; each sentence then passes through
 * date parsing, the day check and title extraction, and the first to pass them all is returned.
 * The action-cue test is the fallback for sentences from which no title could be extracted.
 */
#include "reminders/TimeReminderSuggestion.h"

#include "reminders/DueDateParser.h"
#include "reminders/TextRegex.h"

#include <array>

namespace pinwharf {

namespace {

struct SuggestionPatterns {
    TextRegex englishVerbs{QString::fromUtf8(
        R"re((?i)\b(?:buy|prepare|submit|finish|handle|reply|call|contact|book|attend|pay|pick up|ship|apply|review|send)\b)re")};
    // The modal must follow the start, a time word or one of the listed signs, so "明天要交" matches
    // while "不要" does not. The lookahead also rules out "要点" and "要素".
    TextRegex chineseModal{QString::fromUtf8(
        R"re((?:^|明天|今天|今晚|上午|下午|傍晚|晚上|[日号点时前后，、])\s*(?:要(?!求|点|素)|得|去))re")};
};

const SuggestionPatterns& suggestionPatterns()
{
    static const SuggestionPatterns instance;
    return instance;
}

QStringList nonEmptyLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        if (end > start)
            lines.append(text.mid(start, end - start));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c != u'\n' && c != u'\v' && c != u'\f' && c != u'\r' && c != u'\u0085' && c != u'\u2028'
            && c != u'\u2029')
            continue;
        take(i);
        // Takes "\r\n" as one break: in "a\r\nb" the "\r" closes "a" and the next line starts at
        // index 3.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    take(text.size());
    return lines;
}

} // namespace

size_t qHash(const TimeReminderSuggestion& suggestion, size_t seed)
{
    size_t h = ::qHash(suggestion.timeText, seed);
    // Shifted copies of the first hash enter the mix, so equal hashes of the two parts do not
    // cancel out as they would in a plain XOR.
    h ^= qHash(suggestion.intent, seed) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

bool containsActionCue(const QString& sentence)
{
    static const std::array<QString, 20> words{
        QStringLiteral("一定要"), QStringLiteral("记得"), QStringLiteral("需要"), QStringLiteral("买"),
        QStringLiteral("准备"), QStringLiteral("提交"), QStringLiteral("完成"), QStringLiteral("处理"),
        QStringLiteral("回复"), QStringLiteral("联系"), QStringLiteral("预约"), QStringLiteral("参加"),
        QStringLiteral("开会"), QStringLiteral("缴费"), QStringLiteral("付款"), QStringLiteral("领取"),
        QStringLiteral("寄"), QStringLiteral("申请"), QStringLiteral("复习"), QStringLiteral("发送"),
    };
    for (const QString& word : words) {
        if (sentence.contains(word))
            return true;
    }
    return suggestionPatterns().englishVerbs.containsMatch(sentence) || suggestionPatterns().chineseModal.containsMatch(sentence);
}

std::optional<TimeReminderSuggestion> detectTimeReminderSuggestion(const QString& text, Date referenceDate,
                                                                   const ZonedCalendar& calendar)
{
    const QStringList lines = nonEmptyLines(maskLinksAndLiterals(text));
    std::optional<Date> startOfToday;
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString trimmed = line->trimmed();
        if (isNegatedReminderRequest(trimmed))
            continue;
        const QStringList sentences = splitTaskSentences(trimmed);
        for (auto sentence = sentences.crbegin(); sentence != sentences.crend(); ++sentence) {
            const auto due = parseDueDate(*sentence, referenceDate, calendar);
            if (!due)
                continue;
            if (!startOfToday) {
                // Worked out when the first due moment turns up, then reused. Without a start of
                // day no moment can be judged, so the whole search ends.
                startOfToday = calendar.startOfDay(calendar.day(referenceDate));
                if (!startOfToday)
                    return std::nullopt;
            }
            // The limit is the start of the day, not the present: at 18:00 a due moment of 09:00
            // today still passes. An earlier day is skipped and the search moves on to the
            // sentence before.
            if (due->date < *startOfToday)
                continue;
            auto title = extractReminderTitle(*sentence);
            if (!title && containsActionCue(*sentence))
                title = cleanTaskTitle(*sentence);
            if (!title)
                continue;
            return TimeReminderSuggestion{due->mention, LocalReminderIntent{*title, due->date}};
        }
    }
    return std::nullopt;
}

} // namespace pinwharf
