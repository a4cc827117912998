#include "MergeGameFixture.h"

#include "app/NoteChangeRefusal.h"
#include "memory/ContextHub.h"
#include "platform/PackedBytes.h"

#include <QtCore/QDir>

namespace pinwharf::test {
namespace {

/// The readers of a note body that cannot be read, over a real store on the notes page with a merge table:
/// bytes that are not RTF (from another program) and a packed body that cannot be unpacked now. Such a body
/// reads as empty text; nothing may be written over it.
class UnreadableBodyTest : public MergeGameFixture {
protected:
    UnreadableBodyTest()
    {
        QObject::connect(&toasts, &StatusToastCenter::toastChanged, &toasts, [this] {
            if (const auto message = toasts.currentMessage())
                shownToasts.append(*message);
        });
    }
    ~UnreadableBodyTest() override { PackedBytes::setContextMaker({}); }

    static void failUnpacking() { PackedBytes::setContextMaker({nullptr, +[]() -> ZSTD_DCtx_s* { return nullptr; }}); }

    [[nodiscard]] std::optional<QByteArray> exported() const
    {
        ContextHub::ExportInputs inputs;
        inputs.notes = store->notes();
        inputs.reviewRichTextDataByNoteID = store->reviewRichTextDataByNoteID();
        inputs.reviewPlainTextByNoteID = store->reviewPlainTextByNoteID();
        inputs.generatedAt = clock.now();
        return ContextHub::buildExportData(inputs);
    }

    QStringList shownToasts;
};

TEST_F(UnreadableBodyTest, NothingIsWrittenOverItAndTheRefusalIsTold)
{
    const QString longBody = QStringLiteral("周一上午和设计组对齐首页改版，").repeated(30);
    enum class Kind { notRichText, notUnpacked };
    struct Reader {
        const char* label;
        /// Acts on the unreadable note `bad` beside a readable one; `kind` for what differs.
        std::function<void(const QUuid& bad, const QUuid& good, Kind kind)> act;
        bool told;
    };
    const QList<Reader> readers{
        {"merge on the table",
         [this](const QUuid& bad, const QUuid& good, Kind) {
             MergeGameModel& dealt = makeTable();
             dealt.dealOpeningHand();
             clock.advance(3);
             dealt.beginMerge(bad, good);
             clock.advance(0.5);
             EXPECT_FALSE(dealt.undoToken);
             EXPECT_EQ(store->notes().size(), 2);
         },
         true},
        {"AI result",
         [this](const QUuid& bad, const QUuid&, Kind) {
             EXPECT_FALSE(store->applyAIActionResult(QStringLiteral("结果"), bad, QStringLiteral("m")));
         },
         false},
        {"editor",
         [this, &longBody](const QUuid& bad, const QUuid&, Kind kind) {
             // A draft kept from before waits: it is neither shown over the empty text nor saved.
             keeper->keep(NotesDraftKeeper::KeptDraft{bad, QStringLiteral("kept"), AttributedText(u"kept"_qs)});
             store->setSelectedNoteID(bad);
             settle();
             EXPECT_TRUE(model->loadedBodyIsUnreadable());
             EXPECT_TRUE(model->draftText().isEmpty());
             type(QStringLiteral("abc"));
             advance(1.3);
             keeper->retry();
             EXPECT_FALSE(model->desktopDraft().needsSave);
             EXPECT_TRUE(keeper->contains(bad));
             if (kind == Kind::notRichText) {
                 advance(NotesViewModel::kUnreadableBodyRecheckSeconds);
                 EXPECT_TRUE(model->loadedBodyIsUnreadable()) << "the bytes stand as they are";
                 return;
             }
             // Memory is back: the next check loads the note, editable, with the kept draft over its text.
             PackedBytes::setContextMaker({});
             advance(NotesViewModel::kUnreadableBodyRecheckSeconds);
             EXPECT_FALSE(model->loadedBodyIsUnreadable());
             EXPECT_EQ(model->draftText().string(), QStringLiteral("kept"));
             EXPECT_EQ(bodyOf(bad), longBody) << "not saved before the editor shows it";
         },
         false},
        {"plain text",
         [this, &longBody](const QUuid& bad, const QUuid&, Kind kind) {
             EXPECT_EQ(bodyOf(bad), QString());
             EXPECT_FALSE(store->isPristineNewNote(*store->noteByID(bad))) << "not taken for a blank new note";
             if (kind == Kind::notUnpacked) {
                 PackedBytes::setContextMaker({});
                 EXPECT_EQ(bodyOf(bad), longBody) << "no empty text kept";
             }
         },
         false},
        {"context export",
         [this, &longBody](const QUuid&, const QUuid&, Kind kind) {
             if (kind == Kind::notRichText) {
                 EXPECT_TRUE(exported()) << "an empty text is what those bytes hold";
                 return;
             }
             EXPECT_EQ(exported(), std::nullopt) << "no empty text written for it";
             PackedBytes::setContextMaker({});
             EXPECT_TRUE(exported().value_or(QByteArray()).contains(longBody.left(20).toUtf8()));
         },
         false},
    };

    for (const Kind kind : {Kind::notRichText, Kind::notUnpacked}) {
        for (const Reader& reader : readers) {
            const std::string label =
                std::string(reader.label) + (kind == Kind::notRichText ? ", not RTF" : ", not unpacked now");
            table.reset();
            model.reset();
            keeper.reset();
            store.reset();
            PackedBytes::setContextMaker({});
            // Each row starts from the two notes alone, whatever a row before it left in the folder.
            ASSERT_TRUE(QDir(dataFolder()).removeRecursively());
            NoteRecord good = note(QStringLiteral("可读的"), QStringLiteral("readable body"), 2000);
            good.id = numberedID(1);
            // Titled as a new note: its body alone tells it from a blank one.
            NoteRecord bad = note(QStringLiteral("新随手记"), longBody, 1000);
            bad.id = numberedID(2);
            if (kind == Kind::notRichText)
                bad.richTextData = QByteArray("\x01\x02 written by another program");
            writeNotesFile({good, bad});
            if (kind == Kind::notUnpacked)
                failUnpacking();
            openWrittenStore();
            makeModel().pageAppeared();
            rebuildSnapshot();
            shownToasts.clear();
            const QByteArray before = readWholeFile(notesPath()).value_or(QByteArray());
            ASSERT_FALSE(before.isEmpty()) << label;
            ASSERT_FALSE(store->canReadBody(store->noteByID(bad.id))) << label;

            reader.act(bad.id, good.id, kind);
            advance(2);
            EXPECT_EQ(readWholeFile(notesPath()).value_or(QByteArray()), before) << label;
            EXPECT_EQ(store->noteByID(bad.id)->richTextData, bad.richTextData) << label;
            EXPECT_EQ(shownToasts.contains(unreadableNoteBodyMessage()), reader.told) << label;
        }
    }
}

} // namespace
} // namespace pinwharf::test
