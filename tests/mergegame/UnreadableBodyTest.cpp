#include "MergeGameFixture.h"

#include "app/NoteChangeRefusal.h"
#include "memory/ContextHub.h"
#include "platform/PackedBytes.h"
#include "storage/ReviewSnapshot.h"
#include "ui/design/StatusToastOverlay.h"
#include "ui/mergegame/MergeBoardCanvas.h"
#include "ui/mergegame/MergeBoardInput.h"
#include "ui/mergegame/MergeCardCell.h"
#include "ui/mergegame/MergeGameGeometry.h"
#include "ui/mergegame/MergeGameView.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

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

    /// The context export, and whether every body in it was read.
    [[nodiscard]] std::pair<QByteArray, bool> exported() const
    {
        ContextHub::ExportInputs inputs;
        inputs.notes = store->notes();
        inputs.reviewRichTextDataByNoteID = store->reviewRichTextDataByNoteID();
        inputs.reviewPlainTextByNoteID = store->reviewPlainTextByNoteID();
        inputs.generatedAt = clock.now();
        bool complete = false;
        QByteArray data = ContextHub::buildExportData(inputs, &complete);
        return {data, complete};
    }

    /// The face of `note`'s card as the table paints it.
    [[nodiscard]] QImage cardFace(const MergeGameModel& table, const NoteRecord& note) const
    {
        QImage image(QSize(220, 300), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        MergeCardContentCache::paintContent(painter, QRectF(0, 0, 220, 300), table, note, QPixmap());
        return image;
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
        {"card on the table",
         [this](const QUuid& bad, const QUuid&, Kind) {
             // Its face reads as a card whose text is the refusal's words, not as a blank one.
             const MergeGameModel& dealt = makeTable();
             const NoteRecord unreadable = *store->noteByID(bad);
             NoteRecord saying = unreadable;
             saying.richTextData = notebody::richTextData(AttributedText(unreadableNoteBodyMessage()));
             NoteRecord blank = unreadable;
             blank.richTextData.clear();
             const QImage face = cardFace(dealt, unreadable);
             EXPECT_EQ(face, cardFace(dealt, saying));
             EXPECT_NE(face, cardFace(dealt, blank));
         },
         false},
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
             // Its text says it cannot be read, rather than reading as an empty note.
             const auto [data, complete] = exported();
             const NoteBodyReading reading =
                 kind == Kind::notRichText ? NoteBodyReading::notRichText : NoteBodyReading::unavailableNow;
             EXPECT_TRUE(data.contains(unreadableBodyText(reading).text().toUtf8()));
             EXPECT_EQ(complete, kind == Kind::notRichText) << "written again once it may read";
             if (kind == Kind::notUnpacked) {
                 PackedBytes::setContextMaker({});
                 EXPECT_TRUE(exported().first.contains(longBody.left(20).toUtf8()));
             }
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

// The table is a sheet over the window, which draws the window's toasts under it: the refused merge of such a card
// dropped on another shows over the table, and not in the window until the table is closed.
TEST_F(UnreadableBodyTest, ARefusedDropIsToldOverTheTable)
{
    NoteRecord good = note(QStringLiteral("可读的"), QStringLiteral("readable body"), 2000);
    good.id = numberedID(1);
    NoteRecord bad = note(QStringLiteral("另一个程序写的"), QStringLiteral("x"), 1000);
    bad.id = numberedID(2);
    bad.richTextData = QByteArray("\x01\x02 written by another program");
    writeNotesFile({good, bad});
    openWrittenStore();
    NotesViewModel& notes = makeModel();
    notes.pageAppeared();
    rebuildSnapshot();

    QWidget window;
    window.resize(1200, 820);
    auto* inWindow = new StatusToastOverlay(toasts, 18, &window);
    window.show();
    std::unique_ptr<QDialog> sheet(MergeGameView::makeSheet(notes, &window));
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    auto* table = sheet->findChild<MergeGameView*>();
    ASSERT_TRUE(table);
    advance(3); // the opening deal
    const MergeGameModel& m = table->model();
    const auto slotOf = [&](const QUuid& id) {
        const auto at = std::ranges::find(m.boardIDs, std::optional(id));
        return at == m.boardIDs.end() ? -1 : int(at - m.boardIDs.begin());
    };
    ASSERT_GE(slotOf(bad.id), 0);
    ASSERT_GE(slotOf(good.id), 0);

    // Dragged by the mouse onto the readable card.
    QWidget* input = table->boardInput();
    const auto centre = [&](const QUuid& id) {
        return table->canvas()->boardGeometry().slotRect(slotOf(id)).center() - QPointF(input->pos());
    };
    const auto mouse = [&](QEvent::Type type, QPointF at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, at, input->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          held, Qt::NoModifier);
        QApplication::sendEvent(input, &event);
    };
    const QPointF target = centre(good.id);
    mouse(QEvent::MouseButtonPress, centre(bad.id));
    mouse(QEvent::MouseMove, centre(bad.id) + QPointF(0, -20));
    mouse(QEvent::MouseMove, target);
    mouse(QEvent::MouseButtonRelease, target);
    advance(0.6);
    EXPECT_EQ(store->notes().size(), 2) << "refused";

    auto* overTable = table->findChild<StatusToastOverlay*>();
    ASSERT_TRUE(overTable);
    ASSERT_TRUE(overTable->currentLabel());
    EXPECT_EQ(overTable->currentLabel()->toast().message, unreadableNoteBodyMessage());
    overTable->finishTransitions();
    const QRect capsule = overTable->capsuleGeometryInHost();
    EXPECT_TRUE(table->rect().contains(capsule));
    EXPECT_EQ(inWindow->currentLabel(), nullptr);
}

} // namespace
} // namespace pinwharf::test
