/*
 * Covers what a paste puts into a note: plain text in the format at the caret, with images handed
 * to a callback instead of being inserted. The first tests check how text is extracted from RTF
 * and HTML and which format wins. The others run performPlainPaste on an editor, with a fake image
 * source installed globally that decides which images are found and whether the text merely names
 * files.
 */
#include "EditorTestSupport.h"

#include "ui/editor/PasteboardImageSource.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>

namespace pinwharf {
namespace {

using View = InteractiveRichTextView;

// Text next to a picture is kept without the placeholder, so the spaces on both sides meet: "hello
// world". If only blanks are left beside a picture there is no text at all, whereas blanks without
// a picture are returned as they are.
TEST(PlainTextFromRichData, DropsAttachmentCharacters)
{
    struct Case {
        const char* name;
        QByteArray data;
        View::RichDataType type;
        std::optional<QString> want;
    };
    const QByteArray picture = "{\\pict\\pngblip 89504e47}";
    const Case cases[] = {
        {"RtfWordsAndPicture", "{\\rtf1\\ansi hello " + picture + " world}", View::RichDataType::rtf,
         QStringLiteral("hello \uFFFC world").remove(QChar(0xFFFC))},
        {"RtfOnlyPicture", "{\\rtf1\\ansi " + picture + "\\par}", View::RichDataType::rtf, std::nullopt},
        {"RtfBlankWithoutPicture", "{\\rtf1\\ansi  \\par}", View::RichDataType::rtf, QStringLiteral(" \n")},
        {"NotRtf", "hello", View::RichDataType::rtf, std::nullopt},
        {"HtmlWordsAndImage", "<p>hi <img src=\"https://example.com/x.png\"> there</p>", View::RichDataType::html,
         QStringLiteral("hi  there")},
        {"HtmlOnlyImage", "<img src=\"x.png\">", View::RichDataType::html, std::nullopt},
        {"HtmlEmpty", "", View::RichDataType::html, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(View::plainTextFromRichData(c.data, c.type), c.want) << c.name;
}

TEST(ReadPasteboardPlainText, PrefersTextThenRtfThenHtml)
{
    QMimeData all;
    all.setText(QStringLiteral("plain"));
    all.setData(QStringLiteral("text/rtf"), "{\\rtf1 rtf}");
    all.setHtml(QStringLiteral("<b>html</b>"));
    EXPECT_EQ(View::readPasteboardPlainText(all), QStringLiteral("plain"));

    QMimeData richOnly;
    richOnly.setData(QStringLiteral("text/rtf"), "{\\rtf1 rtf}");
    richOnly.setHtml(QStringLiteral("<b>html</b>"));
    EXPECT_EQ(View::readPasteboardPlainText(richOnly), QStringLiteral("rtf"));

    // RTF that yields no text does not end the search: the picture leaves only a break, so HTML
    // gets its turn.
    QMimeData pictureRtfAndHtml;
    pictureRtfAndHtml.setData(QStringLiteral("text/rtf"), "{\\rtf1 {\\pict 00}\\par}");
    pictureRtfAndHtml.setHtml(QStringLiteral("<b>html</b>"));
    EXPECT_EQ(View::readPasteboardPlainText(pictureRtfAndHtml), QStringLiteral("html"));

    QMimeData nothing;
    EXPECT_EQ(View::readPasteboardPlainText(nothing), std::nullopt);
}

// Returns whatever the test puts into images and counts how often it was asked. With
// textOnlyNamesFiles set it drops the text altogether, as if each line were the name of a pasted
// file.
class FakeStation final : public PasteboardImageSource {
public:
    QList<NoteAttachment> images;
    bool textOnlyNamesFiles = false;
    int asked = 0;
    QList<NoteAttachment> readPasteboardImages(const QMimeData&, int limit) override
    {
        ++asked;
        // Checked on every call, so a change of the editor's image limit shows up here.
        EXPECT_EQ(limit, 9);
        return images;
    }
    std::optional<QString> stripPastedFileLines(const std::optional<QString>& text, const QMimeData&) override
    {
        return textOnlyNamesFiles ? std::nullopt : text;
    }
    bool listsImageFiles(const QMimeData&) override { return false; }
};

class PasteTest : public testing::Test {
protected:
    std::shared_ptr<FakeStation> station = std::make_shared<FakeStation>();
    test::EditorHost host;
    // Declared after host and therefore destroyed before it.
    std::unique_ptr<RichTextEditor> editor;
    QList<NoteAttachment> pasted;

    void SetUp() override
    {
        // The image source is global. TearDown resets it, so that no later test meets this
        // fixture's fake.
        setPasteboardImageSource(station);
        TextAttributes big;
        big.pointSize = 30;
        editor = test::makeEditor(host, AttributedText(QStringLiteral("ab"), big));
        // The caret sits between "a" and "b", so pasted text shows up at index 1 with a letter on
        // each side.
        editor->textView()->setSelectedRange({1, 0});
    }
    void TearDown() override { setPasteboardImageSource(nullptr); }
    // Images are read only once the host has a callback for them, so tests that expect images have
    // to call this before pasting.
    void withImageCallback()
    {
        auto state = host.state();
        state.onPasteImages = [this](const QList<NoteAttachment>& images) { pasted += images; };
        editor->update(state);
    }
};

TEST_F(PasteTest, TextGoesInPlainWithTheTypingFormat)
{
    QMimeData data;
    // Only HTML is offered, so the text has to be extracted from it. Its size of 80 and its red
    // must not come along: the new character takes the 30 points of the text around it.
    data.setHtml(QStringLiteral("<span style=\"font-size:80pt; color:red\">红</span>"));
    editor->textView()->performPlainPaste(data);
    EXPECT_EQ(host.text().string(), QStringLiteral("a红b"));
    EXPECT_EQ(host.text().attributesAt(1).pointSize, 30.0);
    EXPECT_FALSE(host.text().attributesAt(1).foregroundColor.has_value());
    EXPECT_EQ(station->asked, 0); // no image callback, no image reading
}

TEST_F(PasteTest, LineEndsBecomeParagraphBreaks)
{
    QMimeData data;
    // "\r\n" has to count as one break, not two, and a lone "\r" as one as well.
    data.setText(QStringLiteral("1\r\n2\r3"));
    editor->textView()->performPlainPaste(data);
    EXPECT_EQ(host.text().string(), QStringLiteral("a1\n2\n3b"));
}

TEST_F(PasteTest, ImagesGoToTheHostAndFileNameTextIsDropped)
{
    withImageCallback();
    NoteAttachment image;
    image.filename = QStringLiteral("photo.png");
    station->images = {image};
    station->textOnlyNamesFiles = true;
    QMimeData data;
    data.setText(QStringLiteral("photo.png"));
    editor->textView()->performPlainPaste(data);
    EXPECT_EQ(pasted, QList<NoteAttachment>{image});
    // The fake dropped the text, so the note stays as it was although the clipboard offered
    // "photo.png".
    EXPECT_EQ(editor->textView()->plainString(), QStringLiteral("ab"));
}

TEST_F(PasteTest, ImagesAndRealTextBothArrive)
{
    withImageCallback();
    station->images = {NoteAttachment{}};
    QMimeData data;
    data.setText(QStringLiteral("caption"));
    editor->textView()->performPlainPaste(data);
    EXPECT_EQ(pasted.size(), 1);
    EXPECT_EQ(host.text().string(), QStringLiteral("acaptionb"));
}

TEST_F(PasteTest, WithoutImagesTheStandInPastesTextOnly)
{
    // Replaces the fake from SetUp. The callback is still set, which shows that a paste without an
    // image source inserts its text and reports no images.
    setPasteboardImageSource(nullptr);
    withImageCallback();
    QMimeData data;
    data.setText(QStringLiteral("x"));
    editor->textView()->performPlainPaste(data);
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_EQ(host.text().string(), QStringLiteral("axb"));
}

} // namespace
} // namespace pinwharf
