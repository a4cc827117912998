#include "NotesPageFixture.h"

#include "platform/AppLanguage.h"
#include "ui/notes/NotesSearch.h"

#include <QtCore/QScopeGuard>

namespace pinwharf::test {
namespace {

using SearchTest = NotesPageFixture;

QList<NoteRecord> searchFixture()
{
    // Store order: newest first. "Body" matches only in its text, "Tagged" only through a tag.
    return {
        NotesPageFixture::note(QStringLiteral("Grocery run"), QStringLiteral("milk and bread"), 5000),
        NotesPageFixture::note(QStringLiteral("Body"), QStringLiteral("remember the MEETING notes"), 4000),
        NotesPageFixture::note(QStringLiteral("Tagged"), QStringLiteral("nothing here"), 3000,
                               {QStringLiteral("meetings-2024")}),
        NotesPageFixture::note(QStringLiteral("Meeting agenda"), QString(), 2000, {QStringLiteral("work")}),
        NotesPageFixture::note(QStringLiteral("Holiday"), QStringLiteral("beach"), 1000, {QStringLiteral("meet")}),
    };
}

TEST_F(SearchTest, DebouncedSearchKeepsStoreOrderAcrossTitleTagAndBodyMatches)
{
    NotesViewModel& m = openPage(searchFixture(), true);
    rebuildSnapshot();
    m.setSearchText(QStringLiteral("  meet \n"));
    EXPECT_TRUE(m.filteredNotes().isEmpty());
    EXPECT_EQ(m.emptyListState(), NoteListEmptyState::searching);

    advance(0.11);
    EXPECT_EQ(held.pending(), 0u) << "nothing runs before 120 ms";
    advance(0.02);
    ASSERT_EQ(held.pending(), 1u);
    held.runAll();

    // Body match, tag containment, title match and the exact tag, each in its store position.
    EXPECT_EQ(titles(m.filteredNotes()),
              (QStringList{QStringLiteral("Body"), QStringLiteral("Tagged"), QStringLiteral("Meeting agenda"),
                           QStringLiteral("Holiday")}));
    EXPECT_FALSE(m.isSearchPending());
    EXPECT_EQ(m.desktopSearchResult()->key.query, QStringLiteral("meet"));
}

TEST_F(SearchTest, TypingRestartsTheDebounceAndOnlyTheLastKeySearches)
{
    NotesViewModel& m = openPage(searchFixture(), true);
    m.setSearchText(QStringLiteral("m"));
    advance(0.1);
    m.setSearchText(QStringLiteral("me"));
    advance(0.1);
    m.setSearchText(QStringLiteral("mee"));
    advance(0.1);
    EXPECT_EQ(held.pending(), 0u);
    advance(0.03);
    ASSERT_EQ(held.pending(), 1u);
    held.runAll();
    ASSERT_TRUE(m.desktopSearchResult());
    EXPECT_EQ(m.desktopSearchResult()->key.query, QStringLiteral("mee"));
}

TEST_F(SearchTest, AResultForAnOutdatedKeyIsDropped)
{
    NotesViewModel& m = openPage(searchFixture(), true);
    m.setSearchText(QStringLiteral("meet"));
    advance(0.13);
    ASSERT_EQ(held.pending(), 1u);
    // The query changes while the match runs: the running one is cancelled and its result never lands.
    m.setSearchText(QStringLiteral("beach"));
    held.runAll();
    EXPECT_FALSE(m.desktopSearchResult());
    EXPECT_EQ(m.emptyListState(), NoteListEmptyState::searching);

    advance(0.13);
    held.runAll();
    ASSERT_TRUE(m.desktopSearchResult());
    EXPECT_EQ(titles(m.filteredNotes()), QStringList{QStringLiteral("Holiday")});
}

TEST_F(SearchTest, AChangeOfTheNotesRevisionDuringTheMatchDropsItsResult)
{
    NotesViewModel& m = openPage(searchFixture(), true);
    m.setSearchText(QStringLiteral("meet"));
    advance(0.13);
    ASSERT_EQ(held.pending(), 1u);
    store->setPinned(true, store->notes().last().id);
    settle();
    held.runAll();
    EXPECT_FALSE(m.desktopSearchResult()) << "the revision is part of the key";
    advance(0.13);
    held.runAll();
    ASSERT_TRUE(m.desktopSearchResult());
    EXPECT_EQ(m.desktopSearchResult()->key.revision, store->notesRevision());
    EXPECT_EQ(m.filteredNotes().first().title, QStringLiteral("Holiday")) << "pinned first";
}

TEST_F(SearchTest, MatchingStopsAtCancellation)
{
    const QList<NoteRecord> notes = searchFixture();
    CancellationToken cancel;
    cancel.cancel();
    EXPECT_TRUE(matchingNoteIDs(notes, {QStringLiteral("e"), std::nullopt, 0}, {}, {}, cancel).isEmpty());
    EXPECT_EQ(matchingNoteIDs(notes, {QStringLiteral("e"), std::nullopt, 0}, {}, {}).size(), 5);
}

TEST_F(SearchTest, TagFilterIsExactMembershipWhileTheQueryContainsTags)
{
    NotesViewModel& m = openPage(searchFixture());
    // No query: "meet" lists only the note carrying exactly "meet", not "meetings-2024".
    m.setSelectedTag(QStringLiteral("meet"));
    EXPECT_EQ(titles(m.filteredNotes()), QStringList{QStringLiteral("Holiday")});

    // The same text as a query finds the longer tag by containment.
    m.setSelectedTag(std::nullopt);
    m.setSearchText(QStringLiteral("meetings"));
    advance(0.13);
    EXPECT_EQ(titles(m.filteredNotes()), QStringList{QStringLiteral("Tagged")});

    // A tag change while a query is typed empties the list until the search for the new key finishes.
    m.setSelectedTag(QStringLiteral("work"));
    EXPECT_TRUE(m.filteredNotes().isEmpty());
    EXPECT_EQ(m.emptyListState(), NoteListEmptyState::searching);
    advance(0.13);
    EXPECT_EQ(m.emptyListState(), NoteListEmptyState::noKeywordResults);

    // A tag nobody carries with an empty query: the plain empty state, not the search states.
    m.setSearchText(QString());
    m.setSelectedTag(QStringLiteral("nobody"));
    EXPECT_EQ(m.emptyListState(), NoteListEmptyState::noNotes);
}

TEST_F(SearchTest, BlankQueryListsEverythingAndRunsNoSearch)
{
    NotesViewModel& m = openPage(searchFixture(), true);
    m.setSearchText(QStringLiteral(" \n\t "));
    advance(0.2);
    EXPECT_EQ(held.pending(), 0u);
    EXPECT_EQ(m.filteredNotes().size(), 5);
    EXPECT_EQ(m.emptyListState(), NoteListEmptyState::none);
}

TEST_F(SearchTest, ContainmentIgnoresCaseAndComparesCanonicalForms)
{
    const QString decomposed = QStringLiteral("Cafe\u0301 notes");
    const QList<NoteRecord> notes = {note(decomposed), note(QStringLiteral("ÉCOLE"))};
    struct Case {
        QString query;
        int matches;
    };
    const Case cases[] = {
        {QStringLiteral("café"), 1},       // composed query, decomposed title
        {QStringLiteral("CAFE\u0301"), 1}, // decomposed, upper case
        {QStringLiteral("école"), 1},
        {QStringLiteral("cafe "), 0}, // the accent is part of the letter
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchingNoteIDs(notes, {c.query, std::nullopt, 0}, {}, {}).size(), c.matches) << c.query.toStdString();

    EXPECT_TRUE(notesTextEquals(QStringLiteral("é"), QStringLiteral("e\u0301")));
    EXPECT_FALSE(notesTextEquals(QStringLiteral("Tag"), QStringLiteral("tag")));
    EXPECT_TRUE(notesTagsContain({QStringLiteral("e\u0301t\u00e9")}, QStringLiteral("\u00e9te\u0301")));
}

// The matcher's own scan must answer exactly what Qt's case-insensitive search over NFC forms answers.
TEST(NotesTextMatcher, AgreesWithQtCaseInsensitiveContainment)
{
    const QString texts[] = {
        QString(), QStringLiteral("a"), QStringLiteral("Kelvin \u212A and \u017Fs"), QStringLiteral("STRASSE straße"),
        QStringLiteral("Cafe\u0301 au lait"), QStringLiteral("今天和团队讨论了第3个方案"), QStringLiteral("不存在的词"),
        QStringLiteral("emoji \U0001F600 then kk"), QStringLiteral("\U00024E0D存在的词是"), QStringLiteral("ΣΊΣΥΦΟΣ σίσυφος"),
        QStringLiteral("https://Example.com/Page/9999 x"), QStringLiteral("ǅ ǆ Ǆ"), QString(600, u'e') + QStringLiteral("XAMPLE"),
        QString(QChar(0xD800)) + QStringLiteral(" lone surrogate k"), QStringLiteral("\uF967存在的词"),
        QStringLiteral("\uD558\u11AB국어"), QStringLiteral("\u2126mega"),
    };
    const QString queries[] = {
        QStringLiteral("k"), QStringLiteral("K"), QStringLiteral("\u212A"), QStringLiteral("s"), QStringLiteral("ss"),
        QStringLiteral("café"), QStringLiteral("不存在"), QStringLiteral("存在的词是"), QStringLiteral("\U0001F600"),
        QStringLiteral("σίσυφος"), QStringLiteral("EXAMPLE.COM/PAGE/9999"), QStringLiteral("ǆ"), QStringLiteral("eeexample"),
        QStringLiteral("讨论"), QStringLiteral("e"), QStringLiteral("不存"), QStringLiteral("한국"), QStringLiteral("ωMEGA"),
    };
    for (const QString& query : queries) {
        const NotesTextMatcher matcher(query);
        for (const QString& text : texts) {
            const bool expected = text.normalized(QString::NormalizationForm_C)
                                      .contains(query.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive);
            EXPECT_EQ(matcher.matches(text), expected) << query.toStdString() << " in " << text.toStdString();
        }
    }
}

// Without the review snapshot a scan of the RTF rules most bodies out before they are read; what normalizing
// and case folding make equal to the query is still found.
TEST_F(SearchTest, BodiesReadWithoutTheSnapshotMatchWhatNormalizingMakesEqual)
{
    struct Case {
        QString body;
        QString query;
        int matches;
    };
    const Case cases[] = {
        {QStringLiteral("\uF967存在的词"), QStringLiteral("不存"), 1},    // a compatibility ideograph
        {QStringLiteral("\uD558\u11AB국어"), QStringLiteral("한국"), 1},  // syllable and trailing jamo compose
        {QStringLiteral("\u1112\u1161\u11AB국어"), QStringLiteral("한국"), 1},
        {QStringLiteral("\u2126mega"), QStringLiteral("ωmega"), 1}, // the ohm sign, folded
        {QStringLiteral("ΩMEGA"), QStringLiteral("ωmega"), 1},
        {QStringLiteral("今天讨论了\u2014方案"), QStringLiteral("\u2014方案"), 1},
        {QStringLiteral("今天讨论了方案"), QStringLiteral("不存"), 0},
    };
    for (const Case& c : cases) {
        const QList<NoteRecord> notes = {note(QStringLiteral("x"), c.body)};
        EXPECT_EQ(matchingNoteIDs(notes, {c.query, std::nullopt, 0}, {}, {}).size(), c.matches)
            << c.query.toStdString() << " in " << c.body.toStdString();
    }
}

// Every character that normalizing changes, over the whole of Unicode, is found by the form it normalizes to:
// in a title and a tag (the matcher's unit pre-filter) and in a body read without the snapshot (the scan of
// its RTF escapes).
TEST_F(SearchTest, EveryCharacterIsFoundByWhatItNormalizesTo)
{
    for (char32_t c = 0; c <= QChar::LastValidCodePoint; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString character = QString::fromUcs4(&c, 1);
        const QString query = character.normalized(QString::NormalizationForm_C);
        if (query == character)
            continue;
        const QString text = QStringLiteral("前") + character + QStringLiteral("后");
        ASSERT_TRUE(text.normalized(QString::NormalizationForm_C).contains(query, Qt::CaseInsensitive));
        const QList<NoteRecord> notes = {note(text), note(QStringLiteral("x"), {}, 1000, {text}),
                                         note(QStringLiteral("y"), text)};
        EXPECT_EQ(matchingNoteIDs(notes, {query, std::nullopt, 0}, {}, {}).size(), notes.size())
            << "U+" << QString::number(uint(c), 16).toUpper().toStdString();
    }
}

TEST_F(SearchTest, BodyTextComesFromTheSnapshotOnlyWhileTheDataIsUnchanged)
{
    NoteRecord n = note(QStringLiteral("x"), QStringLiteral("fresh words"));
    const QHash<QUuid, QString> plain{{n.id, QStringLiteral("stale snapshot")}};
    // Same bytes: the snapshot text answers (even though it differs from the real body).
    QHash<QUuid, PackedBytes> data{{n.id, n.richTextData}};
    EXPECT_EQ(matchingNoteIDs({n}, {QStringLiteral("stale"), std::nullopt, 0}, data, plain).size(), 1);
    EXPECT_EQ(matchingNoteIDs({n}, {QStringLiteral("fresh"), std::nullopt, 0}, data, plain).size(), 0);
    // Edited since the snapshot: the body is decoded afresh.
    data[n.id] = QByteArray("{\\rtf1 older}");
    EXPECT_EQ(matchingNoteIDs({n}, {QStringLiteral("stale"), std::nullopt, 0}, data, plain).size(), 0);
    EXPECT_EQ(matchingNoteIDs({n}, {QStringLiteral("fresh"), std::nullopt, 0}, data, plain).size(), 1);
    // An empty body never matches by body, whatever the snapshot says.
    NoteRecord empty = note(QStringLiteral("y"));
    EXPECT_TRUE(matchingNoteIDs({empty}, {QStringLiteral("words"), std::nullopt, 0},
                                {{empty.id, QByteArray()}}, {{empty.id, QStringLiteral("words")}})
                    .isEmpty());
    // Undecodable bodies are empty text; the title still matches.
    NoteRecord broken = note(QStringLiteral("broken words"));
    broken.richTextData = QByteArray("\x01\x02 not rtf");
    EXPECT_EQ(matchingNoteIDs({broken}, {QStringLiteral("words"), std::nullopt, 0}, {}, {}).size(), 1);
}

TEST_F(SearchTest, AfterAnEditThePreviousResultStaysUntilTheNewSearchFinishes)
{
    NotesViewModel& m = openPage(searchFixture(), true);
    m.setSearchText(QStringLiteral("beach"));
    advance(0.13);
    held.runAll();
    ASSERT_EQ(titles(m.filteredNotes()), QStringList{QStringLiteral("Holiday")});

    const QUuid grocery = store->notes().first().id;
    ASSERT_TRUE(store->updateNoteContent(grocery, QStringLiteral("Grocery run"),
                                         AttributedText(QStringLiteral("beach towels")), m.userEditor()));
    settle();
    EXPECT_EQ(titles(m.filteredNotes()), QStringList{QStringLiteral("Holiday")}) << "old result still shown";
    EXPECT_TRUE(m.isSearchPending());
    advance(0.13);
    held.runAll();
    EXPECT_EQ(titles(m.filteredNotes()), (QStringList{QStringLiteral("Grocery run"), QStringLiteral("Holiday")}));
}

TEST_F(SearchTest, AISearchIdsFillInWhenTheKeywordSearchFoundNothing)
{
    NotesViewModel& m = openPage(searchFixture());
    m.setSearchText(QStringLiteral("zebra"));
    advance(0.13);
    EXPECT_EQ(m.emptyListState(), NoteListEmptyState::noKeywordResults);
    const QList<NoteRecord> all = store->notes();
    m.setAISearchNoteIDs({all.at(3).id, QUuid::createUuid(), all.at(4).id});
    EXPECT_EQ(titles(m.filteredNotes()), (QStringList{QStringLiteral("Meeting agenda"), QStringLiteral("Holiday")}));
    // Still subject to the tag filter (the tag change re-runs the keyword search first).
    m.setSelectedTag(QStringLiteral("work"));
    advance(0.13);
    EXPECT_EQ(titles(m.filteredNotes()), QStringList{QStringLiteral("Meeting agenda")});
    // A change of the search text clears the AI search.
    m.setAISearchDidRun(true);
    m.setSearchText(QStringLiteral("zebra "));
    EXPECT_TRUE(m.aiSearchNoteIDs().isEmpty());
    EXPECT_FALSE(m.aiSearchDidRun());
}

TEST_F(SearchTest, TagsAreDistinctAndSortedWithNumbersByValue)
{
    NotesViewModel& m = openPage({note(QStringLiteral("a"), {}, 3, {QStringLiteral("标签10"), QStringLiteral("b")}),
                                  note(QStringLiteral("b"), {}, 2, {QStringLiteral("标签2"), QStringLiteral("b")}),
                                  note(QStringLiteral("c"), {}, 1, {QStringLiteral("a")})});
    // The app language's collation: Chinese puts Han script ahead of Latin, English after it.
    const QString saved = AppLanguage::current().rawValue();
    const auto restore = qScopeGuard([&] { AppLanguage::save(saved); });
    const QStringList latin{QStringLiteral("a"), QStringLiteral("b")};
    const QStringList han{QStringLiteral("标签2"), QStringLiteral("标签10")};
    AppLanguage::save(QStringLiteral("en"));
    EXPECT_EQ(m.allTags(), latin + han);
    AppLanguage::save(QStringLiteral("zh-Hans"));
    EXPECT_EQ(m.allTags(), han + latin);
}

TEST_F(SearchTest, EmptyStoreShowsTheNoNotesState)
{
    NotesViewModel& m = openPage({});
    ASSERT_TRUE(store->notes().isEmpty());
    EXPECT_TRUE(m.filteredNotes().isEmpty());
    EXPECT_EQ(m.emptyListState(), NoteListEmptyState::noNotes);
    EXPECT_FALSE(m.selectedNote());
    EXPECT_FALSE(m.loadedDesktopNoteID());
}

} // namespace
} // namespace pinwharf::test
