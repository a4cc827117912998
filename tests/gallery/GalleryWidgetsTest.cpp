/*
 * Tests the gallery's parts on their own, without a page or a note store: the card grid, the
 * detail pane and the search field. Items are built in memory and handed over directly, and the
 * widgets answer through callbacks that the fixtures record in lists. The grid and pane get a
 * thumbnail provider whose decoder returns a null image, so results rest on layout and events and
 * not on picture content. Both fixtures wait for that provider to be idle before their members are
 * destroyed.
 */
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/gallery/DesktopGalleryGrid.h"
#include "ui/gallery/GalleryDetailPane.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/root/SidebarSearchField.h"

#include <QtGui/QFontInfo>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

// Leaves the data empty, since the decoder here ignores it. IDs start above 200 to stay clear of
// the note IDs, and an empty name becomes "file-n".
NoteAttachment widgetAttachment(int n, const QString& type, const QString& name = {})
{
    NoteAttachment attachment;
    attachment.id = numberedID(200 + n);
    attachment.filename = name.isEmpty() ? QStringLiteral("file-%1").arg(n) : name;
    attachment.contentType = type;
    return attachment;
}

// Builds a note entry, or an entry for the note's first attachment when imageEntry is set, which
// requires a non-empty attachment list. Higher numbers get earlier dates, so items built in
// counting order run from newest to oldest.
DesktopGalleryItem widgetItem(int n, QList<NoteAttachment> attachments = {}, bool imageEntry = false)
{
    NoteRecord note;
    note.id = numberedID(n);
    note.title = QStringLiteral("随手记 %1").arg(n);
    note.createdAt = Date(700000000 - n);
    note.attachments = std::move(attachments);
    std::optional<NoteAttachment> image;
    if (imageEntry)
        image = note.attachments.first();
    // Copied out beforehand, because the note is moved in the call below and the order in which
    // arguments are evaluated is not fixed.
    const QString title = note.title;
    return DesktopGalleryItem::of(std::move(note), std::move(image), title);
}

// Sends the event synchronously, so its effect can be checked on the next line. A move carries no
// button of its own, only the set still held.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Holds one grid and records what it reports. The grid itself neither selects nor deletes anything
// in these tests; the lists are the only outcome of a click or a drop.
class GalleryGridTest : public ::testing::Test {
protected:
    GalleryGridTest()
    {
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
        grid.setAttribute(Qt::WA_DontShowOnScreen);
        grid.resize(400, 600);
        // Stands in for the text of a note's body. A note without an entry in the map gets an
        // empty string.
        grid.previewText = [this](const NoteRecord& note) { return bodies.value(note.id); };
        grid.onSelect = [this](const DesktopGalleryItemID& id) { selected.append(id); };
        grid.onDelete = [this](const QUuid& id) { deleted.append(id); };
    }

    ~GalleryGridTest() override { EXPECT_TRUE(waitUntil([&] { return provider.isIdle(); })); }

    // The centre in viewport coordinates, which shift as the grid scrolls, so take it again after
    // anything that may scroll or lay out the grid.
    QPoint centreOf(const DesktopGalleryItemID& id) const { return grid.cardRect(id).center(); }

    // Declared first, so it exists before the constructor body writes a setting and outlives the
    // widgets.
    IsolatedHome home;
    // Must stay above the grid, which keeps using it until the grid is destroyed.
    NoteThumbnailProvider provider{[](const QByteArray&, const std::optional<QString>&, int) { return QImage(); }};
    DesktopGalleryGrid grid{nullptr, &provider};
    QHash<QUuid, QString> bodies;
    QList<DesktopGalleryItemID> selected;
    QList<QUuid> deleted;
};

TEST_F(GalleryGridTest, GeometryOfColumnsSectionsAndTheTrashZone)
{
    // Two columns share the width left by 16 margins and a 12 gap: (300 - 32 - 12) / 2 = 128. At
    // width 40 that would be negative, so the result is held at 1.
    EXPECT_EQ(DesktopGalleryGrid::columnWidth(300), 128);
    EXPECT_EQ(DesktopGalleryGrid::columnWidth(40), 1);
    // The zone is 68 high and keeps 16 from the sides and the bottom: 500 - 16 - 68 = 416 for its
    // top, 300 - 32 = 268 for its width. In the tiny viewport the top would be -4 and the width
    // -12, which become 0 and 1.
    EXPECT_EQ(DesktopGalleryGrid::trashZone(QSizeF(300, 500)), QRectF(16, 416, 268, 68));
    EXPECT_EQ(DesktopGalleryGrid::trashZone(QSizeF(20, 80)), QRectF(16, 0, 1, 68));

    // The layout lists cards across sections in one run: index 0 is the single card of the first
    // section, 1 to 3 belong to the second. A new section starts again in the left column.
    grid.setSections({{Date(2), {widgetItem(1)}}, {Date(1), {widgetItem(2), widgetItem(3), widgetItem(4)}}});
    const DesktopGalleryGrid::Layout& layout = grid.layout();
    ASSERT_EQ(layout.cards.size(), 4);
    const qreal right = 16 + layout.columnWidth + 12;
    EXPECT_EQ(layout.cards[0].rect.left(), 16);
    EXPECT_EQ(layout.cards[1].rect.left(), 16);
    EXPECT_EQ(layout.cards[2].rect.left(), right);
    EXPECT_EQ(layout.cards[3].rect.left(), 16);
    EXPECT_EQ(layout.cards[3].rect.top(), layout.cards[1].rect.bottom() + 14);
    // The second section starts 24 below the first one's cards.
    EXPECT_EQ(layout.titles[1].top(), layout.cards[0].rect.bottom() + 24);
    EXPECT_GE(layout.cards[0].rect.height(), 74);
}

TEST_F(GalleryGridTest, NoteCardsShowTheCutPreviewOrTheFirstFileName)
{
    DesktopGalleryItem longBody = widgetItem(1);
    // The body opens with the title, as saved notes do. The preview drops that line and cuts the
    // remaining 300 characters to 200.
    bodies.insert(longBody.note().id, longBody.title + u'\n' + QString(300, u'长'));
    DesktopGalleryItem onlyTitle = widgetItem(2, {widgetAttachment(1, QStringLiteral("application/pdf"))});
    // Blank lines around the title do not count as text, so the preview is empty and the card can
    // name the PDF instead.
    bodies.insert(onlyTitle.note().id, QStringLiteral("\n") + onlyTitle.title + QStringLiteral("\n "));
    DesktopGalleryItem bare = widgetItem(3);
    bodies.insert(bare.note().id, bare.title);
    grid.setSections({{Date(1), {longBody, onlyTitle, bare}}});

    EXPECT_EQ(grid.cardPreview(longBody), QString(200, u'长'));
    EXPECT_EQ(grid.cardPreview(onlyTitle), QString());
    // The paperclip line adds a row the bare card has not.
    const DesktopGalleryGrid::Layout& layout = grid.layout();
    EXPECT_GT(layout.cards[1].rect.height(), layout.cards[2].rect.height() - 1);
    EXPECT_GT(layout.cards[0].rect.height(), layout.cards[2].rect.height());
}

TEST_F(GalleryGridTest, ClicksSelectAndDropsOnTheZoneDeleteTheNote)
{
    const DesktopGalleryItem image = widgetItem(1, {widgetAttachment(1, QStringLiteral("image/png"))}, true);
    const DesktopGalleryItem note = widgetItem(2);
    grid.setSections({{Date(1), {image, note}}});
    grid.show();
    QCoreApplication::processEvents();
    QWidget* viewport = grid.viewport();
    // Taken after the grid has been shown and laid out, because the zone depends on the final
    // viewport size.
    const QRectF zone = DesktopGalleryGrid::trashZone(QSizeF(viewport->size()));

    // A 6-pixel move is still a click.
    const QPoint at = centreOf(note.id);
    sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, at + QPoint(6, 0), Qt::LeftButton);
    EXPECT_FALSE(grid.isDragging());
    sendMouse(viewport, QEvent::MouseButtonRelease, at + QPoint(6, 0), Qt::NoButton);
    EXPECT_EQ(selected, QList<DesktopGalleryItemID>{note.id});

    // Released outside the zone: nothing happens; the zone's title follows the pointer in and out.
    sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
    // Twenty pixels is beyond the click tolerance, so this press has become a drag and can no
    // longer select the card.
    sendMouse(viewport, QEvent::MouseMove, at + QPoint(0, 20), Qt::LeftButton);
    ASSERT_TRUE(grid.isDragging());
    EXPECT_EQ(grid.trashZoneTitle(), QStringLiteral("拖到这里删除"));
    sendMouse(viewport, QEvent::MouseMove, zone.center().toPoint(), Qt::LeftButton);
    EXPECT_EQ(grid.trashZoneTitle(), QStringLiteral("松手删除"));
    sendMouse(viewport, QEvent::MouseMove, at, Qt::LeftButton);
    EXPECT_EQ(grid.trashZoneTitle(), QStringLiteral("拖到这里删除"));
    sendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_FALSE(grid.isDragging());
    EXPECT_TRUE(deleted.isEmpty());
    // Still the one selection from the first click: a drag that is let go outside the zone neither
    // deletes nor selects.
    EXPECT_EQ(selected.size(), 1);

    // An image entry and a note entry both report the ID of the note, not of the picture. The
    // callback only records it, so the cards stay in place and the second round can use the same
    // layout.
    for (const DesktopGalleryItem& item : {image, note}) {
        deleted.clear();
        const QPoint from = centreOf(item.id);
        sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseMove, from + QPoint(0, 10), Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseMove, zone.center().toPoint(), Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, zone.center().toPoint(), Qt::NoButton);
        EXPECT_EQ(deleted, QList<QUuid>{item.note().id});
    }
    EXPECT_EQ(selected.size(), 1);
}

// Thirty cards in a viewport 300 high, so the selected card can lie well outside the visible part.
TEST_F(GalleryGridTest, ANewSelectionScrollsIntoViewAndAClearedOneDoesNot)
{
    QList<DesktopGalleryItem> items;
    for (int i = 1; i <= 30; ++i)
        items.append(widgetItem(i));
    grid.resize(400, 300);
    grid.setSelection(items.last().id); // before the first show: no scrolling
    grid.setSections({{Date(1), items}});
    grid.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);

    grid.setSelection(items[28].id);
    const QRect shown = grid.cardRect(items[28].id);
    EXPECT_GT(grid.verticalScrollBar()->value(), 0);
    // The least movement: the card's bottom edge meets the viewport's.
    EXPECT_NEAR(shown.bottom() + 1, grid.viewport()->height(), 1);
    const int scrolled = grid.verticalScrollBar()->value();
    grid.setSelection(std::nullopt);
    EXPECT_EQ(grid.verticalScrollBar()->value(), scrolled);
    grid.setSelection(items[0].id);
    // Going up, the least movement puts the card's top edge at the top of the viewport.
    EXPECT_EQ(grid.cardRect(items[0].id).top(), 0);
}

// Supplies the pane's callbacks and records the IDs they receive. The panes are local to the test,
// so they are gone before the destructor waits for the provider.
class GalleryDetailTest : public ::testing::Test {
protected:
    GalleryDetailTest()
    {
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
        actions.preview = [this](const NoteAttachment& a) { previewed.append(a.id); };
        actions.openNote = [this](const QUuid& id) { opened.append(id); };
        actions.moveToRecentlyDeleted = [this](const QUuid& id) { deleted.append(id); };
    }
    ~GalleryDetailTest() override { EXPECT_TRUE(waitUntil([&] { return provider.isIdle(); })); }
    IsolatedHome home;
    NoteThumbnailProvider provider{[](const QByteArray&, const std::optional<QString>&, int) { return QImage(); }};
    GalleryDetailPane::Actions actions;
    QList<QUuid> previewed, opened, deleted;
};

TEST_F(GalleryDetailTest, NoteAndImageEntriesAndTheirOtherAttachments)
{
    // Three pictures and a PDF, so one list shows how the pane sorts attachments into main image,
    // strip and file lines.
    const QList<NoteAttachment> three{widgetAttachment(1, QStringLiteral("image/png"), QStringLiteral("a.png")),
                                      widgetAttachment(2, QStringLiteral("IMAGE/JPEG"), QStringLiteral("b.jpg")),
                                      widgetAttachment(3, QStringLiteral("image/png"), QStringLiteral("c.png")),
                                      widgetAttachment(4, QStringLiteral("application/pdf"), QStringLiteral("d.pdf"))};
    DesktopGalleryItem imageEntry = widgetItem(1, three, true);
    // widgetItem() chose the first attachment. Image and attachment ID are replaced together,
    // since both have to name the same picture.
    imageEntry.image = three[1];
    imageEntry.id.attachmentID = three[1].id;
    // A body of nothing but white space counts as no body, so the pane makes no label for it.
    GalleryDetailPane image(imageEntry, QStringLiteral(" \n\t"), 300, actions, nullptr, &provider);
    ASSERT_TRUE(image.mainImage());
    EXPECT_EQ(image.mainImage()->accessibleName(), QStringLiteral("查看原图"));
    EXPECT_EQ(image.mainImage()->height(), 300);
    EXPECT_EQ(image.subtitleLabel()->text(), QStringLiteral("b.jpg"));
    EXPECT_EQ(image.bodyLabel(), nullptr);
    QStringList strip;
    for (QAbstractButton* button : image.stripButtons())
        strip << button->accessibleName();
    // The strip offers the note's other pictures: b.jpg is missing because it is the main image,
    // d.pdf because it is listed as a file line.
    EXPECT_EQ(strip, (QStringList{QStringLiteral("a.png"), QStringLiteral("c.png")}));
    ASSERT_EQ(image.fileLines().size(), 1);
    EXPECT_EQ(image.fileLines().first()->text(), QStringLiteral("d.pdf"));
    image.stripButtons().last()->click();
    image.mainImage()->click();
    // In click order: the last strip button is c.png, and then the main image is b.jpg.
    EXPECT_EQ(previewed, (QList<QUuid>{three[2].id, three[1].id}));
    // The menu deletes the whole note, also from an image entry.
    image.moreButton()->menu()->actions().first()->trigger();
    EXPECT_EQ(deleted, QList<QUuid>{imageEntry.note().id});

    const DesktopGalleryItem noteEntry = widgetItem(2, {three[3]});
    // Leading blank lines and indentation have to survive, since the label shows the body exactly
    // as given.
    GalleryDetailPane note(noteEntry, QStringLiteral("\n\n  第一行\n第二行"), 300, actions, nullptr, &provider);
    EXPECT_EQ(note.mainImage(), nullptr);
    EXPECT_TRUE(note.stripButtons().isEmpty());
    EXPECT_EQ(note.fileLines().size(), 1);
    ASSERT_TRUE(note.bodyLabel());
    EXPECT_EQ(note.bodyLabel()->text(), QStringLiteral("\n\n  第一行\n第二行"));
    // Compares the size really used, which works whether the fonts were set in points or in
    // pixels.
    EXPECT_GT(QFontInfo(note.titleLabel()->font()).pixelSize(), QFontInfo(image.titleLabel()->font()).pixelSize());
    EXPECT_NE(note.subtitleLabel()->text(), three[3].filename);
    // Found by its Chinese label, which depends on the language set in the fixture's constructor.
    for (QAbstractButton* button : note.findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("打开随手记"))
            button->click();
    EXPECT_EQ(opened, QList<QUuid>{noteEntry.note().id});
}

// The sidebar keeps the default and shows its hint, which proves that the setting is what hides it
// in the gallery form.
TEST(GallerySearchFieldTest, TheFormWithoutAFocusRequestShowsNoHint)
{
    SidebarSearchField sidebar;
    SidebarSearchField gallery;
    gallery.setShowsShortcutHint(false);
    for (SidebarSearchField* field : {&sidebar, &gallery}) {
        // isVisible() is true only for children of a shown widget, so both fields are shown,
        // though not on the screen.
        field->setAttribute(Qt::WA_DontShowOnScreen);
        field->show();
    }
    EXPECT_TRUE(sidebar.shortcutHint()->isVisible());
    EXPECT_FALSE(gallery.shortcutHint()->isVisible());
    EXPECT_FALSE(gallery.clearButton()->isVisible());
    gallery.lineEdit()->setText(QStringLiteral("x"));
    EXPECT_TRUE(gallery.clearButton()->isVisible());
    // Emptying the field is the moment a hint could come back; with the setting off it has to stay
    // hidden.
    gallery.lineEdit()->clear();
    EXPECT_FALSE(gallery.shortcutHint()->isVisible());
}

} // namespace
} // namespace pinwharf::test
