#pragma once

#include "ui/gallery/GalleryFeed.h"

#include <QtWidgets/QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace pinwharf {

class NoteThumbnailProvider;

/// The selected gallery entry in full: its image, title and date or file name, "打开随手记" and the delete
/// menu, the body as selectable plain text, then the note's other images and files. One entry per pane; the
/// page builds a fresh one for each newly resolved entry.
class GalleryDetailPane : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const NoteAttachment&)> preview;
        std::function<void(const QUuid& noteID)> openNote;
        std::function<void(const QUuid& noteID)> moveToRecentlyDeleted;
    };

    static constexpr qreal kMainImagePoints = 840;
    static constexpr qreal kStripImagePoints = 80;
    static constexpr int kBodyMaxWidth = 680;

    GalleryDetailPane(DesktopGalleryItem item, const QString& plainText, int imageHeight, Actions actions,
                      QWidget* parent = nullptr, NoteThumbnailProvider* provider = nullptr);

    [[nodiscard]] const DesktopGalleryItem& item() const { return m_item; }
    /// The main image button ("查看原图"), null for a note entry.
    [[nodiscard]] QAbstractButton* mainImage() const { return m_mainImage; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QLabel* subtitleLabel() const { return m_subtitle; }
    /// The body, null when it is only white space.
    [[nodiscard]] QLabel* bodyLabel() const { return m_body; }
    [[nodiscard]] QToolButton* moreButton() const { return m_more; }
    /// One button per image in the strip, in note order.
    [[nodiscard]] const QList<QAbstractButton*>& stripButtons() const { return m_strip; }
    /// One label per other file.
    [[nodiscard]] const QList<QLabel*>& fileLines() const { return m_files; }

private:
    DesktopGalleryItem m_item;
    QAbstractButton* m_mainImage = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_body = nullptr;
    QToolButton* m_more = nullptr;
    QList<QAbstractButton*> m_strip;
    QList<QLabel*> m_files;
};

} // namespace pinwharf
