/*
 * Builds the settings window as three stacked layers: a background, a content widget from a
 * builder held in one process-wide slot, and a toast overlay. The builder is looked up once, in
 * the constructor, so registering one later does not change a window that already exists.
 */
#include "ui/root/SettingsWindow.h"

#include "app/AppModel.h"
#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "ui/design/PageBackground.h"
#include "ui/design/StatusToastOverlay.h"
#include "ui/root/AppTab.h"
#include "ui/root/RootPages.h"

namespace pinwharf {

namespace {

std::function<QWidget*(const SettingsWindowContext&)>& contentBuilder()
{
    // A function-local static is constructed on first use, so registration works even during
    // static initialisation.
    static std::function<QWidget*(const SettingsWindowContext&)> builder;
    return builder;
}

} // namespace

void registerSettingsWindowContent(std::function<QWidget*(const SettingsWindowContext&)> builder)
{
    contentBuilder() = std::move(builder);
}

QWidget* makeSettingsWindowContent(const SettingsWindowContext& context)
{
    const auto& build = contentBuilder();
    // Calling an empty std::function would throw, so a missing builder becomes null and the
    // constructor falls back to a placeholder.
    return build ? build(context) : nullptr;
}

SettingsWindow::SettingsWindow(SettingsWindowContext context, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_background(new PageBackground(this))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(title(AppTab::settings));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pinwharf.svg")));
    setMinimumSize(kMinimumSize);
    m_content = makeSettingsWindowContent(context);
    if (m_content)
        m_content->setParent(this);
    else
        m_content = new PlaceholderPage(title(AppTab::settings), this);
    // Toasts raised while this window is in front show here, not in the main window behind it.
    m_toasts = new StatusToastOverlay(context.appModel ? context.appModel->toasts() : StatusToastCenter::shared(), 18,
                                      this);
    resize(kIdealSize);
}

void SettingsWindow::resizeEvent(QResizeEvent* event)
{
    // No layout manages these two, so both are stretched over the whole window here.
    m_background->setGeometry(rect());
    m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace pinwharf
