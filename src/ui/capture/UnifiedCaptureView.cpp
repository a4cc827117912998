/*
 * Shows the capture draft as a memo page and the clipboard history as a station page, and turns
 * submitted drafts into notes. The draft lives in the FloatingCaptureStore, not here: edits go to
 * the store, its signals queue one refresh(), and that brings the widgets in line with the store
 * and with m_mode, m_isFocused and m_feedback. Saving runs from the editor or the button through
 * the store's submit(), which is given saveMemo() for the write. Drops take a separate path,
 * through the drop delegate into the clipboard history. m_editorRevision ties the editor's text to
 * the draft it was last filled from.
 */
#include "ui/capture/UnifiedCaptureView.h"

#include "app/NoteChangeRefusal.h"
#include "app/StatusToastCenter.h"
#include "capture/CaptureDropImporter.h"
#include "capture/ClipboardHistoryService.h"
#include "capture/FloatingCaptureStore.h"
#include "model/Tags.h"
#include "platform/AppLanguage.h"
#include "platform/Characters.h"
#include "platform/LineBreaks.h"
#include "platform/Timing.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"
#include "ui/capture/AttachmentThumbnailProvider.h"
#include "ui/capture/ExternalCaptureDropDelegate.h"
#include "ui/capture/FloatingAttachmentPreview.h"
#include "ui/capture/FloatingClipboardListView.h"
#include "ui/capture/FloatingMemoTextEditor.h"
#include "ui/capture/FloatingMemoTextView.h"
#include "ui/design/AppShortcuts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FadeMotion.h"
#include "ui/design/Icons.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/station/ClipboardImagePreview.h"

#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace pinwharf {

namespace {

const QString& captureHelpText()
{
    static const QString text = QStringLiteral("输入内容；Enter 提交，Shift+Enter 换行，Ctrl+V 粘贴图片");
    return text;
}

/// The first non-empty line of `text`, trimmed and cut to 40 characters; "图片随手记" when there is none.
QString memoTitleOf(const QString& text)
{
    const QString line = firstNonEmptyLine(text);
    return line.isEmpty() ? QStringLiteral("图片随手记") : firstCharacters(line, 40);
}

// The import outlives the call that started it, so view and service come as guarded pointers held
// by the coroutine. The service is checked before the import starts; the view is checked after the
// wait, because it may have been closed meanwhile. A count below 1 is reported as a failure.
QCoro::Task<void> importCaptureDrop(QPointer<UnifiedCaptureView> view, QList<ItemProvider> providers,
                                    QPointer<ClipboardHistoryService> service)
{
    if (!service)
        co_return;
    QCoro::Task<int> import = CaptureDropImporter::importToClipboardHistory(std::move(providers), *service);
    const int stored = co_await import;
    if (view)
        view->showFeedback(stored < 1 ? CaptureFeedback::of(CaptureFeedback::Kind::failed)
                                      : CaptureFeedback::clipboard(stored));
}

} // namespace

// ---- Parts -------------------------------------------------------------------------------------------------

/// The memo box: the text background in a rounded rectangle, outlined in the accent while the editor is focused.
class UnifiedCaptureView::MemoBox : public QWidget {
public:
    using QWidget::QWidget;
    void setFocusedLook(bool focused)
    {
        // refresh() calls this each time, so an unchanged state must not cause a repaint.
        if (m_focused == focused)
            return;
        m_focused = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const SchemeColors& colors = schemeColors(this);
        // The half-pixel inset centres the 1-wide outline on pixels and keeps it inside the
        // widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, colors.textBackground);
        p.setPen(QPen(m_focused ? withOpacity(AppColor::appAccent(), 0.38) : withOpacity(colors.primary, 0.10), 1));
        p.drawPath(path);
    }

private:
    bool m_focused = false;
};

/// A feedback message: its symbol in its colour, then the text in the secondary style, at most two lines.
class UnifiedCaptureView::FeedbackLabel : public QWidget {
public:
    explicit FeedbackLabel(QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(14, 14);
        m_text = new QLabel(this);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        m_text->setFont(designFont(TextStyle::caption));
        const int lineHeight = QFontMetrics(m_text->font()).lineSpacing();
        // Text beyond two lines is cut off rather than making the action bar taller.
        m_text->setMaximumHeight(lineHeight * 2);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        row->addWidget(m_text, 1);
    }
    void setFeedback(const CaptureFeedback& feedback)
    {
        // Colours are read anew for each message, so a changed scheme takes effect with the next
        // one.
        const ColorScheme scheme = colorSchemeOf(this);
        m_icon->setPixmap(symbolPixmap(feedback.symbolName(), 13, feedback.color(scheme), devicePixelRatioF()));
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::WindowText, schemeColors(scheme).secondary);
        m_text->setPalette(palette);
        m_text->setText(feedback.message());
    }
    [[nodiscard]] QString text() const { return m_text->text(); }

private:
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
};

/// Laid over the whole view while a drag that can be dropped hovers; it takes no mouse events.
class UnifiedCaptureView::DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(L(QStringLiteral("松手加入中转站")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor teal = AppColor::appTeal();
        p.fillRect(rect(), withOpacity(teal, 0.12));
        QPen dash(teal, 2);
        dash.setDashPattern({3, 2}); // 6 and 4 points at a width of 2
        dash.setMiterLimit(10);
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 8, 8);

        const QString label = L(QStringLiteral("松手加入中转站"));
        const QFont font = designFont(TextStyle::headline);
        const QFontMetrics metrics(font);
        const int iconSize = metrics.height();
        const int gap = 6;
        const QSize content(iconSize + gap + metrics.horizontalAdvance(label), metrics.height());
        // The 24 × 16 extra is the padding: 12 at each side and 8 above and below, which the
        // offsets of icon and text repeat. With a text height of 20 the capsule is 36 high and its
        // corner radius 18.
        const QSize capsule = content + QSize(24, 16);
        const QRect box(QPoint((width() - capsule.width()) / 2, (height() - capsule.height()) / 2), capsule);
        p.setPen(Qt::NoPen);
        p.setBrush(schemeColors(this).regularMaterial);
        p.drawRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
        const QPixmap icon = symbolPixmap(QStringLiteral("tray.and.arrow.down.fill"), iconSize, teal, devicePixelRatioF());
        p.drawPixmap(box.left() + 12, box.top() + 8, icon);
        p.setPen(teal);
        p.setFont(font);
        p.drawText(QRect(box.left() + 12 + iconSize + gap, box.top() + 8, content.width() - iconSize - gap,
                         content.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, label);
    }
};

// ---- View --------------------------------------------------------------------------------------------------

UnifiedCaptureView::UnifiedCaptureView(Environment environment, std::function<void(bool)> onPinnedChanged,
                                       QWidget* parent)
    : QWidget(parent)
    , m_env(std::move(environment))
    , m_onPinnedChanged(std::move(onPinnedChanged))
    , m_mouseButtons([] { return QGuiApplication::mouseButtons(); })
{
    // The draft store is required: it gets no default like the services below, and the rest of the
    // view dereferences it without a check. A missing clipboard history is tolerated and makes
    // drops fail.
    Q_ASSERT(m_env.capture);
    if (!m_env.noteStore)
        m_env.noteStore = &NoteStore::shared();
    if (!m_env.toasts)
        m_env.toasts = &StatusToastCenter::shared();
    if (!m_env.richTextWriter)
        m_env.richTextWriter = [](const AttributedText& text) { return richTextData(text); };
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    if (!m_env.thumbnails)
        m_env.thumbnails = &AttachmentThumbnailProvider::shared();
    // Set before the editor exists, since the editor's callbacks compare against it.
    m_editorRevision = m_env.capture->draftRevision();
    // The delegate decides about a drag and reports back through these two callbacks; the drag
    // events further down only forward to it.
    m_dropDelegate = std::make_unique<ExternalCaptureDropDelegate>(
        [this](bool targeted) { setDropTargeted(targeted); },
        [this](const QList<ItemProvider>& providers) { return handleDrop(providers); });

    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    buildHeader(column);
    // The order of the pages is fixed: refresh() selects index 0 for the memo and 1 for the
    // station.
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildMemoBox());
    m_pages->addWidget(buildStationPage());
    column->addWidget(m_pages, 1);

    // Created after the pages and kept out of the layout, so it lies over them; resizeEvent()
    // gives it its size.
    m_dropHighlight = new DropHighlight(this);
    m_dropHighlight->hide();
    m_dropHighlightFade = std::make_unique<FadeMotion>(m_dropHighlight, &pressMotion);
    // The fades need the labels, which the page builders above create.
    m_memoFeedbackFade = std::make_unique<FadeMotion>(m_memoFeedback, &pressMotion, [this] {
        // The paste hint comes back once the message has faded out.
        if (!m_memoFeedbackFade->isShown() && m_memoFeedbackFade->progress() == 0)
            m_pasteHint->show();
    });
    m_stationFeedbackFade = std::make_unique<FadeMotion>(m_stationFeedback, &pressMotion);
    m_memoFeedback->hide();
    m_stationFeedback->hide();

    // Works wherever the focus is in the window, also while the station page is shown.
    auto* save = new QShortcut(QKeySequence(AppShortcuts::save), this, [this] { saveFromButton(); });
    save->setContext(Qt::WindowShortcut);

    FloatingCaptureStore* capture = m_env.capture;
    // Text changes take their own slot because typing also ends the saved state; the other two
    // only need a redraw.
    connect(capture, &FloatingCaptureStore::textChanged, this, &UnifiedCaptureView::storeTextChanged);
    connect(capture, &FloatingCaptureStore::attachmentsChanged, this, &UnifiedCaptureView::scheduleRefresh);
    connect(capture, &FloatingCaptureStore::didSaveChanged, this, &UnifiedCaptureView::scheduleRefresh);
    // Run directly, not queued, so the view is complete before it is first shown.
    refresh();
}

UnifiedCaptureView::~UnifiedCaptureView()
{
    // Both scheduled callbacks use members of this view and must not run during its destruction.
    m_feedbackTask.cancel();
    m_dropWatchdog.cancel();
    // Closing the view drops a deferred write of the editor.
    m_editor->dismantle();
    // Their animations belong to child widgets, which die after this body.
    m_dropHighlightFade.reset();
    m_memoFeedbackFade.reset();
    m_stationFeedbackFade.reset();
}

// Defined here because turning these pointers into QWidget pointers needs the complete nested
// classes above.
QWidget* UnifiedCaptureView::dropHighlightView() const { return m_dropHighlight; }
QWidget* UnifiedCaptureView::memoFeedbackView() const { return m_memoFeedback; }

// Builds the row with the optional pin button and the mode switch. The layout must be a box
// layout, as the cast at the end relies on it; the constructor passes its column.
void UnifiedCaptureView::buildHeader(QLayout* column)
{
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    // Without a handler there is no button, and m_pinButton stays null, which refreshPinButton()
    // allows for.
    if (m_onPinnedChanged) {
        auto* pin = new QToolButton(this);
        pin->setAutoRaise(true);
        pin->setFixedSize(28, 28);
        pin->setIconSize(QSize(14, 14));
        connect(pin, &QToolButton::clicked, this, &UnifiedCaptureView::togglePin);
        m_pinButton = pin;
        header->addWidget(pin);
        refreshPinButton();
    }
    m_modeControl = new WharfPillSegmentedControl(
        {{QVariant::fromValue(int(Mode::memo)), L(QStringLiteral("随手记"))},
         {QVariant::fromValue(int(Mode::clipboard)), L(QStringLiteral("中转站"))}},
        QVariant::fromValue(int(Mode::memo)), this);
    m_modeControl->setAccessibleName(L(QStringLiteral("模式")));
    m_modeControl->setFocusPolicy(Qt::StrongFocus);
    // The compact header row of the 192-point panel.
    m_modeControl->setFixedSize(m_modeControl->sizeHint().width(), 28);
    // The switch only reports the wish: setMode() stores it and the queued refresh changes the
    // page.
    connect(m_modeControl, &WharfPillSegmentedControl::selectionChanged, this,
            [this](const QVariant& value) { setMode(Mode(value.toInt())); });
    header->addWidget(m_modeControl);
    header->addStretch(1);
    static_cast<QBoxLayout*>(column)->addLayout(header);
}

// Builds the memo page from top to bottom: editor with placeholder, divider and row of images,
// action bar. Texts and visibility that depend on the draft are left to refresh().
QWidget* UnifiedCaptureView::buildMemoBox()
{
    m_memoBox = new MemoBox(this);
    auto* rows = new QVBoxLayout(m_memoBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // The editor with the placeholder under its first line.
    auto* editorArea = new QWidget(m_memoBox);
    auto* layers = new QGridLayout(editorArea);
    layers->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new QLabel(L(QStringLiteral("现在的想法是…")), editorArea);
    m_placeholder->setObjectName(QStringLiteral("memoPlaceholder"));
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setFont(designFont(TextStyle::body));
    m_placeholder->setContentsMargins(12, 7, 12, 7);
    // The label lies over the editor, so clicks on it have to fall through to place the cursor.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette placeholderPalette = m_placeholder->palette();
    placeholderPalette.setColor(QPalette::WindowText, schemeColors(this).secondary);
    m_placeholder->setPalette(placeholderPalette);

    // The editor keeps these callbacks and may defer a write, so each one checks that the view
    // still exists.
    QPointer<UnifiedCaptureView> self(this);
    FloatingMemoTextEditor::Binding binding;
    binding.setText = [self](const QString& text) {
        if (self)
            self->m_env.capture->setText(text);
    };
    binding.setFocused = [self](bool focused) {
        if (self)
            self->setFocused(focused);
    };
    // False between a change of the draft's revision in the store and the next refresh(). If the
    // store has moved from 4 to 5 while the editor was filled from 4, its text belongs to the old
    // draft until refresh() records 5.
    binding.isCurrentDraft = [self] { return self && self->m_env.capture->draftRevision() == self->m_editorRevision; };
    binding.onPasteImage = [self](const QByteArray& png) {
        if (self)
            self->addImageAttachment(png, QStringLiteral("clipboard-image.png"), QStringLiteral("image/png"));
    };
    // Passes the revision the editor was filled from, not the store's current one, so submit() can
    // tell which draft the text belongs to.
    binding.onSubmit = [self](const QString& text) { return self && self->submitMemo(text, self->m_editorRevision); };
    m_editor = new FloatingMemoTextEditor(std::move(binding), *m_env.clock, editorArea);
    FloatingMemoTextView* view = m_editor->textView();
    view->setMinimumHeight(44);
    view->setMaximumHeight(96);
    view->setAccessibleName(L(QStringLiteral("随手记")));
    view->setToolTip(plainTextToolTip(L(captureHelpText())));
    // Lets the memo box's own rounded background show through.
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    // Placeholder and editor share one grid cell; raising the label afterwards puts it on top,
    // since the editor is opaque to stacking otherwise.
    layers->addWidget(m_placeholder, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    layers->addWidget(view, 0, 0);
    m_placeholder->raise();
    // At once, not on the next refresh: the composed letters are drawn in this turn.
    connect(view, &ComposingPlainTextEdit::markedTextChanged, this, &UnifiedCaptureView::updatePlaceholder);
    rows->addWidget(editorArea, 1);

    // The pasted images.
    m_attachmentDivider = new QWidget(m_memoBox);
    m_attachmentDivider->setFixedHeight(1);
    m_attachmentDivider->setAutoFillBackground(true);
    QPalette dividerPalette = m_attachmentDivider->palette();
    dividerPalette.setColor(QPalette::Window, withOpacity(schemeColors(this).primary, 0.1));
    m_attachmentDivider->setPalette(dividerPalette);
    m_attachmentRow = new QWidget(m_memoBox);
    auto* attachmentLayout = new QHBoxLayout(m_attachmentRow);
    attachmentLayout->setContentsMargins(6, 6, 6, 6);
    attachmentLayout->setSpacing(8);
    // The stretch stays last: refreshAttachments() inserts previews in front of it, which keeps
    // them to the left.
    attachmentLayout->addStretch(1);
    rows->addWidget(m_attachmentDivider);
    rows->addWidget(m_attachmentRow);

    // The action bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 2, 8, 8);
    bar->setSpacing(8);
    // Message and paste hint take turns in the same bar: refresh() hides the hint when a message
    // appears, and the fade's callback shows it again.
    m_memoFeedback = new FeedbackLabel(m_memoBox);
    m_pasteHint = new QWidget(m_memoBox);
    {
        auto* hint = new QHBoxLayout(m_pasteHint);
        hint->setContentsMargins(0, 0, 0, 0);
        hint->setSpacing(5);
        const QColor secondary = schemeColors(this).secondary;
        auto* cap = new QLabel(QStringLiteral("Ctrl+V"), m_pasteHint);
        QFont capFont = designFont(TextStyle::caption, QFont::Medium);
        capFont.setStyleHint(QFont::Monospace);
        capFont.setFamily(QStringLiteral("monospace"));
        cap->setFont(capFont);
        cap->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 3px; padding: 2px 4px; }")
                               .arg(secondary.name(QColor::HexArgb), withOpacity(schemeColors(this).primary, 0.06).name(QColor::HexArgb)));
        auto* label = new QLabel(L(QStringLiteral("粘贴图片")), m_pasteHint);
        label->setTextFormat(Qt::PlainText);
        label->setFont(designFont(TextStyle::caption));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary);
        label->setPalette(palette);
        hint->addWidget(cap);
        hint->addWidget(label);
        m_pasteHint->setToolTip(plainTextToolTip(L(captureHelpText())));
    }
    auto* save = new QPushButton(symbolIcon(QStringLiteral("return"), Qt::white), L(QStringLiteral("保存")), m_memoBox);
    // Puts the icon to the right of the text.
    save->setLayoutDirection(Qt::RightToLeft);
    save->setToolTip(plainTextToolTip(L(QStringLiteral("保存到随手记"))));
    save->setAccessibleName(L(QStringLiteral("保存到随手记")));
    const QColor accent = AppColor::appAccent();
    save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                       " padding: 2px 10px; }"
                                       "QPushButton:pressed { background: %2; }"
                                       "QPushButton:disabled { background: %3; color: %4; }")
                            .arg(accent.name(), accent.darker(115).name(),
                                 withOpacity(accent, 0.35).name(QColor::HexArgb),
                                 withOpacity(Qt::white, 0.8).name(QColor::HexArgb)));
    connect(save, &QPushButton::clicked, this, &UnifiedCaptureView::saveFromButton);
    m_saveButton = save;
    bar->addWidget(m_memoFeedback, 1);
    bar->addWidget(m_pasteHint);
    bar->addStretch(0);
    bar->addSpacing(4);
    bar->addWidget(save, 0, Qt::AlignVCenter);
    rows->addLayout(bar);
    return m_memoBox;
}

// Builds the history list and the message label that belongs to it. A click on an item arrives in
// previewStationItem().
QWidget* UnifiedCaptureView::buildStationPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stationList = new FloatingClipboardListView(
        m_env.clipboardHistory, [this](const ClipboardHistoryItem& item) { previewStationItem(item); }, page,
        m_env.thumbnails);
    layout->addWidget(m_stationList);
    layout->addStretch(1);
    // Below the list the 192-point panel has only its bottom padding left, so the message is laid over it
    // instead of growing the view.
    m_stationFeedback = new FeedbackLabel(this);
    return page;
}

void UnifiedCaptureView::placeStationFeedback()
{
    // From the pages' frame: the station page may not be laid out yet when the mode has just changed.
    const QPoint below = m_pages->geometry().topLeft() + QPoint(0, FloatingClipboardListView::kHeight + 6);
    // The height comes from the label's current text, so a new message has to be set before this
    // is called.
    m_stationFeedback->setGeometry(QRect(below, QSize(m_pages->width(), m_stationFeedback->sizeHint().height())));
    m_stationFeedback->raise();
}

// ---- State ---------------------------------------------------------------------------------------------------

void UnifiedCaptureView::setMode(Mode mode)
{
    // Records the mode; switch, page and messages follow in the queued refresh.
    m_mode = mode;
    scheduleRefresh();
}

void UnifiedCaptureView::setFocused(bool focused)
{
    // Serves as report and as request: the editor tells here that its focus changed, and other
    // methods pass true to have the next refresh() ask the editor for it.
    m_isFocused = focused;
    scheduleRefresh();
}

void UnifiedCaptureView::setMouseButtonsProvider(std::function<Qt::MouseButtons()> provider)
{
    // The provider replaces the read of the real mouse state. It must be callable, as
    // checkDropButtons() calls it without a test.
    m_mouseButtons = std::move(provider);
}

void UnifiedCaptureView::setDropTargeted(bool targeted)
{
    // Repeated reports of the same state neither restart the fade nor postpone the watchdog.
    if (m_isDropTargeted == targeted)
        return;
    m_isDropTargeted = targeted;
    // Matched to the view again before the fade starts, in case the size has changed.
    m_dropHighlight->setGeometry(rect());
    m_dropHighlightFade->setShown(targeted);
    m_dropHighlight->raise();
    // The watchdog: a drag released outside the window sends no leave event here.
    m_dropWatchdog.cancel();
    if (targeted)
        m_dropWatchdog = m_env.clock->schedule(kDropWatchdogSeconds, this, [this] { checkDropButtons(); });
}

// Polls while the highlight is on: each run with a button still held schedules the next one, and
// the first run without a button takes the highlight away. A highlight that has ended by itself
// stops the chain.
void UnifiedCaptureView::checkDropButtons()
{
    if (!m_isDropTargeted)
        return;
    if (m_mouseButtons() == Qt::NoButton) {
        setDropTargeted(false);
        return;
    }
    m_dropWatchdog = m_env.clock->schedule(kDropWatchdogSeconds, this, [this] { checkDropButtons(); });
}

void UnifiedCaptureView::showFeedback(CaptureFeedback feedback)
{
    // Stops the previous message's timer, which would otherwise clear the new one too early: a
    // message shown one second after another would vanish one second short.
    m_feedbackTask.cancel();
    m_feedback = feedback;
    scheduleRefresh();
    m_feedbackTask = m_env.clock->schedule(kFeedbackSeconds, this, [this] {
        m_feedback.reset();
        scheduleRefresh();
    });
}

std::optional<CaptureFeedback> UnifiedCaptureView::visibleFeedback() const
{
    // A timed message wins over the lasting one. When it runs out after a save, the memo page
    // keeps saying so for as long as the store's saved flag is set and the draft is empty.
    if (m_feedback)
        return m_feedback;
    const FloatingCaptureStore& capture = *m_env.capture;
    if (m_mode == Mode::memo && capture.didSave() && capture.text().isEmpty() && capture.attachments().isEmpty())
        return CaptureFeedback::of(CaptureFeedback::Kind::memo);
    return std::nullopt;
}

// ---- Actions -------------------------------------------------------------------------------------------------

void UnifiedCaptureView::addImageAttachment(const QByteArray& data, const QString& fileName,
                                            const QString& contentType)
{
    FloatingCaptureStore& capture = *m_env.capture;
    // The count is tested before the image is added, so the draft ends with at most
    // kMaxAttachments from here.
    if (capture.attachments().size() >= kMaxAttachments) {
        showFeedback(CaptureFeedback::of(CaptureFeedback::Kind::imageLimit));
        return;
    }
    // An image of exactly kMaxImageBytes is still accepted.
    if (data.size() > kMaxImageBytes) {
        showFeedback(CaptureFeedback::of(CaptureFeedback::Kind::imageTooLarge));
        return;
    }
    NoteAttachment attachment;
    attachment.filename = fileName;
    attachment.contentType = contentType;
    attachment.data = data;
    // Works on a copy and hands the whole list back, so the store sees one change.
    QList<NoteAttachment> attachments = capture.attachments();
    attachments.append(std::move(attachment));
    capture.setAttachments(std::move(attachments));
    // The image begins a new draft. With the flag left on, removing the image again could bring
    // back the message about the previous save.
    if (capture.didSave())
        capture.setDidSave(false);
    showFeedback(CaptureFeedback::of(CaptureFeedback::Kind::attachment));
    setFocused(true);
}

void UnifiedCaptureView::removeAttachment(const QUuid& id)
{
    QList<NoteAttachment> attachments = m_env.capture->attachments();
    // An unknown id removes nothing, and the list goes back with its content unchanged.
    attachments.removeIf([&](const NoteAttachment& a) { return a.id == id; });
    m_env.capture->setAttachments(std::move(attachments));
}

// The editor's way to save. The result goes back to the editor; on false no message is set here,
// as saveMemo() reports its own refusals as toasts.
bool UnifiedCaptureView::submitMemo(const QString& text, int revision)
{
    const bool saved = m_env.capture->submit(
        text, revision, [this](const QString& t, const QList<NoteAttachment>& a) { return saveMemo(t, a); });
    if (saved) {
        showFeedback(CaptureFeedback::of(CaptureFeedback::Kind::memo));
        setFocused(true);
    }
    return saved;
}

void UnifiedCaptureView::saveFromButton()
{
    FloatingMemoTextView* view = memoTextView();
    // A focused editor may hold text that the store has not received yet, so it submits itself and
    // comes back through submitMemo().
    if (m_mode == Mode::memo && view->hasFocus()) {
        view->submit();
        return;
    }
    // Otherwise the store's own draft is submitted at its current revision. This includes the save
    // shortcut on the station page, where the draft is out of sight.
    FloatingCaptureStore& capture = *m_env.capture;
    const bool saved = capture.submit(capture.text(), capture.draftRevision(),
                                      [this](const QString& t, const QList<NoteAttachment>& a) { return saveMemo(t, a); });
    if (saved) {
        showFeedback(CaptureFeedback::of(CaptureFeedback::Kind::memo));
        setFocused(true);
    }
}

bool UnifiedCaptureView::isSaveDisabled() const
{
    // White space alone does not count as text, but one image is enough to save.
    return m_env.capture->text().trimmed().isEmpty() && m_env.capture->attachments().isEmpty();
}

bool UnifiedCaptureView::handleDrop(const QList<ItemProvider>& providers)
{
    // Refused when there is no history to import into or nothing in the drag can be imported; the
    // user is told in both cases.
    if (!m_env.clipboardHistory || !CaptureDropImporter::canImport(providers)) {
        showFeedback(CaptureFeedback::of(CaptureFeedback::Kind::failed));
        return false;
    }
    // The import goes on after the return. True means that it was started, and its outcome arrives
    // later through showFeedback().
    detach(importCaptureDrop(this, providers, m_env.clipboardHistory));
    return true;
}

void UnifiedCaptureView::togglePin()
{
    // Flipped first, so that both the icon and the handler get the new state.
    m_isPinned = !m_isPinned;
    refreshPinButton();
    if (m_onPinnedChanged)
        m_onPinnedChanged(m_isPinned);
}

void UnifiedCaptureView::previewStationItem(const ClipboardHistoryItem& item)
{
    // Other kinds of item have no preview here, and the click does nothing.
    if (item.kind != ClipboardPayloadKind::image)
        return;
    m_previewedClipboardImage = item;
    if (m_stationImagePreview)
        m_stationImagePreview->close();
    auto* preview = new ClipboardImagePreview(item, this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    connect(preview, &QDialog::finished, this, [this] { m_previewedClipboardImage.reset(); });
    m_stationImagePreview = preview;
    preview->open();
}

// Writes one note from a draft and returns whether it is stored. It checks the permission,
// converts the text, fills the record, inserts it and looks it up again; a failing step ends with
// a toast and false.
bool UnifiedCaptureView::saveMemo(const QString& text, const QList<NoteAttachment>& attachments)
{
    NoteStore& store = *m_env.noteStore;
    // Joins the toast and the false result, so that no failing exit stays silent.
    const auto fail = [this, &store] {
        showRefusedNoteChange(*m_env.toasts, store);
        return false;
    };
    // Taken from the plain text before the conversion; a draft with images alone gets the fallback
    // title.
    const QString title = memoTitleOf(text);
    // Asked before the text is converted, so a store that refuses changes costs no work.
    if (!store.canMutateNotes())
        return fail();
    NoteRecord note;
    note.title = title;
    // An empty body would keep only the title of a long draft while the draft is cleared as saved.
    note.richTextData = m_env.richTextWriter(AttributedText(text));
    if (note.richTextData.isEmpty())
        return fail();
    note.attachments = attachments;
    note.tags = normalizeTags(extractHashtags(text));
    // One image is enough to file the note under screenshots, even when it also has text.
    note.sourceKind = attachments.isEmpty() ? MemorySourceKind::text : MemorySourceKind::screenshot;
    // Uses the view's clock, so that a clock given in the environment also sets the note's time.
    note.markUpdated(m_env.clock->now());
    store.insertNote(note);
    // The insertion's success is judged by finding the note under its id. If it is absent, false
    // tells the store that the draft was not saved.
    if (!store.noteByID(note.id))
        return fail();
    // Optional, and reached only once the note is known to be stored, as it works from the note's
    // id.
    if (m_env.scheduleAutomaticTagging)
        m_env.scheduleAutomaticTagging(note.id, title, text);
    return true;
}

FloatingMemoTextView* UnifiedCaptureView::memoTextView() const
{
    return m_editor->textView();
}

// ---- Refresh -------------------------------------------------------------------------------------------------

void UnifiedCaptureView::storeTextChanged()
{
    FloatingCaptureStore& capture = *m_env.capture;
    // Typing ends the saved state. An emptied text does not, so the flag set by a save survives
    // the clearing of the draft.
    if (!capture.text().isEmpty() && capture.didSave())
        capture.setDidSave(false);
    scheduleRefresh();
}

void UnifiedCaptureView::scheduleRefresh()
{
    // Joins changes that come together: text, images and saved flag changing in one turn cause a
    // single refresh. Callers therefore see the widgets change only after control returns to the
    // event loop.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &UnifiedCaptureView::refresh, Qt::QueuedConnection);
}

void UnifiedCaptureView::refresh()
{
    // Cleared first, so that a change caused by the steps below can queue another refresh instead
    // of being lost.
    m_refreshQueued = false;
    const FloatingCaptureStore& capture = *m_env.capture;
    // Recorded in the same step as the text is handed to the editor below; the two belong
    // together, since submitting and deferred writes are judged by this number.
    m_editorRevision = capture.draftRevision();
    // Set from m_mode, so that a mode chosen by code moves the switch as well.
    m_modeControl->setSelection(QVariant::fromValue(int(m_mode)));
    m_pages->setCurrentIndex(m_mode == Mode::memo ? 0 : 1);
    // Focus is requested for the memo page alone; on the station page the editor is hidden and
    // must not take the keys.
    m_editor->update(capture.text(), m_isFocused && m_mode == Mode::memo);
    updatePlaceholder();
    m_memoBox->setFocusedLook(m_isFocused);
    refreshAttachments();

    const std::optional<CaptureFeedback> shown = visibleFeedback();
    m_memoFeedbackFade->setShown(shown.has_value());
    if (shown)
        m_pasteHint->hide();
    // This label lies over the whole view rather than on its page, so the mode has to be tested;
    // the memo label disappears with its page.
    m_stationFeedbackFade->setShown(shown.has_value() && m_mode == Mode::clipboard);
    // With no message the old text stays in the labels, so they do not go blank while fading out.
    if (shown) {
        m_memoFeedback->setFeedback(*shown);
        m_stationFeedback->setFeedback(*shown);
        // After the new text is set, because the label's height depends on it.
        placeStationFeedback();
    }
    m_saveButton->setEnabled(!isSaveDisabled());
}

void UnifiedCaptureView::updatePlaceholder()
{
    // The editor decides, as it knows about letters still being composed, which the store's text
    // does not contain.
    m_placeholder->setVisible(m_editor->textView()->leavesRoomForPlaceholder(m_env.capture->text()));
}

// Matches the previews to the draft's images. With previews for A and B and images B and C, B is
// taken over, C is made, and A is left behind in the old table and removed.
void UnifiedCaptureView::refreshAttachments()
{
    const QList<NoteAttachment>& attachments = m_env.capture->attachments();
    m_attachmentDivider->setVisible(!attachments.isEmpty());
    m_attachmentRow->setVisible(!attachments.isEmpty());
    // Previews are kept per attachment id, so a picture already loaded is not loaded again.
    QHash<QUuid, FloatingAttachmentPreview*> kept;
    auto* row = static_cast<QHBoxLayout*>(m_attachmentRow->layout());
    for (const NoteAttachment& attachment : attachments) {
        // Takes the preview out of the old table, so that what remains after the loop belongs to
        // images that are gone.
        FloatingAttachmentPreview* preview = m_attachmentPreviews.take(attachment.id);
        if (!preview) {
            // Copied for the callback, which is used long after the loop's reference has ended.
            const QUuid id = attachment.id;
            preview = new FloatingAttachmentPreview(
                attachment, [this, id] { removeAttachment(id); }, m_attachmentRow, m_env.thumbnails);
        }
        row->removeWidget(preview);
        // The number kept so far is the next free position: 0 for the first image, 1 for the
        // second, in the draft's order and before the stretch.
        row->insertWidget(int(kept.size()), preview);
        kept.insert(attachment.id, preview);
    }
    for (FloatingAttachmentPreview* gone : std::as_const(m_attachmentPreviews)) {
        row->removeWidget(gone);
        // Hidden now, because the deletion waits for the event loop.
        gone->hide();
        gone->deleteLater();
    }
    m_attachmentPreviews = std::move(kept);
}

QList<FloatingAttachmentPreview*> UnifiedCaptureView::attachmentPreviews() const
{
    // Follows the draft's order, which the hash does not keep. An image added since the last
    // refresh has no preview yet and is skipped.
    QList<FloatingAttachmentPreview*> previews;
    for (const NoteAttachment& attachment : m_env.capture->attachments())
        if (FloatingAttachmentPreview* preview = m_attachmentPreviews.value(attachment.id))
            previews.append(preview);
    return previews;
}

// Chooses icon, colour and help text by the pinned state. The help names what a click would do, so
// it is the opposite of the state shown.
void UnifiedCaptureView::refreshPinButton()
{
    if (!m_pinButton)
        return;
    const QColor color = m_isPinned ? AppColor::appAccent() : schemeColors(this).primary;
    m_pinButton->setIcon(symbolIcon(m_isPinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), color));
    const QString help = L(m_isPinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶窗口"));
    m_pinButton->setToolTip(plainTextToolTip(help));
    m_pinButton->setAccessibleName(help);
}

// ---- Events --------------------------------------------------------------------------------------------------

void UnifiedCaptureView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a request: the editor gets the focus in the queued refresh, once the view is shown.
    setFocused(true);
}

void UnifiedCaptureView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_feedbackTask.cancel();
    // The messages tell what just happened: the view shown again later starts without them.
    m_feedback.reset();
    // Without this, visibleFeedback() would still report the last save when the view is shown
    // again with an empty draft.
    if (m_env.capture->didSave())
        m_env.capture->setDidSave(false);
    scheduleRefresh();
}

void UnifiedCaptureView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Neither the highlight nor the station message is in a layout, so both are placed by hand on
    // each resize.
    m_dropHighlight->setGeometry(rect());
    placeStationFeedback();
}

void UnifiedCaptureView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && m_dropDelegate->dropEntered(*event->mimeData(), event->source())) {
        // Asks for a copy whatever the source proposed, so that a source offering a move does not
        // delete its data.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void UnifiedCaptureView::dragMoveEvent(QDragMoveEvent* event)
{
    // The delegate is asked again at each move, so its answer may change while the drag is over
    // the view.
    if (event->mimeData() && m_dropDelegate->dropUpdated(*event->mimeData(), event->source())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void UnifiedCaptureView::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Ends the drag in the delegate, which reports targeting through setDropTargeted().
    m_dropDelegate->dropExited();
    event->accept();
}

void UnifiedCaptureView::dropEvent(QDropEvent* event)
{
    // Reaches handleDrop() through the delegate. Accepting the event says that the drop was taken,
    // not that the import has finished.
    const bool accepted = event->mimeData() && m_dropDelegate->performDrop(*event->mimeData(), event->source());
    if (accepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace pinwharf
