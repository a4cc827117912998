/*
 * Fills a settings section with three navigation rows and a closing row that shows the version.
 * The navigation rows are created by the view, which is told the detail page each one stands for.
 * The version row is a widget of its own that looks after its text colour.
 */
#include "ui/settings/SettingsAboutSection.h"

#include "platform/AppVersion.h"
#include "ui/design/DesignSystem.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace pinwharf {

// The version text is read once, at construction. It stays plain and selectable, so a user can
// copy it.
SettingsVersionRow::SettingsVersionRow(QWidget* parent) : QWidget(parent), m_value(new QLabel(versionText(), this))
{
    setObjectName(QStringLiteral("settingsVersionRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new SettingsRowLabel(QStringLiteral("info.circle"), QStringLiteral("版本"), std::nullopt, this));
    row->addStretch(1);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_value, 0, Qt::AlignVCenter);
    applyColors();
}

// Changes a single role in a copy of the label's palette, leaving its other colours as they were.
void SettingsVersionRow::applyColors()
{
    QPalette palette = m_value->palette();
    palette.setColor(QPalette::WindowText, schemeColors(colorSchemeOf(window())).secondary);
    m_value->setPalette(palette);
}

void SettingsVersionRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The value is not looked up again on a language change; a palette change is the one event
    // handled here.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void addSettingsAboutRows(SettingsView& view, SettingsFormSection& section)
{
    view.addNavigationRow(section, SettingsDetail::feedback, QStringLiteral("bubble.left"), QStringLiteral("反馈与建议"));
    view.addNavigationRow(section, SettingsDetail::privacy, QStringLiteral("hand.raised"), QStringLiteral("隐私协议"));
    view.addNavigationRow(section, SettingsDetail::releaseNotes, QStringLiteral("clock.arrow.circlepath"),
                          QStringLiteral("更新记录"));
    section.addRow(new SettingsVersionRow);
}

} // namespace pinwharf
