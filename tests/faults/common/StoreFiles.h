#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace pinwharf::test {

/// Where the stores beside the notes keep their files; the driver tells them, the checker reads them.
struct StoreFiles {
    QString stationIndex;
    QString stationFiles;
    QString timers;
    QString subtasks;
    QString defaults;
    QString memory;
    QString relationships;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static StoreFiles fromJson(const QJsonObject& object);
    [[nodiscard]] bool isEmpty() const { return timers.isEmpty(); }
};

/// The settings keys the driver changes; no other part of it writes them.
[[nodiscard]] const QStringList& faultDefaultsKeys();

/// What the stores' files hold, as "<store>:<key>" → value (the same form the driver's facts use):
///   station:<item id>       {"text": …} or {"file": name, "size": bytes}
///   timer:<session id>      "active" | "completed"
///   subtasks:<reminder>     ["title|0", "title|1", …]
///   defaults:<key>          the stored typed value, for `faultDefaultsKeys` only
///   memory:preferences      the text, when not empty
///   relation:<note id>      the sorted ids of the notes archived into it by merges
/// A file that is there and does not decode, or a station item whose payload file is missing, is a problem.
[[nodiscard]] QHash<QString, QJsonValue> observeStoreFiles(const StoreFiles& files, QStringList& problems);

} // namespace pinwharf::test
