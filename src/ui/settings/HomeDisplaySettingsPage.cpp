/*
 * Builds the home display page, where each switch is bound to a stored setting. The weather switch
 * also drives the weather service, and two hint rows below it depend on the setting and the
 * service's state together. A change of either runs refresh(), which shows at most one of the
 * hints. The module switches need nothing beyond their binding.
 */
#include "ui/settings/HomeDisplaySettingsPage.h"

#include "app/HomeWeatherService.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsSecondaryText.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

// The environment's weather service is used if there is one, else the shared instance. It is held
// in a QPointer, so each use checks that it still exists.
HomeDisplaySettingsPage::HomeDisplaySettingsPage(SettingsView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_weatherService(view.environment().weather ? view.environment().weather : &HomeWeatherService::shared())
{
    setObjectName(QStringLiteral("homeDisplaySettingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);
    UserDefaults& defaults = view.defaults();

    SettingsFormSection* weather = form->addSection();
    m_weather = new SettingsSwitchRow(new SettingsRowLabel(QStringLiteral("sun.max"), QStringLiteral("天气")));
    m_weather->setObjectName(QStringLiteral("homeWeatherRow"));
    const QString weatherKey = QString::fromLatin1(SettingKeys::homeWeatherEnabled);
    bindSwitchToSetting(*m_weather->toggle(), defaults, weatherKey);
    // The binding stored the value on `toggled`; the service follows without being waited for.
    connect(m_weather->toggle(), &QAbstractButton::clicked, this, [this](bool on) {
        if (m_weatherService)
            m_weatherService->setEnabled(on);
    });
    weather->addRow(m_weather);

    // The button sits in a wrapper so that refresh() can hide the whole row, stretch included.
    m_locationRow = new QWidget;
    auto* locationLayout = new QHBoxLayout(m_locationRow);
    locationLayout->setContentsMargins(0, 0, 0, 0);
    m_locationButton = new QPushButton;
    m_locationButton->setObjectName(QStringLiteral("locationSettingsButton"));
    locationLayout->addWidget(m_locationButton);
    locationLayout->addStretch(1);
    connect(m_locationButton, &QPushButton::clicked, this, [this] {
        if (m_weatherService)
            m_weatherService->openLocationSettings();
    });
    weather->addRow(m_locationRow);
    m_error = new SettingsSecondaryText(TextStyle::footnote);
    m_error->setObjectName(QStringLiteral("homeWeatherError"));
    m_error->setWordWrap(true);
    weather->addRow(m_error);

    // The order here is the order of the rows and of m_modules. Each key names both the stored
    // setting and, after "homeModuleRow.", the row object, so changing one affects both.
    struct Module {
        const char* key;
        const char16_t* title;
        const char* symbol;
    };
    static constexpr Module kModules[] = {
        {SettingKeys::homeReminders, u"今日提醒", "checklist"},
        {SettingKeys::homeRandomReview, u"随机回顾", "shuffle"},
        {SettingKeys::homeYesterdayEcho, u"昨日回声", "text.bubble"},
        {SettingKeys::homeFollowUp, u"再想一步", "sparkles"},
        {SettingKeys::homeCollections, u"合集", "folder"},
    };
    SettingsFormSection* modules = form->addSection();
    for (const Module& module : kModules) {
        auto* row = new SettingsSwitchRow(
            new SettingsRowLabel(QString::fromLatin1(module.symbol), QString::fromUtf16(module.title)));
        row->setObjectName(QStringLiteral("homeModuleRow.") + QString::fromLatin1(module.key));
        bindSwitchToSetting(*row->toggle(), defaults, QString::fromLatin1(module.key));
        modules->addRow(row);
        m_modules.append(row);
    }

    // The signal reports any key; the others are skipped because refresh() reads only the weather
    // setting.
    connect(&defaults, &UserDefaults::valueChanged, this, [this, weatherKey](const QString& key) {
        if (key == weatherKey)
            refresh();
    });
    if (m_weatherService)
        connect(m_weatherService, &HomeWeatherService::changed, this, &HomeDisplaySettingsPage::refresh);
    m_locationButton->setText(L(QStringLiteral("打开系统设置")));
    refresh();
}

// With weather on, refused location access shows the settings button and suppresses the error;
// otherwise an error, if present, is shown. With weather off, both stay hidden. Without a service
// there is neither refusal nor error, so nothing shows either.
void HomeDisplaySettingsPage::refresh()
{
    const bool on = readBoolSetting(m_view.defaults(), QString::fromLatin1(SettingKeys::homeWeatherEnabled));
    const bool denied = m_weatherService && m_weatherService->isLocationAccessDenied();
    const std::optional<QString> error = m_weatherService ? m_weatherService->errorMessage() : std::nullopt;
    m_locationRow->setVisible(on && denied);
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(on && !denied && error.has_value());
}

void HomeDisplaySettingsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The button is a plain QPushButton whose text was looked up once, so it is looked up again
    // here; refresh() also fetches the error message anew.
    if (event->type() == QEvent::LanguageChange) {
        m_locationButton->setText(L(QStringLiteral("打开系统设置")));
        refresh();
    }
}

} // namespace pinwharf
