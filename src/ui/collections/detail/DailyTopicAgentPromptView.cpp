/*
 * Shows a prompt as unselectable plain text between a heading and a copy button, and asks its
 * owner to close it. The prompt string is the single source: the text field displays it and
 * copying writes it to the pasteboard, so the display formatting never reaches the clipboard. A
 * flag remembers whether the current prompt was copied, and the button's text and icon are derived
 * from it. Closing is only a signal here; whoever created the pane hides and deletes it.
 */
#include "ui/collections/detail/DailyTopicAgentPromptView.h"

#include "capture/Pasteboard.h"
#include "platform/AppLanguage.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlockFormat>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

namespace pinwharf {

namespace {

// A one-line separator. A plain QFrame line is drawn in the palette's WindowText colour, so that
// role is overridden to tint it.
QFrame* promptRule(QWidget* parent)
{
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::WindowText, schemeColors(parent).quaternary);
    rule->setPalette(palette);
    return rule;
}

} // namespace

// A null pasteboard falls back to the general one. The pointer is kept without ownership, so a
// pasteboard passed in has to outlive the pane.
DailyTopicAgentPromptView::DailyTopicAgentPromptView(QString prompt, Pasteboard* pasteboard, QWidget* parent)
    : QWidget(parent)
    , m_prompt(std::move(prompt))
    , m_pasteboard(pasteboard ? pasteboard : &Pasteboard::general())
{
    setObjectName(QStringLiteral("collectionAgentPrompt"));
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    // The pane itself can take focus, by setFocus() or a click, which is how Escape reaches
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    const SchemeColors& colors = schemeColors(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(20, 24, 12, 12);
    auto* title = new QLabel(L(QStringLiteral("Agent 提示词")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::headline, QFont::DemiBold));
    title->setAccessibleName(title->text());
    markAsHeading(title);
    heading->addWidget(title, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("collectionAgentPromptClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(symbolIcon(QStringLiteral("xmark"), colors.secondary));
    m_close->setAccessibleName(L(QStringLiteral("关闭")));
    m_close->setToolTip(plainTextToolTip(L(QStringLiteral("关闭"))));
    connect(m_close, &QToolButton::clicked, this, &DailyTopicAgentPromptView::closeRequested);
    heading->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    column->addWidget(promptRule(this));

    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("collectionAgentPromptText"));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setReadOnly(true);
    // Without text interaction the prompt can't be selected, so the button is the way to copy it.
    // NoFocus on the next line also keeps the field from taking the keyboard away from the pane.
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the vertical bar permanently shown, the wrapping width doesn't shift when a new prompt
    // is longer or shorter than the view.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setFont(designFont(TextStyle::body));
    m_text->document()->setDocumentMargin(20);
    column->addWidget(m_text, 1);
    column->addWidget(promptRule(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    m_copy = new QPushButton(this);
    m_copy->setObjectName(QStringLiteral("collectionAgentPromptCopy"));
    m_copy->setMinimumHeight(32);
    m_copy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette prominent = m_copy->palette();
    prominent.setColor(QPalette::Button, AppColor::appAccent());
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_copy->setPalette(prominent);
    m_copy->setFont(designFont(TextStyle::body, QFont::DemiBold));
    connect(m_copy, &QPushButton::clicked, this, &DailyTopicAgentPromptView::copyPrompt);
    footer->addWidget(m_copy);
    column->addLayout(footer);

    // Both calls use widgets made above, m_text and m_copy, so they have to come last.
    showPromptText();
    refreshCopyButton();
}

void DailyTopicAgentPromptView::setPrompt(const QString& prompt)
{
    // The page passes the prompt in on each of its renders. Returning early for an equal text
    // keeps "已复制" and the scroll position when something unrelated changed.
    if (prompt == m_prompt)
        return;
    m_prompt = prompt;
    showPromptText();
    // The flag is reset before the refresh, because refreshCopyButton reads it to choose the text
    // and icon.
    m_didCopy = false;
    refreshCopyButton();
}

void DailyTopicAgentPromptView::showPromptText()
{
    // Plain text only, with 3 points more between lines than the font gives.
    m_text->setPlainText(m_prompt);
    // setPlainText builds the text blocks anew, so the spacing is merged into the whole document
    // after each change of text, not once in the constructor.
    QTextCursor cursor(m_text->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

void DailyTopicAgentPromptView::copyPrompt()
{
    // Copying the same prompt again is harmless: the pasteboard is cleared and rewritten and the
    // button stays at "已复制".
    m_pasteboard->clearContents();
    m_pasteboard->writeString(m_prompt);
    m_didCopy = true;
    refreshCopyButton();
}

void DailyTopicAgentPromptView::refreshCopyButton()
{
    m_copy->setText(L(m_didCopy ? QStringLiteral("已复制") : QStringLiteral("复制")));
    m_copy->setIcon(symbolIcon(m_didCopy ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), Qt::white));
}

void DailyTopicAgentPromptView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        // Accepting the event stops Escape from travelling on to the parent widgets. The pane
        // still exists at this point, since the page answers the signal with deleteLater rather
        // than a direct delete.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DailyTopicAgentPromptView::paintEvent(QPaintEvent*)
{
    // Colours are looked up at each paint, so background and edge follow the palette without extra
    // work. The line at x = 0 separates the pane from the content to its left.
    QPainter p(this);
    const SchemeColors& colors = schemeColors(this);
    p.fillRect(rect(), colors.windowBackground);
    p.setPen(colors.quaternary);
    p.drawLine(0, 0, 0, height());
}

} // namespace pinwharf
