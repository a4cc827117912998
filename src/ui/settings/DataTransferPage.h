#pragma once

#include "notes/NoteTransferProgress.h"
#include "ui/settings/SettingsFileChooser.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <optional>

class QAction;
class QLabel;
class QMenu;

namespace pinwharf {

class SettingsDataTransfer;
class SettingsForm;
class SettingsSymbolFrame;
class SettingsView;

/// A small circular progress view: an arc of `completed` / `total`, or a turning arc when indeterminate.
class TransferProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 16;
    explicit TransferProgressIndicator(QWidget* parent = nullptr);
    /// None: indeterminate.
    void setFraction(std::optional<double> fraction);
    [[nodiscard]] bool isDeterminate() const { return m_fraction.has_value(); }
    [[nodiscard]] QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<double> m_fraction;
    QTimer m_spin;
    int m_angle = 0;
};

/// The settings' bordered button: a capsule whose faint fill deepens on hover and press, a hairline border, and
/// the accent ring while it has the focus. Call from the button's paint event.
void paintSettingsCapsuleButton(QAbstractButton& button);
/// The label of such a button: primary, tertiary while the button is off unless `keepsPrimary`.
void colorSettingsButtonLabel(QLabel& label, const QAbstractButton& button, bool keepsPrimary);

/// A bordered button of the page: its symbol and title when idle, the progress row while its transfer runs.
class TransferButton : public QAbstractButton {
    Q_OBJECT
public:
    TransferButton(const QString& symbolName, const QString& titleKey, bool isExport, QWidget* parent = nullptr);
    void setProgress(const std::optional<NoteTransferProgress>& progress);
    [[nodiscard]] bool showsProgress() const { return m_progress.has_value(); }
    [[nodiscard]] TransferProgressIndicator* indicator() const { return m_indicator; }
    [[nodiscard]] QLabel* label() const { return m_label; }
    void retranslate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLabelColor();

    QString m_titleKey;
    bool m_isExport;
    std::optional<NoteTransferProgress> m_progress;
    SettingsSymbolFrame* m_symbol = nullptr;
    TransferProgressIndicator* m_indicator = nullptr;
    QLabel* m_label = nullptr;
};

/// "导入与导出": the import and export buttons, the last result and the footer, over the view's transfer.
class DataTransferPage : public QWidget {
    Q_OBJECT
public:
    explicit DataTransferPage(SettingsView& view, QWidget* parent = nullptr);

    [[nodiscard]] TransferButton* importButton() const { return m_import; }
    [[nodiscard]] TransferButton* exportButton() const { return m_export; }
    /// The two ways to choose what to import.
    [[nodiscard]] QMenu* importMenu() const { return m_importMenu; }
    [[nodiscard]] QLabel* messageLabel() const { return m_message; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void retranslate();
    void applyColors();

    SettingsView& m_view;
    SettingsDataTransfer& m_transfer;
    SettingsForm* m_form = nullptr;
    TransferButton* m_import = nullptr;
    TransferButton* m_export = nullptr;
    QMenu* m_importMenu = nullptr;
    QAction* m_chooseFiles = nullptr;
    QAction* m_chooseFolder = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace pinwharf
