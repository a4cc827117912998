// The row painter over a list view, and pictures of rows and of the inspector for people to look at; the
// rows' pictures are read back where the row's layout fixes a colour or a count.
#include "NotesListFixture.h"

#include "support/PictureProbe.h"

#include "app/StatusToastCenter.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/PageBackground.h"
#include "ui/notes/NoteListModel.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/inspector/NoteInspector.h"
#include "ui/notes/list/NoteListRowDelegate.h"
#include "ui/root/RootServices.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {
namespace {

using test::NotesListFixture;

/// Rows answering the roles of the notes page's list model.
class RowsModel : public QAbstractListModel {
public:
    QList<NoteRecord> notes;
    // Matched to notes by row, not by id. A row past the end of this list gets an empty preview,
    // since value() falls back to an empty string.
    QStringList previews;
    bool selecting = false;
    QSet<QUuid> picked;
    // While this is unset no row is current, because an empty optional never equals an id.
    std::optional<QUuid> current;

    // A valid parent has no rows: the list is flat, as QAbstractListModel expects.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(notes.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is checked as well as the index, so an index kept from before notes shrank gets
        // an empty value instead of reading past the end.
        if (!index.isValid() || index.row() >= notes.size())
            return {};
        const NoteRecord& n = notes[index.row()];
        switch (role) {
        case NoteListModel::NoteIDRole: return n.id.toString(QUuid::WithoutBraces).toUpper();
        case NoteListModel::PreviewRole: return previews.value(index.row());
        case NoteListModel::SelectingRole: return selecting;
        case NoteListModel::PickedRole: return picked.contains(n.id);
        case NoteListModel::CurrentRole: return current == n.id;
        default: return {};
        }
    }
    // The pointer leads into notes and holds only until that list is changed. Callers have to take
    // null for an index without a note.
    const NoteRecord* noteAt(const QModelIndex& index) const
    {
        return index.isValid() && index.row() < notes.size() ? &notes[index.row()] : nullptr;
    }
};

// A note that fills every part of a row and passes its limits: five tags where a row keeps three,
// and twelve attachments for a count of two digits.
NoteRecord featuredNote()
{
    NoteRecord n = test::sampleNote(QStringLiteral("产品周会纪要"), 700000000);
    n.isPinned = true;
    n.tags = {QStringLiteral("工作"), QStringLiteral("会议"), QStringLiteral("项目"), QStringLiteral("复盘"),
              QStringLiteral("计划")};
    n.wasCreatedByAgent = true;
    n.syncUpdatedAt = Date(760000000);
    for (int i = 0; i < 12; ++i) {
        NoteAttachment a;
        a.id = QUuid::createUuid();
        a.filename = QStringLiteral("图片%1.png").arg(i);
        a.contentType = QStringLiteral("image/png");
        n.attachments.append(a);
    }
    return n;
}

// A list over the page background, set up for one colour scheme. The model has to outlive the
// stage: the delegate's lambda holds a reference to it and the view a plain pointer.
struct ListStage : QWidget {
    ListStage(ColorScheme scheme, RowsModel& model, QSize size)
    {
        // Set on the stage so that the child widgets inherit it; the scheme is passed to nothing
        // else here.
        setPalette(designPalette(scheme));
        resize(size);
        auto* background = new PageBackground(this);
        // The background is not in the layout, so it is sized by hand and lowered to lie behind
        // the view.
        background->resize(size);
        background->lower();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 12, 0, 12);
        view = new QListView(this);
        view->setFrameShape(QFrame::NoFrame);
        view->setWordWrap(true);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Both the viewport's own fill and the style sheet's background have to go, or the view
        // would cover the page background.
        view->viewport()->setAutoFillBackground(false);
        view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        delegate = new NoteListRowDelegate([&model](const QModelIndex& i) { return model.noteAt(i); }, view);
        view->setItemDelegate(delegate);
        view->setModel(&model);
        layout->addWidget(view);
    }
    QListView* view = nullptr;
    NoteListRowDelegate* delegate = nullptr;
};

class NoteListRows : public NotesListFixture {
protected:
    void SetUp() override
    {
        // Three different shapes of row: one with everything, one with a blank title, and one with
        // a single tag and no preview left.
        model.notes = {featuredNote(), note(QStringLiteral("   "), 700000000), note(QStringLiteral("买菜"), 700000000)};
        model.notes[1].syncUpdatedAt = Date(759000000);
        model.notes[2].syncUpdatedAt = Date(758000000);
        model.notes[2].tags = {QStringLiteral("生活")};
        model.previews = {QStringLiteral("产品周会纪要\n本周完成了导出功能的联调，下周开始灰度。遗留问题：同步冲突时的提示文案需要再确认，"
                                         "另外需要补充性能测试。"),
                          QStringLiteral("空白随手记\n只有正文的一条随手记"), QStringLiteral("买菜")};
        model.current = model.notes[0].id;
    }
    RowsModel model;
};

TEST_F(NoteListRows, RowsSizedButNeverPaintedFollowAWidthChange)
{
    // The list sizes every row but paints only those on screen: the heights at a new width must still count
    // the preview's lines.
    NoteListRowDelegate delegate([this](const QModelIndex& i) { return model.noteAt(i); });
    QStyleOptionViewItem option;
    // Going back to 1400 after 140 shows that a height measured for one width is not handed out
    // for another.
    for (const int width : {1400, 140, 1400}) {
        option.rect = QRect(0, 0, width, 60);
        // The inset is taken off both sides. No selection mark is allowed for, as the model is not
        // selecting in this test.
        const qreal contentWidth = width - 2 * NoteListRowDelegate::kRowInset;
        for (int row = 0; row < 3; ++row) {
            const auto content = delegate.content(model.index(row));
            ASSERT_TRUE(content);
            // The expected height is laid out afresh from the content. It is rounded up, so a
            // layout 58.2 high needs a row of 59.
            EXPECT_EQ(delegate.sizeHint(option, model.index(row)).height(),
                      int(std::ceil(NoteListRow::layout(*content, contentWidth).height)))
                << width << " " << row;
        }
    }
    // The long preview takes one line on the wide row and two on the narrow one.
    const auto content = delegate.content(model.index(0));
    ASSERT_TRUE(content);
    EXPECT_EQ(NoteListRow::layout(*content, 1400 - 2 * NoteListRowDelegate::kRowInset).previewLineCount, 1);
    EXPECT_EQ(NoteListRow::layout(*content, 140 - 2 * NoteListRowDelegate::kRowInset).previewLineCount, 2);
}

TEST_F(NoteListRows, HeightsFollowTheContentAndTheMode)
{
    ListStage stage(ColorScheme::light, model, QSize(300, 400));
    stage.show();
    // The view lays out its items while handling events; visualRect is read only after that.
    QCoreApplication::processEvents();
    const QStyleOptionViewItem option;
    auto height = [&](int row) { return stage.view->visualRect(model.index(row)).height(); };
    // The featured row has preview, tags and badge; the second one line of preview; the third a tag.
    EXPECT_GT(height(0), height(2));
    EXPECT_GT(height(2), height(1));
    for (int row = 0; row < 3; ++row) {
        const auto content = stage.delegate->content(model.index(row));
        ASSERT_TRUE(content);
        // Taken from the viewport rather than the stage's 300, since the viewport is the width the
        // rows really get.
        const qreal width = stage.view->viewport()->width() - 2 * NoteListRowDelegate::kRowInset;
        EXPECT_EQ(height(row), int(std::ceil(NoteListRow::layout(*content, width).height))) << row;
    }

    // Selection mode narrows the row by the mark: its content is measured at the smaller width.
    const auto content = stage.delegate->content(model.index(0));
    ASSERT_TRUE(content);
    // Five tags were stored, and the content keeps three. The attachments are counted in full.
    EXPECT_EQ(content->tags.size(), 3);
    EXPECT_EQ(content->attachmentCount, 12);
    model.selecting = true;
    model.picked = {model.notes[0].id};
    // The fields were written directly, so the view has heard nothing yet. The two signals are
    // sent as a pair, as Qt requires, to make it measure the rows again.
    Q_EMIT model.layoutAboutToBeChanged();
    Q_EMIT model.layoutChanged();
    QCoreApplication::processEvents();
    // Row 2 is a low one, without a preview or badge, and still has to hold the whole mark.
    EXPECT_GE(height(2), int(NoteListRowDelegate::kSelectionMarkSize));
}

TEST_F(NoteListRows, RowsChangedInPlaceAreMeasuredAgain)
{
    ListStage stage(ColorScheme::light, model, QSize(300, 400));
    stage.show();
    QCoreApplication::processEvents();
    auto height = [&](int row) { return stage.view->visualRect(model.index(row)).height(); };
    // The tests write to the model's fields directly, so the signals are sent by hand. Running the
    // events afterwards lets a delayed layout finish before a height is read.
    auto relayout = [&] {
        Q_EMIT model.dataChanged(model.index(0), model.index(2));
        Q_EMIT model.layoutAboutToBeChanged();
        Q_EMIT model.layoutChanged();
        QCoreApplication::processEvents();
    };
    const int blank = height(1);
    const int withTag = height(2);

    // A change of the note or of its preview alone reaches the row's height.
    model.notes[1].tags = {QStringLiteral("新标签")};
    relayout();
    EXPECT_GT(height(1), blank);
    // Only the preview changes here and the note record stays as it was, so a height remembered by
    // the note alone would be out of date.
    model.previews[2] = QStringLiteral("买菜\n鸡蛋、牛奶、面包、青菜、豆腐、酱油、米、面条、苹果、香蕉、橙子和葡萄");
    relayout();
    EXPECT_GT(height(2), withTag);
    const int withPreview = height(2);
    // The badge is taller than the caption text, so the footer grows with it.
    model.notes[2].wasCreatedByAgent = true;
    relayout();
    EXPECT_GT(height(2), withPreview);
    model.notes[1].tags.clear();
    relayout();
    // Taking the tag away has to give exactly the first height back, not merely a smaller one.
    EXPECT_EQ(height(1), blank);
}

/// Writes the picture of `widget` and hands it back for probing.
QImage picture(QWidget& widget, const QString& name)
{
    test::savePicture(widget, name);
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(NoteListRows, Pictures)
{
    const QColor accent = AppColor::appAccent();
    for (const auto& [name, scheme] : {std::pair{"light", ColorScheme::light}, std::pair{"dark", ColorScheme::dark}}) {
        SCOPED_TRACE(name);
        ListStage stage(scheme, model, QSize(300, 300));
        stage.show();
        QCoreApplication::processEvents();
        const QImage image = picture(stage, QStringLiteral("note-list-rows-%1").arg(QLatin1String(name)));
        // visualRect is in viewport coordinates but the picture is of the whole stage, so the
        // rectangle is moved by the viewport's place in it, including the top margin of 12.
        auto rowRect = [&](int row) {
            return stage.view->visualRect(model.index(row)).translated(stage.view->viewport()->mapTo(&stage, QPoint(0, 0)));
        };
        const qreal contentWidth = stage.view->viewport()->width() - 2 * NoteListRowDelegate::kRowInset;

        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            const QRect rect = rowRect(row);
            const auto content = stage.delegate->content(model.index(row));
            ASSERT_TRUE(content);
            const NoteListRow::Layout layout = NoteListRow::layout(*content, contentWidth);
            const int left = rect.left() + int(NoteListRowDelegate::kRowInset);
            // The title line: the pin of the pinned note in the accent colour before the title, and the title
            // in the scheme's strongest text colour.
            const QRect titleLine(left, rect.top() + 7, int(contentWidth), int(layout.title.height()));
            const QRect pinPlace(left, titleLine.top(), 14, titleLine.height());
            // Comparing with row == 0 checks both ways: the pinned row must show accent pixels
            // here, and the other rows must not.
            EXPECT_EQ(test::countNear(image, pinPlace, accent, 40) > 5, row == 0);
            // The search starts from the weakest value and moves towards the text: down from 255
            // for dark text on light, up from 0 for light text on dark. The columns begin 16 in,
            // past the 14 given to the pin.
            int strongest = scheme == ColorScheme::light ? 255 : 0;
            for (int y = titleLine.top(); y <= titleLine.bottom(); ++y)
                for (int x = titleLine.left() + 16; x <= titleLine.right(); ++x) {
                    const int g = qGray(image.pixel(x, y));
                    strongest = scheme == ColorScheme::light ? std::min(strongest, g) : std::max(strongest, g);
                }
            if (scheme == ColorScheme::light) {
                EXPECT_LT(strongest, 70);
            } else {
                EXPECT_GT(strongest, 190);
            }

            // The tag line: at most three pills, told apart by their fill just inside their top edge, where no
            // text is, from the row just above them.
            const int expectedPills = row == 0 ? 3 : row == 2 ? 1 : 0;
            if (expectedPills == 0) {
                EXPECT_EQ(layout.tagsTop, 0);
                continue;
            }
            // With tagsTop at 40.2 this is 43 below the row's top, 2 inside the pill. The pixel it
            // is compared with, 5 higher, lies at 38, above the pill. Comparing within one column
            // keeps changes of the background across the row out of the result.
            const int y = rect.top() + int(std::ceil(layout.tagsTop)) + 2;
            const auto pills = test::runs(left - 2, rect.right() - 14, [&](int x) {
                return test::colorDistance(image.pixelColor(x, y), image.pixelColor(x, y - 5)) > 4;
            });
            EXPECT_EQ(pills.size(), size_t(expectedPills));
            // The first pill starts at the row's leading edge (its rounded end a few points in at this height).
            if (!pills.empty()) {
                EXPECT_GE(pills.front().first, left);
                EXPECT_LE(pills.front().first, left + 4);
            }
        }
    }

    // Selection mode: a filled accent mark before each picked row, a plain ring before the others, and the
    // row's content 24 + 10 further right.
    model.selecting = true;
    model.picked = {model.notes[0].id, model.notes[2].id};
    // The stage is made after the mode and the picked rows are set, so no change signals are
    // needed.
    ListStage stage(ColorScheme::light, model, QSize(300, 300));
    stage.show();
    QCoreApplication::processEvents();
    const QImage image = picture(stage, QStringLiteral("note-list-rows-selecting"));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QRect rect =
            stage.view->visualRect(model.index(row)).translated(stage.view->viewport()->mapTo(&stage, QPoint(0, 0)));
        const int left = rect.left() + int(NoteListRowDelegate::kRowInset);
        const QRect mark(left, rect.center().y() - 12, 24, 24);
        const bool picked = row != 1;
        // The mark's square has 576 pixels and a full disc of that width about 452, so more than
        // 150 close matches mean a filled mark and not just an outline. The looser match on the
        // next line shows that an unpicked row's ring has no accent in it at all.
        EXPECT_EQ(test::countNear(image, mark, accent, 8) > 150, picked);
        EXPECT_EQ(test::countNear(image, mark, accent, 40) > 0, picked);
        // Sampled in the inset of the same row, so a row with a fill of its own is compared with
        // that fill.
        const QColor around = image.pixelColor(left - 4, rect.center().y());
        // The search reaches 2 beyond the mark on each side, so a mark drawn off its place moves
        // the bounds found and fails the centre checks.
        const QRect markInk = test::inkBounds(image, mark.adjusted(-2, -2, 2, 2), around, 40);
        ASSERT_FALSE(markInk.isEmpty());
        EXPECT_NEAR(markInk.center().x(), mark.center().x(), 1);
        EXPECT_NEAR(markInk.center().y(), mark.center().y(), 1);
        // QRect::right() is the last column inside, left + 23, so the gap covers left + 26 to left
        // + 32. That stops short of the content at left + 34.
        const QRect gap(mark.right() + 3, rect.top() + 2, 24 + 10 - 24 - 3, rect.height() - 4);
        EXPECT_TRUE(test::inkBounds(image, gap, around, 40).isEmpty()) << "nothing between the mark and the row";
        const QRect title(left + 34, rect.top() + 7, 60, 14);
        EXPECT_FALSE(test::inkBounds(image, title, around, 60).isEmpty()) << "the title starts after the mark";
    }
}

class PictureCollections : public TopicCollectionSource {
public:
    QList<DailyTopicCollection> list;
    QList<DailyTopicCollection> currentCollections() const override { return list; }
};

// Relates every other note to the open one in the order given, up to the limit, so the picture
// does not depend on real matching.
class AllRelated : public RelatedNotesSource {
public:
    QList<NoteRelationshipMatch> findMatches(const QUuid& noteID, const QList<NoteRecord>& notes,
                                             qsizetype limit) const override
    {
        QList<NoteRelationshipMatch> out;
        const QStringList topics{QStringLiteral("产品节奏"), QStringLiteral("同步"), QStringLiteral("性能")};
        for (const NoteRecord& n : notes) {
            if (n.id == noteID || out.size() >= limit)
                continue;
            NoteRelationshipMatch m;
            m.note = n;
            // The topics go round by the number of matches so far: the fourth match gets the first
            // topic again.
            m.relationship.topic = topics[out.size() % topics.size()];
            out.append(m);
        }
        return out;
    }
};

TEST_F(NoteListRows, InspectorPicture)
{
    QList<NoteRecord> notes;
    NoteRecord open = featuredNote();
    open.creationSource = NoteCreationSource::mac;
    open.wasCreatedByAgent = false;
    // The key is the id of the first collection below, whose own note list is empty. The second
    // collection is tied to the note the other way, by listing its id.
    open.collectionMemberships = QMap<QString, QString>{{QStringLiteral("manual-collection:w"), QStringLiteral("工作周报")}};
    open.articleImport = NoteArticleImport{};
    open.articleImport->sourceURL = QUrl(QStringLiteral("https://sspai.com/post/12345"));
    notes.append(open);
    // Each note is dated one second before the last, so newest first is also the order of their
    // numbers.
    for (int i = 0; i < 30; ++i)
        notes.append(note(QStringLiteral("相关的随手记 %1：发布前的检查清单").arg(i + 1), 700000000 - i));
    // The store exists only once it is opened over the notes, so the selection comes after.
    openWith(notes);
    store->setSelectedNoteID(open.id);

    auto collections = std::make_shared<PictureCollections>();
    collections->list = {DailyTopicCollection{QStringLiteral("manual-collection:w"), QStringLiteral("工作周报"), {}, {}, std::nullopt, Date(0)},
                         DailyTopicCollection{QStringLiteral("topic:p"), QStringLiteral("产品发布"), {}, {open.id}, std::nullopt, Date(0)}};
    for (const auto& [name, scheme] : {std::pair{"light", ColorScheme::light}, std::pair{"dark", ColorScheme::dark}}) {
        QWidget stage;
        stage.setPalette(designPalette(scheme));
        stage.resize(760, 620);
        auto* background = new PageBackground(&stage);
        background->resize(stage.size());
        background->lower();
        auto* row = new QHBoxLayout(&stage);
        row->setContentsMargins(20, 20, 10, 20);
        auto* editor = new QLabel(&stage);
        editor->setTextFormat(Qt::PlainText);
        editor->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        editor->setWordWrap(true);
        editor->setText(open.title + QStringLiteral("\n\n本周完成了导出功能的联调，下周开始灰度。"));
        editor->setFont(designFont(TextStyle::body));
        row->addWidget(editor, 1);
        auto* scroll = new QScrollArea(&stage);
        scroll->setFrameShape(QFrame::NoFrame);
        // The inspector takes the scroll area's width, and only its height scrolls.
        scroll->setWidgetResizable(true);
        scroll->setFixedWidth(220);
        scroll->viewport()->setAutoFillBackground(false);
        // HexArgb keeps the fill's alpha, which the default colour name would drop. The stage's
        // palette has to be set before the fill is asked for.
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border-radius: 8px; }")
                                  .arg(WharfGlassControlBackground{}.fillColor(&stage).name(QColor::HexArgb)));
        auto* inspector = new NoteInspector(*store, NoteInspectorSources{collections, std::make_shared<AllRelated>()}, {});
        // The scroll area takes ownership, so the inspector goes with the stage at the end of each
        // round, while the store serves both.
        scroll->setWidget(inspector);
        row->addWidget(scroll);
        stage.show();
        QCoreApplication::processEvents();
        // Checked before saving, so an inspector without its related notes fails the test instead
        // of leaving a misleading picture.
        ASSERT_TRUE(inspector->showsRelatedNotes());
        test::savePicture(stage, QStringLiteral("note-inspector-%1").arg(QLatin1String(name)));
    }
}

} // namespace
} // namespace pinwharf
