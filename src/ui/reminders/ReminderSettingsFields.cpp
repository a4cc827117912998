/*
 * Builds a four-row form for a reminder's due date, time, early alarm and priority, together with
 * the picker button and popover it uses. m_values holds the current state: the setters compare
 * with it, store, refresh the control through a show function and then emit, and the show
 * functions never emit the block's own signals. Switch, menu and popover feed user input into
 * those same setters, while the date editor's handler writes m_values itself. The constructor has
 * to create the controls before the rows that take them in, and the rows before any tile is
 * tinted.
 */
#include "ui/reminders/ReminderSettingsFields.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FadeMotion.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/reminders/ReminderWidgets.h"
#include "ui/settings/SettingsSwitch.h"

#include <QtCore/QTimeZone>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace pinwharf {

namespace {

constexpr int kFieldsRowPadding = 12;
constexpr int kFieldsRowMinHeight = 48;
// A row's label starts at 12 padding + tile side + 12 spacing, so 52 meets the label's left edge
// when the tile is 28 wide.
constexpr int kFieldsDividerIndent = 52;

/// A row's symbol on its tile: white on the tint (plain), or the app accent on a faint accent circle (subtle).
class FieldsIconTile : public QWidget {
public:
    FieldsIconTile(QString symbol, QColor tint, bool subtle, int side, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_tint(std::move(tint)), m_subtle(subtle)
    {
        setFixedSize(side, side);
    }
    // Has no visible effect in the subtle style, where paintEvent uses the app accent instead of
    // m_tint.
    void setTint(const QColor& tint)
    {
        m_tint = tint;
        update();
    }
    [[nodiscard]] QColor tint() const { return m_tint; }
    // The tile is square, so half its width turns the rounded rectangle into a circle: a side of
    // 28 gives a radius of 14.
    [[nodiscard]] qreal cornerRadius() const { return m_subtle ? width() / 2.0 : 6.0; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = m_subtle ? withOpacity(AppColor::appAccent(), 0.1) : m_tint;
        p.fillPath(roundedRectPath(QRectF(rect()), cornerRadius()), fill);
        const QColor ink = m_subtle ? AppColor::appAccent() : QColor(Qt::white);
        constexpr int symbolSide = 14;
        // Centres the symbol, for example at 7 in a tile of 28. Passing the device pixel ratio
        // gets a pixmap with enough pixels for a scaled screen.
        p.drawPixmap(QPointF((width() - symbolSide) / 2.0, (height() - symbolSide) / 2.0),
                     symbolPixmap(m_symbol, symbolSide, ink, devicePixelRatioF()));
    }

private:
    QString m_symbol;
    QColor m_tint;
    bool m_subtle;
};

// Takes the full width in the layout but paints only to the right of the indent: at 300 wide, the
// line runs from 52 to 300.
class FieldsDivider : public QWidget {
public:
    explicit FieldsDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRectF(kFieldsDividerIndent, 0, width() - kFieldsDividerIndent, 1),
                                schemeColors(this).quaternary);
    }
};

/// One option of the priority popover: dot, title, and the check at the current priority.
class PriorityOptionButton : public QAbstractButton {
public:
    PriorityOptionButton(ReminderPriority priority, QWidget* parent) : QAbstractButton(parent), m_priority(priority)
    {
        setText(L(priorityTitleKey(priority)));
        // isChecked() is how the popup marks the current priority, and setChecked() takes effect
        // only on a checkable button.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(34);
        setAccessibleName(text());
    }
    // 134 is the popup's fixed width of 150 less its 8 margin on either side.
    [[nodiscard]] QSize sizeHint() const override { return {134, 34}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hover state is read at paint time, so enterEvent and leaveEvent have to ask for a
        // repaint or the highlight would lag behind the mouse.
        if (underMouse() || isDown())
            p.fillPath(roundedRectPath(QRectF(rect()), 6), quinaryFill(this));
        const qreal x = 10;
        p.setPen(Qt::NoPen);
        p.setBrush(priorityColor(m_priority, this));
        p.drawEllipse(QRectF(x, (height() - 11) / 2.0, 11, 11));
        p.setPen(schemeColors(this).primary);
        p.setFont(designFont(TextStyle::body));
        // The text starts at 31, after the 10 inset, the 11 dot and a gap of 10, and leaves 30
        // free on the right for the check. At a width of 134 that gives the title 73.
        p.drawText(QRectF(x + 21, 0, width() - x - 21 - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (isChecked()) {
            constexpr int side = 11;
            p.drawPixmap(QPointF(width() - 10 - side, (height() - side) / 2.0),
                         symbolPixmap(QStringLiteral("checkmark"), side, platformAccent(this), devicePixelRatioF()));
        }
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
    // The check follows the current priority only; a click never flips it.
    void nextCheckState() override {}

private:
    ReminderPriority m_priority;
};

// The cast is unchecked, so pass only entries of m_tiles, which makeRow fills with FieldsIconTile
// objects. They are stored as plain QWidget pointers because the tile class is local to this
// source file.
FieldsIconTile* fieldsTile(QWidget* tile) { return static_cast<FieldsIconTile*>(tile); }

} // namespace

// ---- Picker button ------------------------------------------------------------------------------------------

ReminderPickerButton::ReminderPickerButton(Background background, QWidget* parent)
    : QAbstractButton(parent), m_background(background)
{
    setCursor(Qt::PointingHandCursor);
    // The button can be reached with Tab, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void ReminderPickerButton::setDotColor(std::optional<QColor> color)
{
    // Gaining or losing the dot changes sizeHint() by 16, so the layout must be told as well as
    // the painting.
    m_dot = std::move(color);
    updateGeometry();
    update();
}

// Adds up the same pieces paintEvent draws, so the two must be changed together. Text of 40 with a
// dot and a background gives 40 + 14 + 16 + 16 = 86; in painting, the text then starts at 24, the
// chevron at 69, and 8 remain after it.
QSize ReminderPickerButton::sizeHint() const
{
    const QFontMetrics metrics(designFont(TextStyle::body));
    int width = metrics.horizontalAdvance(text()) + 5 + 9;
    if (m_dot)
        width += 10 + 6;
    if (m_background != Background::none)
        width += 16;
    return {width, 28};
}

void ReminderPickerButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (m_background == Background::plain)
        p.fillPath(roundedRectPath(bounds, 6), quinaryFill(this));
    else if (m_background == Background::glass)
        WharfGlassControlBackground{GlassFallback::quinary, true}.paint(p, capsulePath(bounds), this);
    // x is the running left edge: each piece is drawn at x and then moves it on by its own width
    // plus the gap. The start of 8 is the left half of the 16 that sizeHint() adds for a
    // background.
    qreal x = m_background == Background::none ? 0 : 8;
    if (m_dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(*m_dot);
        p.drawEllipse(QRectF(x, (height() - 10) / 2.0, 10, 10));
        x += 16;
    }
    const SchemeColors& colors = schemeColors(this);
    p.setFont(designFont(TextStyle::body));
    p.setPen(isDown() ? colors.primary : colors.secondary);
    const int textWidth = p.fontMetrics().horizontalAdvance(text());
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + 5;
    constexpr int chevron = 9;
    p.drawPixmap(QPointF(x, (height() - chevron) / 2.0),
                 symbolPixmap(QStringLiteral("chevron.up.chevron.down"), chevron, colors.tertiary, devicePixelRatioF()));
}

// ---- Priority popover ------------------------------------------------------------------------------------------

ReminderPriorityPopup::ReminderPriorityPopup(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("priorityPopover"));
    // A click on the button that opened it only closes it (no replay that would open it again).
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedWidth(150);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(2);
    for (size_t i = 0; i < m_options.size(); ++i) {
        // Slot i of m_options belongs to entry i of allReminderPriorities(). setCurrent() and
        // option() look buttons up by that pairing, so the list must keep its order and have an
        // entry for each slot.
        const ReminderPriority priority = allReminderPriorities()[i];
        auto* option = new PriorityOptionButton(priority, this);
        connect(option, &QAbstractButton::clicked, this, [this, priority] { Q_EMIT chosen(priority); });
        layout->addWidget(option);
        m_options[i] = option;
    }
}

void ReminderPriorityPopup::setCurrent(ReminderPriority priority)
{
    // The options do not exclude one another, so each is set on its own and the previous check is
    // cleared here. setChecked() does not go through nextCheckState(), which is why the empty
    // override blocks clicks but not this.
    for (size_t i = 0; i < m_options.size(); ++i)
        m_options[i]->setChecked(allReminderPriorities()[i] == priority);
}

QAbstractButton* ReminderPriorityPopup::option(ReminderPriority priority) const
{
    for (size_t i = 0; i < m_options.size(); ++i)
        if (allReminderPriorities()[i] == priority)
            return m_options[i];
    // Reached only for a priority that has no slot, so callers should be ready for null.
    return nullptr;
}

// Hiding is the one point that every way of closing passes through, whether a choice,
// setShowsPriorityPicker(false) or a click outside, so closed() is emitted here.
void ReminderPriorityPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

void ReminderPriorityPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(this);
    // A pen of width 1 is centred on the path, so the half-pixel inset keeps the border inside the
    // widget and on whole pixels. At a width of 150 the path runs from 0.5 to 149.5 and the line
    // covers 0 to 150.
    const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    p.fillPath(shape, colors.textBackground);
    p.setPen(QPen(colors.quaternary, 1));
    p.drawPath(shape);
}

// ---- The block ---------------------------------------------------------------------------------------------

ReminderSettingsFields::ReminderSettingsFields(Values values, Style style, QWidget* parent)
    : QWidget(parent), m_values(values), m_style(style), m_iconSize(reminderIconButtonSize())
{
    setObjectName(QStringLiteral("reminderSettingsFields"));
    // Dates are shown in the app language, whatever the desktop's.
    const AppLanguage language = AppLanguage::current();
    setLocale(language.locale());

    // Both kinds are QAbstractButton, so the rest of the block uses m_switch without knowing which
    // one it got.
    if (style.usesSubtleStyle) {
        m_switch = new SettingsSwitch(this);
    } else {
        m_switch = new QCheckBox(this);
    }
    m_switch->setObjectName(QStringLiteral("dueDateSwitch"));
    m_switch->setAccessibleName(L(QStringLiteral("日期与时间")));
    m_switch->setCheckable(true);
    // The initial state is set before toggled is connected. Otherwise a starting value of true
    // would call setHasDueDate() while the date editor does not exist yet.
    m_switch->setChecked(m_values.hasDueDate);
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) { setHasDueDate(on); });

    m_dateEdit = new QDateTimeEdit(this);
    m_dateEdit->setObjectName(QStringLiteral("dueDateEdit"));
    m_dateEdit->setAccessibleName(L(QStringLiteral("时间")));
    m_dateEdit->setLocale(language.locale());
    m_dateEdit->setCalendarPopup(true);
    const DateTextLocale where{language.localeIdentifier(), QTimeZone::systemTimeZoneId()};
    // The template becomes a pattern for the app language and then a Qt display format. An empty
    // result falls back to a fixed numeric format.
    QString format = qtDateTimeFormat(dateTemplatePattern(QStringLiteral("yMMMdjm"), where));
    if (format.isEmpty())
        format = QStringLiteral("yyyy-MM-dd HH:mm");
    m_dateEdit->setDisplayFormat(format);
    // Any date may be chosen, past ones included.
    m_dateEdit->setDateTimeRange(QDateTime(QDate(100, 1, 1), QTime(0, 0)), QDateTime(QDate(9999, 12, 31), QTime(23, 59)));
    m_dateEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Stores the user's edit directly instead of calling setDueDate(), which would write the value
    // back into the editor while it is being typed in.
    connect(m_dateEdit, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
        // showDueDate() raises this flag around its own write. Without the check, setDueDate()
        // would emit dueDateChanged twice, once from here and once itself.
        if (m_settingDate)
            return;
        m_values.dueDate = Date::fromDateTime(value);
        Q_EMIT dueDateChanged(m_values.dueDate);
    });

    m_earlyButton = new ReminderPickerButton(ReminderPickerButton::Background::none, this);
    m_earlyButton->setObjectName(QStringLiteral("earlyReminderMenu"));
    m_earlyButton->setAccessibleName(L(QStringLiteral("提前提醒")));
    m_earlyMenu = new QMenu(m_earlyButton);
    for (ReminderEarlyOffset offset : allReminderEarlyOffsets()) {
        QAction* action = m_earlyMenu->addAction(title(offset));
        // The raw value travels with the action so that showEarlyReminder() can tell which entry
        // stands for the current offset.
        action->setData(rawValue(offset));
        connect(action, &QAction::triggered, this, [this, offset] { setEarlyReminder(offset); });
    }
    connect(m_earlyButton, &QAbstractButton::clicked, this, [this] {
        // Opens the menu at the button's lower left corner. popup() returns at once, and the
        // choice arrives later through the action's triggered signal.
        m_earlyMenu->popup(m_earlyButton->mapToGlobal(QPoint(0, m_earlyButton->height())));
    });

    m_priorityButton = new ReminderPickerButton(
        style.usesSubtleStyle ? ReminderPickerButton::Background::glass : ReminderPickerButton::Background::plain, this);
    m_priorityButton->setObjectName(QStringLiteral("priorityButton"));
    m_priorityButton->setAccessibleName(L(QStringLiteral("优先级")));
    m_popup = new ReminderPriorityPopup(this);
    // Open or closed is read from the popup's visibility, not from a separate flag, because a
    // click outside closes the popup without passing through this class.
    connect(m_priorityButton, &QAbstractButton::clicked, this, [this] { setShowsPriorityPicker(!showsPriorityPicker()); });
    connect(m_popup, &ReminderPriorityPopup::chosen, this, [this](ReminderPriority priority) {
        // The choice is stored before the popup hides, so priorityChanged comes before closed().
        // Choosing the current priority emits no change but still closes the popup.
        setPriority(priority);
        setShowsPriorityPicker(false);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeRow(1, QStringLiteral("calendar"), QStringLiteral("日期与时间"), m_switch));

    // Rows 2 and 3 with the dividers above them come and go together.
    m_dueRows = new QWidget(this);
    auto* dueLayout = new QVBoxLayout(m_dueRows);
    dueLayout->setContentsMargins(0, 0, 0, 0);
    dueLayout->setSpacing(0);
    dueLayout->addWidget(new FieldsDivider(m_dueRows));
    dueLayout->addWidget(makeRow(2, QStringLiteral("clock.fill"), QStringLiteral("时间"), m_dateEdit));
    dueLayout->addWidget(new FieldsDivider(m_dueRows));
    dueLayout->addWidget(makeRow(3, QStringLiteral("bell.badge.fill"), QStringLiteral("提前提醒"), m_earlyButton));
    layout->addWidget(m_dueRows);
    layout->addWidget(new FieldsDivider(this));
    layout->addWidget(makeRow(4, QStringLiteral("exclamationmark"), QStringLiteral("优先级"), m_priorityButton));
    m_dueRowsMotion = std::make_unique<FadeMotion>(m_dueRows, &standardMotion);

    // makeRow gives every tile the accent to begin with. The fourth is left out here because its
    // tint follows the priority and is set by showPriority().
    if (!style.usesSubtleStyle) {
        fieldsTile(m_tiles[0])->setTint(schemeColors(this).red);
        fieldsTile(m_tiles[1])->setTint(schemeColors(this).blue);
        fieldsTile(m_tiles[2])->setTint(schemeColors(this).orange);
    }
    // These calls copy the starting values into the controls without emitting the block's signals.
    // They come after the rows and the popup because showPriority() also touches the fourth tile
    // and the popup's checks.
    showDueDate();
    showEarlyReminder();
    showPriority();
    // The first appearance is not a change: no animation.
    m_dueRows->setVisible(m_values.hasDueDate);
    if (m_values.hasDueDate)
        m_dueRowsMotion->setShown(true);
    finishAnimations(m_dueRows);
}

// Defined here, where FadeMotion is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
ReminderSettingsFields::~ReminderSettingsFields() = default;

// Lays out tile, label and control in one row and records row and tile for the accessors. Numbers
// run from 1 to 4 and are stored one lower, so row 2 sits at index 1; a number outside that range
// would write past the arrays.
QWidget* ReminderSettingsFields::makeRow(int number, const QString& symbol, const QString& labelKey, QWidget* control)
{
    auto* row = new QWidget(this);
    row->setMinimumHeight(kFieldsRowMinHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kFieldsRowPadding, 0, kFieldsRowPadding, 0);
    layout->setSpacing(12);
    auto* tile = new FieldsIconTile(symbol, AppColor::appAccent(), m_style.usesSubtleStyle, m_iconSize, row);
    layout->addWidget(tile, 0, Qt::AlignVCenter);
    auto* label = new QLabel(L(labelKey), row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(designFont(TextStyle::body));
    layout->addWidget(label, 0, Qt::AlignVCenter);
    // The stretch pushes the control to the right edge, and the fixed spacing after it keeps a gap
    // once the stretch has shrunk to nothing.
    layout->addStretch(1);
    layout->addSpacing(12);
    // The control was created as a child of the block. Moving it into the row makes it hide, show
    // and get deleted with that row.
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    m_rows[size_t(number - 1)] = row;
    m_tiles[size_t(number - 1)] = tile;
    return row;
}

void ReminderSettingsFields::setHasDueDate(bool on)
{
    if (on == m_values.hasDueDate) {
        showDueDate();
        return;
    }
    // The value is stored before the signal goes out, so a listener that reads it sees the new
    // state, and one that sets the same value back takes the early return above instead of
    // looping.
    m_values.hasDueDate = on;
    showDueDate();
    Q_EMIT hasDueDateChanged(on);
    // Whoever turned the due date off, the early alarm goes with it.
    if (!on)
        setEarlyReminder(ReminderEarlyOffset::none);
    // The rows start to fade only after the listeners have heard hasDueDateChanged and, if an
    // early alarm was set, earlyReminderChanged.
    m_dueRowsMotion->setShown(on);
}

void ReminderSettingsFields::setDueDate(Date date)
{
    // An equal date is neither shown nor emitted, which stops the echo when a parent answers
    // dueDateChanged by setting the same date.
    if (date == m_values.dueDate)
        return;
    m_values.dueDate = date;
    showDueDate();
    Q_EMIT dueDateChanged(date);
}

void ReminderSettingsFields::setPriority(ReminderPriority priority)
{
    if (priority == m_values.priority)
        return;
    m_values.priority = priority;
    showPriority();
    Q_EMIT priorityChanged(priority);
}

void ReminderSettingsFields::setEarlyReminder(ReminderEarlyOffset offset)
{
    if (offset == m_values.earlyReminder)
        return;
    m_values.earlyReminder = offset;
    showEarlyReminder();
    Q_EMIT earlyReminderChanged(offset);
}

bool ReminderSettingsFields::showsPriorityPicker() const
{
    return m_popup->isVisible();
}

void ReminderSettingsFields::setShowsPriorityPicker(bool shown)
{
    if (shown == m_popup->isVisible())
        return;
    if (!shown) {
        m_popup->hide();
        return;
    }
    // The checks are refreshed and the size settled before the move, because the position below is
    // worked out from the popup's width.
    m_popup->setCurrent(m_values.priority);
    m_popup->adjustSize();
    // Below the button, its arrow on the popover's top edge pointing at the button's bottom.
    const QPoint below = m_priorityButton->mapToGlobal(QPoint(m_priorityButton->width() / 2, m_priorityButton->height()));
    // Centres the popup under the button with a gap of 4. With the button's middle at 400 and a
    // width of 150, the left edge lands at 325.
    m_popup->move(below.x() - m_popup->width() / 2, below.y() + 4);
    m_popup->show();
}

void ReminderSettingsFields::showDueDate()
{
    {
        // Keeps toggled from calling setHasDueDate() again. The braces end the blocking before the
        // date is written.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(m_values.hasDueDate);
    }
    // A flag is used here instead of blocking signals, so anything else connected to the editor
    // still hears the date change.
    m_settingDate = true;
    m_dateEdit->setDateTime(m_values.dueDate.toDateTime());
    m_settingDate = false;
}

void ReminderSettingsFields::showPriority()
{
    m_priorityButton->setText(L(priorityTitleKey(m_values.priority)));
    m_priorityButton->setDotColor(priorityColor(m_values.priority, this));
    m_priorityButton->updateGeometry();
    // In the plain style the fourth tile shows the same colour as the button's dot. The subtle
    // style paints its tiles in the accent, so it needs no tint.
    if (!m_style.usesSubtleStyle)
        fieldsTile(m_tiles[3])->setTint(priorityColor(m_values.priority, this));
    m_popup->setCurrent(m_values.priority);
}

void ReminderSettingsFields::showEarlyReminder()
{
    m_earlyButton->setText(title(m_values.earlyReminder));
    m_earlyButton->updateGeometry();
    for (QAction* action : m_earlyMenu->actions()) {
        // An action has to be checkable before a check can show. setChecked() emits toggled but
        // not triggered, so this refresh does not call setEarlyReminder().
        action->setCheckable(true);
        action->setChecked(action->data().toInt() == rawValue(m_values.earlyReminder));
    }
}

void ReminderSettingsFields::paintEvent(QPaintEvent*)
{
    // Without a container the block paints nothing itself, and whatever lies behind it stays
    // visible between the rows.
    if (!m_style.showsContainer)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    const SchemeColors& colors = schemeColors(this);
    p.fillPath(shape, colors.windowBackground);
    p.setPen(QPen(colors.quaternary, 1));
    p.drawPath(shape);
}

} // namespace pinwharf
