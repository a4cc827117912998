/*
 * Runs a window-modal sheet that turns free text into a reminder, with schedule fields, an
 * optional list of steps, and buttons that hand the work to the app model. Typing goes into the
 * model's capture text; the model's stateChanged signal comes back into sync, which refreshes the
 * placeholder, step card, buttons and alert. Dates found in the text or supplied by the model fill
 * the schedule fields until the user edits them by hand. Splitting and writing run as detached
 * coroutines that hold guarded pointers, so they can outlast the sheet. A failure stored in the
 * model is shown as an alert, which can lead on to the AI settings.
 */
#include "ui/reminders/ReminderComposerView.h"

#include "app/AppModel.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Timing.h"
#include "reminders/DueDateParser.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/BackgroundLayers.h"
#include "ui/design/PageBackground.h"
#include "ui/reminders/ReminderSettingsFields.h"
#include "ui/reminders/ReminderStepList.h"
#include "ui/reminders/ReminderWidgets.h"
#include "ui/root/AppTab.h"
#include "ui/root/RootPages.h"
#include "ui/root/SettingsWindow.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace pinwharf {

namespace {

constexpr qreal kComposerCardRadius = 14;

/// A card on the glass control background, with the editor's focus ring when asked.
class ComposerGlassCard : public QWidget {
public:
    explicit ComposerGlassCard(QWidget* parent) : QWidget(parent) {}
    void setFocusRing(bool shown)
    {
        // Only a real change schedules a repaint; a repeated focus event of the same kind costs
        // nothing.
        if (shown == m_ring)
            return;
        m_ring = shown;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedRectPath(QRectF(rect()), kComposerCardRadius);
        WharfGlassControlBackground{GlassFallback::regularMaterial, false}.paint(p, shape, this);
        if (m_ring) {
            // A 1-wide pen is centred on its path, so the rectangle is pulled in by 0.5 and the
            // radius drops from 14 to 13.5. Without that, the outer half of the ring would be
            // clipped at the widget's edge.
            p.setPen(QPen(withOpacity(AppColor::appAccent(), 0.5), 1));
            p.drawPath(roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kComposerCardRadius - 0.5));
        }
    }

private:
    bool m_ring = false;
};

/// The composer's text editor, inset inside its card.
class ComposerTextEditor : public ComposingPlainTextEdit {
public:
    explicit ComposerTextEditor(QWidget* parent) : ComposingPlainTextEdit(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // With no document margin, the viewport margins alone place the first line, 12 across and
        // 10 down. The placeholder label repeats these numbers, so both must change together.
        document()->setDocumentMargin(0);
        setViewportMargins(12, 10, 12, 0);
        // The editor paints no fill of its own, so the card's glass and the placeholder lying
        // beneath stay visible.
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        // Tab moves on to the next control instead of entering a tab character, which keeps the
        // form usable from the keyboard.
        setTabChangesFocus(true);
    }
};

/// Capsule buttons of the sheet: bordered, bordered-prominent, or bordered and tinted with the accent.
enum class ComposerButtonKind { bordered, prominent, tinted };

// Colours are read once, at creation, and written into the button's style sheet as text. The
// parent must not be null in practice, because the scheme colours are looked up through it.
QPushButton* composerButton(const QString& text, ComposerButtonKind kind, bool large, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take Enter. Turning that off leaves the choice to the explicit setDefault calls.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    const SchemeColors& colors = schemeColors(parent);
    const QColor accent = AppColor::appAccent();
    const int radius = large ? 15 : 13;
    const QString padding = large ? QStringLiteral("6px 16px") : QStringLiteral("4px 12px");
    QString style;
    switch (kind) {
    case ComposerButtonKind::prominent:
        // Each arg call fills the lowest markers still open: the accent takes %1, the radius %2,
        // and the last call %3 to %5. Translucent colours are written as HexArgb, since a plain
        // name() drops the alpha.
        style = QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: %2px; padding: %3; }"
                               "QPushButton:disabled { color: %4; background: %5; }")
                    .arg(accent.name())
                    .arg(radius)
                    .arg(padding, colors.tertiary.name(QColor::HexArgb), withOpacity(accent, 0.25).name(QColor::HexArgb));
        break;
    case ComposerButtonKind::tinted:
        style = QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: %3px; padding: %4; }"
                               "QPushButton:disabled { color: %5; }")
                    .arg(accent.name(), withOpacity(accent, 0.14).name(QColor::HexArgb))
                    .arg(radius)
                    .arg(padding, colors.tertiary.name(QColor::HexArgb));
        break;
    case ComposerButtonKind::bordered:
        style = QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: %3px; padding: %4; }"
                               "QPushButton:disabled { color: %5; }")
                    .arg(colors.primary.name(QColor::HexArgb), quinaryFill(parent).name(QColor::HexArgb))
                    .arg(radius)
                    .arg(padding, colors.tertiary.name(QColor::HexArgb));
        break;
    }
    button->setStyleSheet(style);
    button->setFont(designFont(TextStyle::body, kind == ComposerButtonKind::prominent ? QFont::DemiBold : QFont::Normal));
    return button;
}

} // namespace

// m_clock and m_model are read from m_env after the argument has been moved into it, which relies
// on m_env being declared before them. The clock is kept as a reference, so a clock passed in must
// outlive the sheet.
ReminderComposerView::ReminderComposerView(Environment environment, QWidget* parent)
    : QDialog(parent)
    , m_env(std::move(environment))
    , m_clock(m_env.clock ? *m_env.clock : Clock::shared())
    , m_model(m_env.appModel)
{
    setObjectName(QStringLiteral("reminderComposer"));
    setWindowTitle(L(QStringLiteral("新建提醒")));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    // updateAutomaticDueDate calls this without checking, and calling an empty std::function
    // throws, so a default is put in before anything can parse.
    if (!m_env.calendar)
        m_env.calendar = [] { return ZonedCalendar::current(); };
    // Only a starting value for the picker: m_hasDueDate begins as false, so writeReminder sends
    // no date until the switch is on.
    m_dueDate = m_clock.now() + 3600.0;

    // The background belongs to no layout. showEvent and resizeEvent stretch it over the sheet,
    // and lower() puts it behind its siblings.
    m_background = new PageBackground(this);
    m_background->lower();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* heading = new QLabel(L(QStringLiteral("新建提醒")), this);
    heading->setObjectName(QStringLiteral("composerTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(designFont(TextStyle::title2, QFont::DemiBold));
    heading->setContentsMargins(22, 18, 22, 9);
    heading->setAccessibleName(heading->text());
    layout->addWidget(heading);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("composerForm"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // A provisional height; updateFormHeight replaces it once the content's own height is known.
    m_scroll->setFixedHeight(kInitialFormHeight);
    m_form = new QWidget(m_scroll);
    m_form->setAutoFillBackground(false);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(22, 8, 22, 8);
    form->setSpacing(14);

    // The editor card: the text over its placeholder, then the split button.
    auto* editorCard = new ComposerGlassCard(m_form);
    m_editorCard = editorCard;
    auto* editorLayout = new QVBoxLayout(editorCard);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(0);
    auto* textStack = new QWidget(editorCard);
    textStack->setFixedHeight(92);
    // The label and the editor share cell 0,0 and therefore overlap. The editor is created second,
    // so it lies on top and receives the clicks.
    auto* stack = new QGridLayout(textStack);
    stack->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new QLabel(L(QStringLiteral("例如：周五前准备好项目汇报并发给同事")), textStack);
    m_placeholder->setObjectName(QStringLiteral("composerPlaceholder"));
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setFont(designFont(TextStyle::body));
    // Lined up with the editor's first line: this editor has no inner text inset of its own.
    m_placeholder->setContentsMargins(12, 10, 12, 0);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette placeholderPalette = m_placeholder->palette();
    placeholderPalette.setColor(QPalette::WindowText, schemeColors(this).secondary);
    m_placeholder->setPalette(placeholderPalette);
    stack->addWidget(m_placeholder, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    m_editor = new ComposerTextEditor(textStack);
    // Text still being composed is not yet in the document, so the captured text may be unchanged
    // here; sync runs anyway to decide the placeholder's visibility again.
    connect(m_editor, &ComposingPlainTextEdit::markedTextChanged, this, &ReminderComposerView::sync);
    m_editor->setObjectName(QStringLiteral("composerText"));
    m_editor->setFont(designFont(TextStyle::body));
    m_editor->setAccessibleName(L(QStringLiteral("提醒内容")));
    stack->addWidget(m_editor, 0, 0);
    editorLayout->addWidget(textStack);
    auto* splitRow = new QHBoxLayout;
    splitRow->setContentsMargins(12, 0, 12, 10);
    splitRow->addStretch(1);
    m_split = composerButton(L(QStringLiteral("AI 拆解")), ComposerButtonKind::tinted, false, editorCard);
    m_split->setObjectName(QStringLiteral("splitButton"));
    splitRow->addWidget(m_split);
    editorLayout->addLayout(splitRow);
    form->addWidget(editorCard);

    auto* settingsCard = new ComposerGlassCard(m_form);
    auto* settingsLayout = new QVBoxLayout(settingsCard);
    settingsLayout->setContentsMargins(0, 2, 0, 2);
    // The switch starts off, with the proposed date already behind it. From here on, the sheet's
    // members follow the fields through the signals connected below.
    m_fields = new ReminderSettingsFields({.hasDueDate = false, .dueDate = m_dueDate}, {.showsContainer = false, .usesSubtleStyle = true},
                                          settingsCard);
    settingsLayout->addWidget(m_fields);
    form->addWidget(settingsCard);

    auto* stepCard = new ComposerGlassCard(m_form);
    m_stepCard = stepCard;
    auto* stepLayout = new QVBoxLayout(stepCard);
    stepLayout->setContentsMargins(0, 0, 0, 0);
    // Without a model there is no list to build: m_steps stays null, and stepList then returns
    // null as well.
    if (m_model) {
        m_steps = new ReminderStepList(*m_model, stepCard);
        stepLayout->addWidget(m_steps);
    }
    form->addWidget(stepCard);
    form->addStretch(1);
    m_scroll->setWidget(m_form);
    // The scroll area turns its widget's fill on; the page background shows through instead.
    m_form->setAutoFillBackground(false);
    layout->addWidget(m_scroll);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(22, 7, 22, 17);
    bar->setSpacing(8);
    bar->addStretch(1);
    m_cancel = composerButton(L(QStringLiteral("取消")), ComposerButtonKind::bordered, true, this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    bar->addWidget(m_cancel);
    m_write = composerButton(L(QStringLiteral("写入提醒")), ComposerButtonKind::prominent, true, this);
    m_write->setObjectName(QStringLiteral("writeButton"));
    bar->addWidget(m_write);
    m_writeOriginal = composerButton(L(QStringLiteral("写入原提醒")), ComposerButtonKind::bordered, true, this);
    m_writeOriginal->setObjectName(QStringLiteral("writeOriginalButton"));
    bar->addWidget(m_writeOriginal);
    // The label stays empty here because it contains the number of selected steps; updateButtons
    // fills it in.
    m_aiWrite = composerButton(QString(), ComposerButtonKind::prominent, true, this);
    m_aiWrite->setObjectName(QStringLiteral("aiWriteButton"));
    m_aiWrite->setIcon(symbolIcon(QStringLiteral("sparkles"), Qt::white));
    bar->addWidget(m_aiWrite);
    layout->addLayout(bar);

    connect(m_split, &QPushButton::clicked, this, &ReminderComposerView::decompose);
    connect(m_cancel, &QPushButton::clicked, this, &ReminderComposerView::cancel);
    connect(m_write, &QPushButton::clicked, this, &ReminderComposerView::write);
    connect(m_writeOriginal, &QPushButton::clicked, this, &ReminderComposerView::write);
    connect(m_aiWrite, &QPushButton::clicked, this, &ReminderComposerView::writeWithSubtasks);

    // The user's schedule edits; detection's own writes pass through the same signals and are not counted.
    connect(m_fields, &ReminderSettingsFields::hasDueDateChanged, this, [this](bool on) {
        if (!m_writingAutomatically)
            m_didManuallyEditSchedule = true;
        m_hasDueDate = on;
    });
    connect(m_fields, &ReminderSettingsFields::dueDateChanged, this, [this](Date date) {
        if (!m_writingAutomatically)
            m_didManuallyEditSchedule = true;
        m_dueDate = date;
    });
    // writeReminder reads the members and not the widgets, so each field's signal has to end up in
    // its member.
    connect(m_fields, &ReminderSettingsFields::priorityChanged, this, [this](ReminderPriority p) { m_priority = p; });
    connect(m_fields, &ReminderSettingsFields::earlyReminderChanged, this,
            [this](ReminderEarlyOffset offset) { m_earlyReminder = offset; });

    // The editor is watched for focus changes, which drive the card's ring, and the form for
    // layout requests, which drive the sheet's height.
    m_editor->installEventFilter(this);
    m_form->installEventFilter(this);

    if (m_model) {
        // The current values are recorded as already seen, so the first sync treats neither as a
        // change. The text is parsed later, in appear; a date already in the model is not applied
        // unless it changes.
        m_seenText = m_model->captureText();
        m_seenDetectedDate = m_model->detectedReminderDueDate();
        {
            // markedTextChanged is already connected to sync, so the editor's signals are held
            // back while it is filled and sync cannot run halfway through the setup.
            const QSignalBlocker quiet(m_editor);
            m_editor->setPlainText(m_seenText);
        }
        // When the model reports this change, sync finds that the editor already holds the same
        // text and leaves it alone. That ends the round trip and keeps the cursor in place.
        connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
            if (m_model)
                m_model->setCaptureText(m_editor->toPlainText());
        });
        connect(m_model, &AppModel::stateChanged, this, &ReminderComposerView::sync);
    }
    // QDialog emits finished after both accept and reject, so one connection covers every way of
    // closing through them.
    connect(this, &QDialog::finished, this, &ReminderComposerView::detachFromModel);
    // Sets the first state of the buttons, placeholder and step card. The sheet is not visible
    // yet, so a failure left in the model is not presented; appear clears it on the first show.
    sync();
}

ReminderComposerView::~ReminderComposerView() = default;

ReminderStepList* ReminderComposerView::stepList() const
{
    // isHidden looks only at the card's own flag, so the answer is right even before the sheet is
    // on screen, when isVisible would still be false.
    return m_stepCard && !m_stepCard->isHidden() ? m_steps : nullptr;
}

void ReminderComposerView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_background->setGeometry(rect());
}

void ReminderComposerView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_background->setGeometry(rect());
    // A widget can receive several show events, for example after being hidden. Clearing the
    // failure, taking focus and parsing the text belong to the first one only.
    if (!m_appeared) {
        m_appeared = true;
        appear();
    }
    // Measured again at each show, because the real viewport width is used only while the sheet is
    // visible.
    updateFormHeight();
}

bool ReminderComposerView::eventFilter(QObject* watched, QEvent* event)
{
    // The cast holds because the constructor stores nothing but a ComposerGlassCard in
    // m_editorCard; the member is a plain QWidget because that class is local to this source.
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        static_cast<ComposerGlassCard*>(m_editorCard)->setFocusRing(event->type() == QEvent::FocusIn);
    // The filter runs before the form has handled the request, so measuring now would use the old
    // layout. A zero timer puts it off until control is back in the event loop.
    if (watched == m_form && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &ReminderComposerView::updateFormHeight);
    return QDialog::eventFilter(watched, event);
}

void ReminderComposerView::appear()
{
    if (!m_model)
        return;
    // The model outlives the sheet, so a failure from an earlier one may still be stored and must
    // not greet the user here.
    m_model->setReminderComposerFailure(std::nullopt);
    m_editor->setFocus();
    // Text present at opening was recorded as seen by the constructor, so sync would skip it; this
    // call gives it its first parse.
    updateAutomaticDueDate(m_model->captureText());
}

// Serves every kind of state change without being told which value moved. Text and detected date
// are compared with the last seen copies; the rest is worked out from the model again on each
// call.
void ReminderComposerView::sync()
{
    if (!m_model)
        return;
    const QString& text = m_model->captureText();
    if (text != m_seenText) {
        // Stored before the work that follows, so a nested call finds nothing new and does not
        // repeat it.
        m_seenText = text;
        // Only a differing text is set: setting it moves the cursor and breaks input-method composition.
        if (m_editor->toPlainText() != text) {
            // Keeps textChanged from sending the model's own text straight back to it.
            const QSignalBlocker quiet(m_editor);
            m_editor->setPlainText(text);
        }
        updateAutomaticDueDate(text);
    }
    m_placeholder->setVisible(m_editor->leavesRoomForPlaceholder(text));
    const std::optional<Date> detected = m_model->detectedReminderDueDate();
    // The comparison includes the empty state, so a cleared date is recorded as seen. If the same
    // date is then found again it counts as a change and is applied once more.
    if (detected != m_seenDetectedDate) {
        m_seenDetectedDate = detected;
        applyDetectedDueDate(detected);
    }
    const bool hasSteps = !m_model->reminderSteps().isEmpty();
    // Showing or hiding the card makes the form's layout request a new pass, which eventFilter
    // turns into a height update.
    m_stepCard->setVisible(hasSteps);
    if (m_steps)
        m_steps->sync();
    updateButtons();

    const std::optional<ReminderComposerFailure>& failure = m_model->reminderComposerFailure();
    // Failures are told apart by message text, kept on the box as a property. One with the same
    // message leaves the open alert standing.
    if (m_alert && (!failure || m_alert->property("failureMessage").toString() != failure->message)) {
        // The failure went away or was replaced: this alert no longer stands.
        QMessageBox* stale = m_alert;
        // Cleared before close(), whose finished handler returns when m_alert is no longer its own
        // box. Otherwise that handler would wipe the failure that has just replaced this one.
        m_alert = nullptr;
        stale->close();
    }
    // One alert at a time, and none while the sheet is hidden.
    if (failure && !m_alert && isVisible())
        presentFailure();
}

// Lets the due date follow the text until the first hand edit. If the text gains a date, the
// switch goes on with it; if those words are deleted, the search finds nothing while previous is
// set, and the switch goes off. When no date had been found before either, the schedule is left
// alone, so a date applied from the model survives ordinary typing.
void ReminderComposerView::updateAutomaticDueDate(const QString& text)
{
    if (m_didManuallyEditSchedule)
        return;
    const std::optional<Date> previous = m_automaticallyDetectedDueDate;
    // Clock and calendar are read at each parse, so a sheet left open past midnight works from the
    // current day.
    const Date now = m_clock.now();
    const ZonedCalendar calendar = m_env.calendar();
    const std::optional<DueDateMatch> found = dueDateOfText(text, now, calendar);
    m_automaticallyDetectedDueDate = found ? std::optional<Date>(found->date) : std::nullopt;
    if (found)
        setScheduleAutomatically(true, found->date);
    else if (previous)
        setScheduleAutomatically(false, std::nullopt);
}

void ReminderComposerView::applyDetectedDueDate(std::optional<Date> date)
{
    // An empty date is ignored, so clearing the model's date never switches the schedule off.
    if (m_didManuallyEditSchedule || !date)
        return;
    setScheduleAutomatically(true, *date);
}

// An empty argument leaves that half of the schedule as it is. The flag is up while the fields are
// set, so the handlers in the constructor do not take their signals for hand edits. This needs
// those signals to arrive directly; a queued one would come after the flag is down.
void ReminderComposerView::setScheduleAutomatically(std::optional<bool> on, std::optional<Date> date)
{
    m_writingAutomatically = true;
    if (date) {
        // Member and field are both set, so the member is right whether or not the field signals.
        // The date goes first, so it is already in place when the switch turns on.
        m_dueDate = *date;
        m_fields->setDueDate(*date);
    }
    if (on) {
        m_hasDueDate = *on;
        m_fields->setHasDueDate(*on);
    }
    m_writingAutomatically = false;
}

void ReminderComposerView::updateButtons()
{
    // A missing model counts as blank, as does text of whitespace alone, and either disables the
    // split and write buttons.
    const bool blank = !m_model || m_model->captureText().trimmed().isEmpty();
    const bool working = m_model && m_model->isWorking();
    const QList<ReminderStep> steps = m_model ? m_model->reminderSteps() : QList<ReminderStep>{};
    const qsizetype selected = std::count_if(steps.begin(), steps.end(), [](const ReminderStep& s) { return s.isSelected; });

    m_split->setEnabled(!blank && !working);
    m_split->setText(L(working ? QStringLiteral("正在拆解") : QStringLiteral("AI 拆解")));
    // The animation object doubles as the flag for the running spinner: it is created on the first
    // pass that finds the model working and left to run on later ones, so repeated calls do not
    // restart the turn.
    if (working && !m_splitSpinner) {
        m_splitSpinner = new QVariantAnimation(this);
        m_splitSpinner->setStartValue(0.0);
        m_splitSpinner->setEndValue(360.0);
        m_splitSpinner->setDuration(900);
        // Loops without end; deleting the object when work stops is what finishes it.
        m_splitSpinner->setLoopCount(-1);
        const auto paintFrame = [this](const QVariant& angle) {
            const qreal ratio = m_split->devicePixelRatioF();
            const QSize side = m_split->iconSize();
            // The pixmap is allocated in device pixels and drawn in logical ones: a 16 by 16 icon
            // at ratio 2 gives a 32 by 32 frame, which stays sharp on dense screens.
            QPixmap frame(side * ratio);
            frame.setDevicePixelRatio(ratio);
            frame.fill(Qt::transparent);
            QPainter painter(&frame);
            paintProgressSpinner(painter, QRectF(QPointF(0, 0), QSizeF(side)).adjusted(1.5, 1.5, -1.5, -1.5),
                                 angle.toDouble(), AppColor::appAccent());
            // The painter has to release the pixmap before it is handed on as an icon.
            painter.end();
            m_split->setIcon(QIcon(frame));
        };
        connect(m_splitSpinner, &QVariantAnimation::valueChanged, this, paintFrame);
        // Draws the first frame at once instead of waiting for the animation's first value.
        paintFrame(0.0);
        m_splitSpinner->start();
    } else if (!working) {
        // Deleting also ends the connection, so no late frame can overwrite the icon set below.
        // With no spinner the pointer is null and delete does nothing, which is how the idle icon
        // gets set on the very first pass.
        delete m_splitSpinner;
        m_splitSpinner = nullptr;
        m_split->setIcon(symbolIcon(QStringLiteral("sparkles"), AppColor::appAccent()));
    }

    m_write->setVisible(steps.isEmpty());
    m_write->setEnabled(!blank && !working);
    // The default role moves with visibility, so Enter goes to m_write without steps and to
    // m_aiWrite with them.
    m_write->setDefault(steps.isEmpty());
    m_writeOriginal->setVisible(!steps.isEmpty());
    m_writeOriginal->setEnabled(!blank && !working);
    m_aiWrite->setVisible(!steps.isEmpty());
    // Needs at least one selected step. With three steps and two selected the label counts 2; with
    // none selected this button is disabled while m_writeOriginal stays usable.
    m_aiWrite->setEnabled(!blank && selected > 0 && !working);
    m_aiWrite->setDefault(!steps.isEmpty());
    m_aiWrite->setText(fillPlaceholders(L(QStringLiteral("写入 AI 提醒（%lld 个子任务）"), selected), {QString::number(selected)}));
}

// Fits the scroll area to its content up to kMaximumFormHeight, then resizes the sheet around it.
// Content of 390 gives a scroll area of 390; content of 600 gives 440 and scrolls.
void ReminderComposerView::updateFormHeight()
{
    QLayout* form = m_form->layout();
    // Until the sheet is visible the viewport has no settled width, so the fixed sheet width
    // stands in.
    const int width = m_scroll->viewport()->width() > 0 && isVisible() ? m_scroll->viewport()->width() : kWidth;
    const int height = form->hasHeightForWidth() ? form->totalHeightForWidth(width) : form->totalSizeHint().height();
    // Setting the height can bring another layout request back here; an unchanged height ends that
    // cycle. The stored value is the uncapped one, so it can exceed the scroll area's height.
    if (height <= 0 || height == m_desktopFormHeight)
        return;
    m_desktopFormHeight = height;
    m_scroll->setFixedHeight(std::min(kMaximumFormHeight, m_desktopFormHeight));
    adjustSize();
}

// ---- Actions ----------------------------------------------------------------------------------------------

void ReminderComposerView::decompose()
{
    if (!m_model)
        return;
    // The lambda captures nothing and takes the model as a parameter. Parameters are copied into
    // the coroutine's frame, whereas captures would live in this temporary lambda and be gone
    // after the first suspension. Any new steps or failure reach the sheet through the model and
    // sync.
    detach([](QPointer<AppModel> model) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<void> splitting = model->decomposeReminder();
        co_await std::move(splitting);
    }(m_model));
}

void ReminderComposerView::write()
{
    writeReminder(false);
}

void ReminderComposerView::writeWithSubtasks()
{
    writeReminder(true);
}

void ReminderComposerView::writeReminder(bool withSubtasks)
{
    if (!m_model)
        return;
    // m_dueDate always holds some value, so the switch alone decides whether a date is sent.
    const std::optional<Date> due = m_hasDueDate ? std::optional<Date>(m_dueDate) : std::nullopt;
    // The schedule is copied when the button is clicked, so later edits to the fields do not alter
    // a write in progress.
    detach([](QPointer<ReminderComposerView> sheet, QPointer<AppModel> model, bool withSubtasks,
              std::optional<Date> due, ReminderPriority priority, ReminderEarlyOffset early) -> QCoro::Task<void> {
        if (!model)
            co_return;
        const QString text = model->captureText();
        QCoro::Task<bool> writing = withSubtasks ? model->writeReminderWithSubtasks(text, due, priority, early)
                                                 : model->writeReminder(text, due, priority, early);
        const bool written = co_await std::move(writing);
        // The sheet may have been destroyed during the wait, in which case its pointer is null.
        // After an unsuccessful write it stays open with the text intact.
        if (written && sheet)
            sheet->accept();
    }(this, m_model, withSubtasks, due, m_priority, m_earlyReminder));
}

void ReminderComposerView::cancel()
{
    if (m_model) {
        m_model->setReminderSteps({});
        m_model->setDetectedReminderDueDate(std::nullopt);
    }
    // Calls the base class by name: the override of reject calls cancel, so a virtual call here
    // would recurse without end.
    QDialog::reject();
}

void ReminderComposerView::reject()
{
    cancel();
}

void ReminderComposerView::detachFromModel()
{
    // A task that outlives the sheet must not reach it through the model's signals.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
}

// ---- Failure ----------------------------------------------------------------------------------------------

void ReminderComposerView::presentFailure()
{
    // Called from sync alone, which has already checked m_model. The failure is copied, so the
    // alert is built from one consistent value.
    const std::optional<ReminderComposerFailure> failure = m_model->reminderComposerFailure();
    if (!failure)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("composerFailureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(L(QStringLiteral("未能完成")));
    box->setText(L(QStringLiteral("未能完成")));
    setPlainInformativeText(*box, failure->message);
    box->setProperty("failureMessage", failure->message);
    // Stays null unless the failure names the AI settings as its recovery; the handler below
    // relies on that to tell the two cases apart.
    QPointer<QPushButton> configure;
    if (failure->recovery == ReminderComposerFailure::Recovery::aiSettings) {
        configure = box->addButton(L(QStringLiteral("配置 AI")), QMessageBox::AcceptRole);
        configure->setObjectName(QStringLiteral("configureAIButton"));
    }
    QPushButton* keep = box->addButton(L(QStringLiteral("继续编辑")), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepEditingButton"));
    // Enter and Escape both lead back to editing; opening the settings takes a deliberate choice.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    QPointer<QMessageBox> guard(box);
    connect(box, &QMessageBox::finished, this, [this, guard, configure] {
        // Closed by the sheet because the failure changed: nothing more to do.
        if (!guard || m_alert != guard)
            return;
        const bool configuring = configure && guard->clickedButton() == configure;
        // The pointer is dropped before the model is changed, so a sync caused by that change has
        // no alert to close. The failure must be cleared as well, or the next sync would present
        // it again.
        m_alert = nullptr;
        if (m_model)
            m_model->setReminderComposerFailure(std::nullopt);
        if (configuring)
            presentAISettings();
    });
    // Recorded before opening, so a sync that runs meanwhile sees an alert and does not build a
    // second one.
    m_alert = box;
    box->open();
}

void ReminderComposerView::presentAISettings()
{
    // One dialog at a time. The guarded pointer returns to null by itself once closing has deleted
    // the dialog, and a later call can open a new one.
    if (m_aiSettings)
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("composerAISettings"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title(AppTab::settings));
    auto* page = new QWidget(dialog);
    layOverBackground(dialog, new PageBackground(dialog), page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* content = makeSettingsWindowContent({.appModel = m_model});
    // The factory may return null; a placeholder page then keeps the dialog usable with its title
    // and done button.
    if (!content)
        content = new PlaceholderPage(title(AppTab::settings));
    // Hands ownership to the page, so the content is destroyed together with the dialog.
    content->setParent(page);
    layout->addWidget(content, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 14);
    bar->addStretch(1);
    QPushButton* done = composerButton(L(QStringLiteral("完成")), ComposerButtonKind::prominent, true, page);
    done->setObjectName(QStringLiteral("aiSettingsDoneButton"));
    done->setDefault(true);
    bar->addWidget(done);
    layout->addLayout(bar);
    connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->resize(SettingsWindow::kIdealSize);
    m_aiSettings = dialog;
    dialog->open();
}

} // namespace pinwharf
