#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <optional>

class QWidget;

namespace pinwharf {

/// The file dialogs of the import and export page; tests put a fake in.
class SettingsFileChooser {
public:
    /// A file dialog picks files or one folder, never both: the page asks which.
    enum class ImportKind { files, folder };

    virtual ~SettingsFileChooser() = default;
    /// The chosen paths (empty when cancelled), or the dialog's error text.
    [[nodiscard]] virtual std::expected<QStringList, QString> chooseImportSources(QWidget* parent, ImportKind kind) = 0;
    /// Where to save the archive, or none when cancelled.
    [[nodiscard]] virtual std::optional<QString> chooseExportDestination(QWidget* parent, const QString& title,
                                                                       const QString& proposedName) = 0;

    /// Modal Qt file dialogs.
    [[nodiscard]] static SettingsFileChooser& system();
};

/// The name filters of the import dialog: ZIP, text, RTF, HTML, JSON, Markdown, and all files.
[[nodiscard]] QStringList importNameFilters();

} // namespace pinwharf
