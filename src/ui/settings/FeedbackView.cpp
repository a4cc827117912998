/*
 * Builds the feedback page and runs its two background jobs, sending a message and resending those
 * kept on this computer. The event handlers and jobs write their outcome to a few members
 * (submitting flag, status message, pending count), and refresh() derives the button and both
 * footnote lines from these and the editor's text. Each job is a detached coroutine that holds the
 * page through a QPointer and checks it after the wait, so closing the page doesn't stop the job.
 * The feedback service is held by reference and must outlive both the page and any running job.
 */
#include "ui/settings/FeedbackView.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Placeholders.h"
#include "platform/Timing.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/settings/DataTransferPage.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsRowLabel.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

constexpr int kEditorMinimumHeight = 168;

// The label is returned without a parent, so the caller has to place it in the form. It starts
// hidden because refresh() alone decides when a line has something to show.
QLabel* footnoteLabel(const char* objectName)
{
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(designFont(TextStyle::footnote));
    label->hide();
    return label;
}

} // namespace

FeedbackSubmitButton::FeedbackSubmitButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(new SettingsSymbolFrame(QStringLiteral("paperplane.fill"), this))
    , m_spinner(new TransferProgressIndicator(this))
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("feedbackSubmitButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the button when the pointer enters or leaves, which the hover fill depends
    // on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 7, 14, 7);
    layout->setSpacing(8);
    // This stretch and the equal one at the end keep symbol or spinner and label centred at any
    // width.
    layout->addStretch(1);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    // Mouse events pass through the parts to the button, so its whole face acts as one target. The
    // casts give the braced list a single element type.
    for (QWidget* part : {static_cast<QWidget*>(m_symbol), static_cast<QWidget*>(m_spinner), static_cast<QWidget*>(m_label)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(designFont(TextStyle::body, QFont::Medium));
    // The starting state has to be set by hand: m_submitting is already false, so
    // setSubmitting(false) would return without doing anything.
    m_spinner->hide();
    retranslate();
    colorSettingsButtonLabel(*m_label, *this, false);
}

// refresh() calls this on every edit of the text, so an unchanged state returns before any widget
// is touched.
void FeedbackSubmitButton::setSubmitting(bool submitting)
{
    if (submitting == m_submitting)
        return;
    m_submitting = submitting;
    m_symbol->setVisible(!submitting);
    m_spinner->setVisible(submitting);
    retranslate();
    // The page disables the button while it submits. Passing `submitting` as `keepsPrimary` keeps
    // the progress text from fading like that of an ordinary disabled button.
    colorSettingsButtonLabel(*m_label, *this, submitting);
}

// The child label carries the visible text; the button's own text and accessible name are kept
// equal to it for assistive tools.
void FeedbackSubmitButton::retranslate()
{
    const QString text = L(m_submitting ? QStringLiteral("正在提交…") : QStringLiteral("提交反馈"));
    m_label->setText(text);
    setText(text);
    setAccessibleName(text);
}

void FeedbackSubmitButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        colorSettingsButtonLabel(*m_label, *this, m_submitting);
}

void FeedbackSubmitButton::paintEvent(QPaintEvent*)
{
    paintSettingsCapsuleButton(*this);
}

FeedbackView::FeedbackView(CloudKitFeedbackService& service, QWidget* parent) : QWidget(parent), m_service(service)
{
    setObjectName(QStringLiteral("feedbackView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);

    auto* pickerRow = new QWidget;
    auto* pickerLayout = new QHBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(12);
    auto* pickerLabel = new SettingsRowLabel(QString(), QStringLiteral("反馈类型"));
    pickerLayout->addWidget(pickerLabel);
    pickerLayout->addStretch(1);
    m_picker = new WharfPillSegmentedControl;
    m_picker->setObjectName(QStringLiteral("feedbackCategoryPicker"));
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    pickerLayout->addWidget(m_picker, 0, Qt::AlignVCenter);
    m_form->addSection()->addRow(pickerRow);

    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("feedbackEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(designFont(TextStyle::body));
    m_editor->setMinimumHeight(kEditorMinimumHeight);
    // Tab moves the focus on instead of inserting a tab character, so the keyboard can reach the
    // submit button.
    m_editor->setTabChangesFocus(true);
    // The card shows through: no scrolling background of its own.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_form->addSection()->addRow(m_editor);

    m_submit = new FeedbackSubmitButton;
    m_status = footnoteLabel("feedbackStatusLine");
    m_pending = footnoteLabel("feedbackPendingLine");
    SettingsFormSection* actions = m_form->addSection();
    actions->addRow(m_submit);
    actions->addRow(m_status);
    actions->addRow(m_pending);

    // The control reports a raw value. One that matches no category is dropped, leaving m_category
    // as it was; the control's selection is set only after the value is accepted.
    connect(m_picker, &WharfPillSegmentedControl::selectionChanged, this, [this](const QVariant& value) {
        if (auto category = enumFromRawValue<CloudKitFeedbackCategory>(value.toString())) {
            m_category = *category;
            m_picker->setSelection(value);
        }
    });
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FeedbackView::refresh);
    connect(m_submit, &QAbstractButton::clicked, this, &FeedbackView::submit);
    // Changes only: the state the application is in when the page opens does not count.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A hidden page skips the retry here, since showEvent() starts one when it is next shown.
        if (state == Qt::ApplicationActive && isVisible())
            retryPending();
    });

    // Has to follow the creation of all widgets: retranslate() ends in refresh(), which uses the
    // editor, the button and both lines.
    retranslate();
    applyColors();
    refresh();
}

// Starts the retry without waiting for it. The lambda captures nothing on purpose: the closure is
// gone at the end of this statement, while parameters live on in the coroutine's frame.
void FeedbackView::retryPending()
{
    detach([](QPointer<FeedbackView> self, CloudKitFeedbackService& service) -> QCoro::Task<void> {
        QCoro::Task<int> retrying = service.retryPendingFeedback();
        const int pending = co_await std::move(retrying);
        // The page may have been destroyed during the wait; the QPointer is null then and the
        // count is dropped.
        if (!self)
            co_return;
        self->m_pendingCount = pending;
        self->refresh();
    }(QPointer<FeedbackView>(this), m_service));
}

// Sends the trimmed text, so "  hi \n" goes out as "hi". Blank text, or a submission still under
// way, makes the call do nothing, even when it doesn't come from the button.
void FeedbackView::submit()
{
    const QString trimmed = m_editor->toPlainText().trimmed();
    if (trimmed.isEmpty() || m_isSubmitting)
        return;
    // Set before the coroutine starts, so a second call during the wait stops at the check above.
    m_isSubmitting = true;
    m_statusMessage.reset();
    refresh();
    // Message and category are passed by value, so what is sent stays fixed while the user goes on
    // using the page.
    detach([](QPointer<FeedbackView> self, CloudKitFeedbackService& service, QString message,
              CloudKitFeedbackCategory category) -> QCoro::Task<void> {
        QCoro::Task<std::expected<bool, CloudKitFeedbackError>> submitting = service.submit(std::move(message), category);
        const std::expected<bool, CloudKitFeedbackError> kept = co_await std::move(submitting);
        if (!self)
            co_return;
        // Three outcomes: an error shows its text and leaves the message in the editor for another
        // try; `true` means it was stored on this computer, so the count is read again; `false`
        // means it was received, and the count becomes 0.
        if (!kept) {
            self->m_statusMessage = kept.error().errorText();
        } else {
            // Clearing emits textChanged and so runs refresh() at once. The submitting flag is
            // still set then, so the button keeps its progress look until the refresh below.
            self->m_editor->clear();
            if (*kept) {
                self->m_statusMessage = LocalizedText(QStringLiteral("暂时无法连接反馈服务，内容已保存在本机。"));
                self->m_pendingCount = int(service.loadPendingFeedback().size());
            } else {
                self->m_statusMessage = LocalizedText(QStringLiteral("反馈已收到，谢谢。"));
                self->m_pendingCount = 0;
            }
        }
        self->m_isSubmitting = false;
        self->refresh();
    }(QPointer<FeedbackView>(this), m_service, trimmed, m_category));
}

// Safe to repeat at any time once the widgets exist, as it only reads state and writes widgets.
// The button needs both no running submission and text beyond whitespace: "a" enables it, " \n"
// doesn't.
void FeedbackView::refresh()
{
    m_submit->setSubmitting(m_isSubmitting);
    m_submit->setEnabled(!m_isSubmitting && !m_editor->toPlainText().trimmed().isEmpty());
    m_status->setText(m_statusMessage ? m_statusMessage->text() : QString());
    m_status->setVisible(m_statusMessage.has_value());
    // The placeholder is filled after the lookup, so with 3 pending "%lld" becomes "3". At 0 the
    // text is still set, but the line stays hidden.
    m_pending->setText(fillPlaceholders(L(QStringLiteral("还有 %lld 条反馈保存在本机，将在下次进入此页面时重试。"), m_pendingCount),
                                        {QString::number(m_pendingCount)}));
    m_pending->setVisible(m_pendingCount >= 1);
}

void FeedbackView::retranslate()
{
    QList<WharfPillSegmentedControl::Option> options;
    for (CloudKitFeedbackCategory category : allCases<CloudKitFeedbackCategory>())
        options.append({enumToRaw(category), L(feedbackCategoryLabel(category))});
    m_picker->setOptions(std::move(options));
    // The new options carry translated labels but the same raw values, so the choice is restored
    // from m_category.
    m_picker->setSelection(enumToRaw(m_category));
    m_picker->setAccessibleName(L(QStringLiteral("反馈类型")));
    m_editor->setPlaceholderText(L(QStringLiteral("告诉我们你的想法、遇到的问题或希望增加的功能")));
    m_editor->setAccessibleName(L(QStringLiteral("反馈与建议")));
    refresh();
}

// Each palette is copied and changed only in the roles needed, then set on the child rather than
// the page, so the other roles stay as they were.
void FeedbackView::applyColors()
{
    const SchemeColors& colors = schemeColors(colorSchemeOf(window()));
    for (QLabel* label : {m_status, m_pending}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colors.secondary);
        label->setPalette(palette);
    }
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Text, colors.primary);
    palette.setColor(QPalette::PlaceholderText, colors.secondary);
    m_editor->setPalette(palette);
}

void FeedbackView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored.
    // Only a show made by the application itself starts a retry here.
    if (!event->spontaneous())
        retryPending();
}

void FeedbackView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    followLanguageAndPalette(*event, [this] { retranslate(); }, [this] { applyColors(); });
}

} // namespace pinwharf
