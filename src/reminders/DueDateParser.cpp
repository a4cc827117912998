#include "reminders/DueDateParser.h"

#include <QtCore/QtGlobal>

#include <array>
#include <cmath>

namespace pinwharf {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// The fixed expressions must compile; anything else is a programming error.
TextRegex required(const char* pattern)
{
    TextRegex regex(u8(pattern));
    if (!regex.isValid())
        qFatal("due-date parser: invalid built-in expression %s", pattern);
    return regex;
}

const TextRegex& dueDateHintRegex()
{
    static const TextRegex regex = required(
        R"re((?i)[0-9]|今[天晚]|[明后]天|(?:周|星期)[一二三四五六日天]|\b(?:today|tomorrow|tonight|sun(?:day)?|mon(?:day)?|tue(?:sday)?|wed(?:nesday)?|thu(?:rsday)?|fri(?:day)?|sat(?:urday)?)\b|凌晨|早上|上午|中午|下午|傍晚|晚上)re");
    return regex;
}

const TextRegex& quotedSpanRegex()
{
    static const TextRegex regex = required(R"re(「[^」\r\n]+」|『[^』\r\n]+』|“[^”\r\n]+”)re");
    return regex;
}

struct RelativeDay {
    TextRegex regex;
    int offset;
};

// Every expression of the parser, built once and only read afterwards.
struct Patterns {
    std::array<TextRegex, 3> durations{
        required(R"re((?i)(?<![A-Za-z0-9_./\-])(?:in\s+)?([0-9]+(?:\.[0-9]+)?)\s*(hours?|hrs?|minutes?|mins?)\b(?:\s+(?:from now|later))?)re"),
        required(R"re((?i)\bin\s+([0-9]+(?:\.[0-9]+)?)\s*(h|m)\b)re"),
        required(R"re((?<![0-9.])([0-9]+(?:\.[0-9]+)?)\s*(小时|个小时|分钟)\s*后)re"),
    };
    TextRegex amPm = required(R"re((?i)\b(?:at\s+)?(1[0-2]|0?[1-9])(?::([0-5][0-9]))?\s*(am|pm)\b)re");
    TextRegex noonMidnight = required(R"re((?i)\b(?:noon|midnight)\b)re");
    TextRegex dayPeriod = required(R"re(凌晨|早上|上午|中午|下午|傍晚|晚上)re");
    TextRegex clock24 = required(
        R"re((?<![A-Za-z0-9_./:：\\\-])([01]?[0-9]|2[0-3])(?:[:：]([0-5][0-9])|[点时](?:([0-5]?[0-9])分?)?)(?![0-9]))re");
    TextRegex tonight = required(R"re((?i)\btonight\b)re");
    std::array<RelativeDay, 5> chineseDays{
        RelativeDay{required(R"re((?<!昨)大后天)re"), 3},
        RelativeDay{required(R"re((?<!昨)后天)re"), 2},
        RelativeDay{required(R"re((?<!昨)明天)re"), 1},
        RelativeDay{required(R"re((?<!昨)今天)re"), 0},
        RelativeDay{required(R"re((?<!昨)今晚)re"), 0},
    };
    std::array<RelativeDay, 5> englishDays{
        RelativeDay{required(R"re((?i)\bthe day after tomorrow\b)re"), 2},
        RelativeDay{required(R"re((?i)\bday after tomorrow\b)re"), 2},
        RelativeDay{required(R"re((?i)\btomorrow\b)re"), 1},
        RelativeDay{required(R"re((?i)\btoday\b)re"), 0},
        RelativeDay{required(R"re((?i)\btonight\b)re"), 0},
    };
    std::array<TextRegex, 4> calendarDates{
        required(R"re((?<![A-Za-z0-9_./:：\\\-–—])([0-9]{4})[/-]([0-9]{1,2})[/-]([0-9]{1,2})(?![0-9_./\\\-–—]|[A-Za-z]))re"),
        required(R"re((?<![A-Za-z0-9_./:：\\\-–—])(?:([0-9]{4})年)?([0-9]{1,2})月([0-9]{1,2})(?:日|号)?(?![0-9]))re"),
        required(R"re((?<![A-Za-z0-9_./:：\\\-–—])()([0-9]{1,2})[/-]([0-9]{1,2})(?:日|号)?(?![0-9_./\\\-–—]|[A-Za-z]))re"),
        required(R"re((?<![A-Za-z0-9_./:：\\\-–—])()([0-9]{1,2})[.．]([0-9]{1,2})(?:(?:日|号)|(?=\s*(?:凌晨|早上|上午|中午|下午|傍晚|晚上|[0-9]{1,2}[:：点时])))(?![0-9_./\\\-–—]|[A-Za-z]))re"),
    };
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

struct ClockResult {
    int hour = 9;
    int minute = 0;
    QString mention;
    // 1 when the words name midnight at the end of the day ("晚上12点").
    int dayOffset = 0;
};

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
        const double unitSeconds =
            unit.startsWith(QLatin1Char('h')) || unit.contains(QStringLiteral("小时")) ? 3600.0 : 60.0;
        const double seconds = amount * unitSeconds;
        if (!std::isfinite(seconds))
            continue;
        return DueDateMatch{referenceDate + seconds, match->captured(0)};
    }
    return std::nullopt;
}

QString firstDayPeriod(const QString& text)
{
    const auto match = patterns().dayPeriod.firstMatch(text);
    return match ? match->captured(0) : QString();
}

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

ClockResult clockResult(const QString& text)
{
    const Patterns& p = patterns();
    ClockResult result;
    if (const auto match = p.amPm.firstMatch(text)) {
        result.hour = match->captured(1).toInt() % 12;
        if (match->captured(3).toLower() == QLatin1String("pm"))
            result.hour += 12;
        result.minute = match->captured(2).isEmpty() ? 0 : match->captured(2).toInt();
        result.mention = match->captured(0);
        return result;
    }
    if (const auto match = p.noonMidnight.firstMatch(text)) {
        result.hour = match->captured(0).toLower() == QLatin1String("noon") ? 12 : 0;
        result.mention = match->captured(0);
        return result;
    }
    const QString period = firstDayPeriod(text);
    const bool tonightZh = text.contains(QStringLiteral("今晚"));
    if (const auto match = p.clock24.firstMatch(text)) {
        int hour = match->captured(1).toInt();
        const bool afternoonOrEvening = period == QStringLiteral("下午") || period == QStringLiteral("晚上")
            || period == QStringLiteral("傍晚");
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
        if (!match->captured(2).isEmpty())
            result.minute = match->captured(2).toInt();
        else if (!match->captured(3).isEmpty())
            result.minute = match->captured(3).toInt();
        result.mention = period + match->captured(0);
        return result;
    }
    if (!period.isEmpty()) {
        result.hour = defaultHourOfPeriod(period);
        result.mention = period;
        return result;
    }
    if (tonightZh || p.tonight.containsMatch(text))
        result.hour = 20;
    else if (text.contains(QStringLiteral("之前")) || text.contains(QStringLiteral("以前")))
        result.hour = 18;
    else
        result.hour = 9;
    return result;
}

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
            if (writtenYear.isEmpty() && day < referenceDay)
                continue;
            return DayResult{day, match->captured(0)};
        }
        return DayResult{std::nullopt, match->captured(0)};
    }
    return std::nullopt;
}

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
        const int ahead = (target - today + 7) % 7;
        const QString prefix = match->captured(1);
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
        if (qualifier == QLatin1String("last"))
            return std::nullopt;
        const int target = englishWeekdayNumber(match->captured(2).toLower());
        int ahead = (target - today + 7) % 7;
        if (qualifier == QLatin1String("next"))
            ahead += 7;
        return DayResult{referenceDay.addDays(ahead), match->captured(0)};
    }
    return std::nullopt;
}

} // namespace

std::optional<DueDateMatch> parseDueDate(const QString& rawText, Date referenceDate, const ZonedCalendar& calendar)
{
    const QString text = quotedSpanRegex().replaceAll(rawText, QStringLiteral(" "));
    if (!dueDateHintRegex().containsMatch(text))
        return std::nullopt;
    if (auto duration = relativeDuration(text, referenceDate))
        return duration;

    const QDate referenceDay = calendar.day(referenceDate);
    if (!referenceDay.isValid())
        return std::nullopt;
    const ClockResult clock = clockResult(text);

    if (const auto day = dayResult(text, referenceDay)) {
        if (!day->day)
            return std::nullopt;
        const auto when = calendar.moment(day->day->addDays(clock.dayOffset), clock.hour, clock.minute);
        if (!when)
            return std::nullopt;
        QString mention = day->mention;
        if (!clock.mention.isEmpty())
            mention += QLatin1Char(' ') + clock.mention;
        return DueDateMatch{*when, mention};
    }

    const QString period = firstDayPeriod(text);
    if (period.isEmpty())
        return std::nullopt;
    const QDate today = referenceDay.addDays(clock.dayOffset);
    const auto candidate = calendar.moment(today, clock.hour, clock.minute);
    if (!candidate)
        return std::nullopt;
    const auto when = *candidate > referenceDate ? candidate : calendar.moment(today.addDays(1), clock.hour, clock.minute);
    if (!when)
        return std::nullopt;
    return DueDateMatch{*when, clock.mention.isEmpty() ? period : clock.mention};
}

QStringList splitTaskSentences(const QString& text, qsizetype maxSplits, bool omittingEmptySubsequences)
{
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
        if (appended && result.size() == maxSplits)
            break;
    }
    if (pieceStart != text.size() || !omittingEmptySubsequences)
        result.append(text.mid(pieceStart));
    return result;
}

const TextRegex& markdownLinkRegex()
{
    static const TextRegex regex = required(R"re(!?\[([^\]\r\n]+)\]\\?\([^()\r\n]*?\\?\))re");
    return regex;
}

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
        if (labelEnd == i + 1)
            continue;
        qsizetype open = labelEnd + 1;
        if (open < n && text.at(open) == u'\\')
            ++open;
        if (open >= n || text.at(open) != u'(')
            continue;
        if (targetEnd <= open) {
            targetEnd = open + 1;
            while (targetEnd < n && text.at(targetEnd) != u'(' && text.at(targetEnd) != u')'
                   && !isLineBreak(text.at(targetEnd)))
                ++targetEnd;
        }
        if (targetEnd >= n || text.at(targetEnd) != u')')
            continue;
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

QString maskLinksAndLiterals(const QString& text)
{
    QString masked = withMarkdownLinkLabels(text);
    for (const TextRegex& regex : literalSpanRegexes())
        masked = regex.replaceAll(masked, QStringLiteral(" "));
    return masked;
}

std::optional<DueDateMatch> dueDateOfText(const QString& text, Date referenceDate, const ZonedCalendar& calendar)
{
    for (const QString& sentence : splitTaskSentences(maskLinksAndLiterals(text))) {
        if (auto found = parseDueDate(sentence, referenceDate, calendar))
            return found;
    }
    return std::nullopt;
}

} // namespace pinwharf
