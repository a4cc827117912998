/*
 * Collects the text of a new note in a dialog and hands it to a save callback that may refuse it.
 * The button and Ctrl+Return, caught by an event filter on the editor, both end in save, which
 * alone decides whether the dialog closes. Success reports the new id and accepts the dialog; a
 * refusal leaves it open with the text untouched. Storing the note is entirely the callback's
 * work.
 */
#include "ui/collections/detail/DailyTopicNoteComposer.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"

#include <QtGui/QPainter>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace pinwharf {

namespace {

/// The editor's rounded field: the secondary colour at 8 %, radius 10.
class ComposerField : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so the field follows a change of palette.
        p.setBrush(withOpacity(schemeColors(this).secondary, 0.08));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

DailyTopicNoteComposer::DailyTopicNoteComposer(const QString& collectionTitle, Save save,
                                               std::function<void(const QUuid&)> onSaved, QWidget* parent)
    : QDialog(parent)
    , m_saveAction(std::move(save))
    , m_onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("collectionNoteComposer"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(collectionTitle);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(this);
    // The plain format keeps a title that contains markup, such as "<b>", from being rendered as
    // rich text.
    title->setTextFormat(Qt::PlainText);
    title->setText(collectionTitle);
    title->setWordWrap(true);
    title->setFont(designFont(TextStyle::headline, QFont::DemiBold));
    column->addWidget(title);

    auto* field = new ComposerField(this);
    auto* fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(8, 8, 8, 8);
    m_editor = new QPlainTextEdit(field);
    m_editor->setObjectName(QStringLiteral("collectionNoteEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    // The viewport would otherwise paint its own background over the rounded field behind it.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setFont(designFont(TextStyle::body));
    // Tab moves on to the buttons instead of inserting a tab character, so the dialog stays usable
    // by keyboard.
    m_editor->setTabChangesFocus(true);
    fieldLayout->addWidget(m_editor);
    field->setMinimumHeight(150);
    column->addWidget(field, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("collectionNoteStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(designFont(TextStyle::caption));
    QPalette red = m_status->palette();
    red.setColor(QPalette::WindowText, schemeColors(this).red);
    m_status->setPalette(red);
    // A hidden label takes no room in the layout; the space appears with the first message.
    m_status->hide();
    column->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(L(QStringLiteral("取消")), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
    // trigger one of them.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(L(QStringLiteral("保存")), this);
    m_save->setObjectName(QStringLiteral("collectionNoteSave"));
    m_save->setAutoDefault(false);
    QPalette prominent = m_save->palette();
    prominent.setColor(QPalette::Button, AppColor::appAccent());
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_save->setPalette(prominent);
    connect(m_save, &QPushButton::clicked, this, &DailyTopicNoteComposer::save);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Return belongs to the multi-line editor; Ctrl+Return saves.
    m_editor->installEventFilter(this);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &DailyTopicNoteComposer::refreshSaveButton);
    // textChanged hasn't fired for the empty editor, so this first call is what starts "保存"
    // disabled.
    refreshSaveButton();
    m_editor->setFocus();
}

bool DailyTopicNoteComposer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries KeypadModifier, which is masked out so that Ctrl+Enter there
        // counts as well. The comparison is exact otherwise: Ctrl+Shift+Return doesn't save.
        // Returning true keeps the key from the editor, while a plain Return goes on to it and
        // breaks the line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            save();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DailyTopicNoteComposer::refreshSaveButton()
{
    // Whitespace alone counts as blank, so a text of two spaces and a line break leaves the button
    // off.
    m_save->setEnabled(!m_editor->toPlainText().trimmed().isEmpty());
}

void DailyTopicNoteComposer::save()
{
    const QString text = m_editor->toPlainText();
    // The blank check is repeated because Ctrl+Return gets here even while the button is disabled.
    // Trimming serves the test only; the callback receives the text exactly as typed.
    if (text.trimmed().isEmpty() || !m_saveAction)
        return;
    const std::expected<QUuid, QString> saved = m_saveAction(text);
    // An error with an empty message also keeps the sheet open, but leaves the status line as it
    // was.
    if (!saved) {
        // The message stays until the sheet closes; the text stays as typed.
        if (!saved.error().isEmpty()) {
            m_status->setText(saved.error());
            m_status->show();
        }
        return;
    }
    // The id is reported before accept(), so the handler runs while the sheet is still open.
    if (m_onSaved)
        m_onSaved(*saved);
    accept();
}

} // namespace pinwharf
