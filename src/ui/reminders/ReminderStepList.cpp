/*
 * Shows a list of reminder steps that can be switched on or off and retitled, with a count badge
 * and a button for all of them. The model owns the steps: a click or a keystroke copies its list,
 * changes the copy and hands it back through setReminderSteps(). In the other direction sync()
 * reads the model, recreates the rows when the step ids differ and refreshes their content. The
 * edit functions do not call sync() themselves, so the rows, badge and button follow the model
 * only when it is run again. Rows are tied to steps by position, which holds because any change in
 * the ids or their order rebuilds them.
 */
#include "ui/reminders/ReminderStepList.h"

#include "app/AppModel.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace pinwharf {

namespace {

constexpr qreal kDeselectedStepOpacity = 0.45;
constexpr int kStepDividerIndent = 54;

// The indent is set per line: 16 under the header, level with its text, and kStepDividerIndent
// between rows.
class StepDivider : public QWidget {
public:
    StepDivider(int indent, QWidget* parent) : QWidget(parent), m_indent(indent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRectF(m_indent, 0, width() - m_indent, 1), schemeColors(this).quaternary);
    }

private:
    int m_indent;
};

/// A borderless title field that wraps and grows with its lines; Return is left to the dialog.
class StepTitleField : public QPlainTextEdit {
public:
    explicit StepTitleField(QWidget* parent) : QPlainTextEdit(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves on to the next control instead of putting a tab character into the title.
        setTabChangesFocus(true);
        setFont(designFont(TextStyle::body));
        setPlaceholderText(L(QStringLiteral("步骤")));
        setAccessibleName(L(QStringLiteral("步骤")));
        // With no document margin, the height is just the lines plus the 4 that fitHeight() adds.
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        // The layout may stretch the width only; the height comes from fitHeight().
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, &StepTitleField::fitHeight);
        fitHeight();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // An ignored key event is passed on to the parent widget, which is how Return reaches
            // the dialog. This applies to both Return keys, with or without modifiers.
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class goes first so that the text is wrapped to the new width before the lines
        // are counted.
        QPlainTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        // Lines as laid out at the current width; at least one.
        int lines = 0;
        // Counts wrapped lines over all paragraphs, and a block not laid out yet counts as one. A
        // paragraph wrapped onto two lines plus an empty one makes 3, so a line spacing of 18
        // gives a height of 58.
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        const int height = std::max(1, lines) * fontMetrics().lineSpacing() + 4;
        // setFixedHeight() causes a resize, which calls this function again. The comparison ends
        // that round once the height has settled.
        if (height != this->height())
            setFixedHeight(height);
    }
};

} // namespace

// One step's widgets, with no copy of the step beyond the last shown selection state. The members
// are public because the list connects and reads them directly.
class ReminderStepList::Row : public QWidget {
public:
    explicit Row(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(10);
        toggle = new QToolButton(this);
        toggle->setObjectName(QStringLiteral("stepToggle"));
        toggle->setAutoRaise(true);
        toggle->setIconSize(QSize(20, 20));
        toggle->setCursor(Qt::PointingHandCursor);
        // Aligned to the top, as the number and title are, so the toggle stays beside the first
        // line when a title wraps.
        layout->addWidget(toggle, 0, Qt::AlignTop);
        number = new QLabel(this);
        number->setTextFormat(Qt::PlainText);
        QFont digits = designFont(TextStyle::caption, QFont::DemiBold);
        digits.setStyleHint(QFont::Monospace);
        number->setFont(digits);
        // A fixed width keeps the titles in one column whether the number has one digit or two.
        number->setFixedSize(20, 22);
        number->setAlignment(Qt::AlignCenter);
        QPalette palette = number->palette();
        palette.setColor(QPalette::WindowText, schemeColors(this).tertiary);
        number->setPalette(palette);
        layout->addWidget(number, 0, Qt::AlignTop);
        title = new StepTitleField(this);
        title->setObjectName(QStringLiteral("stepTitle"));
        layout->addWidget(title, 1, Qt::AlignTop);
        opacity = new QGraphicsOpacityEffect(this);
        opacity->setOpacity(1.0);
        // The widget takes ownership of the effect, which fades the whole row, toggle and number
        // included.
        setGraphicsEffect(opacity);
    }

    // Copies one step into the widgets. position counts from 1, while the list's own indexes count
    // from 0.
    void present(const ReminderStep& step, int position)
    {
        number->setText(fillPlaceholders(L(QStringLiteral("%lld")), {QString::number(position)}));
        // Only a differing text is set: setting it moves the cursor.
        if (title->toPlainText() != step.title) {
            // Stops textChanged from reaching editTitle(), which would write the model's own text
            // back to it.
            const QSignalBlocker quiet(title);
            title->setPlainText(step.title);
        }
        // A deselected step cannot be retitled, but its toggle stays enabled so that it can be
        // selected again.
        title->setEnabled(step.isSelected);
        opacity->setOpacity(step.isSelected ? 1.0 : kDeselectedStepOpacity);
        // The icon is replaced only when the selection changes. The null test covers the first
        // call: selected starts out false, so a step that begins deselected would otherwise get no
        // circle.
        if (selected != step.isSelected || toggle->icon().isNull()) {
            selected = step.isSelected;
            toggle->setIcon(selected ? symbolIcon(QStringLiteral("checkmark.circle.fill"), AppColor::appAccent())
                                     : symbolIcon(QStringLiteral("circle"), schemeColors(this).secondary));
        }
        // The accessible name tells what a click will do, not the present state, so it changes
        // with the selection.
        toggle->setAccessibleName(L(step.isSelected ? QStringLiteral("取消保留") : QStringLiteral("保留此步骤")));
    }

    QToolButton* toggle = nullptr;
    QLabel* number = nullptr;
    QPlainTextEdit* title = nullptr;
    QGraphicsOpacityEffect* opacity = nullptr;
    // A child of the list, not of this row, so deleting the row does not delete it; rebuild() has
    // to do both.
    StepDivider* divider = nullptr;
    bool selected = false;
};

ReminderStepList::ReminderStepList(AppModel& model, QWidget* parent) : QWidget(parent), m_model(&model)
{
    setObjectName(QStringLiteral("reminderStepList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setMinimumHeight(50);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 0, 16, 0);
    headerLayout->setSpacing(8);
    auto* heading = new QLabel(L(QStringLiteral("AI 步骤")), header);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(designFont(TextStyle::headline));
    headerLayout->addWidget(heading, 0, Qt::AlignVCenter);
    m_badge = new QLabel(header);
    m_badge->setObjectName(QStringLiteral("stepCountBadge"));
    m_badge->setTextFormat(Qt::PlainText);
    QFont badgeFont = designFont(TextStyle::caption, QFont::DemiBold);
    badgeFont.setStyleHint(QFont::Monospace);
    m_badge->setFont(badgeFont);
    m_badge->setContentsMargins(8, 4, 8, 4);
    const QColor accent = AppColor::appAccent();
    // The accent is written into the style text once, at construction, and sync() does not renew
    // it. The alpha of 20 out of 255 makes the background about 8 percent opaque.
    m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 20); border-radius: 10px; }")
                               .arg(accent.name())
                               .arg(accent.red())
                               .arg(accent.green())
                               .arg(accent.blue()));
    headerLayout->addWidget(m_badge, 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    m_selectAll = new QPushButton(header);
    m_selectAll->setObjectName(QStringLiteral("selectAllStepsButton"));
    m_selectAll->setFlat(true);
    // The title fields pass Return up to the dialog, and an auto-default button there could be
    // pressed by it.
    m_selectAll->setAutoDefault(false);
    m_selectAll->setCursor(Qt::PointingHandCursor);
    m_selectAll->setFont(designFont(TextStyle::subheadline, QFont::Medium));
    m_selectAll->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }").arg(accent.name()));
    headerLayout->addWidget(m_selectAll);
    layout->addWidget(header);
    layout->addWidget(new StepDivider(16, this));

    // The rows have a nested layout of their own, so rebuild() can add and remove them without
    // touching the header above.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    layout->addLayout(m_rowsLayout);

    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        const QList<ReminderStep>& steps = m_model->reminderSteps();
        // With 2 of 3 steps selected, a click selects all; only when every step is selected does
        // it clear them. An empty list counts as all selected, and the call then has nothing to
        // change.
        const bool allSelected = std::all_of(steps.begin(), steps.end(), [](const ReminderStep& s) { return s.isSelected; });
        setAllStepsSelected(!allSelected);
    });
    // Has to come last, since it fills the badge, the button and the rows layout created above.
    sync();
}

ReminderStepList::~ReminderStepList() = default;

void ReminderStepList::setAllStepsSelected(bool selected)
{
    if (!m_model)
        return;
    // Writes once per step, so five steps mean five calls to setReminderSteps(). List and size are
    // read afresh each time, so a change the model makes in response to one write is kept by the
    // next, and a shortened list ends the loop early.
    for (qsizetype i = 0; i < m_model->reminderSteps().size(); ++i) {
        QList<ReminderStep> steps = m_model->reminderSteps();
        steps[i].isSelected = selected;
        m_model->setReminderSteps(std::move(steps));
    }
}

void ReminderStepList::toggleStep(int index)
{
    // An index past the end is ignored, which covers a row that is still on screen after the
    // model's list has become shorter.
    if (!m_model || index >= m_model->reminderSteps().size())
        return;
    QList<ReminderStep> steps = m_model->reminderSteps();
    steps[index].isSelected = !steps[index].isSelected;
    m_model->setReminderSteps(std::move(steps));
}

void ReminderStepList::editTitle(int index, const QString& title)
{
    if (!m_model || index >= m_model->reminderSteps().size())
        return;
    QList<ReminderStep> steps = m_model->reminderSteps();
    // Unchanged text is not written back, so the model is not told about an edit that changes
    // nothing.
    if (steps[index].title == title)
        return;
    steps[index].title = title;
    m_model->setReminderSteps(std::move(steps));
}

void ReminderStepList::rebuild()
{
    for (Row* row : std::as_const(m_rows)) {
        // The divider is reached through the row, so it has to go first. Both are deleted at once,
        // so this function must not run from inside a signal sent by one of these rows' widgets.
        delete row->divider;
        delete row;
    }
    m_rows.clear();
    const QList<ReminderStep>& steps = m_model->reminderSteps();
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new Row(this);
        // The handlers keep the index they were made with. If steps A, B, C become A, C, the ids
        // differ and new rows with indexes 0 and 1 replace the old ones.
        connect(row->toggle, &QToolButton::clicked, this, [this, i] { toggleStep(i); });
        QPlainTextEdit* field = row->title;
        connect(field, &QPlainTextEdit::textChanged, this, [this, i, field] { editTitle(i, field->toPlainText()); });
        m_rowsLayout->addWidget(row);
        row->divider = new StepDivider(kStepDividerIndent, this);
        m_rowsLayout->addWidget(row->divider);
        m_rows.append(row);
    }
    // The last row's divider is hidden, not left out, so each row has one and hasDividerAfter()
    // can read it without a null test.
    if (!m_rows.isEmpty())
        m_rows.last()->divider->hide();
}

void ReminderStepList::sync()
{
    if (!m_model)
        return;
    const QList<ReminderStep>& steps = m_model->reminderSteps();
    QList<QUuid> ids;
    ids.reserve(steps.size());
    for (const ReminderStep& step : steps)
        ids.append(step.id);
    // Ids are compared in order, so adding, removing or moving a step rebuilds the rows. A new
    // title or selection does not, which keeps focus and cursor in the field being typed in.
    if (ids != m_ids) {
        m_ids = ids;
        rebuild();
    }
    qsizetype selected = 0;
    for (int i = 0; i < steps.size(); ++i) {
        // Indexing is valid because rebuild() made one row per id; if both id lists were empty,
        // there are no rows and the loop does not run.
        m_rows[i]->present(steps[i], i + 1);
        selected += steps[i].isSelected ? 1 : 0;
    }
    m_badge->setText(fillPlaceholders(L(QStringLiteral("%lld/%lld")),
                                      {QString::number(selected), QString::number(steps.size())}));
    // With no steps both counts are 0 and the button offers to clear, matching its click handler,
    // which also treats an empty list as all selected.
    m_selectAll->setText(L(selected == steps.size() ? QStringLiteral("全不选") : QStringLiteral("全选")));
}

QAbstractButton* ReminderStepList::toggle(int index) const
{
    // value() gives null for an index outside the list, negative ones included, so the direct
    // access happens only for an existing row. The other accessors rely on the same test.
    return m_rows.value(index) ? m_rows[index]->toggle : nullptr;
}

QLabel* ReminderStepList::number(int index) const
{
    return m_rows.value(index) ? m_rows[index]->number : nullptr;
}

QPlainTextEdit* ReminderStepList::titleField(int index) const
{
    return m_rows.value(index) ? m_rows[index]->title : nullptr;
}

QWidget* ReminderStepList::row(int index) const
{
    return m_rows.value(index);
}

qreal ReminderStepList::rowOpacity(int index) const
{
    // 0.0 means there is no such row, since present() sets either 1.0 or kDeselectedStepOpacity.
    return m_rows.value(index) ? m_rows[index]->opacity->opacity() : 0.0;
}

bool ReminderStepList::hasDividerAfter(int index) const
{
    // isHidden() reports only whether the divider itself was hidden. isVisible() would also be
    // false whenever the list is not on screen.
    return m_rows.value(index) && !m_rows[index]->divider->isHidden();
}

} // namespace pinwharf
