/*
 * Finds a due date in Chinese or English free text and returns the moment together with the words
 * that named it. `dueDateOfText` reduces links to their labels, blanks out addresses, paths and
 * code spans, splits the rest into sentences and takes the first one that `parseDueDate` can date.
 * In a sentence, a duration counted from the reference moment wins; otherwise the time and the day
 * are read independently from the whole sentence and joined by the calendar. The only shared state
 * is the set of expressions, compiled on first use and then only read.
 */
#include "reminders/DueDateParser.h"

#include <QtCore/QtGlobal>

#include <array>
#include <cmath>

namespace pinwharf {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// The fixed expressions must compile; anything else is a programming error.
TextRegex required(const QString& pattern)
{
    TextRegex regex(pattern);
    if (!regex.isValid())
        qFatal("due-date parser: invalid built-in expression %s", qPrintable(pattern));
    return regex;
}

TextRegex required(const char* pattern) { return required(u8(pattern)); }

// A cheap first test: a sentence without a match is given up before the larger expressions run.
// Any new wording for a day, a day period or a duration needs a hint here too, or the parser will
// not get to see it.
const TextRegex& dueDateHintRegex()
{
    static const TextRegex regex = required(
        R"re((?i)[0-9]|今[天晚]|[明后]天|(?:周|星期)[一二三四五六日天]|\b(?:today|tomorrow|tonight|sun(?:day)?|mon(?:day)?|tue(?:sday)?|wed(?:nesday)?|thu(?:rsday)?|fri(?:day)?|sat(?:urday)?)\b|凌晨|早上|上午|中午|下午|傍晚|晚上|(?:小时|分钟)\s*后)re");
    return regex;
}

// Quoted words are content, not a date: in 明天「下午三点」 only 明天 counts. A quote must be non-empty and
// close on its own line; an unclosed one hides nothing.
const TextRegex& quotedSpanRegex()
{
    static const TextRegex regex = required(R"re(「[^」\r\n]+」|『[^』\r\n]+』|“[^”\r\n]+”)re");
    return regex;
}

int clockNumber(const QString& words);

/// The span that a match of `chineseDurationPattern` names, in seconds; none for numerals out of order (一二十).
std::optional<double> chineseDurationSeconds(const QString& duration)
{
    // Strips the match from its end: 一个半小时后 loses 后 and 小时, then 半 (half = 0.5) and 个, which
    // leaves 一, so (1 + 0.5) * 3600 = 5400. Both units are two characters long, hence the one
    // `chop(2)`.
    QString amount = duration.trimmed();
    amount.chop(1); // 后
    amount = amount.trimmed();
    const bool hours = amount.endsWith(QStringLiteral("小时"));
    amount.chop(2);
    amount = amount.trimmed();
    if (amount.endsWith(u'个'))
        amount.chop(1);
    double half = 0;
    if (amount.endsWith(u'半')) {
        half = 0.5;
        amount.chop(1);
        if (amount.endsWith(u'个'))
            amount.chop(1);
    }
    // Nothing is left of 半小时 or 半个小时 once the half is taken, so the whole part is 0 and the result
    // is 1800 seconds. A numeral that `clockNumber` refuses makes the whole duration none.
    const int whole = amount.isEmpty() ? 0 : clockNumber(amount);
    if (whole < 0 || (amount.isEmpty() && half == 0))
        return std::nullopt;
    return (whole + half) * (hours ? 3600.0 : 60.0);
}

// A day word and how many days it lies after the reference day. The tables of these are searched
// in order and the first match wins.
struct RelativeDay {
    TextRegex regex;
    int offset;
};

/// Clock times. 1: hour in digits; 2: minutes after a colon; 3: what follows its 点 or 时. 4: hour in Chinese
/// numerals, not inside a longer number nor after 第 (but after a weekday: 周三三点); 5: its 点 or 时; 6: what
/// follows. What follows is 半, 一刻, 三刻, minutes in digits or numerals with or without 分 (十点零五, 三点二十分),
/// or nothing.
QString clockPattern()
{
    // The last alternative is empty, so the minutes group takes part even when nothing follows the
    // 点. The text is inserted twice, for hours in digits and in numerals. The lookahead at the
    // very end covers both forms, so 10:305 is not read as 10:30.
    const QString minutes = u8(
        R"re((?:半|[一1三3]刻|(?:[0-5]?[0-9]|[零〇][一二三四五六七八九]|[二三四五]?十[一二三四五六七八九]?|[一二三四五六七八九])分?)?)re");
    return u8(R"re((?:(?<![A-Za-z0-9_./:：\\\-])([01]?[0-9]|2[0-3])(?:[:：]([0-5][0-9])|[点时](%1)))re"
              R"re(|(?:(?<=周[一二三四五六日天])|(?<=星期[一二三四五六日天])|(?<![零〇一二两三四五六七八九十百千万亿第几])))re"
              R"re((二十[一二三]?|十[一二三四五六七八九]?|[零一二两三四五六七八九])([点时])(%1))(?![0-9]))re")
        .arg(minutes);
}

// Every expression of the parser, built once and only read afterwards.
struct Patterns {
    // Group 1 is the amount and group 2 the unit in all three. The single letters h and m count
    // only after "in", so "5 m" alone is no duration, while "5 minutes" is one with or without
    // "in".
    std::array<TextRegex, 3> durations{
        required(R"re((?i)(?<![A-Za-z0-9_./\-])(?:in\s+)?([0-9]+(?:\.[0-9]+)?)\s*(hours?|hrs?|minutes?|mins?)\b(?:\s+(?:from now|later))?)re"),
        required(R"re((?i)\bin\s+([0-9]+(?:\.[0-9]+)?)\s*(h|m)\b)re"),
        required(R"re((?<![0-9.])([0-9]+(?:\.[0-9]+)?)\s*(小时|个小时|分钟)\s*后)re"),
    };
    TextRegex numeralDuration = required(chineseDurationPattern());
    TextRegex amPm = required(R"re((?i)\b(?:at\s+)?(1[0-2]|0?[1-9])(?::([0-5][0-9]))?\s*(am|pm)\b)re");
    TextRegex noonMidnight = required(R"re((?i)\b(?:noon|midnight)\b)re");
    TextRegex dayPeriod = required(R"re(凌晨|早上|上午|中午|下午|傍晚|晚上)re");
    TextRegex clock24 = required(clockPattern());
    // What may stand right before a bare 一点 that tells the time rather than "a little".
    TextRegex clockContext = required(
        R"re((?:^|[\s\p{P}\p{S}]|凌晨|早上|上午|中午|下午|傍晚|晚上|今晚|今天|明天|后天|[日号]|(?:周|星期)[一二三四五六日天1-7])$)re");
    TextRegex tonight = required(R"re((?i)\btonight\b)re");
    // 大后天 must come before 后天, which it contains; the other way round it would give 2 days instead
    // of 3.
    std::array<RelativeDay, 5> chineseDays{
        RelativeDay{required(R"re((?<!昨)大后天)re"), 3},
        RelativeDay{required(R"re((?<!昨)后天)re"), 2},
        RelativeDay{required(R"re((?<!昨)明天)re"), 1},
        RelativeDay{required(R"re((?<!昨)今天)re"), 0},
        RelativeDay{required(R"re((?<!昨)今晚)re"), 0},
    };
    // The longer phrases come first, since "tomorrow" alone also matches inside "the day after
    // tomorrow" and would give 1 day instead of 2.
    std::array<RelativeDay, 5> englishDays{
        RelativeDay{required(R"re((?i)\bthe day after tomorrow\b)re"), 2},
        RelativeDay{required(R"re((?i)\bday after tomorrow\b)re"), 2},
        RelativeDay{required(R"re((?i)\btomorrow\b)re"), 1},
        RelativeDay{required(R"re((?i)\btoday\b)re"), 0},
        RelativeDay{required(R"re((?i)\btonight\b)re"), 0},
    };
    // Year, month and day are groups 1, 2 and 3 in each; the empty group in the last two keeps
    // that numbering where no year can be written. The guards at both ends keep out pieces of
    // paths, ranges and longer numbers. A dotted date such as 5.20 needs 日 or 号 behind it, or a
    // day period or clock time, because otherwise it may be a plain decimal.
    std::array<TextRegex, 4> calendarDates{
        required(R"re((?<![A-Za-z0-9_./:：\\\-–—])([0-9]{4})[/-]([0-9]{1,2})[/-]([0-9]{1,2})(?![0-9_./\\\-–—]|[A-Za-z]))re"),
        required(R"re((?<![A-Za-z0-9_./:：\\\-–—])(?:([0-9]{4})年)?([0-9]{1,2})月([0-9]{1,2})(?:日|号)?(?![0-9]))re"),
        required(R"re((?<![A-Za-z0-9_./:：\\\-–—])()([0-9]{1,2})[/-]([0-9]{1,2})(?:日|号)?(?![0-9_./\\\-–—]|[A-Za-z]))re"),
        required(R"re((?<![A-Za-z0-9_./:：\\\-–—])()([0-9]{1,2})[.．]([0-9]{1,2})(?:(?:日|号)|(?=\s*(?:凌晨|早上|上午|中午|下午|傍晚|晚上|[0-9]{1,2}[:：点时])))(?![0-9_./\\\-–—]|[A-Za-z]))re"),
    };
    // The lookbehind refuses 上周三 and 每周三, a past day and a repeated one, as well as 下下周三, whose
    // second 下 would otherwise be read as next week.
    TextRegex chineseWeekday = required(
        R"re((?<![上下本这每])(?:(下|本|这)?(?:周|星期))([一二三四五六日天1-7])(?![0-9]))re");
    TextRegex englishWeekday = required(
        R"re((?i)\b(?:(next|this|last)\s+)?(sun(?:day)?|mon(?:day)?|tue(?:sday)?|wed(?:nesday)?|thu(?:rsday)?|fri(?:day)?|sat(?:urday)?)\b)re");
};

const Patterns& patterns()
{
    static const Patterns instance;
    return instance;
}

// An empty `mention` says that no time was written and the hour is a default; the caller then
// leaves the time out of the words it reports.
struct ClockResult {
    int hour = 9;
    int minute = 0;
    QString mention;
    // 1 when the words name midnight at the end of the day ("晚上12点").
    int dayOffset = 0;
};

// Two kinds of failure are kept apart: no `DayResult` at all means that no day was found, while
// one with an empty `day` means that a date was written but does not exist, which ends the parse.
struct DayResult {
    std::optional<QDate> day; // empty: a calendar date that names no real day
    QString mention;
};

std::optional<DueDateMatch> relativeDuration(const QString& text, Date referenceDate)
{
    for (const TextRegex& regex : patterns().durations) {
        const auto match = regex.firstMatch(text);
        if (!match)
            continue;
        bool ok = false;
        const double amount = match->captured(1).toDouble(&ok);
        if (!ok || !std::isfinite(amount))
            continue;
        const QString unit = match->captured(2).toLower();
        // `contains` is needed because the unit may be captured as 个小时. What is neither this nor
        // begins with h can only be minutes.
        const double unitSeconds =
            unit.startsWith(QLatin1Char('h')) || unit.contains(QStringLiteral("小时")) ? 3600.0 : 60.0;
        const double seconds = amount * unitSeconds;
        if (!std::isfinite(seconds))
            continue;
        return DueDateMatch{referenceDate + seconds, match->captured(0)};
    }
    // The predicate converts as well as accepts, so `seconds` belongs to the accepted match. A
    // numeral out of order is passed over and a later duration in the text can still count.
    std::optional<double> seconds;
    const auto match = patterns().numeralDuration.firstMatch(text, [&seconds](const TextRegex::Match& m) {
        seconds = chineseDurationSeconds(m.captured(0));
        return seconds.has_value();
    });
    if (match)
        return DueDateMatch{referenceDate + *seconds, match->captured(0)};
    return std::nullopt;
}

QString firstDayPeriod(const QString& text)
{
    const auto match = patterns().dayPeriod.firstMatch(text);
    return match ? match->captured(0) : QString();
}

// Hours used when a day period stands without a clock time. A word added to the `dayPeriod`
// expression needs an entry here, or it falls back to 9.
int defaultHourOfPeriod(const QString& period)
{
    static const std::array<std::pair<QString, int>, 7> table{{
        {QStringLiteral("凌晨"), 2}, {QStringLiteral("早上"), 9}, {QStringLiteral("上午"), 9},
        {QStringLiteral("中午"), 12}, {QStringLiteral("下午"), 15}, {QStringLiteral("傍晚"), 18},
        {QStringLiteral("晚上"), 20},
    }};
    for (const auto& [word, hour] : table) {
        if (word == period)
            return hour;
    }
    return 9;
}

/// Hours and minutes in digits or Chinese numerals, as a clock reads them: "15" → 15, "二十三" → 23, "十五" → 15,
/// "十" → 10, "两" → 2, "零五" → 5. -1 for anything else.
int clockNumber(const QString& words)
{
    bool isNumber = false;
    if (const int value = words.toInt(&isNumber); isNumber)
        return value;
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    const auto digit = [](QChar c) {
        if (c == u'两')
            return 2;
        if (c == u'〇')
            return 0;
        return int(digits.indexOf(c));
    };
    const qsizetype ten = words.indexOf(u'十');
    if (ten < 0) {
        if (words.size() == 1)
            return digit(words.at(0));
        // 零五: a zero that holds the tens' place.
        return words.size() == 2 && digit(words.at(0)) == 0 ? digit(words.at(1)) : -1;
    }
    // A leading 十 is one ten and a digit before it multiplies it: 二十三 gives 2 * 10 + 3. A 十
    // further in (一二十), a second 十 or more than one digit after it (十一二) is refused.
    const int tens = ten == 0 ? 1 : (ten == 1 ? digit(words.at(0)) : -1);
    const int units = ten + 1 < words.size() ? digit(words.at(ten + 1)) : 0;
    if (tens < 1 || units < 0 || ten + 2 < words.size())
        return -1;
    return tens * 10 + units;
}

struct ClockWords {
    int hour = 0;
    int minute = 0;
};

/// The hour and minute of a clock match, or none when its words mean something else: 一点 as "a little" (早一点,
/// 一点点, 一点儿), 三点水, 一时 ("for a while"), or a decimal such as 三点五.
std::optional<ClockWords> readClock(const TextRegex::Match& match, const QString& text)
{
    const bool inDigits = !match.captured(1).isEmpty();
    const QString hourWords = inDigits ? match.captured(1) : match.captured(4);
    const QString after = inDigits ? match.captured(3) : match.captured(6);
    ClockWords clock{clockNumber(hourWords), 0};
    // Minutes after a colon are done here: the expression has already limited them to 00 to 59,
    // and this form has none of the double meanings tested below.
    if (!match.captured(2).isEmpty()) {
        clock.minute = match.captured(2).toInt();
        return clock;
    }
    if (after == QStringLiteral("半"))
        clock.minute = 30;
    else if (after.endsWith(u'刻'))
        clock.minute = after.startsWith(u'一') || after.startsWith(u'1') ? 15 : 45;
    else if (!after.isEmpty()) {
        // 三点二十分 loses its 分 and gives 20. A single numeral needs the 分 or a leading 零, but a
        // single digit does not: 3点5 is 3:05.
        const bool withUnit = after.endsWith(u'分');
        const QString minutes = withUnit ? after.chopped(1) : after;
        // 三点五 is three and a half, not 3:05; 三点零五 and 三点五分 are times.
        if (!withUnit && minutes.size() == 1 && !minutes.at(0).isDigit())
            return std::nullopt;
        clock.minute = clockNumber(minutes);
    }
    if (clock.hour < 0 || clock.minute < 0 || clock.minute > 59)
        return std::nullopt;
    if (inDigits)
        return clock;
    // At the end of the text `next` is a null character, which equals none of the ones compared.
    // Hours in digits have returned by now, so these tests concern numerals only.
    const QChar next = match.end < text.size() ? text.at(match.end) : QChar();
    if (after.isEmpty() && (next == u'点' || next == u'儿' || next == u'水'))
        return std::nullopt;
    if (hourWords == QStringLiteral("一")) {
        if (match.captured(5) == QStringLiteral("时"))
            return std::nullopt;
        // A bare 一点 passes in 一点钟, at the start of the text, or after a word or mark that leads up
        // to a time: 下午一点 is a time, 早一点 is not. With minutes, as in 一点半, it needs no such
        // support.
        if (after.isEmpty() && next != u'钟' && !patterns().clockContext.containsMatch(text.left(match.start)))
            return std::nullopt;
    }
    return clock;
}

// Tries the forms from the most explicit to the least: am and pm, noon and midnight, a 24-hour or
// Chinese clock time, a day period alone, then a default hour. It does not fail; without any time
// the result is 9:00 with an empty mention.
ClockResult clockResult(const QString& text)
{
    const Patterns& p = patterns();
    ClockResult result;
    if (const auto match = p.amPm.firstMatch(text)) {
        // The remainder turns 12 into 0 before pm adds its 12, so 12 am is 0, 12 pm is 12 and 3 pm
        // is 15.
        result.hour = match->captured(1).toInt() % 12;
        if (match->captured(3).toLower() == QLatin1String("pm"))
            result.hour += 12;
        result.minute = match->captured(2).isEmpty() ? 0 : match->captured(2).toInt();
        result.mention = match->captured(0);
        return result;
    }
    if (const auto match = p.noonMidnight.firstMatch(text)) {
        // The English word means the start of the named day, so "tomorrow midnight" is 0:00
        // tomorrow with no day offset, unlike 晚上12点 below.
        result.hour = match->captured(0).toLower() == QLatin1String("noon") ? 12 : 0;
        result.mention = match->captured(0);
        return result;
    }
    const QString period = firstDayPeriod(text);
    const bool tonightZh = text.contains(QStringLiteral("今晚"));
    std::optional<ClockWords> clock;
    // Matches that `readClock` refuses are skipped instead of ending the search: in 早一点，下午三点 the
    // first is "a little" and the second sets the hour.
    const auto match = p.clock24.firstMatch(text, [&](const TextRegex::Match& m) {
        clock = readClock(m, text);
        return clock.has_value();
    });
    if (match) {
        int hour = clock->hour;
        const bool afternoonOrEvening = period == QStringLiteral("下午") || period == QStringLiteral("晚上")
            || period == QStringLiteral("傍晚");
        // Only hours 1 to 11 are shifted, so 下午3点 becomes 15 while 下午15点 stays. 中午 shifts just 1
        // and 2: 中午1点 is 13, but 中午11点 remains 11.
        if (afternoonOrEvening && hour >= 1 && hour <= 11) {
            hour += 12;
        } else if (hour == 12 && (period == QStringLiteral("晚上") || tonightZh)) {
            // Twelve at night is the midnight that ends the named day, not noon.
            hour = 0;
            result.dayOffset = 1;
        } else if (tonightZh && hour >= 1 && hour <= 11) {
            hour += 12;
        } else if (period == QStringLiteral("中午") && (hour == 1 || hour == 2)) {
            hour += 12;
        }
        result.hour = hour;
        result.minute = clock->minute;
        // Put together from two places, so it need not occur in the text as such: 下午我们三点 gives
        // 下午三点.
        result.mention = period + match->captured(0);
        return result;
    }
    if (!period.isEmpty()) {
        result.hour = defaultHourOfPeriod(period);
        result.mention = period;
        return result;
    }
    // No time was written, so the hour comes from the tone of the sentence: 20 for tonight, 18 for
    // a deadline with 之前 or 以前, otherwise 9. The mention stays empty.
    if (tonightZh || p.tonight.containsMatch(text))
        result.hour = 20;
    else if (text.contains(QStringLiteral("之前")) || text.contains(QStringLiteral("以前")))
        result.hour = 18;
    else
        result.hour = 9;
    return result;
}

// The first expression that matches decides, even when its date turns out not to exist. Without a
// written year, this year and then the next are tried.
std::optional<DayResult> calendarDate(const QString& text, QDate referenceDay)
{
    for (const TextRegex& regex : patterns().calendarDates) {
        const auto match = regex.firstMatch(text);
        if (!match)
            continue;
        const QString writtenYear = match->captured(1);
        const int month = match->captured(2).toInt();
        const int dayOfMonth = match->captured(3).toInt();
        std::vector<int> years;
        if (!writtenYear.isEmpty())
            years = {writtenYear.toInt()};
        else
            years = {referenceDay.year(), referenceDay.year() + 1};
        for (const int year : years) {
            const QDate day(year, month, dayOfMonth);
            if (!day.isValid())
                continue;
            // A date without year that has passed moves on a year: on 10 June, 3月1日 means next
            // March, while 6月10日 is still today. A written year is taken as it is, also in the
            // past.
            if (writtenYear.isEmpty() && day < referenceDay)
                continue;
            return DayResult{day, match->captured(0)};
        }
        // Reached for dates such as 13月40日, or 2月29日 when neither year is a leap year. Returning
        // an empty day, not none, keeps `dayResult` from going on to look for a weekday.
        return DayResult{std::nullopt, match->captured(0)};
    }
    return std::nullopt;
}

// Numbers weekdays from Sunday = 1, as the comparison with `ZonedCalendar::weekday` requires. In
// digits 周1 is Monday, hence '1' gives 2 and '6' gives 7, while 7 is Sunday. 0 stands for no
// weekday.
int chineseWeekdayNumber(QChar c)
{
    static const QString names = QStringLiteral("日一二三四五六");
    const qsizetype index = names.indexOf(c);
    if (index >= 0)
        return static_cast<int>(index) + 1;
    if (c == QChar(u'天') || c == QLatin1Char('7'))
        return ZonedCalendar::kSunday;
    if (c >= QLatin1Char('1') && c <= QLatin1Char('6'))
        return c.unicode() - u'1' + 2;
    return 0;
}

// Expects lower case. Three letters are enough to tell the days apart, so short and full names
// share one table, in the same numbering from Sunday = 1.
int englishWeekdayNumber(const QString& name)
{
    static const std::array<QLatin1String, 7> prefixes{QLatin1String("sun"), QLatin1String("mon"),
                                                       QLatin1String("tue"), QLatin1String("wed"),
                                                       QLatin1String("thu"), QLatin1String("fri"),
                                                       QLatin1String("sat")};
    for (int i = 0; i < 7; ++i) {
        if (name.startsWith(prefixes[i]))
            return i + 1;
    }
    return 0;
}

// Weeks start on Monday (the zh_CN calendar), whatever the user's locale.
constexpr int kFirstWeekday = ZonedCalendar::kMonday;

// The kinds of day are tried in a fixed order, not by position: relative words, calendar dates,
// then weekdays. A sentence with both 周五 and 明天 is therefore due tomorrow.
std::optional<DayResult> dayResult(const QString& text, QDate referenceDay)
{
    const Patterns& p = patterns();
    for (const auto& [regex, offset] : p.chineseDays) {
        if (const auto match = regex.firstMatch(text))
            return DayResult{referenceDay.addDays(offset), match->captured(0)};
    }
    for (const auto& [regex, offset] : p.englishDays) {
        if (const auto match = regex.firstMatch(text))
            return DayResult{referenceDay.addDays(offset), match->captured(0)};
    }
    if (auto date = calendarDate(text, referenceDay))
        return date;

    const int today = ZonedCalendar::weekday(referenceDay);
    if (const auto match = p.chineseWeekday.firstMatch(text)) {
        const int target = chineseWeekdayNumber(match->captured(2).at(0));
        // Days to the nearest such weekday, 0 to 6, with today as 0. From a Wednesday (4), 周一 (2)
        // gives (2 - 4 + 7) % 7 = 5.
        const int ahead = (target - today + 7) % 7;
        const QString prefix = match->captured(1);
        // The Monday on or before the reference day. 下 counts from there: on a Wednesday it lies 2
        // days back, so 下周五 is 7 + 4 = 11 days after it, 9 days ahead.
        const QDate weekStart = referenceDay.addDays(-((today - kFirstWeekday + 7) % 7));
        const int intoWeek = (target - kFirstWeekday + 7) % 7;
        if (prefix == QStringLiteral("下"))
            return DayResult{weekStart.addDays(7 + intoWeek), match->captured(0)};
        if (prefix == QStringLiteral("本") || prefix == QStringLiteral("这")) {
            const QDate inThisWeek = weekStart.addDays(intoWeek);
            // A day of this week already past means the next such weekday.
            return DayResult{inThisWeek >= referenceDay ? inThisWeek : referenceDay.addDays(ahead),
                             match->captured(0)};
        }
        return DayResult{referenceDay.addDays(ahead), match->captured(0)};
    }
    if (const auto match = p.englishWeekday.firstMatch(text)) {
        const QString qualifier = match->captured(1).toLower();
        // A past weekday is no due date. "this" needs no branch, as it means the same as no
        // qualifier.
        if (qualifier == QLatin1String("last"))
            return std::nullopt;
        const int target = englishWeekdayNumber(match->captured(2).toLower());
        // Here "next" adds a week to the nearest such day instead of counting from Monday: on a
        // Wednesday, "next friday" is 2 + 7 = 9 days ahead.
        int ahead = (target - today + 7) % 7;
        if (qualifier == QLatin1String("next"))
            ahead += 7;
        return DayResult{referenceDay.addDays(ahead), match->captured(0)};
    }
    return std::nullopt;
}

} // namespace

// Gives the moment and its mention for one sentence, or none. A day that was named is kept even if
// the moment has already passed; only a time without a day is moved forward.
std::optional<DueDateMatch> parseDueDate(const QString& rawText, Date referenceDate, const ZonedCalendar& calendar)
{
    const QString text = quotedSpanRegex().replaceAll(rawText, QStringLiteral(" "));
    if (!dueDateHintRegex().containsMatch(text))
        return std::nullopt;
    // Must come before the clock and day are read, since a duration counts from the exact
    // reference moment and needs neither a default hour nor the calendar.
    if (auto duration = relativeDuration(text, referenceDate))
        return duration;

    const QDate referenceDay = calendar.day(referenceDate);
    if (!referenceDay.isValid())
        return std::nullopt;
    const ClockResult clock = clockResult(text);

    if (const auto day = dayResult(text, referenceDay)) {
        // A date that does not exist ends the parse. Going on would let 13月40日下午 fall through to
        // the day period below and come out as this afternoon.
        if (!day->day)
            return std::nullopt;
        // The offset carries midnight over to the following date: 明天晚上12点 is 0:00 on the day after
        // tomorrow.
        const auto when = calendar.moment(day->day->addDays(clock.dayOffset), clock.hour, clock.minute);
        if (!when)
            return std::nullopt;
        QString mention = day->mention;
        if (!clock.mention.isEmpty())
            mention += QLatin1Char(' ') + clock.mention;
        return DueDateMatch{*when, mention};
    }

    // Without a day, only a Chinese day period is enough to make a time a due date. "3 pm" or
    // 15:00 alone gives nothing.
    const QString period = firstDayPeriod(text);
    if (period.isEmpty())
        return std::nullopt;
    const QDate today = referenceDay.addDays(clock.dayOffset);
    const auto candidate = calendar.moment(today, clock.hour, clock.minute);
    if (!candidate)
        return std::nullopt;
    // The moment must lie strictly after the reference: at 16:00, 下午三点 means 15:00 tomorrow. The
    // calendar is asked again instead of adding 24 hours, so the wall-clock time is kept where the
    // day has another length.
    const auto when = *candidate > referenceDate ? candidate : calendar.moment(today.addDays(1), clock.hour, clock.minute);
    if (!when)
        return std::nullopt;
    return DueDateMatch{*when, clock.mention.isEmpty() ? period : clock.mention};
}

QStringList splitTaskSentences(const QString& text, qsizetype maxSplits, bool omittingEmptySubsequences)
{
    // The ASCII full stop and the commas are not separators, so 1.5小时后 and 5.20日 stay whole, and a
    // day and its time may stand on either side of a comma.
    const auto isSeparator = [](char16_t c) {
        switch (c) {
        case u'\n': case u'\v': case u'\f': case u'\r': case u'\u0085': case u'\u2028': case u'\u2029':
        case u'。': case u'！': case u'!': case u'？': case u'?': case u'；': case u';':
            return true;
        default:
            return false;
        }
    };
    QStringList result;
    qsizetype pieceStart = 0;
    const auto append = [&](qsizetype end) {
        // Tells the loop whether a piece was added, so that dropped empty pieces do not use up
        // `maxSplits`.
        if (end == pieceStart && omittingEmptySubsequences)
            return false;
        result.append(text.mid(pieceStart, end - pieceStart));
        return true;
    };
    if (maxSplits == 0 || text.isEmpty()) {
        append(text.size());
        return result;
    }
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        if (!isSeparator(c)) {
            ++i;
            continue;
        }
        const bool appended = append(i);
        // A CRLF pair is one separator.
        i += (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ? 2 : 1;
        pieceStart = i;
        // Once the limit is reached the rest stays in one piece: "a;b;c" with a limit of 1 gives
        // "a" and "b;c".
        if (appended && result.size() == maxSplits)
            break;
    }
    // A separator at the very end leaves an empty rest, which is kept only when empty pieces are
    // wanted: "a;" gives "a", or "a" and an empty string.
    if (pieceStart != text.size() || !omittingEmptySubsequences)
        result.append(text.mid(pieceStart));
    return result;
}

// Accepts any run of up to three numerals, so also 一二十, and leaves it to `chineseDurationSeconds`
// to refuse those that are no number. That function takes the match apart by its endings, so both
// must change together.
QString chineseDurationPattern()
{
    // Not inside a longer number, after 第 or 几, or after 点 (三点五小时 is a decimal); 半 after 个 belongs to the
    // number before it (一个半小时).
    return u8(R"re((?<![0-9.零〇一二两三四五六七八九十百千万亿第几点个])(?:(?:[0-9]{1,3}|[零〇一二两三四五六七八九十]{1,3})(?:个半?)?|半个?)\s*(?:小时|分钟)\s*后)re");
}

// Group 1 is the label, which must be non-empty and on one line. The parentheses may be escaped by
// a backslash, and the target may contain none itself.
const TextRegex& markdownLinkRegex()
{
    static const TextRegex regex = required(R"re(!?\[([^\]\r\n]+)\]\\?\([^()\r\n]*?\\?\))re");
    return regex;
}

// Web addresses, file paths and code between backticks, whose digits would otherwise pass for
// dates and times. A path needs a further separator after its start, so /usr/bin counts and /usr
// does not. An expression that does not compile is left out, where `required` would end the
// program.
const std::vector<TextRegex>& literalSpanRegexes()
{
    static const std::vector<TextRegex> list = [] {
        std::vector<TextRegex> regexes;
        for (const char* pattern : {
                 R"re((?i)https?://[^\s()<>。！？，；「」]+)re",
                 R"re((?<![A-Za-z0-9_])(?:~?/|[A-Za-z]:\\)(?:[^\s()<>。！？，；「」]+[/\\])[^\s()<>。！？，；「」]+)re",
                 R"re(\x60[^\x60\r\n]+\x60)re",
             }) {
            TextRegex regex(u8(pattern));
            if (regex.isValid())
                regexes.push_back(std::move(regex));
        }
        return regexes;
    }();
    return list;
}

QString withMarkdownLinkLabels(const QString& text)
{
    // The same matches as `markdownLinkRegex`, found by hand: ICU went over the rest of the line again from
    // every "[" that closes late or never (linear here: each scan resumes where the last one stopped).
    const auto isLineBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    const qsizetype n = text.size();
    QString result;
    qsizetype copied = 0;
    qsizetype labelEnd = 0;  // the first "]" or line break at or after where the last label scan began
    qsizetype targetEnd = 0; // the first "(", ")" or line break at or after where the last target scan began
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) != u'[')
            continue;
        if (labelEnd <= i) {
            labelEnd = i + 1;
            while (labelEnd < n && text.at(labelEnd) != u']' && !isLineBreak(text.at(labelEnd)))
                ++labelEnd;
        }
        if (labelEnd >= n || text.at(labelEnd) != u']') {
            // No "[" before this line break closes.
            i = labelEnd;
            continue;
        }
        // An empty label is no link, as the expression asks for at least one character; the text
        // stays as written.
        if (labelEnd == i + 1)
            continue;
        qsizetype open = labelEnd + 1;
        if (open < n && text.at(open) == u'\\')
            ++open;
        if (open >= n || text.at(open) != u'(')
            continue;
        // Several "[" can share one "]" and so one target: in "[a[b](x(" the scan made for the
        // first "[" still holds for the second and is not repeated.
        if (targetEnd <= open) {
            targetEnd = open + 1;
            while (targetEnd < n && text.at(targetEnd) != u'(' && text.at(targetEnd) != u')'
                   && !isLineBreak(text.at(targetEnd)))
                ++targetEnd;
        }
        // A "(" or a line break inside the target means that this is no link, so nothing is copied
        // yet and the search goes on behind this "[".
        if (targetEnd >= n || text.at(targetEnd) != u')')
            continue;
        // The "!" of an image goes with its brackets: 看![图](a.png) becomes 看图. Comparing with
        // `copied` also keeps the look back from reading before the start of the text.
        const qsizetype start = i > copied && text.at(i - 1) == u'!' ? i - 1 : i;
        result += QStringView(text).mid(copied, start - copied);
        result += QStringView(text).mid(i + 1, labelEnd - i - 1);
        copied = targetEnd + 1;
        i = targetEnd;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

// Labels stay because they are words of the sentence: [明天](notes/2025-03-04.md) becomes 明天 and the
// date in the target is gone. The other spans become a space, so that the words around them do not
// join.
QString maskLinksAndLiterals(const QString& text)
{
    QString masked = withMarkdownLinkLabels(text);
    for (const TextRegex& regex : literalSpanRegexes())
        masked = regex.replaceAll(masked, QStringLiteral(" "));
    return masked;
}

// Masking comes before splitting, since an address may contain "?" or ";" and would be cut there,
// leaving its tail to be read as a date. A day and its time must share a sentence, and a sentence
// without a usable date passes the turn to the next.
std::optional<DueDateMatch> dueDateOfText(const QString& text, Date referenceDate, const ZonedCalendar& calendar)
{
    for (const QString& sentence : splitTaskSentences(maskLinksAndLiterals(text))) {
        if (auto found = parseDueDate(sentence, referenceDate, calendar))
            return found;
    }
    return std::nullopt;
}

} // namespace pinwharf
