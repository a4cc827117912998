#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QLabel;
class QPushButton;

namespace pinwharf {

class SettingsDocumentScroll;

/// "隐私协议": the privacy policy of this build as static text, in the app language.
class PrivacyPolicyView : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyPolicyView(QWidget* parent = nullptr);

    /// The texts in order, looked up (the header first, the link label last).
    [[nodiscard]] QStringList texts() const;
    [[nodiscard]] SettingsDocumentScroll* scroll() const { return m_scroll; }
    [[nodiscard]] QPushButton* openMeteoLink() const { return m_link; }

    /// Where the weather link goes.
    static constexpr char kOpenMeteoUrl[] = "https://open-meteo.com/";

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Tone { title, date, heading, body, item };
    struct Text {
        QLabel* label;
        QString key;
        Tone tone;
        /// 4 points more between lines.
        bool spaced;
    };
    QLabel* addText(QWidget* parent, const QString& key, Tone tone, bool spaced = false);
    void retranslate();
    void applyColors();

    SettingsDocumentScroll* m_scroll = nullptr;
    QList<Text> m_texts;
    QList<QWidget*> m_checkmarks;
    QPushButton* m_link = nullptr;
};

} // namespace pinwharf
