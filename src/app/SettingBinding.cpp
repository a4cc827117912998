/*
 * Ties a control to one key of the defaults: reads pass through the setting table's fallbacks, and
 * writes go to the store, whose change signal, filtered by key, comes back as `changed`.
 */
#include "app/SettingBinding.h"

#include "app/SettingKey.h"
#include "platform/UserDefaults.h"

namespace pinwharf {

SettingBinding::SettingBinding(UserDefaults& defaults, QString key, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_key(std::move(key))
{
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& changedKey) {
        if (changedKey == m_key)
            Q_EMIT changed();
    });
}

bool SettingBinding::boolValue() const { return readBoolSetting(m_defaults, m_key); }
QString SettingBinding::textValue() const { return readTextSetting(m_defaults, m_key); }
// Emits nothing itself; `changed` depends on the store reporting the write.
void SettingBinding::setBool(bool value) { m_defaults.setValue(m_key, value); }
void SettingBinding::setText(const QString& value) { m_defaults.setValue(m_key, value); }

} // namespace pinwharf
