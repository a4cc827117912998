#pragma once

#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pinwharf {

/// The sheet that names a new collection of the picked notes: the name field, the count line and, after a
/// failed create, its message. "创建" (or Return in the field) does nothing for no notes or a blank name and
/// is disabled then; it closes on success.
class CreateNoteCollectionSheet : public QDialog {
    Q_OBJECT
public:
    explicit CreateNoteCollectionSheet(int noteCount, QWidget* parent = nullptr);

    /// Given the typed title, answers whether the collection was made.
    std::function<bool(const QString&)> onCreate;

    [[nodiscard]] QLineEdit* titleField() const { return m_title; }
    [[nodiscard]] QPushButton* createButton() const { return m_create; }
    [[nodiscard]] bool saveFailed() const { return m_saveFailed; }
    /// At least one note and a name that is not blank.
    [[nodiscard]] bool canCreate() const;
    void create();

private:
    int m_noteCount;
    bool m_saveFailed = false;
    QLineEdit* m_title = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_create = nullptr;
};

} // namespace pinwharf
