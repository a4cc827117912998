#pragma once

#include "app/SettingKey.h"
#include "platform/LocalizedText.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollArea>

#include <optional>

class QLabel;
class QLineEdit;

namespace pinwharf {

class AISettingsStore;
class SettingsView;
class UserDefaults;

/// A key is stored and the saved address is not blank.
[[nodiscard]] bool hasSavedCustomAIService(const AISettingsStore& store);
/// The second line of a card's header, looked up.
[[nodiscard]] QString aiServiceSubtitle(AIServiceMode mode, const AISettingsStore& store);
/// The badge after a card's title, looked up; none without one.
[[nodiscard]] std::optional<QString> aiServiceBadge(AIServiceMode mode, const AISettingsStore& store);
/// The text keys of what the official service does, in order.
[[nodiscard]] const QStringList& officialAIFeatures();
/// How a card's details appear: a critically damped spring, or a short ease-in-out with reduce motion.
[[nodiscard]] MotionCurve aiCardExpansionMotion();

/// The form's texts that take the success look ("AI 设置已保存。" and "连接成功。").
[[nodiscard]] bool isAISuccessMessage(const LocalizedText& message);

/// A capsule button: white text on the accent (filled) or accent text on a light accent (light); a small
/// spinner before the title while busy.
class AICapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { filled, light, destructive };
    explicit AICapsuleButton(QWidget* parent = nullptr);
    void setTitleKey(const QString& key);
    void setLook(Look look);
    void setBusy(bool busy);
    void setMinimumCapsuleHeight(int height);
    [[nodiscard]] Look look() const { return m_look; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_titleKey;
    Look m_look = Look::filled;
    bool m_busy = false;
    bool m_keyboardFocus = false;
    int m_minimumHeight = 36;
    QVariantAnimation* m_spinner = nullptr;
};

/// One option card: the header (a button that selects the card) and, while selected, its details.
class AIServiceCard : public QWidget {
    Q_OBJECT
public:
    AIServiceCard(AIServiceMode mode, QWidget* details, QWidget* parent = nullptr);
    [[nodiscard]] AIServiceMode mode() const { return m_mode; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    /// `animated`: the details grow in (or shrink away) with `aiCardExpansionMotion`.
    void setSelected(bool selected, bool animated);
    void setTexts(const QString& subtitle, const std::optional<QString>& badge);
    [[nodiscard]] QAbstractButton* header() const { return m_header; }
    [[nodiscard]] QWidget* details() const { return m_detailsHost; }
    [[nodiscard]] QLabel* subtitleLabel() const { return m_subtitle; }
    [[nodiscard]] QLabel* badgeLabel() const { return m_badge; }
    /// The running expansion, or null.
    [[nodiscard]] QVariantAnimation* expansion() const { return m_expansion; }

Q_SIGNALS:
    void headerClicked();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void refreshAccessibleName();
    void applyColors();

    AIServiceMode m_mode;
    bool m_selected = false;
    QAbstractButton* m_header = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_indicator = nullptr;
    QWidget* m_detailsHost = nullptr;
    QPointer<QVariantAnimation> m_expansion;
};

/// The AI page of the settings: the official and the custom card, the custom service's form, and the
/// consent alert. What the user types and the state of a running action live in the view's state, so they
/// outlive the sheet; the page redraws from them and from the store's published values.
class AISettingsPage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaximumColumnWidth = 616;

    explicit AISettingsPage(SettingsView& view, QWidget* parent = nullptr);
    ~AISettingsPage() override;

    [[nodiscard]] AIServiceCard* officialCard() const { return m_officialCard; }
    [[nodiscard]] AIServiceCard* customCard() const { return m_customCard; }
    [[nodiscard]] AICapsuleButton* enableOfficialButton() const { return m_enableOfficial; }
    [[nodiscard]] QLineEdit* addressField() const { return m_address; }
    [[nodiscard]] QLineEdit* modelField() const { return m_model; }
    [[nodiscard]] QLineEdit* embeddingModelField() const { return m_embeddingModel; }
    /// "自动选择", shown instead of the model field for a DeepSeek address.
    [[nodiscard]] QLabel* automaticModelLabel() const { return m_automaticModel; }
    [[nodiscard]] QLineEdit* keyField() const { return m_key; }
    [[nodiscard]] QWidget* statusLine() const { return m_statusLine; }
    [[nodiscard]] QLabel* statusLabel() const { return m_statusText; }
    /// Whether the status line shows the success look.
    [[nodiscard]] bool statusLooksSuccessful() const { return m_statusSuccess; }
    [[nodiscard]] AICapsuleButton* saveButton() const { return m_save; }
    [[nodiscard]] AICapsuleButton* removeButton() const { return m_remove; }
    /// The consent alert while shown, else null.
    [[nodiscard]] QMessageBox* consentAlert() const { return m_consent; }

    /// An empty key field, the fields equal to the saved address and model, and a saved service.
    [[nodiscard]] bool isRetestState() const;

    /// The card shown as chosen. Without an official service only the custom card is offered, and it is
    /// chosen unless a stored official choice leaves AI without a service.
    [[nodiscard]] std::optional<AIServiceMode> shownAIServiceMode() const;
    void selectAIServiceMode(AIServiceMode mode);
    void saveAndTestAIConfiguration();
    void removeAIKey();
    /// Opens the consent alert.
    void requestOfficialAI();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildOfficialDetails();
    QWidget* buildCustomForm();
    QWidget* formRow(const QString& labelKey, QWidget* field, QLabel** label);
    void followSavedAIAddress();
    [[nodiscard]] bool offersOfficialAI() const;
    void refreshSelection(bool animated);
    void refresh();
    void refreshCards();
    void applyColors();
    void retranslate();

    SettingsView& m_view;
    AISettingsStore* m_store = nullptr;
    QPointer<QMessageBox> m_consent;
    struct SavedAddress {
        QString baseURL;
        QString model;
        bool operator==(const SavedAddress&) const = default;
    };
    std::optional<SavedAddress> m_savedAddress;

    QLabel* m_sectionTitle = nullptr;
    AIServiceCard* m_officialCard = nullptr;
    AIServiceCard* m_customCard = nullptr;
    QLabel* m_officialHeading = nullptr;
    QList<QLabel*> m_featureLabels;
    QList<QWidget*> m_featureDots;
    AICapsuleButton* m_enableOfficial = nullptr;
    QList<QLabel*> m_rowLabels;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_model = nullptr;
    QLineEdit* m_embeddingModel = nullptr;
    QLabel* m_automaticModel = nullptr;
    QLineEdit* m_key = nullptr;
    QList<QWidget*> m_dividers;
    QLabel* m_noteKeyring = nullptr;
    QLabel* m_noteCompatible = nullptr;
    QWidget* m_statusLine = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    bool m_statusSuccess = false;
    AICapsuleButton* m_save = nullptr;
    AICapsuleButton* m_remove = nullptr;
};

} // namespace pinwharf
