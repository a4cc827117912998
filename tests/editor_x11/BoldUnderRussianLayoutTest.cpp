#include "ui/editor/InteractiveRichTextView.h"
#include "ui/editor/RichTextEditor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

namespace pinwharf {
namespace {

// Runs before the test main creates the application: without an X server fall back to offscreen, so the
// test can skip instead of the process aborting.
const bool kPlatformChosen = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

int run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The real keyboard path: an X server, a Russian layout, and a synthetic Ctrl+B from outside the process.
TEST(EditorUnderX11, CtrlBWithARussianLayoutMakesTheSelectionBold)
{
    if (!kPlatformChosen || qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    const QString setxkbmap = QStandardPaths::findExecutable(QStringLiteral("setxkbmap"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (setxkbmap.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "needs setxkbmap and xdotool";

    // Russian first (active), US second: "b" is then the real B key (code 56), as on a Russian desk. With
    // "ru" alone xdotool would type "b" through a borrowed spare key code that no keyboard has.
    ASSERT_EQ(run(setxkbmap, {QStringLiteral("-layout"), QStringLiteral("ru,us")}), 0);
    struct RestoreLayout {
        QString tool;
        ~RestoreLayout() { run(tool, {QStringLiteral("us")}); }
    } restore{setxkbmap};

    auto text = RevisedText::make(AttributedText(QStringLiteral("жирный текст")));
    RichTextEditor::State state;
    state.attributedText = {[&] { return text; }, [&](RevisedText t) { text = std::move(t); }};
    state.documentID = QUuid::createUuid();
    state.focusRequest = QUuid::createUuid();
    RichTextEditor editor(state);
    editor.resize(400, 200);
    editor.show();
    editor.activateWindow();
    editor.raise();
    ASSERT_TRUE(test::waitUntil([&] { return editor.textView()->hasFocus(); }, 5000));
    editor.textView()->setSelectedRange({0, 6});

    ASSERT_EQ(run(xdotool, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+b")}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return text.text->attributesAt(0).bold; }, 5000));
    EXPECT_TRUE(text.text->attributesAt(5).bold);
    EXPECT_FALSE(text.text->attributesAt(7).bold);
    EXPECT_EQ(text.text->string(), QStringLiteral("жирный текст"));

    // Russian alone: Qt reports the Cyrillic letter (И) and only the key code tells it is the B key.
    ASSERT_EQ(run(setxkbmap, {QStringLiteral("ru")}), 0);
    editor.textView()->setSelectedRange({7, 5});
    ASSERT_EQ(run(xdotool, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Cyrillic_i")}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return text.text->attributesAt(8).bold; }, 5000));
    EXPECT_EQ(text.text->string(), QStringLiteral("жирный текст"));
}

} // namespace
} // namespace pinwharf
