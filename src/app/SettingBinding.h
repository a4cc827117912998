#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace pinwharf {

class UserDefaults;

/// Ties one control to one setting: reads apply the key table's default while the key is absent, writes go
/// straight to the defaults, and `changed` follows every change of the key — by this view, another view, a
/// service or another process (through the defaults' file watcher) — so open windows need no reload.
class SettingBinding : public QObject {
    Q_OBJECT
public:
    SettingBinding(UserDefaults& defaults, QString key, QObject* parent = nullptr);

    [[nodiscard]] const QString& key() const { return m_key; }
    [[nodiscard]] bool boolValue() const;
    [[nodiscard]] QString textValue() const;
    void setBool(bool value);
    void setText(const QString& value);

Q_SIGNALS:
    void changed();

private:
    UserDefaults& m_defaults;
    QString m_key;
};

} // namespace pinwharf
