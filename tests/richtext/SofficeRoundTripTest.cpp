/*
 * Writes a styled text as RTF, lets an installed LibreOffice convert that file to UTF-8 text in a
 * temporary directory, and compares the result with the characters it began with. The styles only
 * put formatting around the text; whether they survive is not checked.
 */
#include "platform/richtext/RtfWriter.h"

#include "RichTextPrinters.h"
#include "support/TestSupport.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace pinwharf;

// LibreOffice is no build dependency: the check runs only where it is installed.
TEST(RtfWriterInterop, LibreOfficeReadsTheSamePlainText)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice not found: LibreOffice round trip skipped";

    TextAttributes bold;
    bold.bold = true;
    bold.fontFamily = QStringLiteral("Noto Sans CJK SC");
    TextAttributes link;
    link.link = QStringLiteral("https://example.com/项目?a=1&b=\"2\"");
    link.underline = true;
    TextAttributes indented;
    indented.paragraph = ParagraphStyle{24, 24, 6};
    indented.foregroundColor = RgbColor{200, 30, 30};
    // The characters carry the test: braces and the backslash are RTF syntax and need escaping,
    // while the Chinese text, the tab and the emoji, which takes two UTF-16 units, must come back
    // unchanged.
    AttributedText text(QStringLiteral("周末计划 {draft} \\ back\n"), bold);
    text.append(QStringLiteral("先去图书馆，看这篇 "), {});
    text.append(QStringLiteral("文章"), link);
    text.append(QStringLiteral("。\n\t☐ 洗衣服 😀 Café — “引号”\n"), indented);
    text.append(QStringLiteral("最后一行"), {});

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::writeFile(dir.filePath(QStringLiteral("note.rtf")), writeRtf(text));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                            QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), dir.path(),
                            dir.filePath(QStringLiteral("note.rtf"))});
    // The wait also returns false when the program could not be started.
    ASSERT_TRUE(process.waitForFinished(180000)) << "soffice did not finish";
    QString converted = QString::fromUtf8(test::readFile(dir.filePath(QStringLiteral("note.txt"))));
    ASSERT_FALSE(converted.isEmpty()) << process.readAllStandardError().toStdString();
    // A leading byte order mark or CRLF line ends belong to the converted file, not to the text,
    // and would fail the comparison.
    if (converted.startsWith(QChar(0xFEFF)))
        converted.remove(0, 1);
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // LibreOffice ends every paragraph, the last one included, with a line break.
    EXPECT_EQ(converted, text.string() + u'\n');
}
