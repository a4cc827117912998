#pragma once

#include <QtWidgets/QWidget>

class QLabel;

namespace pinwharf {

/// The centred "nothing here" block of a page: a symbol, a title and a description, all as given (the
/// caller looks the texts up). Texts are plain.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbolName, const QString& title, const QString& description,
                   QWidget* parent = nullptr);

    [[nodiscard]] QString symbolName() const { return m_symbolName; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString description() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QString m_symbolName;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};

} // namespace pinwharf
