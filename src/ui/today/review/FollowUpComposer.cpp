/*
 * Shows a window-modal dialog that puts a suggested question to the user and stores the answer as
 * a new note. The constructor builds the layout and wires the editor, so that each text change
 * updates the save button. The button and Ctrl+Return both end in save, which creates the note,
 * marks the follow-up as completed, closes the dialog and asks for the note to be opened, in that
 * order. If no note is created the dialog stays open with its text.
 */
#include "ui/today/review/FollowUpComposer.h"

#include "app/AppModel.h"
#include "app/NoteChangeRefusal.h"
#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "platform/Characters.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

/// The editor's rounded backing: the secondary colour at 0.08.
class FollowUpEditorBacking final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Colours are looked up at each paint, so a changed colour scheme shows at the next one.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedRectPath(QRectF(rect()), 10), withOpacity(schemeColors(this).secondary, 0.08));
    }
};

} // namespace

FollowUpComposer::FollowUpComposer(HomeFollowUpSuggestion suggestion, AppModel& appModel, QWidget* parent)
    : QDialog(parent), m_suggestion(std::move(suggestion)), m_appModel(&appModel)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(L(QStringLiteral("再想一步")));
    setFixedWidth(kWidth);
    const SchemeColors& colors = schemeColors(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto* label = new QHBoxLayout;
    label->setSpacing(5);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(QStringLiteral("sparkles"), 12, AppColor::appAccent(), devicePixelRatioF()));
    auto* caption = new QLabel(L(QStringLiteral("再想一步")), this);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(designFont(TextStyle::caption, QFont::DemiBold));
    QPalette accent = caption->palette();
    accent.setColor(QPalette::WindowText, AppColor::appAccent());
    caption->setPalette(accent);
    label->addWidget(icon);
    label->addWidget(caption);
    label->addStretch(1);
    column->addLayout(label);

    // The question as the AI wrote it: never translated, never read as markup.
    m_question = new QLabel(m_suggestion.question, this);
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    m_question->setFont(designFont(TextStyle::title3, QFont::DemiBold));
    column->addWidget(m_question);

    auto* backing = new FollowUpEditorBacking(this);
    // A minimum, not a fixed height: the stretch factor given when it joins the column hands it
    // the spare height.
    backing->setMinimumHeight(140);
    auto* backingLayout = new QVBoxLayout(backing);
    backingLayout->setContentsMargins(8, 8, 8, 8);
    m_editor = new QPlainTextEdit(backing);
    m_editor->setObjectName(QStringLiteral("followUpEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(designFont(TextStyle::body));
    m_editor->setPlaceholderText(L(QStringLiteral("写下你的继续思考…")));
    // Together with the layout's 8 this starts the text 13 pixels in from the backing's edge.
    m_editor->document()->setDocumentMargin(5);
    // The viewport and the style sheet both leave the background clear, so the rounded backing
    // shows through.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    QPalette editorPalette = m_editor->palette();
    editorPalette.setColor(QPalette::PlaceholderText, colors.tertiary);
    m_editor->setPalette(editorPalette);
    // Keys reach the focused editor before the dialog, so Ctrl+Return has to be caught on the
    // editor itself.
    m_editor->installEventFilter(this);
    backingLayout->addWidget(m_editor);
    column->addWidget(backing, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(L(QStringLiteral("取消")), this);
    // Push buttons in a dialog are auto-default unless told otherwise; a focused Cancel would then
    // take over Return from Save.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(L(QStringLiteral("保存")), this);
    m_save->setDefault(true);
    // The colours are written with their alpha, which the disabled look needs for its 0.35 and
    // 0.8. The arguments fill %1 to %4 in order: normal, pressed, disabled background, disabled
    // text.
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 4px 14px; font-weight: 600; }"
                                         "QPushButton:pressed { background: %2; }"
                                         "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(AppColor::appAccent().name(QColor::HexArgb), AppColor::appAccent().darker(115).name(QColor::HexArgb),
                                   withOpacity(AppColor::appAccent(), 0.35).name(QColor::HexArgb),
                                   withOpacity(QColor(Qt::white), 0.8).name(QColor::HexArgb)));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Escape rejects the dialog: the follow-up stays offered.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &FollowUpComposer::save);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FollowUpComposer::updateSaveEnabled);
    // No textChanged has fired for the empty editor yet, so the button's first state is set by
    // hand.
    updateSaveEnabled();
    m_editor->setFocus();
}

QString FollowUpComposer::draft() const
{
    return m_editor->toPlainText();
}

void FollowUpComposer::setDraft(const QString& text)
{
    // Fires textChanged like typing does, so the save button follows without a further call.
    m_editor->setPlainText(text);
}

QString FollowUpComposer::noteTitle(const QString& question)
{
    // Cuts the question down to at most kTitleCharacters; the note's title is its opening, and the
    // full question is not stored with the answer.
    return firstCharacters(question, kTitleCharacters);
}

void FollowUpComposer::updateSaveEnabled()
{
    // A draft of just spaces and line breaks counts as empty, the same test save makes.
    m_save->setEnabled(!draft().trimmed().isEmpty());
}

bool FollowUpComposer::eventFilter(QObject* watched, QEvent* event)
{
    // Return breaks the line in the editor; Ctrl+Return saves.
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Other modifiers held along with Ctrl do not matter, so Ctrl+Shift+Return saves too.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers().testFlag(Qt::ControlModifier)) {
            save();
            // Stops the key here; passed on, it would also reach the editor.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Checks the draft again because Ctrl+Return gets here without the button, even while that is
// disabled. The answer is stored trimmed.
void FollowUpComposer::save()
{
    const QString answer = draft().trimmed();
    if (answer.isEmpty() || !m_appModel)
        return;
    NoteStore& store = m_appModel->noteStore();
    // A refused write must not pass for a saved answer: keep the sheet, the text and the question.
    std::optional<QUuid> created;
    if (store.canMutateNotes())
        created = store.createNote(noteTitle(m_suggestion.question), answer);
    // Covers both ways to end up without a note: a store that takes no changes now, and a
    // createNote that returned nothing.
    if (!created) {
        showRefusedNoteChange(m_appModel->toasts(), store);
        return;
    }
    // Comes after the note exists, so a failed write never uses up the follow-up.
    m_appModel->completeHomeFollowUp();
    accept();
    // Asked for once the dialog has been accepted, so the note does not open behind a modal
    // window. The id is a local copy and the store belongs to the app model, so neither depends on
    // the dialog.
    store.requestOpenNote(*created, NoteOpenOrigin::today);
}

} // namespace pinwharf
