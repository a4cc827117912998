/*
 * Asks the user for import sources and an export destination through Qt's file dialogs. Both calls
 * block until the dialog closes and turn a cancel into an empty list or no value, never into an
 * error. The import filters are built on each call, so their translated label follows the current
 * language.
 */
#include "ui/settings/SettingsFileChooser.h"

#include "platform/AppLanguage.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>

namespace pinwharf {

QStringList importNameFilters()
{
    // A new extension belongs both in this combined pattern and in a filter of its own below. The
    // combined one comes first, which makes it the dialog's initial choice.
    const QString all = QStringLiteral("*.zip *.txt *.text *.rtf *.html *.htm *.json *.md *.markdown");
    return {
        L(QStringLiteral("支持的文件")) + QStringLiteral(" (") + all + QLatin1Char(')'),
        QStringLiteral("ZIP (*.zip)"),
        QStringLiteral("Text (*.txt *.text)"),
        QStringLiteral("RTF (*.rtf)"),
        QStringLiteral("HTML (*.html *.htm)"),
        QStringLiteral("JSON (*.json)"),
        QStringLiteral("Markdown (*.md *.markdown)"),
    };
}

namespace {

class DialogFileChooser final : public SettingsFileChooser {
public:
    std::expected<QStringList, QString> chooseImportSources(QWidget* parent, ImportKind kind) override
    {
        const QString home = QDir::homePath();
        // A folder is returned as a list of one path, so the caller handles both kinds alike.
        if (kind == ImportKind::folder) {
            const QString folder = QFileDialog::getExistingDirectory(parent, L(QStringLiteral("选择文件夹…")), home);
            return folder.isEmpty() ? QStringList() : QStringList{folder};
        }
        // Qt expects several filters in one string, separated by ";;".
        return QFileDialog::getOpenFileNames(parent, L(QStringLiteral("选择文件…")), home,
                                             importNameFilters().join(QStringLiteral(";;")));
    }

    std::optional<QString> chooseExportDestination(QWidget* parent, const QString& title,
                                                   const QString& proposedName) override
    {
        // The location can be empty on some systems; the home folder then serves as the start.
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty())
            folder = QDir::homePath();
        const QString path = QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(proposedName),
                                                          QStringLiteral("ZIP (*.zip)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }
};

} // namespace

// One chooser for the whole process, made on the first call. It holds no state, so sharing it
// between views is no problem.
SettingsFileChooser& SettingsFileChooser::system()
{
    static DialogFileChooser chooser;
    return chooser;
}

} // namespace pinwharf
