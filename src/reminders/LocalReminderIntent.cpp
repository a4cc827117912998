/*
 * Finds a reminder request in free note text and turns it into a cleaned title with an optional
 * due date. Detection walks the lines from last to first, skips blank and declining ones, and
 * stops at the first line that yields a title. The extractor tries its patterns in a fixed order
 * and sends each candidate through the title cleaner, so a candidate that is too short lets the
 * next pattern try. The due date is read from the same line, not from the title, because
 * extraction may cut the time words away.
 */
#include "reminders/LocalReminderIntent.h"

#include "reminders/DueDateParser.h"
#include "reminders/TextRegex.h"

#include <QtCore/QTextBoundaryFinder>

#include <array>

namespace pinwharf {

namespace {

constexpr int kMinTitleLength = 2;
constexpr int kMaxTitleLength = 160;

TextRegex compiled(const char* pattern) { return TextRegex(QString::fromUtf8(pattern)); }

struct IntentPatterns {
    // Group 1 must stay the title in each pattern, since the extractor reads only that group. Time
    // words between "remind me" and "to" are matched outside it: "remind me tomorrow to call Bob"
    // gives "call Bob".
    std::array<TextRegex, 3> englishRequests{
        compiled(R"re((?i)\bremind me(?:\s+(?:today|tomorrow|tonight))?(?:\s+in\s+[0-9]+(?:\.[0-9]+)?\s*(?:hours?|hrs?|minutes?|mins?))?\s+to\s+(.+)$)re"),
        compiled(R"re((?i)\bdon't forget to\s+(.+)$)re"),
        compiled(R"re((?i)^(?:todo|task|reminder)\s*[:\-]\s*(.+)$)re"),
    };
    // A match can only start at the first digit of a run (a later start needs the same rest): trying every
    // digit, each giving digits back, made a long number quadratic. Durations in Chinese numerals (半小时后)
    // are requests as their digits are.
    TextRegex chineseDurationRequest = TextRegex(
        QString::fromUtf8(R"re((?:(?<![0-9])[0-9]++(?:\.[0-9]++)?\s*(?:小时|个小时|分钟)\s*后|%1)\s*(?:请)?提醒我\s*(.+)$)re")
            .arg(chineseDurationPattern()));
    // Has to start the line or follow sentence punctuation, and captures nothing: the title is
    // whatever stands after the match.
    TextRegex leadingRequest = compiled(
        R"re((?:^|[。；;！!？?\n]\s*)(?:(?:请)?(?:帮我|给我))?(?:留|记|加|建|创建|新增|设置)(?:一?个)?(?:待办|代办|提醒|提醒事项)|(?:^|[。；;！!？?\n]\s*)(?:请)?(?:提醒我|提醒一下我)|(?:^|[。；;！!？?\n]\s*)别忘(?:了)?|^(?:TODO|Todo|todo|待办|代办|提醒|提醒事项)\s*[:：-])re");
    TextRegex trailingRequest = compiled(
        R"re((?:(?:请)?(?:帮我|给我))?(?:留|记|加|建|创建|新增)(?:一?个)?(?:待办|代办|提醒|提醒事项)|(?:请)?(?:提醒我|提醒一下我)|别忘(?:了)?)re");
    // Each language alternative has its own capture group, so a match fills either group 1 or
    // group 2.
    TextRegex addToList = compiled(
        R"re((?:把|将)?(.{2,160}?)(?:加入|添加到|记到|放到)(?:提醒事项|待办|代办)(?:里|中)?|(?i)(?:add|put)\s+(.{2,160}?)\s+(?:to|into)\s+(?:my\s+)?reminders?)re");
    TextRegex remindMeAnywhere = compiled(R"re((?:提醒我|提醒一下我|别忘(?:了)?)|(?i)\bremind me\b)re");
    // Removes a duration left behind after "remind me": " 20 minutes later to call Bob" becomes
    // "call Bob".
    TextRegex remindMeLeadIn = compiled(
        R"re((?i)^\s*(?:in\s+)?[0-9]+(?:\.[0-9]+)?\s*(?:hours?|hrs?|minutes?|mins?)\s*(?:later|from now)?\s*(?:to\s*)?)re");
    TextRegex listMarker = compiled(R"re(^\s*(?:[-*+]\s+|[0-9]+[.)、]\s+)?(?:\[[ xX]\]\s*)?)re");
};

const IntentPatterns& intentPatterns()
{
    // Compiled on the first call and then shared; initialization of a local static is thread-safe
    // in C++.
    static const IntentPatterns instance;
    return instance;
}

QString trimmedOf(const QString& text, QStringView characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Lines split at every newline character, a CRLF pair counting once; empty lines kept.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c != u'\n' && c != u'\v' && c != u'\f' && c != u'\r' && c != u'\u0085' && c != u'\u2028'
            && c != u'\u2029')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // The rest after the last break is added even when empty, so empty text gives one empty line,
    // which detection skips.
    lines.append(text.mid(start));
    return lines;
}

// The add-to-list expression scans up to 160 characters from every position; lines that name no list at all
// cannot match it and skip the scan.
bool mayNameAList(const QString& line)
{
    // These names must cover the ones in addToList; a list name added only there would be turned
    // away here before the expression runs.
    return line.contains(QStringLiteral("待办")) || line.contains(QStringLiteral("代办"))
        || line.contains(QStringLiteral("提醒事项")) || line.contains(QLatin1String("reminder"), Qt::CaseInsensitive);
}

} // namespace

size_t qHash(const LocalReminderIntent& intent, size_t seed)
{
    size_t h = ::qHash(intent.title, seed);
    const auto combine = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    if (intent.dueDate) {
        // The tag 1 or 0 mixes the presence of a date into the hash. Both fields that equality
        // compares take part, so equal intents hash alike.
        combine(1);
        combine(qHash(*intent.dueDate, seed));
    } else {
        combine(0);
    }
    return h;
}

std::optional<QString> cleanTaskTitle(const QString& text)
{
    // The marker expression is anchored at the start, so it runs before the other edits. "-
    // **买牛奶**：" becomes "**买牛奶**：", then "买牛奶：", then "买牛奶".
    QString title = intentPatterns().listMarker.replaceAll(text, QString());
    title.remove(QStringLiteral("**"));
    title = title.trimmed();
    title = trimmedOf(title, u":：,，-—。；;");
    title = title.trimmed();

    // Counting graphemes instead of UTF-16 units keeps the cut from splitting an emoji or a
    // combined character. A title of 200 graphemes is cut at the end of the 160th; one of 3 keeps
    // its full size.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    int count = 0;
    qsizetype cut = title.size();
    while (graphemes.toNextBoundary() >= 0) {
        ++count;
        if (count == kMaxTitleLength) {
            cut = graphemes.position();
            break;
        }
    }
    if (count < kMinTitleLength)
        return std::nullopt;
    return title.left(cut);
}

// A plain substring test over the whole line. It has to run before extraction, which does not look
// for negation itself: "don't remind me to call" would otherwise give the title "call".
bool isNegatedReminderRequest(const QString& line)
{
    static const std::array<QString, 10> chinese{
        QStringLiteral("不要帮我"), QStringLiteral("不用提醒"), QStringLiteral("无需提醒"),
        QStringLiteral("不需要提醒"), QStringLiteral("别给我提醒"), QStringLiteral("不用加待办"),
        QStringLiteral("不加待办"), QStringLiteral("不要加待办"), QStringLiteral("不创建待办"),
        QStringLiteral("不设提醒"),
    };
    static const std::array<QLatin1String, 4> english{
        QLatin1String("don't remind me"), QLatin1String("do not remind me"), QLatin1String("no reminder"),
        QLatin1String("don't add this to reminders"),
    };
    for (const QString& phrase : chinese) {
        if (line.contains(phrase))
            return true;
    }
    const QString lower = line.toLower();
    for (const QLatin1String phrase : english) {
        if (lower.contains(phrase))
            return true;
    }
    return false;
}

std::optional<QString> extractReminderTitle(const QString& line)
{
    const IntentPatterns& p = intentPatterns();
    for (const TextRegex& regex : p.englishRequests) {
        const auto match = regex.firstMatch(line);
        if (!match || match->groups.size() < 2)
            continue;
        if (auto title = cleanTaskTitle(match->captured(1)))
            return title;
    }
    if (const auto match = p.chineseDurationRequest.firstMatch(line)) {
        if (auto title = cleanTaskTitle(match->captured(1)))
            return title;
    }
    if (const auto match = p.leadingRequest.firstMatch(line)) {
        if (auto title = cleanTaskTitle(line.mid(match->end)))
            return title;
    }
    // Counts only when nothing but closing punctuation follows the last match. In "明天提醒我交报告" the
    // text "交报告" follows, so the line passes on to remindMeAnywhere, which joins both sides into
    // "明天交报告".
    if (const auto match = p.trailingRequest.lastMatch(line)) {
        const QString after = trimmedOf(line.mid(match->end).trimmed(), u"。！!？?");
        if (after.isEmpty()) {
            if (auto title = cleanTaskTitle(line.left(match->start)))
                return title;
        }
    }
    if (const auto match = mayNameAList(line) ? p.addToList.firstMatch(line) : std::nullopt) {
        for (int g = 1; g < match->groups.size(); ++g) {
            if (match->groups[g].isEmpty())
                continue;
            if (auto title = cleanTaskTitle(match->groups[g]))
                return title;
            // Only the filled group is a candidate; if its title is too short, the search moves on
            // to the last pattern.
            break;
        }
    }
    if (const auto match = p.remindMeAnywhere.firstMatch(line)) {
        const QString before = line.left(match->start);
        const QString after = p.remindMeLeadIn.replaceAll(line.mid(match->end), QString());
        if (auto title = cleanTaskTitle(before + after))
            return title;
    }
    return std::nullopt;
}

std::optional<LocalReminderIntent> detectLocalReminderIntent(const QString& text, const Clock& clock,
                                                             const ZonedCalendar& calendar)
{
    const QStringList lines = splitLines(text);
    // Walking backwards lets the latest request win: "提醒我交报告" followed by a line "提醒我买牛奶" gives
    // "买牛奶".
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (line.isEmpty() || isNegatedReminderRequest(line))
            continue;
        auto title = extractReminderTitle(line);
        if (!title)
            continue;
        LocalReminderIntent intent{*title, std::nullopt};
        // A line without a recognized date still gives an intent, with dueDate left empty.
        if (const auto due = dueDateOfText(line, clock.now(), calendar))
            intent.dueDate = due->date;
        return intent;
    }
    return std::nullopt;
}

std::optional<LocalReminderIntent> detectLocalReminderIntent(const QString& text)
{
    return detectLocalReminderIntent(text, Clock::shared(), ZonedCalendar::current());
}

} // namespace pinwharf
