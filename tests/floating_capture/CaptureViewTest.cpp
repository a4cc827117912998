/*
 * Drives the capture view with Qt events, clicks, keys and direct calls, and checks what then
 * shows and what reaches the draft, the station and the notes. The tests work on the fixture's
 * draft (`capture`), station and clock, so each step starts from what the one before it left
 * there. Three kinds of waiting are kept apart: settle() for pending work, advance() for time on
 * the fixture's clock and finishAnimations() for fades. A check placed before the right one of
 * these may still see the earlier state.
 */
#include "floating_capture/FloatingCaptureFixture.h"
#include "support/CompositionProbe.h"

#include "capture/ClipboardItemDrag.h"
#include "ui/capture/AttachmentThumbnailProvider.h"
#include "ui/capture/ExternalCaptureDropDelegate.h"
#include "ui/capture/FloatingAttachmentPreview.h"
#include "ui/capture/FloatingCaptureServices.h"
#include "ui/design/FadeMotion.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/root/RootView.h"

#include <QtCore/QThreadPool>
#include <QtCore/QMimeData>
#include <QtCore/QVariantAnimation>
#include <QtGui/QDropEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>

#include <future>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class CaptureViewTest : public FloatingCaptureFixture {
protected:
    QString fileWith(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.path() + u'/' + name;
        writeFile(path, bytes);
        return path;
    }
    // The drag events keep only a pointer to this data, so it must outlive the sending of them. A
    // temporary passed straight to drop() or dragOver() does, as it lives until the end of that
    // full expression.
    static std::unique_ptr<QMimeData> filesDrop(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls.append(QUrl::fromLocalFile(p));
        data->setUrls(urls);
        return data;
    }
    /// A drag from another program enters the window over `target` (routed as Qt routes it) and moves on it.
    static void dragOver(QWidget* target, const QMimeData& data)
    {
        // The events go to the QWindow, not to the widget, so that Qt itself looks for the widget
        // under the point that takes drops. The target must have been shown, as windowHandle() is
        // null before there is a native window.
        QWindow* window = target->window()->windowHandle();
        const QPointF at = target->window()->mapFromGlobal(target->mapToGlobal(target->rect().center()));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
    }
    static bool drop(QWidget* target, const QMimeData& data)
    {
        // Qt hands a drop to the widget that the enter and move before it picked; without them the
        // drop would reach nothing.
        dragOver(target, data);
        QWindow* window = target->window()->windowHandle();
        const QPointF at = target->window()->mapFromGlobal(target->mapToGlobal(target->rect().center()));
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &dropped);
        return dropped.isAccepted();
    }
    QString feedbackText(const UnifiedCaptureView& view) const
    {
        // No message and an empty one read the same here, so a comparison with QString() checks
        // that nothing is shown.
        const std::optional<CaptureFeedback> shown = view.visibleFeedback();
        return shown ? shown->message() : QString();
    }
};

TEST_F(CaptureViewTest, DropsGoToTheStationInEitherModeAndSayHowManyWereStored)
{
    UnifiedCaptureView& view = makeView();
    EXPECT_TRUE(view.memoTextView()->hasFocus()) << "the editor takes the focus on show";
    const QString a = fileWith(QStringLiteral("a.txt"), "alpha");
    const QString b = fileWith(QStringLiteral("b.pdf"), "%PDF-1.4");

    // Dropped onto the editor, which takes no drops itself.
    EXPECT_TRUE(drop(view.memoTextView()->viewport(), *filesDrop({a, b})));
    settle();
    EXPECT_EQ(station->items().size(), 2);
    EXPECT_EQ(feedbackText(view), QStringLiteral("已加入中转站 · 2 项"));
    EXPECT_EQ(capture.text(), QString()) << "never into the memo";
    EXPECT_FALSE(view.isDropTargeted());

    view.setMode(UnifiedCaptureView::Mode::clipboard);
    settle();
    // This is a.txt a second time, and the station still grows from 2 to 3: a repeated file
    // becomes an item of its own. A single item gets the message without a number.
    EXPECT_TRUE(drop(&view, *filesDrop({a})));
    settle();
    EXPECT_EQ(station->items().size(), 3);
    EXPECT_EQ(feedbackText(view), QStringLiteral("已加入中转站"));

    // Nothing importable at all.
    EXPECT_FALSE(view.handleDrop({}));
    EXPECT_EQ(feedbackText(view), QStringLiteral("无法读取这个内容"));
}

TEST_F(CaptureViewTest, AViewShownAgainSaysNothingOfTheTimeBefore)
{
    UnifiedCaptureView& view = makeView();
    // Hidden while the message's own time runs, and after it, when the emptied draft alone keeps it.
    for (const double shownFor : {0.2, 2.0}) {
        SCOPED_TRACE(shownFor);
        capture.setText(QStringLiteral("记一笔"));
        settle();
        ASSERT_TRUE(view.submitMemo(capture.text(), capture.draftRevision()));
        advance(shownFor);
        EXPECT_EQ(feedbackText(view), QStringLiteral("已保存到随手记"));
        view.hide();
        advance(5);
        // The draft is still empty when the view returns, which is the very state that keeps the
        // saved message up. Passing time alone would therefore not remove it; hiding the view has
        // to.
        view.show();
        settle();
        finishAnimations(&view);
        EXPECT_EQ(feedbackText(view), QString());
        EXPECT_FALSE(view.memoFeedbackView()->isVisibleTo(&view));
    }
}

TEST_F(CaptureViewTest, StationItemsDraggedFromThisProcessAreRefused)
{
    ClipboardHistoryItem item;
    item.kind = ClipboardPayloadKind::text;
    item.text = QStringLiteral("站内");
    const std::unique_ptr<QMimeData> data = makeItemProvider(item, folder.path());
    // Qt gives a drop a source object only when the drag began in the same process. Any non-null
    // object therefore marks the drag as the program's own, and nullptr marks it as coming from
    // outside.
    QObject source;
    bool targeted = false;
    // The drop callback raises this and reports success, so a refused drop shows as a count that
    // stays at 0.
    int performed = 0;
    ExternalCaptureDropDelegate delegate([&](bool t) { targeted = t; },
                                         [&](const QList<ItemProvider>&) { return ++performed, true; });
    EXPECT_FALSE(delegate.dropEntered(*data, &source));
    EXPECT_FALSE(targeted);
    EXPECT_FALSE(delegate.performDrop(*data, &source));
    EXPECT_EQ(performed, 0);

    // The same data from another program is an ordinary text.
    EXPECT_TRUE(delegate.dropEntered(*data, nullptr));
    EXPECT_TRUE(targeted);
    EXPECT_TRUE(delegate.performDrop(*data, nullptr));
    EXPECT_FALSE(targeted);
    EXPECT_EQ(performed, 1);
}

TEST_F(CaptureViewTest, TheWatchdogClearsAHighlightWhoseDragWasReleasedElsewhere)
{
    UnifiedCaptureView& view = makeView();
    Qt::MouseButtons buttons = Qt::LeftButton;
    // The drag events sent by the test do not change the real mouse state, so the view is given a
    // button state the test can release by hand.
    view.setMouseButtonsProvider([&] { return buttons; });
    dragOver(&view, *filesDrop({fileWith(QStringLiteral("c.txt"), "c")}));
    ASSERT_TRUE(view.isDropTargeted());
    advance(0.3);
    EXPECT_TRUE(view.isDropTargeted()) << "the button is still down";
    buttons = Qt::NoButton;
    // The highlight outlasts the release a little: the clock stands at 0.374 s here, with the
    // highlight still on, and at 0.375 s it goes, 75 ms after the button came up. Nothing may stay
    // scheduled after that.
    advance(0.074);
    EXPECT_TRUE(view.isDropTargeted());
    advance(0.001);
    EXPECT_FALSE(view.isDropTargeted());
    EXPECT_EQ(clock.pendingCount(), 0);
}

/// Moves every running animation under `root` to `ms` into its run, as frames would.
void stepCaptureAnimations(QObject* root, int ms)
{
    // The search covers the whole object tree, so it does not matter which child owns an
    // animation. The time is capped at each animation's length: moved to 80, an 80 ms fade is at
    // its end while a longer one is partway.
    for (QVariantAnimation* animation : root->findChildren<QVariantAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(std::min(ms, animation->totalDuration()));
}

qreal captureOpacity(const QWidget* widget)
{
    // A widget without an opacity effect counts as opaque, so 1 can mean a finished fade or no
    // effect at all.
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1;
}

TEST_F(CaptureViewTest, TheHighlightAndTheMessagesFadeShortAndLinearWithReducedMotion)
{
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "full motion");
        // Set before the view is made, so that both the view and its fades run under this setting.
        DesignEnvironment::setReduceMotion(reduce);
        UnifiedCaptureView& view = makeView();
        QWidget* highlight = view.dropHighlightView();
        view.setDropTargeted(true);
        EXPECT_TRUE(highlight->isVisible());
        EXPECT_LT(captureOpacity(highlight), 1) << "it fades in";
        stepCaptureAnimations(&view, 80);
        if (reduce)
            EXPECT_DOUBLE_EQ(captureOpacity(highlight), 1) << "a linear 0.08 s";
        else
            EXPECT_LT(captureOpacity(highlight), 1) << "the spring takes longer";
        finishAnimations(&view);
        EXPECT_DOUBLE_EQ(captureOpacity(highlight), 1);
        view.setDropTargeted(false);
        EXPECT_TRUE(highlight->isVisible()) << "it fades out";
        finishAnimations(&view);
        EXPECT_FALSE(highlight->isVisible());

        QWidget* message = view.memoFeedbackView();
        view.showFeedback(CaptureFeedback::of(CaptureFeedback::Kind::attachment));
        settle();
        EXPECT_TRUE(message->isVisible());
        finishAnimations(&view);
        EXPECT_DOUBLE_EQ(captureOpacity(message), 1);
        // The message's time runs on the fixture's clock and its fade on Qt animations, so
        // advance() ends the first and finishAnimations() the second. The draft is empty here too,
        // yet only the saved message is kept beyond its time, not this one.
        advance(UnifiedCaptureView::kFeedbackSeconds);
        EXPECT_FALSE(view.visibleFeedback().has_value());
        finishAnimations(&view);
        EXPECT_FALSE(message->isVisible());
    }
    // The setting is not tied to a view and would carry over to later tests. The checks above are
    // all EXPECT, so a failed one does not skip this reset.
    DesignEnvironment::setReduceMotion(false);
}

TEST_F(CaptureViewTest, PastedImagesAreLimitedByCountAndSize)
{
    UnifiedCaptureView& view = makeView();
    // The bytes are no real image: adding one goes by count and size, and does not wait for a
    // successful decode.
    const auto paste = [&](qsizetype size) {
        view.addImageAttachment(QByteArray(size, 'x'), QStringLiteral("clipboard-image.png"), QStringLiteral("image/png"));
        settle();
    };
    paste(UnifiedCaptureView::kMaxImageBytes + 1);
    EXPECT_EQ(feedbackText(view), QStringLiteral("图片不能超过 20 MB"));
    EXPECT_TRUE(capture.attachments().isEmpty());
    // This is 20 * 1024 * 1024 written out, so a lower limit in the view would fail here. An image
    // of exactly this size is accepted.
    paste(20'971'520);
    EXPECT_EQ(feedbackText(view), QStringLiteral("图片已附加"));
    paste(10);
    paste(10);
    ASSERT_EQ(capture.attachments().size(), 3);
    // The 20 MB image and the two of 10 bytes fill the three places, so this fourth one is refused
    // whatever its size.
    paste(10);
    EXPECT_EQ(feedbackText(view), QStringLiteral("最多附加 3 张图片"));
    EXPECT_EQ(capture.attachments().size(), 3);

    const QUuid second = capture.attachments().at(1).id;
    view.removeAttachment(second);
    EXPECT_EQ(capture.attachments().size(), 2);
    EXPECT_FALSE(std::ranges::any_of(capture.attachments(), [&](const NoteAttachment& a) { return a.id == second; }));
}

TEST_F(CaptureViewTest, EachPastedImageHasItsOwnPreviewOnceItsThumbnailIsLoaded)
{
    // The gate holds the three decodes at once.
    const GlobalPoolRoom room(8);
    std::promise<void> release;
    // A shared future lets several decoding threads wait for the one release.
    const std::shared_future<void> gate = release.get_future().share();
    AttachmentThumbnailProvider thumbnails([gate](const AttachmentThumbnailProvider::ImageSource& source, int pixels) {
        gate.wait();
        return AttachmentThumbnailProvider::decodeThumbnail(source, pixels);
    });
    UnifiedCaptureView::Environment env = environment();
    env.thumbnails = &thumbnails;
    // The view uses `thumbnails`, a local that ends with the test body, while `views` belongs to
    // the fixture and lasts longer. That is why the list is cleared by hand at the end.
    views.push_back(std::make_unique<UnifiedCaptureView>(std::move(env)));
    UnifiedCaptureView& view = *views.back();
    view.resize(344, 192);
    view.show();
    settle();

    const QByteArray png = pngOfSize(400, 100);
    view.addImageAttachment(png, QStringLiteral("clipboard-image.png"), QStringLiteral("image/png"));
    view.addImageAttachment(png, QStringLiteral("clipboard-image.png"), QStringLiteral("image/png"));
    view.addImageAttachment("not an image", QStringLiteral("clipboard-image.png"), QStringLiteral("image/png"));
    settle();
    QList<FloatingAttachmentPreview*> previews = view.attachmentPreviews();
    ASSERT_EQ(previews.size(), 3);
    EXPECT_TRUE(std::ranges::none_of(previews, &QWidget::isVisible)) << "nothing shows before the thumbnail";

    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return previews[0]->isVisible() && previews[1]->isVisible(); }));
    settle();
    EXPECT_FALSE(previews[2]->isVisible()) << "an image that cannot be decoded shows nothing";
    EXPECT_EQ(capture.attachments().size(), 3) << "but stays in the draft";
    EXPECT_TRUE(thumbnails.isCached(AttachmentThumbnailProvider::attachmentKey(capture.attachments()[0].id, 192)));
    // The 400 x 100 picture keeps its shape: at a width of 76 its height is 76 * 100 / 400 = 19.
    EXPECT_EQ(previews[0]->size(), QSize(76, 19));

    const QUuid first = capture.attachments()[0].id;
    const QUuid second = capture.attachments()[1].id;
    previews[1]->removeButton()->click();
    settle();
    ASSERT_EQ(capture.attachments().size(), 2);
    EXPECT_EQ(capture.attachments()[0].id, first);
    // The image that cannot be decoded has moved up from index 2 into the removed one's place.
    EXPECT_NE(capture.attachments()[1].id, second);
    previews = view.attachmentPreviews();
    ASSERT_EQ(previews.size(), 2);
    EXPECT_EQ(previews[0]->attachment().id, first);

    // The provider dies with this test: its decodes must have come back to it first, or a late one resumes
    // into freed memory during a later test.
    views.clear();
    QThreadPool::globalInstance()->waitForDone();
    settle();
}

TEST_F(CaptureViewTest, TheSavedMessageStaysWhileTheDraftIsEmpty)
{
    UnifiedCaptureView& view = makeView();
    EXPECT_FALSE(view.saveButton()->isEnabled());
    capture.setText(QStringLiteral("  \n "));
    settle();
    // Spaces and line breaks alone do not count as content, whereas an image without text does, as
    // the next step shows.
    EXPECT_FALSE(view.saveButton()->isEnabled());
    view.addImageAttachment(pngOfSize(2, 2), QStringLiteral("clipboard-image.png"), QStringLiteral("image/png"));
    settle();
    EXPECT_TRUE(view.saveButton()->isEnabled());

    view.saveButton()->click();
    settle();
    ASSERT_EQ(notes().size(), 1);
    EXPECT_EQ(feedbackText(view), QStringLiteral("已保存到随手记"));
    advance(1.4);
    // feedback() is the timed message and is over by now; visibleFeedback(), read by
    // feedbackText(), still gives the saved one because the draft is empty.
    EXPECT_FALSE(view.feedback().has_value());
    EXPECT_EQ(feedbackText(view), QStringLiteral("已保存到随手记")) << "kept over the empty draft";

    view.setMode(UnifiedCaptureView::Mode::clipboard);
    settle();
    EXPECT_EQ(feedbackText(view), QString());
    view.setMode(UnifiedCaptureView::Mode::memo);
    settle();
    EXPECT_EQ(feedbackText(view), QStringLiteral("已保存到随手记"));

    type(view.memoTextView(), QStringLiteral("新"));
    settle();
    EXPECT_EQ(feedbackText(view), QString()) << "typing brings the paste hint back";
    // Typing ends the saved state itself, unlike the change of mode above, which only hid the
    // message for a while.
    EXPECT_FALSE(capture.didSave());
}

TEST_F(CaptureViewTest, CtrlReturnSavesFromAnywhereInTheWindow)
{
    UnifiedCaptureView& view = makeView();
    type(view.memoTextView(), QStringLiteral("从按钮外保存"));
    // The focus is moved off the editor so that the shortcut has to work for the window and not
    // just for the text field.
    view.modeControl()->setFocus();
    settle();
    ASSERT_TRUE(view.modeControl()->hasFocus());
    QTest::keyClick(view.modeControl(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    ASSERT_EQ(notes().size(), 1);
    EXPECT_EQ(notes().front().title, QStringLiteral("从按钮外保存"));
    EXPECT_TRUE(view.memoTextView()->hasFocus()) << "the editor takes the focus back";

    // With the editor focused, it submits its own text, newer than the deferred store text.
    view.memoTextView()->setPlainText(QString(4100, u'长'));
    // Shows that the draft has not caught up with the editor yet. A settle() before this line
    // could bring the two level, and the key press would no longer test which text is submitted.
    EXPECT_NE(capture.text().size(), 4100);
    QTest::keyClick(view.memoTextView(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    ASSERT_EQ(notes().size(), 2);
    // The delayed copy of the editor's text must not refill the draft after the save has emptied
    // it.
    EXPECT_EQ(capture.text(), QString());
}

TEST_F(CaptureViewTest, ThePlaceholderGivesWayToTextBeingComposed)
{
    UnifiedCaptureView& view = makeView();
    expectPlaceholderGivesWayToComposition(view.memoTextView(), view.findChild<QWidget*>(u"memoPlaceholder"_qs),
                                           [this] { settle(); });
    EXPECT_EQ(capture.text(), u"你好"_qs);
}

TEST_F(CaptureViewTest, OnlyAPinHandlerGivesAPinButton)
{
    EXPECT_EQ(makeView().pinButton(), nullptr);
    QList<bool> pins;
    UnifiedCaptureView& pinned = makeView([&](bool on) { pins.append(on); });
    ASSERT_NE(pinned.pinButton(), nullptr);
    EXPECT_TRUE(pinned.isPinned());
    EXPECT_EQ(pinned.pinButton()->accessibleName(), QStringLiteral("取消置顶"));
    // The handler only records what it is told, so the view flips its own state: it starts pinned,
    // the first click reports false and the second true.
    pinned.pinButton()->click();
    pinned.pinButton()->click();
    EXPECT_EQ(pins, (QList<bool>{false, true}));
}

TEST_F(CaptureViewTest, ACaptureLinkFillsTheDraftOfAnOpenView)
{
    auto services = std::make_shared<FloatingCaptureServices>(environment());
    // The test owns this view. It is declared after `services` and so is destroyed before that
    // pointer is released.
    std::unique_ptr<UnifiedCaptureView> view(services->makeCaptureView({}, nullptr));
    view->resize(344, 192);
    view->show();
    settle();

    RootView::Environment env;
    env.clock = &clock;
    env.noteStore = store.get();
    env.toasts = &toasts;
    env.capture = services;
    env.cursorPosition = [] { return QPoint(); };
    RootView root(std::move(env));
    // The text is percent-encoded UTF-8, three bytes for each of four characters. It has to arrive
    // decoded both in the services' own draft and in the editor that is already open.
    root.handleOpenURL(QStringLiteral("pinwharf://capture?text=%E9%93%BE%E6%8E%A5%E6%96%87%E5%AD%97"));
    settle();
    EXPECT_EQ(services->store().text(), QStringLiteral("链接文字"));
    EXPECT_EQ(view->memoTextView()->text(), QStringLiteral("链接文字"));
}

} // namespace
