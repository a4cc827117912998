#include "ui/design/DesignSystem.h"
#include "ui/design/WrappedText.h"

#include <gtest/gtest.h>

#include <QtCore/QTextBoundaryFinder>

namespace pinwharf {
namespace {

QString repeated(const QString& unit, qsizetype length)
{
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length)
        text += unit;
    return text;
}

bool isGraphemeBoundary(const QString& text, qsizetype position)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.left(position + 64));
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// A paragraph far longer than its lines is laid out only as far as they show, and shows what that start of it
// shows handed in alone: the same lines, the same elision, wherever the cut falls.
TEST(WrappedTextTest, ALongParagraphShowsWhatItsShownStartShows)
{
    const QFont font = designFont(TextStyle::body);
    struct Unit {
        const char* name;
        QString filler;
        // Put where the plain paragraph is cut, and a little before and after it.
        QString special;
    };
    const Unit units[] = {
        {"words", QStringLiteral("quick brown fox "), QStringLiteral("jumps")},
        {"a long word with no break", QStringLiteral("x"), QStringLiteral("W")},
        {"Chinese", QStringLiteral("长段落里的随手记，"), QStringLiteral("。")},
        {"surrogate pairs", QStringLiteral("\U0001F600"), QStringLiteral("\U0001F431")},
        // Many characters to a narrow cluster: the first start tried is too short.
        {"combining clusters", QStringLiteral("e\u0301\u0323\u0302\u0304\u0306\u0307\u0308\u030A"), QStringLiteral("a\u0308\u0301\u0302")},
        {"emoji sequences", QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"), QStringLiteral("\U0001F1E8\U0001F1F3")},
    };
    for (const Unit& unit : units) {
        const QString plain = repeated(unit.filler, 200'000);
        for (const qreal width : {37.0, 180.0, 313.0}) {
            for (const int maxLines : {1, 3}) {
                const qsizetype plainCut = shownTextLength(plain, font, width, maxLines);
                for (const qsizetype offset : {-40, -3, -1, 0, 1, 2, 40}) {
                    SCOPED_TRACE(testing::Message() << unit.name << ", width " << width << ", " << maxLines
                                                    << " lines, special at " << offset);
                    QString text = plain;
                    text.insert(std::clamp<qsizetype>(plainCut + offset, 0, text.size()), unit.special);
                    const qsizetype cut = shownTextLength(text, font, width, maxLines);
                    EXPECT_LT(cut, 20'000);
                    EXPECT_TRUE(isGraphemeBoundary(text, cut));
                    const QStringList lines = wrappedTextLines(text, font, width, maxLines);
                    ASSERT_EQ(lines.size(), maxLines);
                    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
                    EXPECT_EQ(lines, wrappedTextLines(text.left(cut), font, width, maxLines));
                }
            }
        }
        // One line, elided.
        for (const qreal width : {37.0, 313.0}) {
            SCOPED_TRACE(testing::Message() << unit.name << ", one line of " << width);
            const QString elided = elidedTextLine(plain, font, width);
            EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
            EXPECT_EQ(elided, elidedTextLine(plain.left(elided.size() + 80), font, width));
        }
    }
}

// What the lines leave out still decides what they show: a paragraph after the cut shows as the ellipsis, and
// the direction marks of the left-out part stay with the elided line.
TEST(WrappedTextTest, WhatFollowsTheCutStillShows)
{
    const QFont font = designFont(TextStyle::body);
    const QString paragraph = repeated(QStringLiteral("quick brown fox "), 200'000);
    const QString shown = paragraph.left(shownTextLength(paragraph, font, 180, 2));
    const QStringList lines = wrappedTextLines(paragraph, font, 180, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));

    const QString embedded = QStringLiteral("\u202Bright to left\u202C");
    EXPECT_EQ(wrappedTextLines(paragraph + embedded, font, 180, 2).last(),
              wrappedTextLines(shown + embedded, font, 180, 2).last());
    EXPECT_TRUE(wrappedTextLines(paragraph + embedded, font, 180, 2).last().endsWith(QStringLiteral("\u202B\u202C")));
    EXPECT_EQ(elidedTextLine(paragraph + embedded, font, 180), elidedTextLine(shown + embedded, font, 180));

    for (const QChar separator : {QChar(u'\n'), QChar(QChar::LineSeparator)}) {
        SCOPED_TRACE(int(separator.unicode()));
        const QString more = separator + QStringLiteral("下一段");
        EXPECT_EQ(wrappedTextLines(paragraph + more, font, 180, 2), wrappedTextLines(shown + more, font, 180, 2));
        EXPECT_EQ(wrappedTextLines(QStringLiteral("短句") + more, font, 300, 1), QStringList{QStringLiteral("短句\u2026")});
    }
}

// Qt takes U+009C as the separator of length variants and would measure, elide and draw one piece of the text:
// wherever it stands, a row shows the start of the text, elided, with the character shown as nothing.
TEST(WrappedTextTest, AVariantSeparatorInTheTextIsNoSeparator)
{
    const QFont font = designFont(TextStyle::body);
    const QString words = repeated(QStringLiteral("quick brown fox "), 2'000);
    const QChar separator(0x9C);
    const QStringList texts{QStringLiteral("短") + separator + words, words + separator + QStringLiteral("尾"),
                            words.left(300) + separator + words};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.indexOf(separator));
        const QString shown = QString(text).replace(separator, QChar(0x2060));
        const QString elided = elidedTextLine(text, font, 180);
        ASSERT_TRUE(elided.endsWith(QChar(0x2026))) << elided.toStdString();
        EXPECT_TRUE(shown.startsWith(elided.chopped(1))) << elided.toStdString();
        const QStringList lines = wrappedTextLines(text, font, 180, 2);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(shown.startsWith(lines.first())) << lines.first().toStdString();
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        EXPECT_GT(textAdvanceUpTo(text, font, 1e9), textAdvanceUpTo(words.left(300), font, 1e9));
    }
}

} // namespace
} // namespace pinwharf
