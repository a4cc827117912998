/*
 * Checks the gallery feed's calls on note lists built in memory, with no store or model behind
 * them. Small helpers make notes and files with numbered ids and flatten the resulting items into
 * strings that are easy to compare. From there the tests follow the feed's own path: notes become
 * items by mode, query and body matches, and items become day sections with titles. The text
 * comparison and the scan of note bodies are tested on their own. The fixture sets the app
 * language to Chinese first, because the expected placeholder for an untitled note is Chinese.
 */
#include "platform/UserDefaults.h"
#include "storage/RichTextSupport.h"
#include "support/TestSupport.h"
#include "ui/gallery/GalleryFeed.h"

#include <gtest/gtest.h>

#include <QtCore/QThread>

namespace pinwharf::test {
namespace {

// File ids start at 100 so that they stay apart from the small note ids: file 2 gets
// numberedID(102).
NoteAttachment galleryFile(int n, const QString& name, const QString& type)
{
    NoteAttachment attachment;
    attachment.id = numberedID(100 + n);
    attachment.filename = name;
    attachment.contentType = type;
    return attachment;
}

// The creation time is in seconds on the Date scale and decides the order of the feed. The body
// stays unset, so a test that needs one fills it in afterwards.
NoteRecord galleryNote(int n, const QString& title, double createdAt, QList<NoteAttachment> attachments = {},
                       QStringList tags = {})
{
    NoteRecord note;
    note.id = numberedID(n);
    note.title = title;
    note.createdAt = Date(createdAt);
    note.attachments = std::move(attachments);
    note.tags = std::move(tags);
    return note;
}

// An item with an image reads "title/filename" and one without reads as the bare title, so one
// string shows both which note was listed and which image stands for it.
QStringList describe(const QList<DesktopGalleryItem>& items)
{
    QStringList out;
    for (const DesktopGalleryItem& item : items)
        out << item.title + (item.image ? QStringLiteral("/") + item.image->filename : QString());
    return out;
}

// Members are built before the constructor body runs, so the isolated home is in place when the
// language setting is written.
class GalleryFeedTest : public ::testing::Test {
protected:
    GalleryFeedTest() { UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans")); }
    IsolatedHome home;
};

TEST_F(GalleryFeedTest, EntriesFollowTheModeTheQueryAndTheBodyMatches)
{
    const NoteRecord trip = galleryNote(1, QStringLiteral("京都 trip"), 300,
                                        {galleryFile(1, QStringLiteral("temple.jpg"), QStringLiteral("image/jpeg")),
                                         galleryFile(2, QStringLiteral("garden.PNG"), QStringLiteral("IMAGE/PNG")),
                                         galleryFile(3, QStringLiteral("tickets.pdf"), QStringLiteral("application/pdf"))},
                                        {QStringLiteral("旅行")});
    const NoteRecord blank = galleryNote(2, QStringLiteral(" \n "), 200);
    const NoteRecord spaced = galleryNote(3, QStringLiteral("  spaced  "), 100,
                                          {galleryFile(4, QStringLiteral("notes.txt"), QStringLiteral("text/plain"))});
    // The list is deliberately out of order: the creation times are 100, 300 and 200, while the
    // first case expects trip, blank, spaced, which is newest first.
    const QList<NoteRecord> notes{spaced, trip, blank};
    // No title, tag or file name contains the word searched for in the last two cases, so the
    // blank note can only be listed through this set.
    const QSet<QUuid> bodyHits{blank.id};
    // A null matches pointer stands for having no body scan result yet, in which case only titles,
    // tags and file names count.
    struct Case {
        const char* name;
        GalleryMode mode;
        QString query;
        const QSet<QUuid>* matches;
        QStringList expected;
    };
    // In the mode for all notes, a note gives one item that carries its first image, so a hit on
    // tickets.pdf still shows temple.jpg. In the images mode each image is an item of its own and
    // the PDF gives none. A blank title becomes the placeholder, while "  spaced  " keeps its
    // spaces.
    const Case cases[] = {
        {"no query lists every note", GalleryMode::all, QString(), nullptr,
         {QStringLiteral("京都 trip/temple.jpg"), QStringLiteral("未命名随手记"), QStringLiteral("  spaced  ")}},
        {"no query lists every image, upper-case type included", GalleryMode::images, QString(), nullptr,
         {QStringLiteral("京都 trip/temple.jpg"), QStringLiteral("京都 trip/garden.PNG")}},
        {"capitals find lower case", GalleryMode::all, QStringLiteral("TRIP"), nullptr,
         {QStringLiteral("京都 trip/temple.jpg")}},
        {"one image's file name lists that image", GalleryMode::images, QStringLiteral("garden"), nullptr,
         {QStringLiteral("京都 trip/garden.PNG")}},
        {"a tag lists both images", GalleryMode::images, QStringLiteral("旅行"), nullptr,
         {QStringLiteral("京都 trip/temple.jpg"), QStringLiteral("京都 trip/garden.PNG")}},
        {"a non-image file name lists the note", GalleryMode::all, QStringLiteral("tickets"), nullptr,
         {QStringLiteral("京都 trip/temple.jpg")}},
        {"a non-image file name lists no image", GalleryMode::images, QStringLiteral("tickets"), nullptr, {}},
        {"a note without images lists by its file", GalleryMode::all, QStringLiteral("notes.TXT"), nullptr,
         {QStringLiteral("  spaced  ")}},
        {"body matches only with a result", GalleryMode::all, QStringLiteral("预算"), nullptr, {}},
        {"body matches with the result", GalleryMode::all, QStringLiteral("预算"), &bodyHits,
         {QStringLiteral("未命名随手记")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(GalleryFeed::items(notes, c.mode, c.query, c.matches)), c.expected);
    }
    EXPECT_EQ(GalleryFeed::query(QStringLiteral(" \n\t ")), QString());
    EXPECT_EQ(GalleryFeed::query(QStringLiteral("  Trip \n")), QStringLiteral("Trip"));
    const QList<DesktopGalleryItem> images = GalleryFeed::items(notes, GalleryMode::images, QString(), nullptr);
    ASSERT_EQ(images.size(), 2);
    // An image item is identified by note and attachment together, and 102 is garden.PNG. A note
    // item has no attachment part, even though it shows an image.
    EXPECT_EQ(images[1].id, (DesktopGalleryItemID{trip.id, numberedID(102)}));
    EXPECT_EQ(GalleryFeed::items(notes, GalleryMode::all, QString(), nullptr).first().id,
              (DesktopGalleryItemID{trip.id, std::nullopt}));
}

TEST_F(GalleryFeedTest, ContainmentComparesCanonicalForms)
{
    // The e and its accent are two code points here, yet the query in capitals must find them.
    // Accents still count: "cafe " and "resume" would match only if they were stripped.
    const QString decomposedCafe = QStringLiteral("Cafe\u0301 notes");
    EXPECT_TRUE(GalleryFeed::contains(decomposedCafe, QStringLiteral("CAFÉ")));
    EXPECT_FALSE(GalleryFeed::contains(decomposedCafe, QStringLiteral("cafe ")));
    EXPECT_FALSE(GalleryFeed::contains(QStringLiteral("résumé"), QStringLiteral("resume")));
}

TEST_F(GalleryFeedTest, SectionsByCreationDayNewestFirstWithStoreOrderForTies)
{
    const ZonedCalendar calendar("Asia/Shanghai");
    // 2026-12-16 10:00 in Shanghai.
    const Date now = Date::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone("Asia/Shanghai")));
    // The case spans three calendar days. Shanghai has no clock changes in this span, so six times
    // 86400 seconds back from 16 December 10:00 is 10 December 10:00.
    const double today = now.referenceSeconds();
    // This is only ten hours and one minute before now, but on the previous calendar day, so
    // grouping by elapsed time would put it in the wrong section.
    const double lateYesterday =
        Date::fromDateTime(QDateTime(QDate(2026, 12, 15), QTime(23, 59), QTimeZone("Asia/Shanghai"))).referenceSeconds();
    const double lastWeek = today - 6 * 86400;
    const QList<NoteRecord> notes{
        galleryNote(1, QStringLiteral("旧"), lastWeek),
        galleryNote(2, QStringLiteral("同时甲"), today),
        // Made yesterday at 23:59; the image added today does not move it.
        galleryNote(3, QStringLiteral("昨晚"), lateYesterday,
                    {galleryFile(1, QStringLiteral("today.png"), QStringLiteral("image/png"))}),
        galleryNote(4, QStringLiteral("同时乙"), today),
    };
    // The sections are made from items that are already sorted newest first. Notes 2 and 4 share
    // one instant and must keep the order they have in the list.
    const QList<DesktopGallerySection> sections =
        GalleryFeed::daySections(GalleryFeed::items(notes, GalleryMode::all, QString(), nullptr), calendar);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(describe(sections[0].items), (QStringList{QStringLiteral("同时甲"), QStringLiteral("同时乙")}));
    EXPECT_EQ(describe(sections[1].items), (QStringList{QStringLiteral("昨晚/today.png")}));
    EXPECT_EQ(describe(sections[2].items), (QStringList{QStringLiteral("旧")}));
    // A section's id is the start of its day in the calendar's zone, and dayTitle takes that id to
    // work out the title.
    EXPECT_EQ(sections[0].id, calendar.startOfDay(QDate(2026, 12, 16)));

    // The title depends on the distance in days from now: none gives today, one gives yesterday,
    // and six gives a written date in the form of the given locale.
    const DateTextLocale where{QStringLiteral("zh-Hans"), "Asia/Shanghai"};
    EXPECT_EQ(GalleryFeed::dayTitle(sections[0].id, now, calendar, where), QStringLiteral("今天"));
    EXPECT_EQ(GalleryFeed::dayTitle(sections[1].id, now, calendar, where), QStringLiteral("昨天"));
    EXPECT_EQ(GalleryFeed::dayTitle(sections[2].id, now, calendar, where), QStringLiteral("2026年12月10日"));
    EXPECT_EQ(GalleryFeed::dayTitle(sections[2].id, now, calendar, {QStringLiteral("en-US"), "Asia/Shanghai"}),
              QStringLiteral("Dec 10, 2026"));
}

// Four notes cover the ways a body can be looked up: a valid cache entry, an outdated one, bytes
// that are not RTF, and no cache entry at all.
TEST_F(GalleryFeedTest, BodyScanUsesTheCacheOnlyWhileItsSourceMatches)
{
    NoteRecord cached = galleryNote(1, QStringLiteral("a"), 1);
    cached.richTextData = richTextData(AttributedText(QStringLiteral("季度预算")));
    NoteRecord stale = galleryNote(2, QStringLiteral("b"), 1);
    stale.richTextData = richTextData(AttributedText(QStringLiteral("新的内容有预算")));
    NoteRecord unreadable = galleryNote(3, QStringLiteral("c"), 1);
    // The query's bytes are present here, so a search over raw data would find them. The note must
    // stay out of the result because the body does not read as RTF.
    unreadable.richTextData = QByteArray("预算 in plain bytes, not RTF");
    NoteRecord uncached = galleryNote(4, QStringLiteral("d"), 1);
    uncached.richTextData = richTextData(AttributedText(QStringLiteral("没有")));
    const QList<NoteRecord> notes{cached, stale, unreadable, uncached};
    // A cached text counts only if the bytes stored with it equal the note's present body. That
    // holds for the first note, while "old" differs from the second note's body, so that body is
    // read afresh and matches.
    const QHash<QUuid, PackedBytes> sources{{cached.id, cached.richTextData}, {stale.id, QByteArray("old")}};
    const QHash<QUuid, QString> texts{{cached.id, QStringLiteral("缓存里的预算")}, {stale.id, QStringLiteral("旧文本")}};

    const QSet<QUuid> found = GalleryFeed::matchingBodyNoteIDs(notes, sources, texts, QStringLiteral("预算"), {});
    EXPECT_EQ(found, (QSet<QUuid>{cached.id, stale.id}));
    // These words stand only in the cached text and not in the body, so a hit shows that the cache
    // was used.
    EXPECT_TRUE(GalleryFeed::matchingBodyNoteIDs(notes, sources, texts, QStringLiteral("缓存里"), {}).contains(cached.id));

    // The same search found two notes above, so an empty set here comes from the cancelled token
    // alone.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(GalleryFeed::matchingBodyNoteIDs(notes, sources, texts, QStringLiteral("预算"), cancelled).isEmpty());
}

} // namespace
} // namespace pinwharf::test
