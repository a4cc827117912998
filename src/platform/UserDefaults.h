#pragma once

#include "platform/Date.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace pinwharf {

/// Typed settings kept in one JSON file (written atomically, read-modify-write under the file lock so several
/// processes can share it). Values: bool, qint64, double, QString, QByteArray, Date, QVariantList, QVariantMap.
/// Typed getters answer only when the stored value has that type (so "a stored value that is not a Boolean"
/// stays detectable). `valueChanged` is emitted per key, also for changes made by another process.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    /// $XDG_CONFIG_HOME/pinwharf/defaults.json
    [[nodiscard]] static UserDefaults& standard();

    [[nodiscard]] QString filePath() const;
    [[nodiscard]] bool contains(const QString& key) const;
    /// Invalid when absent.
    [[nodiscard]] QVariant value(const QString& key) const;
    [[nodiscard]] std::optional<bool> boolValue(const QString& key) const;
    [[nodiscard]] std::optional<qint64> integerValue(const QString& key) const;
    /// A stored integer also reads as a double.
    [[nodiscard]] std::optional<double> doubleValue(const QString& key) const;
    [[nodiscard]] std::optional<QString> stringValue(const QString& key) const;
    [[nodiscard]] std::optional<QByteArray> dataValue(const QString& key) const;
    [[nodiscard]] std::optional<Date> dateValue(const QString& key) const;
    [[nodiscard]] std::optional<QVariantList> arrayValue(const QString& key) const;
    [[nodiscard]] std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pinwharf

Q_DECLARE_METATYPE(pinwharf::Date)
