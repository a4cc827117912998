/*
 * Edits one existing reminder on a draft copy, or deletes it after a confirmation. The constructor
 * fills the controls from the reminder; title and notes flow back into the draft at each change,
 * while the schedule fields are read only when saving. Saving and deleting each pass a copy of the
 * draft to the app model in a detached coroutine, and the sheet closes only if the model reports
 * success and the sheet still exists.
 */
#include "ui/reminders/ReminderEditorView.h"

#include "app/AppModel.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "ui/design/AppShortcuts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/reminders/ReminderSettingsFields.h"

#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace pinwharf {

namespace {

/// One group of the form: a rounded card on the text background.
class EditorFormSection : public QWidget {
public:
    // Installs an empty vertical layout without margins, which callers fetch through layout() and
    // fill; the constructor below depends on its being a QVBoxLayout.
    explicit EditorFormSection(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a unit so the 1-wide border, centred on the path, lies fully inside the
        // widget and is not clipped.
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
        p.fillPath(shape, schemeColors(this).textBackground);
        p.setPen(QPen(schemeColors(this).quaternary, 1));
        p.drawPath(shape);
    }
};

QLabel* editorFieldLabel(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(L(key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(designFont(TextStyle::body));
    return label;
}

} // namespace

// Folds raw priorities into the levels the picker offers: 3 becomes high, 5 medium, 7 low, and 0,
// -1 or 12 none. Saving writes the raw value of the level shown, so the finer grade within 1 to 4
// or 6 to 9 is not kept.
ReminderPriority ReminderEditorView::pickerPriority(int raw)
{
    if (raw >= 1 && raw <= 4)
        return ReminderPriority::high;
    if (raw == 5)
        return ReminderPriority::medium;
    if (raw >= 6 && raw <= 9)
        return ReminderPriority::low;
    return ReminderPriority::none;
}

ReminderEditorView::ReminderEditorView(const ReminderSummary& reminder, Environment environment, QWidget* parent)
    : QDialog(parent), m_env(environment), m_draft(reminder)
{
    setObjectName(QStringLiteral("reminderEditor"));
    setWindowTitle(L(QStringLiteral("编辑提醒")));
    setMinimumSize(420, 380);
    // Needed only during construction, for the picker's fallback date, so no reference is stored.
    Clock& clock = m_env.clock ? *m_env.clock : Clock::shared();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(14);
    auto* heading = new QLabel(L(QStringLiteral("编辑提醒")), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(designFont(TextStyle::headline));
    layout->addWidget(heading);

    auto* texts = new EditorFormSection(this);
    // Valid because EditorFormSection always creates a QVBoxLayout for itself.
    auto* textLayout = static_cast<QVBoxLayout*>(texts->layout());
    textLayout->setContentsMargins(12, 10, 12, 10);
    textLayout->setSpacing(8);
    textLayout->addWidget(editorFieldLabel(QStringLiteral("标题"), texts));
    m_title = new QLineEdit(m_draft.title, texts);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setAccessibleName(L(QStringLiteral("标题")));
    textLayout->addWidget(m_title);
    textLayout->addWidget(editorFieldLabel(QStringLiteral("备注"), texts));
    m_notes = new QPlainTextEdit(texts);
    m_notes->setObjectName(QStringLiteral("notesField"));
    m_notes->setAccessibleName(L(QStringLiteral("备注")));
    m_notes->setPlainText(m_draft.notes);
    // The notes field grows between three and six lines of its font, plus 12. A line spacing of 16
    // gives a minimum of 60 and a maximum of 108.
    const int line = QFontMetrics(m_notes->font()).lineSpacing();
    m_notes->setMinimumHeight(3 * line + 12);
    m_notes->setMaximumHeight(6 * line + 12);
    textLayout->addWidget(m_notes);
    layout->addWidget(texts);

    auto* schedule = new EditorFormSection(this);
    ReminderSettingsFields::Values values;
    // An optional date becomes a switch and a date, because the picker needs a value even while
    // the switch is off; save joins them again.
    values.hasDueDate = reminder.dueDate.has_value();
    // Without a due date the picker starts at the moment the sheet was opened.
    values.dueDate = reminder.dueDate ? Date(*reminder.dueDate) : clock.now();
    values.priority = pickerPriority(reminder.priority);
    values.earlyReminder = reminder.earlyReminder;
    m_fields = new ReminderSettingsFields(values, {.showsContainer = false, .usesSubtleStyle = false}, schedule);
    schedule->layout()->addWidget(m_fields);
    layout->addWidget(schedule);

    auto* danger = new EditorFormSection(this);
    m_delete = new QPushButton(L(QStringLiteral("删除提醒事项")), danger);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setFlat(true);
    m_delete->setMinimumHeight(32);
    m_delete->setCursor(Qt::PointingHandCursor);
    // Keeps Enter from triggering deletion merely because this button has focus; the save button
    // is the dialog's default.
    m_delete->setAutoDefault(false);
    m_delete->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                                .arg(schemeColors(this).red.name()));
    danger->layout()->addWidget(m_delete);
    layout->addWidget(danger);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(L(QStringLiteral("取消")), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(L(QStringLiteral("保存")), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // Connected after the field was filled, so the initial text causes no call. The draft follows
    // every keystroke, which lets the delete confirmation quote the title as it currently stands.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_draft.title = text;
        updateSaveEnabled();
    });
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] { m_draft.notes = m_notes->toPlainText(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* closeShortcut = new QShortcut(QKeySequence(AppShortcuts::closeEditor), this);
    connect(closeShortcut, &QShortcut::activated, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ReminderEditorView::save);
    connect(m_delete, &QPushButton::clicked, this, &ReminderEditorView::presentDeleteConfirmation);
    // No textChanged signal has reached the handler yet, so the save button's first state has to
    // be set here.
    updateSaveEnabled();
}

ReminderEditorView::~ReminderEditorView() = default;

void ReminderEditorView::updateSaveEnabled()
{
    // Only the decision trims; the title is saved as typed.
    m_save->setEnabled(!m_draft.title.trimmed().isEmpty());
}

void ReminderEditorView::save()
{
    // Repeats the check behind the button's enabled state, so a direct call to save cannot send a
    // blank title either.
    if (!m_env.appModel || m_draft.title.trimmed().isEmpty())
        return;
    // The fields are not connected to the draft, so the schedule is collected here, just before
    // sending. Switching the date off clears any date the reminder had.
    const bool hasDueDate = m_fields->hasDueDate();
    if (hasDueDate)
        m_draft.dueDate = FiniteDate(m_fields->dueDate());
    else
        m_draft.dueDate.reset();
    m_draft.priority = rawValue(m_fields->priority());
    // An early reminder is relative to a due date, so it is reset to none when there is no date,
    // whatever the field still shows.
    m_draft.earlyReminder = hasDueDate ? m_fields->earlyReminder() : ReminderEarlyOffset::none;
    // Everything is passed as a parameter because parameters live in the coroutine's frame, while
    // captures would vanish with the temporary lambda. The draft is a copy, so typing during the
    // wait does not change what is saved. If saving does not succeed, the sheet stays open with
    // the edits.
    detach([](QPointer<ReminderEditorView> sheet, QPointer<AppModel> model, ReminderSummary draft) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<bool> saving = model->updateReminder(std::move(draft));
        const bool saved = co_await std::move(saving);
        if (saved && sheet)
            sheet->accept();
    }(this, m_env.appModel, m_draft));
}

void ReminderEditorView::presentDeleteConfirmation()
{
    // Clicking delete again while the question is open does not stack a second box.
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(L(QStringLiteral("删除提醒事项？")));
    box->setText(L(QStringLiteral("删除提醒事项？")));
    setPlainInformativeText(*box, fillPlaceholders(L(QStringLiteral("“%@”将同时从提醒事项中删除。")), {m_draft.title}));
    QPushButton* remove = box->addButton(L(QStringLiteral("删除")), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDeleteButton"));
    QPushButton* cancel = box->addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeleteButton"));
    // Enter and Escape both choose cancel, so deleting takes an explicit click or a move of the
    // focus.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Tied to this button's click and not to the box closing, so no other way of dismissing the
    // box deletes anything.
    connect(remove, &QPushButton::clicked, this, &ReminderEditorView::deleteReminder);
    m_confirmation = box;
    box->open();
}

void ReminderEditorView::deleteReminder()
{
    if (!m_env.appModel)
        return;
    // The draft goes along as it stands, including title or notes changed but not saved. Success
    // closes the sheet with accept, just as saving does, so the dialog's result code does not tell
    // the two apart.
    detach([](QPointer<ReminderEditorView> sheet, QPointer<AppModel> model, ReminderSummary draft) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<bool> deleting = model->deleteReminder(std::move(draft));
        const bool deleted = co_await std::move(deleting);
        if (deleted && sheet)
            sheet->accept();
    }(this, m_env.appModel, m_draft));
}

} // namespace pinwharf
