/*
 * Declares the settings widget through which a user manages agent access: static helpers clean and
 * check a typed name, public action methods carry out the work, and private methods build, refresh
 * and retranslate the contents. The accessors expose single controls, so other code can reach them
 * without searching the widget tree. The service, pasteboard and clock come in through the
 * constructor and are kept as references, while the token and the copied key are state of the page
 * itself.
 */
#pragma once

#include "agent/AgentAccessService.h"
#include "platform/Clock.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

// Pointers and references are all this header needs of these widgets, so declarations are enough.
// A source file that calls into a control it got from an accessor has to include the full type.
// The two headers included above supply types that are used by value here.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pinwharf {

class Pasteboard;
class SettingsForm;
class SettingsFormSection;
class SettingsRowLabel;
class SettingsSecondaryText;

/// The page on which the user connects outside agents: which library, a new grant with its one-time token (never
/// shown, only copied), the grants with their expiry, a manual sync and switching access off. Everything about
/// the server comes from the service's published state.
class AgentAccessSettingsPage : public QWidget {
    Q_OBJECT
public:
    // Counted in Unicode scalars, not in QString::size(), which counts UTF-16 units. 64 emoji of
    // one scalar each outside the basic plane fit the limit, although size() gives 128 for them.
    static constexpr int kMaximumNameScalars = 64;
    // In seconds, so two minutes.
    static constexpr double kClipboardLifetimeSeconds = 120.0;

    AgentAccessSettingsPage(AgentAccessService& access, bool isSheet, Pasteboard& pasteboard, Clock& clock,
                            QWidget* parent = nullptr);
    ~AgentAccessSettingsPage() override;

    /// The name a grant gets: trimmed, "Agent" when nothing is left.
    [[nodiscard]] static QString connectionName(const QString& typed);
    /// Whether the trimmed name has at most 64 Unicode scalars.
    [[nodiscard]] static bool isNameWithinLimit(const QString& typed);

    // Gives a reference into the page, so a caller that needs the value beyond the next change has
    // to copy it.
    [[nodiscard]] const std::optional<QString>& newToken() const { return m_newToken; }
    [[nodiscard]] QComboBox* libraryPicker() const { return m_libraryPicker; }
    [[nodiscard]] QComboBox* permissionPicker() const { return m_permissionPicker; }
    [[nodiscard]] QLineEdit* nameField() const { return m_name; }
    [[nodiscard]] QPushButton* issueButton() const { return m_issue; }
    [[nodiscard]] QPushButton* copyAddressButton() const { return m_copyAddress; }
    [[nodiscard]] QPushButton* copyTokenButton() const { return m_copyToken; }
    [[nodiscard]] QPushButton* syncButton() const { return m_sync; }
    [[nodiscard]] QPushButton* disableButton() const { return m_disable; }
    [[nodiscard]] QLabel* errorLabel() const { return m_error; }
    [[nodiscard]] SettingsFormSection* connectionSection() const { return m_connectionSection; }
    [[nodiscard]] SettingsFormSection* grantsSection() const { return m_grantsSection; }
    [[nodiscard]] SettingsFormSection* newGrantSection() const { return m_newGrantSection; }
    /// The library that each picker row stands for.
    [[nodiscard]] QList<AgentLibrary> libraryOptions() const;

    void issueTokenAction();
    void copyServiceAddress();
    void copyToken();
    void selectLibraryAction(AgentLibrary library);
    // Takes the grant's id rather than a row number, so the request names the same grant even if
    // the rows have been rebuilt in between.
    void revokeGrantAction(const QUuid& grantID);
    void disableAccessAction();
    void refreshStatusTask();
    /// Confirms with a message box first (the destructive road of "关闭 Agent 访问").
    void confirmDisableAction();

Q_SIGNALS:
    void dismissRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void rebuildGrantRows();
    void retranslate();
    [[nodiscard]] bool isCloudNoteSyncOff() const;
    void clearCopiedToken();

    // The service, the pasteboard and the clock are not owned and must outlive the page, since the
    // references cannot be pointed elsewhere later.
    AgentAccessService& m_access;
    bool m_isSheet;
    Pasteboard& m_pasteboard;
    Clock& m_clock;
    // Being optional, these two can tell "no value" from an empty string.
    std::optional<QString> m_newToken;
    std::optional<QString> m_copiedKey;
    bool m_loaded = false;
    bool m_updatingPicker = false;
    TimerHandle m_clearClipboard;
    qint64 m_clearClipboardCount = 0;

    // Every pointer from here on starts as null, so an accessor returns null until its control has
    // been assigned.
    SettingsForm* m_form = nullptr;
    QComboBox* m_libraryPicker = nullptr;
    QLabel* m_libraryTitle = nullptr;
    SettingsFormSection* m_descriptionSection = nullptr;
    SettingsRowLabel* m_descriptionLabel = nullptr;
    SettingsRowLabel* m_reminderLabel = nullptr;
    SettingsRowLabel* m_cloudLabel = nullptr;
    QLabel* m_descriptionText = nullptr;
    SettingsSecondaryText* m_cloudNote = nullptr;
    SettingsSecondaryText* m_uploadNote = nullptr;
    SettingsFormSection* m_connectionSection = nullptr;
    QPushButton* m_copyAddress = nullptr;
    QPushButton* m_copyToken = nullptr;
    SettingsSecondaryText* m_copied = nullptr;
    SettingsSecondaryText* m_connectionNote = nullptr;
    SettingsFormSection* m_newGrantSection = nullptr;
    QLineEdit* m_name = nullptr;
    QWidget* m_permissionRow = nullptr;
    QLabel* m_permissionTitle = nullptr;
    QComboBox* m_permissionPicker = nullptr;
    QPushButton* m_issue = nullptr;
    SettingsFormSection* m_grantsSection = nullptr;
    QWidget* m_grantRows = nullptr;
    QVBoxLayout* m_grantRowsLayout = nullptr;
    QWidget* m_countRow = nullptr;
    QLabel* m_countTitle = nullptr;
    QLabel* m_countValue = nullptr;
    QWidget* m_syncedRow = nullptr;
    QLabel* m_syncedTitle = nullptr;
    QLabel* m_syncedValue = nullptr;
    QPushButton* m_sync = nullptr;
    QPushButton* m_disable = nullptr;
    SettingsFormSection* m_progressSection = nullptr;
    QWidget* m_workingRow = nullptr;
    QLabel* m_workingText = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace pinwharf
