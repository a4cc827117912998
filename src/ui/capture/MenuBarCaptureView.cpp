/*
 * Stacks a running-timer row, a divider and a capture view in a column of fixed width.
 * refreshSession() runs at construction and whenever the store reports a session change; it shows
 * or hides the row and restarts the ticking. tick() writes the elapsed time and schedules itself
 * again while a session is active. The stop button asks through a dialog and then calls one of the
 * environment's handlers; the row is hidden only once the store reports the change.
 */
#include "ui/capture/MenuBarCaptureView.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "reminders/ReminderTimerStore.h"
#include "ui/capture/UnifiedCaptureView.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {

namespace {

constexpr int kMenuBarTimerRowPadding = 12;
constexpr int kMenuBarTimerSymbolFrame = 30;
constexpr int kMenuBarStopButtonFrame = 28;

/// The "timer" symbol on a faint accent circle.
class MenuBarTimerBadge final : public QWidget {
public:
    explicit MenuBarTimerBadge(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(kMenuBarTimerSymbolFrame, kMenuBarTimerSymbolFrame);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(AppColor::appAccent(), 0.12));
        painter.drawEllipse(rect());
        // The symbol follows the font height and is centred in the fixed circle: a height of 20
        // gives an offset of (30 - 20) / 2 = 5.
        const int side = QFontMetrics(designFont(TextStyle::title3)).height();
        const QPixmap symbol = symbolPixmap(QStringLiteral("timer"), side, AppColor::appAccent(), devicePixelRatioF());
        painter.drawPixmap((width() - side) / 2, (height() - side) / 2, symbol);
    }
};

} // namespace

/// One line of plain text, cut with an ellipsis to the width it gets.
class MenuBarCaptureView::TitleLabel final : public QWidget {
public:
    explicit TitleLabel(QWidget* parent) : QWidget(parent)
    {
        setFont(designFont(TextStyle::subheadline, QFont::DemiBold));
        // An ignored width hint keeps a long title from widening the row; the label takes whatever
        // the layout leaves.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().height());
    }
    void setText(const QString& text)
    {
        m_text = text;
        // The widget paints its own text, so assistive tools learn it only from here, and in full
        // even when the painted title is cut.
        setAccessibleName(text);
        update();
    }
    [[nodiscard]] const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Cut at every paint, so it follows the current width while m_text stays whole for
        // timerTitle().
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QString m_text;
};

MenuBarCaptureView::MenuBarCaptureView(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)), m_clock(m_env.clock ? *m_env.clock : Clock::shared())
{
    // Filled in once here, so confirmStop() can call it without a check. makeCaptureView has no
    // such fallback and must be set by the caller.
    if (!m_env.openStopDialog)
        m_env.openStopDialog = openStopTimerDialog;
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_timerRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_timerRow);
    const int pad = kMenuBarTimerRowPadding;
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(11);
    row->addWidget(new MenuBarTimerBadge(m_timerRow), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new TitleLabel(m_timerRow);
    m_elapsed = new QLabel(m_timerRow);
    m_elapsed->setTextFormat(Qt::PlainText);
    m_elapsed->setFont(designFont(TextStyle::caption));
    QPalette secondary = m_elapsed->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_elapsed->setPalette(secondary);
    texts->addWidget(m_title);
    texts->addWidget(m_elapsed);
    // The stretch gives the texts all spare width, which pushes the stop button to the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    auto* stop = new QToolButton(m_timerRow);
    stop->setAutoRaise(true);
    stop->setFixedSize(kMenuBarStopButtonFrame, kMenuBarStopButtonFrame);
    stop->setIcon(symbolIcon(QStringLiteral("stop.fill"), QColor(0xFF, 0x3B, 0x30)));
    stop->setIconSize(QSize(16, 16));
    stop->setToolTip(plainTextToolTip(L(QStringLiteral("结束计时"))));
    stop->setAccessibleName(L(QStringLiteral("结束计时")));
    connect(stop, &QToolButton::clicked, this, &MenuBarCaptureView::confirmStop);
    m_stopButton = stop;
    row->addWidget(stop, 0, Qt::AlignVCenter);
    column->addWidget(m_timerRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    m_divider = divider;
    column->addWidget(m_divider);

    m_captureView = m_env.makeCaptureView(this);
    column->addWidget(m_captureView);

    if (m_env.timers)
        connect(m_env.timers, &ReminderTimerStore::activeSessionChanged, this, &MenuBarCaptureView::refreshSession);
    // Has to come after the widgets are built, since it touches the row, the divider and both
    // labels. Without a timer store it just hides the row.
    refreshSession();
}

MenuBarCaptureView::~MenuBarCaptureView()
{
    m_ticker.cancel();
}

QString MenuBarCaptureView::timerTitle() const
{
    return m_title->text();
}

void MenuBarCaptureView::refreshSession()
{
    const bool running = m_env.timers && m_env.timers->activeSession();
    m_timerRow->setVisible(running);
    m_divider->setVisible(running);
    // Cancelled on both paths: a stopped session needs no more ticks, and a new one must not run
    // beside the old chain.
    m_ticker.cancel();
    if (!running) {
        m_title->setText({});
        m_elapsed->clear();
        return;
    }
    m_title->setText(m_env.timers->activeSession()->title);
    tick();
    // The row has just been shown or changed, so the widget is resized to fit it.
    adjustSize();
}

void MenuBarCaptureView::tick()
{
    // Returning without scheduling ends the chain of ticks.
    if (!m_env.timers || !m_env.timers->activeSession())
        return;
    const double elapsed = m_clock.now() - Date(m_env.timers->activeSession()->startDate);
    m_elapsed->setText(formatElapsedTime(elapsed));
    // The next whole second of the elapsed time.
    const double untilNext = elapsed >= 0 ? 1.0 - std::fmod(elapsed, 1.0) : -elapsed;
    // An elapsed time of 12.3 s waits 0.7 s, and exactly 12.0 s waits a full second. A start 5 s
    // in the future gives -5 and waits 5 s, until the start. Each tick measures from the start
    // date again, so late calls do not add up.
    m_ticker = m_clock.schedule(untilNext, this, [this] { tick(); });
}

void MenuBarCaptureView::confirmStop()
{
    // Ignores further clicks while a dialog is open, so only one answer can be pending.
    if (m_isConfirmingStop)
        return;
    m_isConfirmingStop = true;
    // The answer may come after this view is gone, so the callback holds a weak pointer.
    QPointer<MenuBarCaptureView> self(this);
    m_env.openStopDialog(this, QString(), [self](StopTimerChoice choice) {
        if (!self)
            return;
        // Released before the handlers run and for every answer, so a cancelled dialog can be
        // opened again. Any choice other than the two below leaves the timer running.
        self->m_isConfirmingStop = false;
        if (choice == StopTimerChoice::stopAndComplete && self->m_env.stopTimerAndCompleteReminder)
            self->m_env.stopTimerAndCompleteReminder();
        else if (choice == StopTimerChoice::stopOnly && self->m_env.stopTimer)
            self->m_env.stopTimer();
    });
}

} // namespace pinwharf
