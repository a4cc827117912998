/*
 * Builds a small fixed-size dialog that asks for a name and hands it to a callback. The button and
 * Return in the field both lead to create(), which checks canCreate(), calls onCreate and closes
 * the dialog if the answer is true. The owner must set onCreate before that, since without it
 * create() does nothing. The note count is fixed at construction, so only typing changes whether
 * creating is possible.
 */
#include "ui/notes/CreateNoteCollectionSheet.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace pinwharf {

CreateNoteCollectionSheet::CreateNoteCollectionSheet(int noteCount, QWidget* parent)
    : QDialog(parent), m_noteCount(noteCount)
{
    setObjectName(QStringLiteral("createCollectionSheet"));
    setWindowTitle(L(QStringLiteral("创建合集")));
    // Blocks input to the parent window and its ancestors, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedSize(380, 200);

    auto* layout = new QVBoxLayout(this);
    m_title = new QLineEdit(this);
    m_title->setPlaceholderText(L(QStringLiteral("合集名称")));
    m_title->setAccessibleName(L(QStringLiteral("合集名称")));
    layout->addWidget(m_title);
    auto* count = new QLabel(fillPlaceholders(L(QStringLiteral("已选 %lld 项")), {QString::number(noteCount)}), this);
    count->setTextFormat(Qt::PlainText);
    layout->addWidget(count);
    m_failure = new QLabel(L(QStringLiteral("暂时无法创建合集，请稍后重试。")), this);
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setForegroundRole(QPalette::PlaceholderText);
    // The layout gives a hidden label no room; once shown, it takes its space from the stretch
    // below.
    m_failure->hide();
    layout->addWidget(m_failure);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(L(QStringLiteral("取消")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_create = new QPushButton(L(QStringLiteral("创建")), this);
    // Not the dialog's default button: Return in the field creates through the field alone, once.
    m_create->setAutoDefault(false);
    connect(m_create, &QPushButton::clicked, this, &CreateNoteCollectionSheet::create);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);
    connect(m_title, &QLineEdit::returnPressed, this, &CreateNoteCollectionSheet::create);
    connect(m_title, &QLineEdit::textChanged, this, [this] { m_create->setEnabled(canCreate()); });
    // textChanged has not fired for the field's empty start, so the first state is set by hand.
    m_create->setEnabled(canCreate());
}

bool CreateNoteCollectionSheet::canCreate() const
{
    // Trimming serves this test only: a name of two spaces counts as blank.
    return m_noteCount >= 1 && !m_title->text().trimmed().isEmpty();
}

void CreateNoteCollectionSheet::create()
{
    // Return in the field comes here even while the button is disabled, so the condition is
    // checked again.
    if (!canCreate() || !onCreate)
        return;
    // The title goes out as typed, with any spaces around it.
    if (onCreate(m_title->text())) {
        accept();
        return;
    }
    // Neither is reset later: after one failure saveFailed() stays true and the message is not
    // hidden again.
    m_saveFailed = true;
    m_failure->show();
}

} // namespace pinwharf
