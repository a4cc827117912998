#pragma once

#include "platform/Date.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

namespace pinwharf {

/// Typed settings kept in one JSON file (written atomically, read-modify-write under the file lock so several
/// processes can share it). Values: bool, qint64, double, QString, QByteArray, Date, QVariantList, QVariantMap.
/// Typed getters answer only when the stored value has that type (so "a stored value that is not a Boolean"
/// stays detectable). `valueChanged` is emitted per key, also for changes made by another process.
///
/// Every read checks the file's identity (stat) and re-reads it under the shared lock when it changed, so a
/// value written by another process is seen at the next read even before the watcher reports it. Every change
/// re-reads the whole file under the exclusive lock, applies itself and writes the file back atomically, so two
/// processes changing different keys lose neither.
///
/// File form: one JSON object; each value is a one-key object naming its type, so types survive the round
/// trip: {"Pinwharf.appLanguage": {"string": "en"}, "count": {"int": 3}, "ratio": {"double": 0.5},
/// "on": {"bool": true}, "blob": {"data": "AAE="}, "at": {"date": 7.5e8}, "list": {"array": [{"int": 1}]},
/// "map": {"dictionary": {"k": {"bool": false}}}}. A value of unknown form reads as absent.
///
/// Thread-safe. `valueChanged` is emitted on the object's thread (queued when the change was seen elsewhere).
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    /// $XDG_CONFIG_HOME/pinwharf/defaults.json
    [[nodiscard]] static UserDefaults& standard();
    [[nodiscard]] static QString standardFilePath();
    /// One process-wide instance per file, living on the application thread. `standard()` is
    /// `forFile(standardFilePath())`; the path is worked out on each call, so tests that move
    /// XDG_CONFIG_HOME get a fresh store.
    [[nodiscard]] static UserDefaults& forFile(const QString& filePath);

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
    /// Every key with its value.
    [[nodiscard]] QVariantMap dictionaryRepresentation() const;

    /// An invalid QVariant removes the key. A value of another type (or a non-finite double or date) is
    /// refused and logged; nothing changes.
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);

    /// Re-reads the file now when another process changed it (the watcher calls this too).
    void synchronize();

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pinwharf

Q_DECLARE_METATYPE(pinwharf::Date)
