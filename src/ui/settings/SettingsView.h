#pragma once

#include "notes/NoteTransferProgress.h"
#include "platform/LocalizedText.h"
#include "ui/settings/SettingsDetail.h"
#include "ui/settings/SettingsPages.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcorotask.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

class AISettingsStore;
class AppModel;
class Clock;
class HomeWeatherService;
class QuickCaptureShortcutController;
class NoteStore;
class ProfileAvatarStore;
class SettingsDetailSheet;
class SettingsForm;
class SettingsFormSection;
class SettingsLanguageRow;
class SettingsNavigationRow;
class StatusToastCenter;
class UserDefaults;

/// A written backup archive, ready to be handed to the save dialog.
struct ZipExportFile {
    QString fileURL;
};

/// The settings: the root list of five sections, and the detail sheet of the page that `presentedDetail`
/// names. One widget with no window of its own: the settings window, the main window's settings tab and the
/// reminder composer's sheet each hold one, each with its own view state; the settings themselves live in
/// the defaults, so a change in one shows in every other at once.
///
/// Pages and rows of other features plug in through SettingsPages.h.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    using Detail = SettingsDetail;

    struct Environment {
        /// Default `UserDefaults::standard()`.
        UserDefaults* defaults = nullptr;
        /// Optional: the pages that work through the app model need it.
        AppModel* appModel = nullptr;
        /// Default `StatusToastCenter::shared()`.
        StatusToastCenter* toasts = nullptr;
        /// Optional.
        ProfileAvatarStore* profile = nullptr;
        /// Default: the app model's store; none without an app model.
        std::shared_ptr<AISettingsStore> aiSettings;
        /// Default: the app model's `scheduleMissingTagBackfill`; nothing without one.
        std::function<void()> scheduleMissingTagBackfill;
        /// Default: the app model's note store; none without an app model.
        NoteStore* noteStore = nullptr;
        /// Turns the note sync on or off after the switch stored the key. Default: the note store's
        /// `setCloudSyncEnabled`.
        std::function<void(bool)> setNoteCloudSyncEnabled;
        /// Runs after the reminder sync switch stored the key. Default: through the app model (off empties the
        /// reminder lists, on fetches them again); without one, only the key is stored.
        std::function<QCoro::Task<void>(bool)> setReminderSyncEnabled;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// The quick-capture page's shortcut controller. Default: the shared one, made when the page opens.
        QuickCaptureShortcutController* quickCaptureController = nullptr;
        /// The home page's weather. Default `HomeWeatherService::shared()`, asked when the page opens.
        HomeWeatherService* weather = nullptr;
        /// Lets the user pick the avatar's image file; answers the chosen paths (none when cancelled) or the
        /// chooser's error. Default: a file dialog for the image types the app can read.
        std::function<void(QWidget* parent, std::function<void(std::expected<QStringList, QString>)>)>
            chooseAvatarFile;
    };

    /// What the pages keep while the view lives; every field starts empty or false.
    struct ViewState {
        bool showsOfficialAIConsent = false;
        QString baseURL;
        QString model;
        /// The optional embedding model of the custom service.
        QString embeddingModel;
        QString apiKey;
        /// The AI page's status line, looked up where it is shown.
        std::optional<LocalizedText> statusMessage;
        bool isTesting = false;
        bool isRemovingAPIKey = false;
        std::optional<ZipExportFile> exportFile;
        bool isExportingNotes = false;
        bool isPreparingNotesExport = false;
        std::optional<NoteTransferProgress> notesExportProgress;
        bool isImportingNotes = false;
        bool isProcessingNotesImport = false;
        std::optional<NoteTransferProgress> notesImportProgress;
        std::optional<QString> dataTransferMessage;
        bool isImportingAvatar = false;
    };

    explicit SettingsView(QWidget* parent = nullptr);
    explicit SettingsView(Environment environment, QWidget* parent = nullptr);
    ~SettingsView() override;

    [[nodiscard]] const Environment& environment() const { return m_env; }
    [[nodiscard]] UserDefaults& defaults() const { return *m_env.defaults; }
    [[nodiscard]] ViewState& viewState() { return m_state; }
    [[nodiscard]] const ViewState& viewState() const { return m_state; }

    /// The page shown in the sheet; none shows the root list alone. Setting a case opens its sheet (closing
    /// another one); setting none closes it.
    [[nodiscard]] std::optional<Detail> presentedDetail() const { return m_presentedDetail; }
    void setPresentedDetail(std::optional<Detail> detail);
    /// The open sheet, or null.
    [[nodiscard]] SettingsDetailSheet* sheet() const;

    /// "设置", looked up.
    [[nodiscard]] static QString pageTitle();
    [[nodiscard]] SettingsForm* form() const { return m_form; }
    [[nodiscard]] SettingsLanguageRow* languageRow() const { return m_languageRow; }

    /// A row of the root list that opens `detail`: the plain row label and the chevron.
    SettingsNavigationRow* addNavigationRow(SettingsFormSection& section, Detail detail, const QString& symbolName,
                                            const QString& titleKey);
    /// Opens `detail` when `row` is clicked.
    void connectNavigationRow(SettingsNavigationRow* row, Detail detail);

Q_SIGNALS:
    void presentedDetailChanged();
    /// The root page was shown (after the registered hooks ran).
    void rootPageShown();
    /// A page changed the view state outside a widget's own signal (a finished save, for one).
    void viewStateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillServiceDefaults();
    void buildRootPage();
    void fillSlot(SettingsRootSlot slot, SettingsFormSection& section);
    void handleLanguageChange();

    Environment m_env;
    ViewState m_state;
    std::optional<Detail> m_presentedDetail;
    QPointer<SettingsDetailSheet> m_sheet;
    SettingsForm* m_form = nullptr;
    SettingsLanguageRow* m_languageRow = nullptr;
};

} // namespace pinwharf
