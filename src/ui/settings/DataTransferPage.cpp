/*
 * Shows the import and export buttons for notes, with progress and a result message, and draws the
 * capsule look of the buttons. A click goes to the transfer object, whose stateChanged signal
 * leads back to refresh(). That method reads the view's shared state and passes progress to each
 * button, which swaps its symbol for a progress ring. The page keeps no progress of its own, so
 * what it shows follows from the view state and the transfer object at the last refresh.
 */
#include "ui/settings/DataTransferPage.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/DigitFonts.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/settings/SettingsDataTransfer.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace pinwharf {

// Each tick turns the arc by 30 degrees, so a full turn takes 12 ticks of 80 ms, or 960 ms.
TransferProgressIndicator::TransferProgressIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    m_spin.setInterval(80);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

// No fraction means the amount is unknown and the ring spins. Values outside the range are
// clamped, so 1.2 draws a full ring. A hidden indicator does not start its timer here; showEvent()
// does that later.
void TransferProgressIndicator::setFraction(std::optional<double> fraction)
{
    if (fraction)
        fraction = std::clamp(*fraction, 0.0, 1.0);
    m_fraction = fraction;
    if (m_fraction)
        m_spin.stop();
    else if (isVisible())
        m_spin.start();
    update();
}

void TransferProgressIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_fraction)
        m_spin.start();
}

// Stops the timer so a hidden ring causes no wakeups. The fraction is kept, which lets showEvent()
// decide whether to spin again.
void TransferProgressIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spin.stop();
}

void TransferProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(colorSchemeOf(window()));
    // The pen is 2 wide and centred on the ring, so it reaches 1 beyond it. An inset of 2 keeps
    // the stroke and its soft edge inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(withOpacity(colors.secondary, 0.3), 2));
    painter.drawEllipse(ring);
    QPen arc(m_fraction ? AppColor::appAccent() : colors.secondary, 2);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. Starting at
    // 90 * 16 means twelve o'clock, and a negative span runs clockwise: a fraction of 0.25 gives
    // -1440, a quarter turn ending at three o'clock. Without a fraction, a fixed arc of 100
    // degrees starts at the current angle.
    if (m_fraction)
        painter.drawArc(ring, 90 * 16, -int(*m_fraction * 360 * 16));
    else
        painter.drawArc(ring, (90 - m_angle) * 16, -100 * 16);
}

TransferButton::TransferButton(const QString& symbolName, const QString& titleKey, bool isExport, QWidget* parent)
    : QAbstractButton(parent)
    , m_titleKey(titleKey)
    , m_isExport(isExport)
    , m_symbol(new SettingsSymbolFrame(symbolName, this))
    , m_indicator(new TransferProgressIndicator(this))
    , m_label(new QLabel(this))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Repaints the button when the mouse enters or leaves, which the hover fill depends on.
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 5, 14, 5);
    layout->setSpacing(8);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    layout->addWidget(m_indicator, 0, Qt::AlignVCenter);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    // Lets the button, not the label, receive clicks on the text.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The progress counts up in place: digits of one width keep the text from jittering.
    m_label->setFont(equalWidthDigits(m_label->font()));
    m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_indicator->hide();
    // The width hint comes from the layout, and Maximum stops the button from growing beyond it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    retranslate();
}

void TransferButton::setProgress(const std::optional<NoteTransferProgress>& progress)
{
    m_progress = progress;
    m_symbol->setVisible(!progress);
    m_indicator->setVisible(progress.has_value());
    // The cast comes before the division, so 3 of 12 gives 0.25 and is not cut to a whole number.
    // Progress that is not determinate passes no fraction and makes the ring spin.
    if (progress)
        m_indicator->setFraction(isDeterminate(*progress) ? std::optional<double>(double(progress->completed) / progress->total)
                                                          : std::nullopt);
    retranslate();
    // The label colour depends on whether there is progress, so it has to be set again even if the
    // enabled state did not change.
    applyLabelColor();
}

void TransferButton::retranslate()
{
    const QString text = m_progress ? transferProgressText(*m_progress, m_isExport) : L(m_titleKey);
    m_label->setText(text);
    // The label does the drawing; the button's own text and accessible name are kept in step with
    // it.
    setText(text);
    setAccessibleName(text);
}

void TransferButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        applyLabelColor();
}

void TransferButton::applyLabelColor()
{
    // The progress text stays readable while the button is off.
    colorSettingsButtonLabel(*m_label, *this, m_progress.has_value());
}

void TransferButton::paintEvent(QPaintEvent*)
{
    paintSettingsCapsuleButton(*this);
}

// Opens a painter on the button, so it may only be called from that button's paint event. A
// disabled button gets no hover fill.
void paintSettingsCapsuleButton(QAbstractButton& button)
{
    QPainter painter(&button);
    painter.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(colorSchemeOf(button.window()));
    const QRectF frame = QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = capsulePath(frame);
    const bool active = button.isEnabled() && button.underMouse();
    painter.fillPath(shape, withOpacity(colors.primary, button.isDown() ? 0.14 : active ? 0.09 : 0.05));
    painter.setPen(QPen(withOpacity(colors.primary, button.isEnabled() ? 0.2 : 0.1), 1));
    painter.drawPath(shape);
    // The focus ring lies 1.5 inside the edge; with its width of 2 it covers 0.5 to 2.5 and is not
    // clipped.
    if (button.hasFocus()) {
        painter.setPen(QPen(withOpacity(AppColor::appAccent(), 0.55), 2));
        painter.drawPath(capsulePath(frame.adjusted(1, 1, -1, -1)));
    }
}

void colorSettingsButtonLabel(QLabel& label, const QAbstractButton& button, bool keepsPrimary)
{
    QPalette palette = label.palette();
    const SchemeColors& colors = schemeColors(colorSchemeOf(button.window()));
    const QColor color = button.isEnabled() || keepsPrimary ? colors.primary : colors.tertiary;
    palette.setColor(QPalette::WindowText, color);
    // A label in a disabled button is disabled too and draws with this group, so the chosen colour
    // must be there as well.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color);
    label.setPalette(palette);
}

namespace {

/// Form buttons sit at the leading edge of their row, as wide as their content.
QWidget* leadingRow(QWidget* button)
{
    // The row has no parent yet, so the caller must place it in one. The layout makes the button a
    // child of the row, and the stretch takes up the spare width.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

} // namespace

DataTransferPage::DataTransferPage(SettingsView& view, QWidget* parent)
    : QWidget(parent), m_view(view), m_transfer(SettingsDataTransfer::of(view))
{
    setObjectName(QStringLiteral("dataTransferPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);
    SettingsFormSection* section = m_form->addSection(
        std::nullopt,
        QStringLiteral("可导入 TXT、Markdown、RTF、HTML、JSON、已解压的导出文件夹，以及文珞 ZIP 备份。导出包包含正文、标签、时间和附件。"));

    m_import = new TransferButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("导入随手记"), false);
    m_import->setObjectName(QStringLiteral("importNotesButton"));
    m_export = new TransferButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("导出随手记"), true);
    m_export->setObjectName(QStringLiteral("exportNotesButton"));
    section->addRow(leadingRow(m_import));
    section->addRow(leadingRow(m_export));
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("dataTransferMessage"));
    // Without this, QLabel could read a message containing tags as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(designFont(TextStyle::footnote));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section->addRow(m_message);

    m_importMenu = new QMenu(this);
    m_chooseFiles = m_importMenu->addAction(QString());
    m_chooseFiles->setObjectName(QStringLiteral("chooseImportFiles"));
    m_chooseFolder = m_importMenu->addAction(QString());
    m_chooseFolder->setObjectName(QStringLiteral("chooseImportFolder"));
    // The dialog is modal: let the menu close first.
    connect(m_chooseFiles, &QAction::triggered, this, [this] {
        // The zero timer runs once control is back in the event loop. The transfer object is its
        // context, so the call is dropped if that object is gone, and the lambda does not use the
        // page.
        QTimer::singleShot(0, &m_transfer, [t = &m_transfer] { t->chooseImportSources(SettingsFileChooser::ImportKind::files); });
    });
    connect(m_chooseFolder, &QAction::triggered, this, [this] {
        QTimer::singleShot(0, &m_transfer, [t = &m_transfer] { t->chooseImportSources(SettingsFileChooser::ImportKind::folder); });
    });
    // popup() returns at once, and the menu opens 2 pixels below the button.
    connect(m_import, &QAbstractButton::clicked, this,
            [this] { m_importMenu->popup(m_import->mapToGlobal(QPoint(0, m_import->height() + 2))); });
    connect(m_export, &QAbstractButton::clicked, &m_transfer, &SettingsDataTransfer::startNotesExport);
    connect(&m_transfer, &SettingsDataTransfer::stateChanged, this, &DataTransferPage::refresh);

    retranslate();
    applyColors();
    // The signal reports only later changes, so the starting state has to be read here.
    refresh();
}

void DataTransferPage::refresh()
{
    const SettingsView::ViewState& state = m_view.viewState();
    const bool enabled = m_transfer.isAvailable() && !m_transfer.isBusy();
    // Both buttons share one condition, so a running transfer blocks the other direction too.
    // Setting progress afterwards gives the label its final colour.
    m_import->setEnabled(enabled);
    m_export->setEnabled(enabled);
    m_import->setProgress(state.notesImportProgress);
    m_export->setProgress(state.notesExportProgress);
    m_message->setText(state.dataTransferMessage.value_or(QString()));
    // The card hides a hidden row with its divider.
    m_message->setVisible(state.dataTransferMessage.has_value());
}

// Covers only the menu entries; the two buttons handle the language change themselves.
void DataTransferPage::retranslate()
{
    m_chooseFiles->setText(L(QStringLiteral("选择文件…")));
    m_chooseFolder->setText(L(QStringLiteral("选择文件夹…")));
}

// Sets the palette on the label, not on the page, so the page gets no new palette event from its
// own handler.
void DataTransferPage::applyColors()
{
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, schemeColors(colorSchemeOf(window())).secondary);
    m_message->setPalette(palette);
}

void DataTransferPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    followLanguageAndPalette(*event, [this] { retranslate(); }, [this] { applyColors(); });
}

} // namespace pinwharf
