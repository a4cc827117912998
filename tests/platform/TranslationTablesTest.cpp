// Every text the app looks up must be in each translation table, with the placeholders of its key. The texts
// are read from the sources: whatever is passed to a lookup, and every Chinese literal of the files that hold
// texts looked up later (the views, tables of texts, error descriptions).

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

const QStringList kLanguages{QStringLiteral("en"), QStringLiteral("zh-Hant"), QStringLiteral("ja"),
                             QStringLiteral("ko")};

/// Calls whose arguments are keys: the lookup itself and the helpers that pass a parameter straight to it.
const QRegularExpression kLookupCall(
    QStringLiteral("(?<![A-Za-z0-9_.>])(?:L|AppLanguage::localizedString|localizedString|localizedCountString|described|formatLocalized|LocalizedText|LocalizedText::counted)\\s*\\("));

/// Folders and files whose Chinese literals are all shown through a lookup somewhere, by their own code or by
/// a caller: views build their texts in place and in tables; the others hold tables of keys looked up later.
const QStringList kTextSources{
    QStringLiteral("src/ui/"),
    QStringLiteral("src/app/OpenMeteoWeather.cpp"),
    QStringLiteral("src/app/OpenMeteoHomeWeatherService.cpp"),
    QStringLiteral("src/notes/onboarding/OnboardingNotes.cpp"),
    QStringLiteral("src/collections/DailyTopicCollection.cpp"),
    QStringLiteral("src/memory/PersonalMemoryStore.cpp"),
    QStringLiteral("src/cloud/CloudKitFeedbackService.cpp"),
};

/// Chinese literals in those sources that are no texts of the interface. A whole file when `text` is empty;
/// otherwise the literals that begin with `text`.
struct NotAText {
    QString file;
    QString text;
};
const std::vector<NotAText> kNotTexts{
    // Evidence notes and inputs of the memory-review prompt: read by the model, never shown.
    {QStringLiteral("src/ui/memory/review/MemoryReviewEntry.cpp"), {}},
    {QStringLiteral("src/ui/memory/review/MemoryReviewSummaryInputs.cpp"), {}},
    // Month titles of the review index are composed from numbers and these parts.
    {QStringLiteral("src/ui/memory/review/MemoryReviewIndex.cpp"), QStringLiteral(" 年 ")},
    {QStringLiteral("src/ui/memory/review/MemoryReviewIndex.cpp"), QStringLiteral(" 月")},
    // Language names are shown in their own script whatever the app language.
    {QStringLiteral("src/ui/settings/SettingsLanguageRow.cpp"), QStringLiteral("简体中文")},
    {QStringLiteral("src/ui/settings/SettingsLanguageRow.cpp"), QStringLiteral("繁體中文")},
    {QStringLiteral("src/ui/settings/SettingsLanguageRow.cpp"), QStringLiteral("日本語")},
    // Names of the pictures attached to the welcome notes: file names, like the user's own.
    {QStringLiteral("src/notes/onboarding/OnboardingNotes.cpp"), QStringLiteral("截图理解.png")},
    {QStringLiteral("src/notes/onboarding/OnboardingNotes.cpp"), QStringLiteral("整理练习.png")},
    {QStringLiteral("src/notes/onboarding/OnboardingNotes.cpp"), QStringLiteral("长期记忆.png")},
    // Compared with a sync status that may still be in its stored Chinese form.
    {QStringLiteral("src/ui/settings/SettingsServicesSection.cpp"), QStringLiteral("已同步，")},
    // Sent with the feedback to the developers, who read Chinese.
    {QStringLiteral("src/cloud/CloudKitFeedbackService.cpp"), QStringLiteral("未知版本")},
    {QStringLiteral("src/cloud/CloudKitFeedbackService.cpp"), QStringLiteral("未知构建")},
};

bool hasHan(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9fff)
            return true;
    return false;
}

struct Literal {
    qsizetype start = 0; // offset of the first literal of an adjacent run
    qsizetype end = 0;
    QString text;        // the run's literals joined, escapes decoded
    int line = 0;
};

/// Decodes the escapes the sources use in text literals.
QString decodeEscapes(QStringView body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != u'\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const QChar c = body[++i];
        switch (c.unicode()) {
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'u':
            out += QChar(body.mid(i + 1, 4).toString().toUShort(nullptr, 16));
            i += 4;
            break;
        default: out += c; break;
        }
    }
    return out;
}

/// The string literals of a source with comments blanked; adjacent literals (also across a closing and opening
/// "QStringLiteral(") are one run. Raw literals are skipped (they hold patterns, not texts).
std::vector<Literal> literalsOf(const QString& source, QString& code)
{
    code = source;
    std::vector<Literal> literals;
    const qsizetype n = code.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = code[i];
        if (c == u'/' && i + 1 < n && code[i + 1] == u'/') {
            while (i < n && code[i] != u'\n')
                code[i++] = u' ';
        } else if (c == u'/' && i + 1 < n && code[i + 1] == u'*') {
            const qsizetype close = code.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = close < 0 ? n : close + 2;
            for (; i < stop; ++i)
                if (code[i] != u'\n')
                    code[i] = u' ';
        } else if (c == u'R' && i + 1 < n && code[i + 1] == u'"' && (i == 0 || !code[i - 1].isLetterOrNumber())) {
            const qsizetype open = code.indexOf(u'(', i);
            const QString delimiter = u')' + code.mid(i + 2, open - i - 2) + u'"';
            const qsizetype close = code.indexOf(delimiter, open);
            i = close < 0 ? n : close + delimiter.size();
        } else if (c == u'\'') {
            for (++i; i < n && code[i] != u'\''; ++i)
                if (code[i] == u'\\')
                    ++i;
            ++i;
        } else if (c == u'"') {
            const qsizetype start = i;
            for (++i; i < n && code[i] != u'"' && code[i] != u'\n'; ++i)
                if (code[i] == u'\\')
                    ++i;
            const QString text = decodeEscapes(QStringView(code).mid(start + 1, i - start - 1));
            ++i;
            // Join with the previous literal when only blanks (or a QStringLiteral boundary) lie between.
            static const QRegularExpression joiner(QStringLiteral("^\\s*(?:u8|u)?$"));
            if (!literals.empty()) {
                const QString between = code.mid(literals.back().end, start - literals.back().end);
                if (joiner.match(between).hasMatch()) {
                    literals.back().text += text;
                    literals.back().end = i;
                    continue;
                }
            }
            literals.push_back({start, i, text, int(code.left(start).count(u'\n')) + 1});
        } else {
            ++i;
        }
    }
    return literals;
}

/// The end of the parenthesised arguments opening at `open` (just after "(").
qsizetype closingParenthesis(const QString& code, const std::vector<Literal>& literals, qsizetype open)
{
    int depth = 1;
    auto literal = literals.begin();
    for (qsizetype i = open; i < code.size(); ++i) {
        while (literal != literals.end() && literal->end <= i)
            ++literal;
        if (literal != literals.end() && literal->start <= i) {
            i = literal->end - 1;
            continue;
        }
        if (code[i] == u'(')
            ++depth;
        else if (code[i] == u')' && --depth == 0)
            return i;
    }
    return code.size();
}

/// The placeholders of a format as (argument number, kind), in argument order: "%@ %2$lld" → {1 @, 2 lld}.
/// "%%" is a percent sign; "%1" is a placeholder filled by position.
std::multiset<QString> placeholdersOf(const QString& format)
{
    static const QRegularExpression placeholder(QStringLiteral("%%|%(?:([1-9][0-9]*)\\$)?(@|lld|ld|d)|%([1-9])"));
    std::multiset<QString> found;
    int next = 0;
    for (auto it = placeholder.globalMatch(format); it.hasNext();) {
        const auto match = it.next();
        if (match.captured() == u"%%")
            continue;
        if (match.hasCaptured(3)) {
            found.insert(QStringLiteral("%") + match.captured(3));
            continue;
        }
        const int index = match.hasCaptured(1) ? match.captured(1).toInt() : ++next;
        const QString kind = match.captured(2) == u"@" ? QStringLiteral("@") : QStringLiteral("lld");
        found.insert(QString::number(index) + QStringLiteral("$") + kind);
    }
    return found;
}

QString sourceRoot() { return qEnvironmentVariable("PINWHARF_SOURCE_DIR"); }

/// Key → the places it is looked up ("src/ui/x.cpp:12").
std::map<QString, QStringList> lookedUpTexts()
{
    std::map<QString, QStringList> texts;
    const QString root = sourceRoot();
    QDirIterator files(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = path.mid(root.size() + 1);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString code;
        const std::vector<Literal> literals = literalsOf(QString::fromUtf8(file.readAll()), code);

        std::vector<bool> isKey(literals.size(), false);
        for (auto it = kLookupCall.globalMatch(code); it.hasNext();) {
            const auto match = it.next();
            const qsizetype close = closingParenthesis(code, literals, match.capturedEnd());
            for (size_t k = 0; k < literals.size(); ++k)
                if (literals[k].start >= match.capturedEnd() && literals[k].end <= close && hasHan(literals[k].text))
                    isKey[k] = true;
        }
        const bool allTexts = std::any_of(kTextSources.begin(), kTextSources.end(), [&](const QString& source) {
            return source.endsWith(u'/') ? relative.startsWith(source) : relative == source;
        });
        for (size_t k = 0; k < literals.size(); ++k) {
            const Literal& literal = literals[k];
            if (!hasHan(literal.text))
                continue;
            const bool excluded = std::any_of(kNotTexts.begin(), kNotTexts.end(), [&](const NotAText& not_) {
                return not_.file == relative && literal.text.startsWith(not_.text);
            });
            if (isKey[k] || (allTexts && !excluded))
                texts[literal.text].append(relative + u':' + QString::number(literal.line));
        }
    }
    return texts;
}

QJsonObject table(const QString& language)
{
    QFile file(sourceRoot() + QStringLiteral("/resources/i18n/") + language + QStringLiteral(".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(language + u": " + error.errorString());
    return document.object();
}

QString describe(const std::multiset<QString>& placeholders)
{
    QStringList list(placeholders.begin(), placeholders.end());
    return u'{' + list.join(QStringLiteral(", ")) + u'}';
}

} // namespace

TEST(TranslationTablesTest, FindsTheTextsOfEveryLookupForm)
{
    const auto texts = lookedUpTexts();
    // One of each form: a literal passed to the lookup, a ternary inside it, a helper that passes its key on,
    // a table of texts in a view, a table of keys outside the views, a run of adjacent literals.
    for (const QString& key :
         {QStringLiteral("浏览随手记"), QStringLiteral("等待同步"), QStringLiteral("页面要求登录后才能查看。"),
          QStringLiteral("先试着拿起它"), QStringLiteral("晴间多云"),
          QStringLiteral("请结合合集笔记与上次进度，梳理已经完成的事和当前卡点，给出接下来可以做的具体步骤。"
                         "附上支持判断的笔记引用，再整理成一段可保存为随手记的交接摘要。")})
        EXPECT_TRUE(texts.contains(key)) << qPrintable(key);
    // Prompts, parsing words and language names are not texts of the interface.
    for (const QString& notKey : {QStringLiteral("验证码"), QStringLiteral("日本語"), QStringLiteral("用户已确认的明确记忆")})
        EXPECT_FALSE(texts.contains(notKey)) << qPrintable(notKey);
}

TEST(TranslationTablesTest, PlaceholdersAreCompared)
{
    EXPECT_EQ(placeholdersOf(QStringLiteral("%@ 和 %lld 次")), placeholdersOf(QStringLiteral("%2$lld × %1$@")));
    EXPECT_NE(placeholdersOf(QStringLiteral("%@ 和 %lld 次")), placeholdersOf(QStringLiteral("%lld × %@")));
    EXPECT_EQ(placeholdersOf(QStringLiteral("关联强度 %lld%%")), placeholdersOf(QStringLiteral("Strength %lld%%")));
    EXPECT_NE(placeholdersOf(QStringLiteral("网站返回错误（%1）")), placeholdersOf(QStringLiteral("Error")));
}

/// Fails with one line per text missing from a table, and one per translation whose placeholders differ from
/// its key's; each form of a plural entry ({"one": …, "other": …}) is checked.
TEST(TranslationTablesTest, EveryLookedUpTextIsInEveryTable)
{
    const auto texts = lookedUpTexts();
    ASSERT_GT(texts.size(), 500u) << "no sources under PINWHARF_SOURCE_DIR?";
    static const QStringList categories{QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                        QStringLiteral("few"), QStringLiteral("many"), QStringLiteral("other")};
    for (const QString& language : kLanguages) {
        const QJsonObject entries = table(language);
        QStringList missing;
        QStringList mismatched;
        for (const auto& [key, places] : texts) {
            const QJsonValue value = entries.value(key);
            if (value.isUndefined()) {
                missing.append(QStringLiteral("  \"%1\"    (%2)").arg(key, places.first()));
                continue;
            }
            std::vector<std::pair<QString, QString>> forms;
            if (value.isString()) {
                forms.emplace_back(QString(), value.toString());
            } else if (value.isObject() && value.toObject().contains(QStringLiteral("other"))) {
                const QJsonObject object = value.toObject();
                for (auto it = object.begin(); it != object.end(); ++it)
                    if (categories.contains(it.key()) && it.value().isString())
                        forms.emplace_back(it.key(), it.value().toString());
                    else
                        mismatched.append(QStringLiteral("  \"%1\": bad plural form \"%2\"").arg(key, it.key()));
            } else {
                mismatched.append(QStringLiteral("  \"%1\": neither a text nor plural forms with \"other\"").arg(key));
            }
            const auto expected = placeholdersOf(key);
            for (const auto& [category, form] : forms)
                if (placeholdersOf(form) != expected)
                    mismatched.append(QStringLiteral("  \"%1\"%2: %3 in the key, %4 in \"%5\"")
                                          .arg(key, category.isEmpty() ? QString() : u" [" + category + u']',
                                               describe(expected), describe(placeholdersOf(form)), form));
        }
        EXPECT_TRUE(missing.isEmpty()) << qPrintable(QStringLiteral("%1.json lacks %2 texts:\n%3")
                                                         .arg(language)
                                                         .arg(missing.size())
                                                         .arg(missing.join(u'\n')));
        EXPECT_TRUE(mismatched.isEmpty()) << qPrintable(QStringLiteral("%1.json: %2 placeholder mismatches:\n%3")
                                                            .arg(language)
                                                            .arg(mismatched.size())
                                                            .arg(mismatched.join(u'\n')));
    }
}

/// An English count text that reads "%lld notes" must have a singular form, or one note reads "1 notes".
TEST(TranslationTablesTest, EnglishCountTextsHavePluralForms)
{
    static const QRegularExpression countedPlural(QStringLiteral("%(?:[1-9]\\$)?lld (?:[a-z-]+ )?[a-z]+s\\b"));
    const QJsonObject english = table(QStringLiteral("en"));
    QStringList singularOnly;
    for (auto it = english.begin(); it != english.end(); ++it)
        if (it.value().isString() && countedPlural.match(it.value().toString()).hasMatch())
            singularOnly.append(QStringLiteral("  \"%1\": \"%2\"").arg(it.key(), it.value().toString()));
    EXPECT_TRUE(singularOnly.isEmpty()) << qPrintable(
        QStringLiteral("count texts without {\"one\", \"other\"} forms:\n") + singularOnly.join(u'\n'));
}

/// The English table is the fullest: a text it translates must not fall back to Chinese in another language.
TEST(TranslationTablesTest, EveryTableHoldsEveryKeyOfTheEnglishTable)
{
    const QJsonObject english = table(QStringLiteral("en"));
    for (const QString& language : kLanguages) {
        const QJsonObject entries = table(language);
        QStringList missing;
        for (auto it = english.begin(); it != english.end(); ++it)
            if (!entries.contains(it.key()))
                missing.append(QStringLiteral("  \"%1\"").arg(it.key()));
        EXPECT_TRUE(missing.isEmpty()) << qPrintable(
            QStringLiteral("%1.json lacks keys of en.json:\n%2").arg(language, missing.join(u'\n')));
    }
}
