#pragma once

#include "notes/NoteArchiveImporter.h"
#include "notes/NoteTransferProgress.h"
#include "platform/Date.h"
#include "ui/settings/SettingsFileChooser.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimeZone>

#include <qcorotask.h>

#include <expected>
#include <functional>

class QIODevice;

namespace pinwharf {

class Clock;
class NoteStore;
class SettingsView;

/// Copies `source` to `destination` for the export: through a temporary file beside the destination that is
/// renamed over it, so a failed copy leaves an existing file as it was. Same file (canonical paths) → nothing
/// copied. The error is the system's text. `write` is the seam tests break the copy with.
using ExportChunkWriter = std::function<bool(QIODevice& to, const QByteArray& chunk)>;
[[nodiscard]] std::expected<void, QString> copyExportedArchive(const QString& source, const QString& destination,
                                                               const ExportChunkWriter& write = {});

/// The proposed name of the archive, without ".zip": `base` split at "/", "\", ":" and control characters
/// (line breaks included), empty pieces dropped, joined with "_" and trimmed ("Kelvo-Export" when nothing is
/// left), then "-" and the day of `now` in `zone` as "yyyy-MM-dd".
[[nodiscard]] QString suggestedExportFileName(const QString& base, Date now, const QTimeZone& zone);
/// The result line of a finished import, formatted for the app language.
[[nodiscard]] QString notesImportMessage(const NoteImportSummary& summary);
/// The progress line of a running transfer, formatted for the app language.
[[nodiscard]] QString transferProgressText(const NoteTransferProgress& progress, bool isExport);
/// Whether the progress can be shown as a fraction (`processing` with a total above 0).
[[nodiscard]] bool isDeterminate(const NoteTransferProgress& progress);

/// The import and export of one settings view: runs the transfers and keeps their state in the view's state,
/// so a closed sheet loses nothing. A child of the view.
class SettingsDataTransfer : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default: the view's app model's. Without a store both transfers are off.
        NoteStore* noteStore = nullptr;
        /// Default: the view's app model's.
        Clock* clock = nullptr;
        /// Default `SettingsFileChooser::system()`.
        SettingsFileChooser* chooser = nullptr;
        /// Default: the system time zone.
        std::optional<QTimeZone> zone;
        /// Where the archive is built; empty: `noteExportFolderPath()`.
        QString exportFolder;
        ExportChunkWriter writeChunk;
    };

    /// The view's transfer, made with the defaults on first use.
    [[nodiscard]] static SettingsDataTransfer& of(SettingsView& view);
    /// Replaces the view's transfer (tests).
    static SettingsDataTransfer& install(SettingsView& view, Environment environment);

    [[nodiscard]] bool isAvailable() const { return m_env.noteStore != nullptr; }
    [[nodiscard]] bool isBusy() const;

    /// Opens the chooser and hands the result on.
    void chooseImportSources(SettingsFileChooser::ImportKind kind);
    void handleNotesImportSelection(const std::expected<QStringList, QString>& selection);
    void startNotesExport();
    [[nodiscard]] QString suggestedExportFileName() const;

Q_SIGNALS:
    /// A field of the transfer state changed.
    void stateChanged();
    /// An import or export ran to its end (message set or not).
    void transferFinished();

private:
    SettingsDataTransfer(SettingsView& view, Environment environment);

    static QCoro::Task<void> runImport(QPointer<SettingsDataTransfer> self, QStringList paths);
    static QCoro::Task<void> runExport(QPointer<SettingsDataTransfer> self);
    /// Shows the message `compose` makes, and makes it again in the new language after a language switch.
    void setMessage(std::function<QString()> compose);
    void finishExport();

    SettingsView& m_view;
    Environment m_env;
    std::function<QString()> m_composeMessage;
};

} // namespace pinwharf
