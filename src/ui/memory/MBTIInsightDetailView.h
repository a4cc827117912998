#pragma once

#include "model/PersonalMemoryProfile.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtWidgets/QDialog>
#include <QtWidgets/QScrollArea>

class QLabel;
class QPushButton;

namespace pinwharf {

/// One letter of a four-letter personality type with its looked-up title and explanation.
struct MBTIDimension {
    QString letter;
    QString title;
    QString detail;

    /// The rows of `title` upper-cased: exactly four user-perceived characters give four rows, each the
    /// first pole when the character is the tested letter (E, S, F, P) and the second otherwise ("intj" →
    /// I N T J, "ABCD" → I N T J); any other length gives none.
    [[nodiscard]] static QList<MBTIDimension> dimensions(const QString& title);

    friend bool operator==(const MBTIDimension&, const MBTIDimension&) = default;
};

/// The detail page of the playful personality-type guess: the code and its popular name, the AI's reasoning,
/// one row per letter and a disclaimer.
class MBTIInsightDetailView : public QScrollArea {
    Q_OBJECT
public:
    explicit MBTIInsightDetailView(PersonalMemoryPlayfulInsight insight, QWidget* parent = nullptr);

    /// The 16 codes and their names (not yet looked up), built once.
    [[nodiscard]] static const QHash<QString, QString>& typeNames();
    /// The looked-up name of `title` upper-cased, or "独特组合".
    [[nodiscard]] static QString typeName(const QString& title);

    [[nodiscard]] QString codeText() const;
    [[nodiscard]] QString nameText() const;
    [[nodiscard]] const QList<MBTIDimension>& shownDimensions() const { return m_dimensions; }
    [[nodiscard]] int dividerCount() const { return m_dividers; }

private:
    PersonalMemoryPlayfulInsight m_insight;
    QList<MBTIDimension> m_dimensions;
    QLabel* m_code = nullptr;
    QLabel* m_name = nullptr;
    int m_dividers = 0;
};

/// The detail page in a dialog titled "MBTI 趣味解析" with "完成".
class MBTIInsightDetailDialog : public QDialog {
    Q_OBJECT
public:
    explicit MBTIInsightDetailDialog(PersonalMemoryPlayfulInsight insight, QWidget* parent = nullptr);

    [[nodiscard]] MBTIInsightDetailView* view() const { return m_view; }
    [[nodiscard]] QPushButton* doneButton() const { return m_done; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MBTIInsightDetailView* m_view = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace pinwharf
