/*
 * Takes memo drafts from the capture store to a stored note and reads the result back. A test puts
 * text and images into `capture`, then submits them with a draft revision. The store hands them to
 * the view's `saveMemo`, which writes the note and leaves an entry in `taggings`, or raises a
 * toast when it fails. The tests then compare the note store, that entry, the toast and whatever
 * is left of the draft. The draft and its revision live in `capture`, so a test that makes a
 * second view still works on the same draft.
 */
#include "floating_capture/FloatingCaptureFixture.h"

#include "platform/Characters.h"
#include "platform/richtext/RtfReader.h"

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class MemoSaveTest : public FloatingCaptureFixture {
protected:
    NoteAttachment image(const QString& name)
    {
        NoteAttachment a;
        a.filename = name;
        a.contentType = QStringLiteral("image/png");
        a.data = pngOfSize(4, 4);
        return a;
    }
    // Goes through the store instead of calling `saveMemo` directly, so that the revision check
    // and the clearing of the draft are tested too. The callback's result tells the store whether
    // the note was saved: on false the draft stays.
    bool submit(UnifiedCaptureView& view, const QString& text, int revision)
    {
        return capture.submit(text, revision,
                              [&](const QString& t, const QList<NoteAttachment>& a) { return view.saveMemo(t, a); });
    }
};

TEST_F(MemoSaveTest, DraftsBecomeNotesByTheTitleBodyAndTagRules)
{
    // Three emoji joined by two zero-width joiners: 8 UTF-16 units, but one character to the
    // reader. After 39 letters it is the 40th character, so the title keeps it whole and is 47
    // units long.
    const QString family = QStringLiteral("👨‍👩‍👧");
    const struct {
        const char* name;
        QString draft;
        int images;
        QString title;
        // The draft without the whitespace at its two ends. Whitespace after an inner break
        // belongs to the text and stays, and the cut at 40 characters applies to the title alone.
        QString body;
        QStringList tags;
        // One image is enough to make the source a screenshot, with or without text.
        MemorySourceKind kind;
    } cases[] = {
        {"outer spaces go, the inner break stays", QStringLiteral("  买牛奶\n  记得带袋子  "), 0,
         QStringLiteral("买牛奶"), QStringLiteral("买牛奶\n  记得带袋子"), {}, MemorySourceKind::text},
        {"leading blank lines are dropped", QStringLiteral("\n \n\t\n第一行\n第二行"), 0, QStringLiteral("第一行"),
         QStringLiteral("第一行\n第二行"), {}, MemorySourceKind::text},
        {"a long first line is cut to 40 characters", QString(50, u'字'), 0, QString(40, u'字'), QString(50, u'字'),
         {}, MemorySourceKind::text},
        {"a ZWJ emoji across the cut stays whole", QString(39, u'a') + family + QStringLiteral("bcd"), 0,
         QString(39, u'a') + family, QString(39, u'a') + family + QStringLiteral("bcd"), {}, MemorySourceKind::text},
        {"a line separator ends the title line", QStringLiteral("标题\u2028正文"), 0, QStringLiteral("标题"),
         QStringLiteral("标题\u2028正文"), {}, MemorySourceKind::text},
        {"images without text", QString(), 2, QStringLiteral("图片随手记"), QString(), {}, MemorySourceKind::screenshot},
        {"text with an image", QStringLiteral("截图说明"), 1, QStringLiteral("截图说明"), QStringLiteral("截图说明"), {},
         MemorySourceKind::screenshot},
        {"a hashtag becomes a tag and stays in the text", QStringLiteral("#工作 周报要交"), 0,
         QStringLiteral("#工作 周报要交"), QStringLiteral("#工作 周报要交"), {QStringLiteral("工作")},
         MemorySourceKind::text},
    };
    UnifiedCaptureView& view = makeView({}, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<NoteAttachment> images;
        for (int i = 0; i < c.images; ++i)
            images.append(image(QStringLiteral("clipboard-image.png")));
        capture.setAttachments(images);
        capture.setText(c.draft);
        // The cases share one store and their notes pile up, so each case checks for growth by one
        // and not for a fixed count.
        const qsizetype before = notes().size();
        // The revision is read again for each case because a successful save raises it; a fixed 0
        // would match the first case alone.
        ASSERT_TRUE(submit(view, c.draft, capture.draftRevision()));
        ASSERT_EQ(notes().size(), before + 1);
        ASSERT_FALSE(taggings.empty());
        // The newest tagging entry names the note just saved, so the test does not depend on the
        // order of `notes()`.
        const std::optional<NoteRecord> saved = store->noteByID(taggings.back().id);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->title, c.title);
        EXPECT_EQ(bodyOf(*saved), c.body);
        EXPECT_EQ(saved->tags, c.tags);
        EXPECT_EQ(saved->sourceKind, c.kind);
        EXPECT_EQ(saved->attachments, images);
        EXPECT_EQ(saved->creationSource, NoteCreationSource::mac);
        EXPECT_EQ(taggings.back(), (Tagging{saved->id, c.title, c.body}));
        // Counted in characters, not UTF-16 units: the emoji title has 47 units and still passes.
        EXPECT_LE(characterCount(saved->title), 40);
    }
}

TEST_F(MemoSaveTest, ASavedDraftIsClearedOnceAndItsRevisionGrows)
{
    UnifiedCaptureView& view = makeView({}, false);
    capture.setText(QStringLiteral("见 https://example.com/a 的说明"));
    const int revision = capture.draftRevision();
    QStringList published;
    // Connected after `setText`, so that the list holds just the signals of the submits below.
    QObject::connect(&capture, &FloatingCaptureStore::textChanged, [&] { published << QStringLiteral("text"); });
    QObject::connect(&capture, &FloatingCaptureStore::attachmentsChanged, [&] { published << QStringLiteral("attachments"); });
    QObject::connect(&capture, &FloatingCaptureStore::didSaveChanged, [&] { published << QStringLiteral("didSave"); });

    ASSERT_TRUE(submit(view, capture.text(), revision));
    // The text differs but the revision is that of the draft already saved, and the revision is
    // what decides.
    EXPECT_FALSE(submit(view, QStringLiteral("again"), revision)) << "one draft never becomes two notes";
    ASSERT_EQ(notes().size(), 1);
    // The exact list also shows that the refused second submit published nothing, and that the
    // attachments signal comes even though this draft had no images.
    EXPECT_EQ(published, (QStringList{QStringLiteral("text"), QStringLiteral("attachments"), QStringLiteral("didSave")}));
    EXPECT_EQ(capture.text(), QString());
    EXPECT_TRUE(capture.attachments().isEmpty());
    EXPECT_TRUE(capture.didSave());
    EXPECT_EQ(capture.draftRevision(), revision + 1);

    // Read back from the stored RTF, so the link is shown to survive writing and not just to exist
    // in memory.
    const std::expected<AttributedText, RtfError> body = readRtf(notes().front().richTextData.bytes());
    ASSERT_TRUE(body.has_value());
    const int at = int(body->string().indexOf(QStringLiteral("https://")));
    // The link stops at the space: the words after the address are not part of it.
    EXPECT_EQ(body->attributesAt(at).link, QStringLiteral("https://example.com/a"));
}

TEST_F(MemoSaveTest, RefusedAndFailedSavesKeepTheDraft)
{
    UnifiedCaptureView& view = makeView({}, false);
    const NoteAttachment picture = image(QStringLiteral("a.png"));

    // Whitespace only: nothing is offered to the save at all.
    capture.setText(QStringLiteral(" \n\t\u3000 "));
    EXPECT_FALSE(submit(view, capture.text(), 0));
    // An empty draft is refused silently, unlike the failed saves below, which raise a toast.
    EXPECT_FALSE(toastMessage().has_value());

    // A writer that fails: the long text would be lost behind its title, so nothing is stored.
    capture.setText(QStringLiteral("很长的一段话"));
    capture.setAttachments({picture});
    // The writer belongs to the environment a view is built from, so making it fail takes a second
    // view. An empty byte array is how a writer reports failure.
    UnifiedCaptureView::Environment env = environment();
    env.richTextWriter = [](const AttributedText&) { return QByteArray(); };
    UnifiedCaptureView failingWriter(std::move(env));
    EXPECT_FALSE(capture.submit(capture.text(), 0, [&](const QString& t, const QList<NoteAttachment>& a) {
        return failingWriter.saveMemo(t, a);
    }));
    EXPECT_EQ(toastMessage(), QStringLiteral("暂时无法保存随手记，请稍后重试。"));

    // Recovery mode refuses every change.
    toasts.show(std::nullopt);
    // The old toast is gone before the file is broken, so the message checked below can only come
    // from the refused save.
    settle();
    ASSERT_TRUE(writeFileAtomically(dataFolder() + QStringLiteral("/notes.json"), QByteArray("{ not json")));
    store->reloadIfNotesFileChanged(true);
    // The reload runs in the background; recovery mode can be checked only once it has finished
    // and its result has been delivered.
    ASSERT_TRUE(waitUntil([&] { return !store->isDiskLoadRunning(); }));
    settle();
    ASSERT_FALSE(store->canMutateNotes());
    EXPECT_FALSE(submit(view, capture.text(), 0));
    ASSERT_TRUE(store->localPersistenceError());
    EXPECT_EQ(toastMessage(), store->localPersistenceError()) << "why, not \"try again later\"";

    EXPECT_TRUE(notes().isEmpty());
    EXPECT_TRUE(taggings.empty());
    EXPECT_EQ(capture.text(), QStringLiteral("很长的一段话"));
    EXPECT_EQ(capture.attachments(), QList<NoteAttachment>{picture});
    EXPECT_FALSE(capture.didSave());
    // Failed saves leave the revision alone, so the same draft can be submitted again with the
    // same number.
    EXPECT_EQ(capture.draftRevision(), 0);
}

TEST_F(MemoSaveTest, AnImageOnlyDraftSavesWithTheRealWriter)
{
    UnifiedCaptureView& view = makeView({}, false);
    capture.setAttachments({image(QStringLiteral("a.png"))});
    ASSERT_TRUE(submit(view, QString(), 0));
    ASSERT_EQ(notes().size(), 1);
    // Since an empty result from the writer counts as a failure, a note without text still needs
    // RTF that is not empty.
    EXPECT_FALSE(notes().front().richTextData.isEmpty());
}

} // namespace
