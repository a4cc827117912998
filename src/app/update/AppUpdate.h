#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace pinwharf {

/// An available update of the application.
struct AppUpdate {
    QString version;
    std::optional<QString> build;
    /// Release notes.
    std::optional<QString> notes;
    /// The download page; opened only when it is https (see `openExternalUrl`).
    QUrl destination;
    bool important = false;

    friend bool operator==(const AppUpdate&, const AppUpdate&) = default;
};

} // namespace pinwharf
