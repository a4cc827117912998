// The composer's text field: which keys submit, what a paste of pictures inserts, how tall it grows and how it
// answers focus requests.

#include "today_composer/TodayComposerFixture.h"

#include "ui/today/composer/TodayTextEditor.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>

namespace pinwharf::test {
namespace {

// Sends key, input method and clipboard events straight to a hosted editor and watches its two
// callbacks and its text. SetUp() connects the callbacks to submits and pasted, which add up over
// a test, so table tests reset them before each case. key() and pasteWithCtrlV() let pending
// events run before they return, so their results can be checked at once.
class TodayTextEditorTest : public TodayComposerFixture {
protected:
    TodayTextEditor* editor = nullptr;
    int submits = 0;
    QList<NoteAttachment> pasted;

    void SetUp() override
    {
        editor = &host(new TodayTextEditor);
        editor->onSubmit = [this] { ++submits; };
        editor->onPasteImages = [this](const QList<NoteAttachment>& images) { pasted += images; };
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        // Return and Enter carry "\r" as their text, and other keys carry none. Sending the event
        // directly to the editor means that it need not have the focus.
        QKeyEvent press(QEvent::KeyPress, k, modifiers, k == Qt::Key_Return || k == Qt::Key_Enter ? u"\r"_qs : QString(),
                        autoRepeat);
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, k, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(editor, &release);
        settle();
    }
    void pasteWithCtrlV(QMimeData* data, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        // The clipboard takes ownership of the data, so each paste needs a newly allocated
        // QMimeData.
        QGuiApplication::clipboard()->setMimeData(data);
        key(Qt::Key_V, modifiers);
    }
};

TEST_F(TodayTextEditorTest, PlainReturnAndKeypadEnterSubmitEveryOtherCombinationEdits)
{
    // Only a plain, first press submits. Shift+Return breaks the line, while for Ctrl, Alt and
    // Meta the table checks only that nothing is submitted.
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        int submits;
        bool breaksLine;
    } cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false, 1, false},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, 1, false},
        {"auto-repeated Return", Qt::Key_Return, Qt::NoModifier, true, 0, false},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false, 0, true},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false, 0, false},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, false, 0, false},
        {"Meta+Return", Qt::Key_Return, Qt::MetaModifier, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->setText(u"记"_qs);
        submits = 0;
        key(c.key, c.modifiers, c.autoRepeat);
        EXPECT_EQ(submits, c.submits);
        if (c.breaksLine) {
            EXPECT_EQ(editor->text(), u"记\n"_qs);
        }
        // The text stays after a submit: the editor does not clear itself, which is left to
        // whoever handles onSubmit.
        if (c.submits > 0 || c.autoRepeat) {
            EXPECT_EQ(editor->text(), u"记"_qs);
        }
    }

    // Held down: the first press submits, the repeats do nothing; an empty field still submits.
    editor->setText(QString());
    submits = 0;
    key(Qt::Key_Return);
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(editor->text(), QString());
}

TEST_F(TodayTextEditorTest, ReturnDuringACompositionCommitsItInsteadOfSubmitting)
{
    // A preedit string is shown but not yet part of the text, as when pinyin is being typed.
    QInputMethodEvent preedit(u"zhong"_qs, {});
    QApplication::sendEvent(editor, &preedit);
    ASSERT_TRUE(editor->hasMarkedText());
    // Text set from outside never replaces a composition.
    editor->setText(u"别的"_qs);
    // This Return ends the composition with "zhong" and goes no further. The next one finds no
    // composition and submits.
    key(Qt::Key_Return);
    EXPECT_EQ(submits, 0);
    EXPECT_FALSE(editor->hasMarkedText());
    EXPECT_EQ(editor->text(), u"zhong"_qs);
    key(Qt::Key_Return);
    EXPECT_EQ(submits, 1);
}

TEST_F(TodayTextEditorTest, PastedPicturesGoUpAndOnlyTextBeyondTheirNamesIsInserted)
{
    const QStringList twelve = pictureFiles(12);
    const QString name = QFileInfo(twelve.first()).fileName();
    // Text that is just the picture's file name is dropped, since the picture already stands for
    // it. Once there is another line, the whole text goes in, name included. With Shift held,
    // neither callback nor text changes.
    const struct {
        const char* name;
        QStringList files;
        std::optional<QString> text;
        Qt::KeyboardModifiers modifiers;
        qsizetype images;
        QString inserted;
    } cases[] = {
        {"twelve pictures: the first nine", twelve, std::nullopt, Qt::ControlModifier, 9, QString()},
        {"a picture whose name is the only text", twelve.mid(0, 1), name, Qt::ControlModifier, 1, QString()},
        {"a picture with its name and a line of its own", twelve.mid(0, 1), name + u"\n看这张"_qs, Qt::ControlModifier, 1,
         name + u"\n看这张"_qs},
        {"plain text", {}, u"只有字"_qs, Qt::ControlModifier, 0, u"只有字"_qs},
        {"Ctrl+Shift+V is not our paste", twelve.mid(0, 1), std::nullopt, Qt::ControlModifier | Qt::ShiftModifier, 0,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->setText(QString());
        pasted.clear();
        auto* data = new QMimeData;
        if (!c.files.isEmpty())
            data->setUrls(urlsOf(c.files));
        if (c.text)
            data->setText(*c.text);
        pasteWithCtrlV(data, c.modifiers);
        EXPECT_EQ(pasted.size(), c.images);
        if (c.images > 0) {
            EXPECT_EQ(pasted.first().filename, name);
            // The last picture must be the one at index images - 1, so for twelve files it is the
            // ninth, which shows that the first nine were taken and kept in order.
            EXPECT_EQ(pasted.last().filename, QFileInfo(c.files.at(c.images - 1)).fileName());
        }
        EXPECT_EQ(editor->text(), c.inserted);
    }
}

TEST_F(TodayTextEditorTest, GrowsFromOneLineToSixThenScrolls)
{
    const int line = editor->lineHeight();
    const int width = editor->viewport()->width();
    // Wide enough that the short lines used below do not wrap, so the line breaks alone decide the
    // height.
    ASSERT_GT(width, 100);
    // The height is the number of lines times the line height, plus a fixed 2 pixels. The widget's
    // own height has to follow the computed one.
    EXPECT_EQ(editor->heightForTextWidth(width), line + 2);
    EXPECT_EQ(editor->height(), line + 2);

    editor->setText(u"一\n二\n三"_qs);
    EXPECT_EQ(editor->heightForTextWidth(width), 3 * line + 2);
    EXPECT_EQ(editor->height(), 3 * line + 2);

    // A trailing line break is a line of its own.
    editor->setText(u"一\n二\n三\n"_qs);
    EXPECT_EQ(editor->heightForTextWidth(width), 4 * line + 2);

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QString::number(i);
    editor->setText(ten.join(u'\n'));
    // Ten lines are capped at six, so the height stops at 6 * line + 2.
    EXPECT_EQ(editor->heightForTextWidth(width), 6 * line + 2);
    EXPECT_EQ(editor->height(), 6 * line + 2);
}

TEST_F(TodayTextEditorTest, EachNewFocusRequestTakesTheFocusOnce)
{
    QWidget* window = editor->window();
    window->activateWindow();
    // A widget has the focus only while its window is active, so the checks below would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    editor->clearFocus();
    editor->setFocusRequest(3);
    settle();
    EXPECT_TRUE(editor->hasFocus());

    editor->clearFocus();
    editor->setFocusRequest(4);
    EXPECT_FALSE(editor->hasFocus()); // deferred to the next turn
    settle();
    EXPECT_TRUE(editor->hasFocus());

    editor->clearFocus();
    // The same number as before is not a new request, so the focus stays away. To ask again, a
    // caller has to pass a different value, as the step from 3 to 4 did.
    editor->setFocusRequest(4);
    settle();
    EXPECT_FALSE(editor->hasFocus());
}

} // namespace
} // namespace pinwharf::test
