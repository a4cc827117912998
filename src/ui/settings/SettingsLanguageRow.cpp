/*
 * Offers the app language as a combo box tied to a stored setting. Each item carries a raw value
 * as its data: a choice writes that value through the binding, and a change of the setting selects
 * the matching item. A language change only has to rename the first item, as the other names are
 * fixed.
 */
#include "ui/settings/SettingsLanguageRow.h"

#include "app/SettingBinding.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "ui/design/Accessibility.h"
#include "ui/settings/SettingsRowLabel.h"

#include <QtCore/QEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>

namespace pinwharf {

namespace {
// Every name but the first is shown in its own script whatever the language.
QString languageOptionName(AppLanguage language)
{
    switch (language.value()) {
    case AppLanguage::system: return L(QStringLiteral("跟随系统"));
    case AppLanguage::simplifiedChinese: return QStringLiteral("简体中文");
    case AppLanguage::traditionalChinese: return QStringLiteral("繁體中文");
    case AppLanguage::english: return QStringLiteral("English");
    case AppLanguage::japanese: return QStringLiteral("日本語");
    case AppLanguage::korean: return QStringLiteral("한국어");
    }
    return {};
}
} // namespace

SettingsLanguageRow::SettingsLanguageRow(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_binding(new SettingBinding(defaults, QString::fromLatin1(SettingKeys::appLanguage), this))
    , m_label(new SettingsRowLabel(QStringLiteral("globe"), QStringLiteral("应用语言"), std::nullopt, this))
    , m_picker(new QComboBox(this))
{
    setObjectName(QStringLiteral("settingsLanguageRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(m_label);
    row->addStretch(1);
    row->addWidget(m_picker, 0, Qt::AlignVCenter);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // changeEvent renames item 0, so allCases must keep the system choice first.
    for (AppLanguage language : AppLanguage::allCases())
        m_picker->addItem(languageOptionName(language), language.rawValue());
    hideFromAccessibility(m_label);
    const auto name = [this] { m_picker->setAccessibleName(m_label->title()); };
    connect(m_label, &SettingsRowLabel::textChanged, this, name);
    // Sets the first name by hand, as the label was filled before the connection existed.
    name();

    // activated comes only from a user's choice, unlike currentIndexChanged, so showStoredValue
    // can move the index without causing a write.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QString raw = m_picker->itemData(index).toString();
        if (m_binding->textValue() != raw)
            m_binding->setText(raw);
    });
    connect(m_binding, &SettingBinding::changed, this, &SettingsLanguageRow::showStoredValue);
    // A combo box selects its first item by itself once filled. Without this call, a stored value
    // of no option would look like the system choice.
    showStoredValue();
}

void SettingsLanguageRow::showStoredValue()
{
    // findData gives -1 for a value of no option: nothing selected.
    m_picker->setCurrentIndex(m_picker->findData(m_binding->textValue()));
}

void SettingsLanguageRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_picker->setItemText(0, languageOptionName(AppLanguage::system));
}

} // namespace pinwharf
