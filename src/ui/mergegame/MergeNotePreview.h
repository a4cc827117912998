#pragma once

#include "model/NoteRecord.h"

#include <QtWidgets/QWidget>

class QLabel;
class QTextEdit;

namespace pinwharf {

class MergeGameModel;

/// The first image of a previewed note, fitted into the sheet's width and at most 260 high.
class MergePreviewImage : public QWidget {
    Q_OBJECT
public:
    MergePreviewImage(const NoteAttachment& attachment, QWidget* parent);
    [[nodiscard]] const NoteAttachment& attachment() const { return m_attachment; }
    [[nodiscard]] bool hasPicture() const { return !m_picture.isNull(); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NoteAttachment m_attachment;
    QPixmap m_picture;
};

/// The read-only preview of a whole note over the dimmed table; a click on the dim layer closes it.
class MergeNotePreview : public QWidget {
    Q_OBJECT
public:
    MergeNotePreview(MergeGameModel& model, QWidget* table);
    /// Builds the sheet for `note`.
    void showNote(const NoteRecord& note);
    [[nodiscard]] const std::optional<QUuid>& noteID() const { return m_noteID; }

    [[nodiscard]] QWidget* sheet() const { return m_sheet; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QLabel* remarkLabel() const { return m_remark; }
    [[nodiscard]] QTextEdit* textView() const { return m_text; }
    [[nodiscard]] QList<MergePreviewImage*> images() const;
    [[nodiscard]] QStringList tagTexts() const;
    [[nodiscard]] QWidget* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSheet();

    MergeGameModel& m_model;
    std::optional<QUuid> m_noteID;
    QWidget* m_sheet = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_remark = nullptr;
    QTextEdit* m_text = nullptr;
    QWidget* m_close = nullptr;
    QWidget* m_tags = nullptr;
};

} // namespace pinwharf
