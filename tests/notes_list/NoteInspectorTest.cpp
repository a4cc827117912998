// The inspector's rules and its widget over a real note store.
#include "NotesListFixture.h"

#include "ui/design/ExternalUrl.h"
#include "ui/notes/inspector/NoteInspector.h"
#include "ui/notes/inspector/NoteInspectorRules.h"
#include "ui/notes/inspector/NoteTagsEditor.h"
#include "ui/root/RootServices.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

namespace pinwharf {
namespace {

using test::NotesListFixture;

/// Answers every note of the list except the asked one, in list order, as related.
class FakeRelatedNotes : public RelatedNotesSource {
public:
    // Mutable because findMatches is const; it lets a test prove that the source wasn't asked at
    // all.
    mutable int asks = 0;
    QList<NoteRelationshipMatch> findMatches(const QUuid& noteID, const QList<NoteRecord>& notes,
                                             qsizetype limit) const override
    {
        ++asks;
        QList<NoteRelationshipMatch> out;
        for (const NoteRecord& n : notes) {
            // Once limit matches are collected the remaining notes are passed over, and a limit of
            // zero or less gives an empty list.
            if (n.id == noteID || out.size() >= limit)
                continue;
            NoteRelationshipMatch match;
            match.note = n;
            match.relationship.topic = QStringLiteral("共同主题");
            out.append(match);
        }
        return out;
    }
};

// Hands out whatever list holds at the moment of the call. Changing list sends no notice, so a
// test fills it before the inspector needs it.
class FakeCollections : public TopicCollectionSource {
public:
    QList<DailyTopicCollection> list;
    QList<DailyTopicCollection> currentCollections() const override { return list; }
};

// Titles and time values count up together: titledNotes(3) gives 笔记 0 to 笔记 2 at start, start + 1
// and start + 2, so no two notes tie when sorted by time.
QList<NoteRecord> titledNotes(int count, double start = 700000000)
{
    QList<NoteRecord> notes;
    for (int i = 0; i < count; ++i)
        notes.append(test::sampleNote(QStringLiteral("笔记 %1").arg(i), start + i));
    return notes;
}

// A fresh id on every call makes two sources different even with equal titles. To name the same
// source twice, reuse the returned value.
NoteOriginalSource source(const QString& title)
{
    NoteOriginalSource s;
    s.id = QUuid::createUuid();
    s.title = title;
    return s;
}

TEST(NoteInspectorRules, EligibleCount)
{
    auto noText = [](const NoteRecord&) { return QString(); };
    // Gives text to the note titled with exactly one space. The note titled with two spaces stays
    // without text and uncounted, so the total goes from 29 to 30 and not to 31.
    auto bodyOf = [](const NoteRecord& n) { return n.title == QStringLiteral(" ") ? QStringLiteral("正文") : QString(); };

    QList<NoteRecord> notes = titledNotes(29);
    EXPECT_EQ(relatedNotesEligibleCount(notes, noText), 29);

    // A blank title counts only with text.
    notes.append(test::sampleNote(QStringLiteral("  ")));
    EXPECT_EQ(relatedNotesEligibleCount(notes, noText), 29);
    notes.append(test::sampleNote(QStringLiteral(" ")));
    EXPECT_EQ(relatedNotesEligibleCount(notes, bodyOf), 30);

    // A note merged from three counts its three sources, not itself; a source named twice counts once.
    QList<NoteRecord> merged = titledNotes(27);
    // 27 plain notes plus three sources make 30; counting the merged note as well would give 31.
    NoteRecord mergedNote = test::sampleNote(QStringLiteral("合并"));
    mergedNote.originalSources = {source(QStringLiteral("一")), source(QStringLiteral("二")), source(QStringLiteral("三"))};
    merged.append(mergedNote);
    EXPECT_EQ(relatedNotesEligibleCount(merged, noText), 30);
    // Its single source is already counted through mergedNote, and the note itself doesn't count
    // either, so the total stays at 30.
    NoteRecord again = test::sampleNote(QStringLiteral("再合并"));
    again.originalSources = {mergedNote.originalSources.first()};
    merged.append(again);
    EXPECT_EQ(relatedNotesEligibleCount(merged, noText), 30);
}

TEST(NoteInspectorRules, RelatedNotesFromThirtyOn)
{
    FakeRelatedNotes source;
    const QList<NoteRecord> notes = titledNotes(10);
    // The threshold looks at the count passed in, not at the list, which has ten notes in both
    // calls. Below 30 the source isn't even queried.
    EXPECT_TRUE(inspectorRelatedNotes(notes[0].id, notes, 29, source).isEmpty());
    EXPECT_EQ(source.asks, 0);
    const auto related = inspectorRelatedNotes(notes[0].id, notes, 30, source);
    // Nine other notes qualify and the limit cuts them to five. The first is notes[1] because the
    // fake skips the asked note.
    ASSERT_EQ(related.size(), 5);
    EXPECT_EQ(related[0].note.id, notes[1].id);
}

TEST(NoteInspectorRules, CollectionsOfTheNote)
{
    NoteRecord n = test::sampleNote(QStringLiteral("x"));
    // The three collections cover the ways to belong: inferred lists the note's id among its
    // members, manual has no members and depends on the note's own membership map, and other lists
    // a stranger.
    DailyTopicCollection inferred{QStringLiteral("topic:a"), QStringLiteral("推断"), {}, {n.id}, std::nullopt, Date(0)};
    DailyTopicCollection manual{QStringLiteral("manual-collection:b"), QStringLiteral("手动"), {}, {}, std::nullopt, Date(0)};
    DailyTopicCollection other{QStringLiteral("topic:c"), QStringLiteral("无关"), {}, {QUuid::createUuid()}, std::nullopt, Date(0)};
    // The key must equal the collection's id; this entry alone brings the manual collection in.
    n.collectionMemberships = QMap<QString, QString>{{QStringLiteral("manual-collection:b"), QStringLiteral("手动")}};
    const auto shown = inspectorCollections(n, {other, manual, inferred});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].title, QStringLiteral("手动")); // library order
    EXPECT_EQ(shown[1].title, QStringLiteral("推断"));
    // Without the map the manual collection drops out, while the inferred one stays through its
    // member list.
    n.collectionMemberships.reset();
    EXPECT_EQ(inspectorCollections(n, {other, manual, inferred}).size(), 1);
}

TEST(NoteInspectorRules, SourceTexts)
{
    NoteRecord n = test::sampleNote(QStringLiteral("x"));
    struct Kind {
        MemorySourceKind kind;
        const char* text;
    };
    for (const Kind k : {Kind{MemorySourceKind::text, "文字"}, Kind{MemorySourceKind::screenshot, "截图"},
                         Kind{MemorySourceKind::voice, "语音"}})
        EXPECT_EQ(sourceKindText(k.kind), QString::fromUtf8(k.text));

    struct Creation {
        std::optional<NoteCreationSource> source;
        std::optional<bool> agent;
        const char* text;
    };
    // A set creation source wins over the agent flag: mac with the flag true still reads 电脑. The
    // flag decides when there is no source, and a false or absent flag then reads 未知.
    for (const Creation c : {Creation{NoteCreationSource::iPhone, std::nullopt, "iPhone"},
                             Creation{NoteCreationSource::mac, true, "电脑"},
                             Creation{NoteCreationSource::agent, false, "Agent"},
                             Creation{std::nullopt, true, "Agent"},
                             Creation{std::nullopt, false, "未知"},
                             Creation{std::nullopt, std::nullopt, "未知"}}) {
        n.creationSource = c.source;
        n.wasCreatedByAgent = c.agent;
        EXPECT_EQ(creationSourceText(n), QString::fromUtf8(c.text));
    }

    EXPECT_FALSE(articleSourceLink(n));
    n.articleImport = NoteArticleImport{};
    n.articleImport->sourceURL = QUrl(QStringLiteral("https://mp.weixin.qq.com/s/abc?x=1"));
    // The link text is the host alone. An address without a host, such as the urn below, is shown
    // whole.
    EXPECT_EQ(articleSourceLink(n)->text, QStringLiteral("mp.weixin.qq.com"));
    n.articleImport->sourceURL = QUrl(QStringLiteral("urn:isbn:123"));
    EXPECT_EQ(articleSourceLink(n)->text, QStringLiteral("urn:isbn:123"));

    // The fallback title is for an empty title; a single space isn't trimmed and stays as it is.
    EXPECT_EQ(relatedNoteTitle(test::sampleNote(QString())), QStringLiteral("未命名随手记"));
    EXPECT_EQ(relatedNoteTitle(test::sampleNote(QStringLiteral(" "))), QStringLiteral(" "));
}

class NoteInspectorWidget : public NotesListFixture {
protected:
    // Call openWith first, since the store is dereferenced here. The widget is shown and pending
    // events are processed so that its children have their geometry before a test clicks on them.
    std::unique_ptr<NoteInspector> make(NoteInspectorActions actions = {})
    {
        NoteInspectorSources sources{collections, related};
        auto inspector = std::make_unique<NoteInspector>(*store, sources, std::move(actions));
        inspector->resize(230, 600);
        inspector->show();
        QCoreApplication::processEvents();
        return inspector;
    }
    // Shared with the inspector, so a test can still change the list or read the counter after the
    // widget is built.
    std::shared_ptr<FakeCollections> collections = std::make_shared<FakeCollections>();
    std::shared_ptr<FakeRelatedNotes> related = std::make_shared<FakeRelatedNotes>();
};

TEST_F(NoteInspectorWidget, EmptyStoreShowsThePlaceholder)
{
    openWith({});
    // The load adds one blank note to an empty store: trash it to get an empty list.
    QSet<QUuid> all;
    // The ids are gathered first and trashed in one call, so the store's list isn't changed while
    // it is being walked.
    for (const NoteRecord& n : store->notes())
        all.insert(n.id);
    store->trashNotes(all);
    ASSERT_TRUE(store->notes().isEmpty());
    auto inspector = make();
    EXPECT_TRUE(inspector->showsPlaceholder());
    EXPECT_FALSE(inspector->inspectedNoteID());
}

TEST_F(NoteInspectorWidget, RelatedNotesAppearAtThirtyEligibleNotes)
{
    QList<NoteRecord> notes = titledNotes(29);
    openWith(notes);
    auto inspector = make();
    EXPECT_FALSE(inspector->showsRelatedNotes());

    // The thirtieth note (merged sources would count too) brings the section in, five rows at most.
    ASSERT_TRUE(store->createNote(QStringLiteral("第三十条"), QStringLiteral("正文")));
    // No events are processed after createNote: the inspector must react to the store's change
    // directly.
    EXPECT_TRUE(inspector->showsRelatedNotes());
    EXPECT_EQ(inspector->relatedNotes().size(), 5);
    ASSERT_NE(inspector->relatedNoteButton(0), nullptr);
    EXPECT_EQ(inspector->relatedNoteButton(0)->accessibleDescription(), QStringLiteral("打开这条相关随手记"));

    // Back to 29 eligible notes, so the section must disappear as readily as it came.
    store->trashNotes({store->notes().last().id});
    EXPECT_FALSE(inspector->showsRelatedNotes());
}

TEST_F(NoteInspectorWidget, OpeningARelatedNoteAsksThePage)
{
    // Thirty plain notes are just enough for the section to show, which gives the test a row to
    // click.
    openWith(titledNotes(30));
    QList<QUuid> opened;
    NoteInspectorActions actions;
    actions.openRelatedNote = [&](const QUuid& id) { opened.append(id); };
    auto inspector = make(actions);
    ASSERT_TRUE(inspector->showsRelatedNotes());
    // Button 1 belongs to entry 1 of relatedNotes. The id is saved before the click, so the check
    // doesn't depend on what the list holds afterwards.
    const QUuid target = inspector->relatedNotes().at(1).note.id;
    QCoreApplication::processEvents();
    QTest::mouseClick(inspector->relatedNoteButton(1), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUuid>{target});
}

TEST_F(NoteInspectorWidget, DescribesTheSelectedOrFirstNote)
{
    NoteRecord article = note(QStringLiteral("文章"), 700000100);
    article.articleImport = NoteArticleImport{};
    article.articleImport->sourceURL = QUrl(QStringLiteral("https://sspai.com/post/1"));
    article.creationSource = NoteCreationSource::iPhone;
    // The second tag looks like markup and must come back from shownTags unchanged.
    article.tags = {QStringLiteral("阅读"), QStringLiteral("<b>x</b>")};
    NoteRecord agentNote = note(QStringLiteral("代理"), 700000000);
    agentNote.creationSource.reset();
    agentNote.wasCreatedByAgent = true;
    agentNote.sourceKind = MemorySourceKind::voice;
    openWith({article, agentNote});
    // The collection has no member ids, so a note can belong to it through its own membership map,
    // which is what the last step sets.
    collections->list = {DailyTopicCollection{QStringLiteral("manual-collection:r"), QStringLiteral("读书"), {}, {}, std::nullopt, Date(0)}};

    // Clears the selection before the widget is built, to test the fallback to the first note.
    store->setSelectedNoteID(std::nullopt);
    auto inspector = make();
    // Nothing selected: the first note of the list.
    EXPECT_EQ(inspector->inspectedNoteID(), store->notes().first().id);
    EXPECT_EQ(inspector->shownTags(), article.tags);
    // Lines run as value, label, value: index 0 holds the article's host or the kind of source,
    // index 1 the label 创建来源, and index 2 the creation source.
    EXPECT_EQ(inspector->sourceLines().first(), QStringLiteral("sspai.com"));
    EXPECT_EQ(inspector->sourceLines().at(2), QStringLiteral("iPhone"));
    EXPECT_TRUE(inspector->collectionTitles().isEmpty());

    store->setSelectedNoteID(agentNote.id);
    EXPECT_EQ(inspector->inspectedNoteID(), agentNote.id);
    // This note has no article, so its source kind takes the first line and there is no link.
    EXPECT_EQ(inspector->sourceLines().first(), QStringLiteral("语音"));
    EXPECT_EQ(inspector->sourceLines().at(1), QStringLiteral("创建来源"));
    EXPECT_EQ(inspector->sourceLines().at(2), QStringLiteral("Agent"));
    EXPECT_FALSE(inspector->sourceLink());

    // A manual membership shows at the next change of the collections.
    store->setCollectionMembership(true, QStringLiteral("manual-collection:r"), QStringLiteral("读书"), agentNote.id);
    EXPECT_EQ(inspector->collectionTitles(), QStringList{QStringLiteral("读书")});
}

TEST_F(NoteInspectorWidget, SourceLinkOpensOnlyWebAddresses)
{
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {{"https://sspai.com/post/1", true}, {"http://example.com/a", true},
                          {"HTTP://Example.com/a", true}, {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false}, {"ftp://example.com/x", false}};
    QList<NoteRecord> notes;
    for (const Case& c : cases) {
        NoteRecord n = note(QString::fromUtf8(c.url));
        n.articleImport = NoteArticleImport{};
        n.articleImport->sourceURL = QUrl(QString::fromUtf8(c.url));
        notes.append(n);
    }
    openWith(notes);
    QList<QUrl> opened;
    // Records the address instead of starting a browser. The lambda refers to the local list, so
    // the opener is reset at the end of the test.
    setExternalUrlOpenerForTesting([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    auto inspector = make();
    for (const NoteRecord& n : notes) {
        store->setSelectedNoteID(n.id);
        // Emptied for every note, so the count below belongs to this click alone.
        opened.clear();
        QCoreApplication::processEvents();
        // A refused address still has its link widget; what differs is that clicking it opens
        // nothing.
        ASSERT_NE(inspector->sourceLinkWidget(), nullptr) << n.title.toStdString();
        QTest::mouseClick(inspector->sourceLinkWidget(), Qt::LeftButton);
        const bool opens = std::ranges::find_if(cases, [&](const Case& c) { return QString::fromUtf8(c.url) == n.title; })->opens;
        EXPECT_EQ(opened.size(), opens ? 1 : 0) << n.title.toStdString();
    }
    setExternalUrlOpenerForTesting({});
}

TEST_F(NoteInspectorWidget, TagEditorFollowsThePageFlag)
{
    NoteRecord first = note(QStringLiteral("一"), 700000100);
    NoteRecord second = note(QStringLiteral("二"), 700000000);
    openWith({first, second});
    bool flag = false;
    // The callback is needed to build the inspector, yet has to call it. It captures this pointer
    // by reference and sees the value set after make returns, before the first click.
    NoteInspector* view = nullptr;
    NoteInspectorActions actions;
    // Plays the page's part: the inspector doesn't open the editor itself but asks through this
    // action, and the page keeps the flag and hands it back.
    actions.setShowsTagEditor = [&](bool shows) {
        flag = shows;
        view->setShowsTagEditor(shows);
    };
    auto inspector = make(actions);
    view = inspector.get();

    QTest::mouseClick(inspector->editTagsButton(), Qt::LeftButton);
    EXPECT_TRUE(flag);
    ASSERT_TRUE(inspector->isTagEditorShown());
    // The cast gives null if the popover holds some other widget, which the next line catches.
    auto* editor = qobject_cast<NoteTagsEditor*>(inspector->tagEditorPopover()->content());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->noteID(), store->selectedNote()->id);

    // Another note: the popover with its half-typed text goes, and the page's flag with it.
    editor->input()->setText(QStringLiteral("半截"));
    // Changing the selection must close the editor, or text typed for the first note could end up
    // on the second. The closing goes through the same action, which is why flag falls back to
    // false.
    store->setSelectedNoteID(second.id);
    QCoreApplication::processEvents();
    EXPECT_FALSE(inspector->isTagEditorShown());
    EXPECT_FALSE(flag);
}

} // namespace
} // namespace pinwharf
