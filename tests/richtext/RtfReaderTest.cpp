#include "platform/richtext/RtfReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pinwharf;

TEST(RtfReaderProbe, Fixtures)
{
    for (const char* name : {"cocoa-cjk-charset", "cocoa-unicode-styles"}) {
        const QByteArray rtf = test::readFile(test::fixturePath(QStringLiteral("rtf/%1.rtf").arg(QLatin1String(name))));
        const QString expected = QString::fromUtf8(test::readFile(test::fixturePath(QStringLiteral("rtf/%1.txt").arg(QLatin1String(name)))));
        auto r = readRtf(rtf);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->string(), expected) << name;
        EXPECT_EQ(readRtfPlainText(rtf).value(), expected);
    }
}
